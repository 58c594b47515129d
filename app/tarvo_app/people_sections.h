#pragma once

#include "person/person_config.h"

namespace tarvo::app {

// "people": owners and admins, when the head serves "people". Roles are changed on the owner's
// device only; on it each person's page also shows whether that person accepted the terms.
person::TarvoSection peopleSection();
// "me": everyone, when the head serves "people"; the binding never manages.
person::TarvoSection meSection();

} // namespace tarvo::app

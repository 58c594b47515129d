#pragma once

#include "person/person_config.h"

#include <QList>

namespace tarvo::app {

// The person app's feature sections this composition builds, each binding its package's port to
// the device's link to its head inside the section's own scope.

// "people": owners and admins, when the head serves "people". Roles are changed on the owner's
// device only; on it each person's page also shows whether that person accepted the terms.
person::TarvoSection peopleSection();
// "me": everyone, when the head serves "people"; never manages.
person::TarvoSection meSection();

// The sections in the order the home screen lists them.
QList<person::TarvoSection> personSections();

} // namespace tarvo::app

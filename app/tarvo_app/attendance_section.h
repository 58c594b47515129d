#pragma once

#include "person/person_config.h"

namespace tarvo::app {

// "attendance": everyone, when the head serves "attendance". The clock page over the device's
// link (owners and admins manage everyone's attendance), with the consent mark and the punch
// outbox in the device's secret store and the device's position.
person::TarvoSection attendanceSection();

} // namespace tarvo::app

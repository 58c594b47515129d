#pragma once

#include "person_ui/feature_policies.h"
#include "person_ui/person_feature.h"

namespace tarvo::attendance {

// How the attendance screens read the failures of their head calls and commands.
extern const person_ui::HeadFailureRules attendanceFailures;

// The attendance section: everyone's, when the head serves "attendance". The clock page over the
// device's link (owners and admins manage everyone's attendance), with the consent mark and the
// punch outbox in the person app's secret store and the device's position.
person_ui::PersonFeature personFeature();

} // namespace tarvo::attendance

#pragma once

#include "person_ui/feature_policies.h"
#include "person_ui/person_feature.h"

namespace tarvo::leave {

// How the leave screens read the failures of their head calls and commands.
extern const person_ui::HeadFailureRules leaveFailures;

// The leave section: everyone's, when the head serves "leave"; owners and admins see everyone's
// leave.
person_ui::PersonFeature personFeature();

} // namespace tarvo::leave

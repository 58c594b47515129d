#pragma once

#include "leave/leave_log.h"
#include "person_ui/feature_policies.h"

namespace tarvo::leave {

// Leave' failure policy: person mode's, with the views' and guards' lines in the feature's own
// log category.
inline ui::FeaturePolicy leavePolicy()
{
    ui::FeaturePolicy policy = person_ui::leavePolicy();
    policy.log = lcLeave;
    return policy;
}

} // namespace tarvo::leave

#pragma once

#include "people/people_log.h"
#include "person_ui/feature_policies.h"

namespace tarvo::people {

// People' failure policy: person mode's, with the views' and guards' lines in the feature's own
// log category.
inline ui::FeaturePolicy peoplePolicy()
{
    ui::FeaturePolicy policy = person_ui::peoplePolicy();
    policy.log = lcPeople;
    return policy;
}

} // namespace tarvo::people

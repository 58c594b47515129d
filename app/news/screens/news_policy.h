#pragma once

#include "news/news_log.h"
#include "person_ui/feature_policies.h"

namespace tarvo::news {

// The news' failure policy: person mode's, with the views' and guards' lines in the feature's own
// log category.
inline ui::FeaturePolicy announcementsPolicy()
{
    ui::FeaturePolicy policy = person_ui::announcementsPolicy();
    policy.log = lcNews;
    return policy;
}

} // namespace tarvo::news

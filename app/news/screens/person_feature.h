#pragma once

#include "person_ui/feature_policies.h"
#include "person_ui/person_feature.h"

namespace tarvo::news {

// How the announcements screens read the failures of their head calls and commands.
extern const person_ui::HeadFailureRules newsFailures;

// The news section ("announcements"): everyone's, when the head serves "announcements"; its badge
// and its page share the link's one count of unread news. Owners and admins manage the news.
person_ui::PersonFeature personFeature();

} // namespace tarvo::news

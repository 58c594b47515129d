#pragma once

#include "people/enrol_links.h"
#include "person_ui/feature_policies.h"
#include "person_ui/person_feature.h"

class QSettings;

namespace tarvo::people {

// How the people screens read the failures of their head calls and commands.
extern const person_ui::HeadFailureRules peopleFailures;

// The people section, for owners and admins, and the Me section, for everyone, when the head
// serves "people". Roles are changed on the owner's device only; each person's page shows the
// tiles the host makes (personTileMakerProvider).
person_ui::PersonFeature personFeature();
// The addresses the phone enrolment dialog shows: the app-download page named by the settings'
// [links] download (an http or https address), else the maker's.
EnrolLinks enrolLinksFrom(const QSettings& settings);

} // namespace tarvo::people

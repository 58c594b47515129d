#pragma once

#include "person_ui/feature_policies.h"
#include "person_ui/person_feature.h"

namespace tarvo::expense {

// How the expense screens read the failures of their head calls and commands.
extern const person_ui::HeadFailureRules expenseFailures;

// The claims section ("expense"): everyone's, when the head serves "expense", with receipt photos
// from a picked picture; owners and admins see everyone's claims.
person_ui::PersonFeature personFeature();

} // namespace tarvo::expense

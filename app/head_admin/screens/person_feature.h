#pragma once

#include "person_ui/person_feature.h"

namespace tarvo::head_admin {

// The head page's section, for owners and admins: the page and its update card reach the head
// through ports bound to the device's link in the section's scope ("head" for the head's own
// administration, managed by owners and admins; "update" for its updates, managed by the owner).
person_ui::PersonFeature personFeature();

} // namespace tarvo::head_admin

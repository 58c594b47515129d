#pragma once

#include "person_ui/person_feature.h"

namespace tarvo::catalog {

// The catalogue section ("catalog"), with the ".json" file picker for its import, and the sales
// section ("sales"): owners and admins, when the head serves "pos", each over the link's one
// catalogue.
person_ui::PersonFeature personFeature();

} // namespace tarvo::catalog

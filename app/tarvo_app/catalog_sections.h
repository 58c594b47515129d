#pragma once

#include "people/screens/person_tiles.h"
#include "person/person_config.h"

#include <memory>

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::app {

// "catalog": owners and admins, when the head serves "pos": the catalogue page over the link's
// catalogue, with the ".json" file picker for its import.
person::TarvoSection catalogSection();
// "sales": owners and admins, when the head serves "pos": the sales page over the same catalogue.
person::TarvoSection salesSection();
// The cashier tile of a person's page, over the catalogue of `link`.
people::PersonTile cashierTile(std::shared_ptr<head_link::ShellLink> link);

} // namespace tarvo::app

#pragma once

#include "core/container.h"
#include "people/person.h"
#include "person_ui/person_feature.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace tarvo::people {

// A piece another part of the app adds to every person's page (the cashier tile, the terms line),
// built for the person the page shows.
using PersonTile = std::function<QWidget*(const Person& person)>;
using PersonTiles = QList<PersonTile>;

// Makes the extra tiles of each person's page for a section's link and certificate; the host
// makes them (other parts of the app own them). Without `make`, no tiles.
struct PersonTileMaker {
    std::function<PersonTiles(const person_ui::FeatureContext& context)> make;
};
// The host's tile maker; one without `make` until the host overrides it.
extern const Provider<PersonTileMaker> personTileMakerProvider;

} // namespace tarvo::people

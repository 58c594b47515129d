#pragma once

#include "people/person.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace tarvo::people {

// A piece another part of the app adds to every person's page (the cashier tile, the terms line),
// built for the person the page shows.
using PersonTile = std::function<QWidget*(const Person& person)>;
using PersonTiles = QList<PersonTile>;

} // namespace tarvo::people

#pragma once

#include "pos/records.h"
#include "sync/data/changes.h"

#include <QList>
#include <QString>

namespace tarvo::till {

// The rows of one sale as the till hands them to its replica, in this order: the sale (its id
// the draft's client sale id), then for each line at position p its line row and its negative
// stock movement, both with the id "<sale id>-<p>". `createdAt` is the sale's UTC text, also
// the time of every movement.
QList<sync::LocalWrite> saleWrites(const pos::SaleDraft& draft, const QString& number, const QString& createdAt);

} // namespace tarvo::till

#pragma once

#include "sync/store/sqlite.h"
#include "sync/store/statement_cache.h"

#include <QSet>
#include <QString>

// The till's own view of stock and of what changed among its products, kept beside the
// replicated tables and never replicated:
// - `till_stock` holds the stock of each product at each branch (the sum of the deltas of its
//   movements), kept by triggers in the same transaction as every write of a stock movement,
//   whoever writes it (a sale, a received batch, a snapshot), so reading a product's stock is
//   one row however long its history;
// - a temporary record of the connection notes the stock keys whose movements changed and
//   whether catalogue rows changed, until the repository takes them for its change signal.
namespace tarvo::till {

// The stock table and the triggers that keep it, as this version makes them (each "IF NOT
// EXISTS").
const QString& stockSchema();

// Makes the stock table and its triggers where they are missing, inside the caller's
// transaction. A table made now is filled from the movements at once, so the table is never there
// without its stock; a table that is there keeps its rows.
void addStockTable(sync::SqliteDatabase& database);

// Starts noting, on this connection, the products that writes change.
void noteProductChanges(sync::SqliteDatabase& database);

// What writes changed among the products since it was last taken.
struct ProductChanges {
    // Catalogue rows changed: any product may have.
    bool catalogue = false;
    // Stock keys (a variant's id, or an item's own id) whose movements changed.
    QSet<QString> stockKeys;

    bool isEmpty() const { return !catalogue && stockKeys.isEmpty(); }
    bool operator==(const ProductChanges&) const = default;
};

// The changes noted since the last call, forgotten once taken.
ProductChanges takeProductChanges(sync::StatementCache& statements);

} // namespace tarvo::till

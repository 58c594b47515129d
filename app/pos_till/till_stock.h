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
// - the connection tells `ProductNotes` of every row written to the catalogue and the stock
//   movements as SQLite writes it, and the notes keep what was committed until the repository
//   takes them for its change signal.
namespace tarvo::till {

// The stock table and the triggers that keep it, as this version makes them (each "IF NOT
// EXISTS").
const QString& stockSchema();

// Makes the stock table and its triggers where they are missing, inside the caller's
// transaction. A table made now is filled from the movements at once, so the table is never there
// without its stock; a table that is there keeps its rows.
void addStockTable(sync::SqliteDatabase& database);

// What writes changed among the products since it was last taken.
struct ProductChanges {
    // Catalogue rows changed: any product may have.
    bool catalogue = false;
    // Stock keys (a variant's id, or an item's own id) whose movements changed.
    QSet<QString> stockKeys;

    bool isEmpty() const { return !catalogue && stockKeys.isEmpty(); }
    bool operator==(const ProductChanges&) const = default;
};

// What the committed writes of one connection changed among the products. A change of a
// catalogue row (an item or a variant) is noted as "the catalogue"; a new stock movement by its
// row, whose stock key is read when the changes are taken. A movement changed or deleted (the
// engine only adds them; a snapshot or another writer may change them) counts as the catalogue,
// since the key it had is gone. Writes that were rolled back are forgotten. The store's writes
// always name the rows they delete, so SQLite tells of each one.
class ProductNotes final : public sync::RowChangeListener {
public:
    // Starts noting the writes of `database`, which must not outlive the notes while open.
    explicit ProductNotes(sync::SqliteDatabase& database);

    // The changes committed since the last call, forgotten once taken. Fails, noting nothing
    // more, when the movements' keys can't be read (the database is closed, for one).
    ProductChanges take(sync::StatementCache& statements);

    void rowChanged(Change change, std::string_view table, qint64 rowid) override;
    void committed() override;
    void rolledBack() override;

private:
    struct Noted {
        bool catalogue = false;
        QSet<qint64> movements;
    };

    sync::SqliteDatabase* m_database;
    Noted m_pending;
    Noted m_committed;
};

} // namespace tarvo::till

/*
 * Keeps a running stock sum per branch, item and stock key, and gathers which products the
 * committed writes touched. The sum is kept by SQL triggers alone, so no C++ code has to run when
 * a movement is written; the table is filled once from the existing movements when it is first
 * made. The notes move in two steps, from pending to committed when a transaction ends well, and
 * from committed to the caller in take().
 */
#include "pos_till/till_stock.h"

namespace tarvo::till {

using sync::KeptRows;
using sync::KeptStatement;
using sync::SyncValue;
using sync::SqliteDatabase;

namespace {

// A movement counts when it names its branch, item and stock key; the deltas of the others
// never reach a product.
const QString kCounts = QStringLiteral("%1.branch_id IS NOT NULL AND %1.item_id IS NOT NULL AND %1.variant_id IS NOT NULL");

// Makes the trigger step that adds the movement `row` (NEW) to its sum. The first movement of a
// product makes the row, later ones add to it: deltas 10 and -3 leave 7. The WHERE skips movements
// without a full key, which would otherwise break the NOT NULL columns and fail the write that
// fired the trigger.
QString addMovement(const QString& row)
{
    return QStringLiteral("INSERT INTO till_stock (branch_id, item_id, stock_key, qty) SELECT %1.branch_id, "
                          "%1.item_id, %1.variant_id, COALESCE(%1.delta, 0) WHERE ")
               .arg(row)
        + kCounts.arg(row)
        + QStringLiteral(" ON CONFLICT (branch_id, item_id, stock_key) DO UPDATE SET qty = qty + excluded.qty;");
}

// Takes a movement out of its sum again. It needs no test for missing keys, since a comparison
// with NULL matches no row. The stock row stays, even when its last movement goes.
QString removeMovement(const QString& row)
{
    return QStringLiteral("UPDATE till_stock SET qty = qty - COALESCE(%1.delta, 0) WHERE branch_id = %1.branch_id "
                          "AND item_id = %1.item_id AND stock_key = %1.variant_id;")
        .arg(row);
}

} // namespace

const QString& stockSchema()
{
    // Each helper's SQL ends with a semicolon, which the END after it relies on. An update removes
    // the old movement and adds the new one, so it also holds when the key changes: a delta going
    // from 5 to 3 turns 10 into 8.
    static const QString script = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS till_stock (branch_id TEXT NOT NULL, item_id TEXT NOT NULL, "
        "stock_key TEXT NOT NULL, qty INTEGER NOT NULL, PRIMARY KEY (branch_id, item_id, stock_key)) WITHOUT ROWID;"
        "CREATE TRIGGER IF NOT EXISTS till_stock_insert AFTER INSERT ON catalog_stock_movements BEGIN ")
        + addMovement(QStringLiteral("NEW"))
        + QStringLiteral("END;CREATE TRIGGER IF NOT EXISTS till_stock_delete AFTER DELETE ON catalog_stock_movements BEGIN ")
        + removeMovement(QStringLiteral("OLD"))
        + QStringLiteral("END;CREATE TRIGGER IF NOT EXISTS till_stock_update AFTER UPDATE ON catalog_stock_movements BEGIN ")
        + removeMovement(QStringLiteral("OLD")) + addMovement(QStringLiteral("NEW")) + QStringLiteral("END");
    return script;
}

void addStockTable(SqliteDatabase& database)
{
    // Asked before the schema runs, as afterwards the table is there in either case. The inner
    // block ends the query before the tables are changed.
    bool present = false;
    {
        auto query = database.prepare(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'till_stock'"));
        present = query.step();
    }
    database.execute(stockSchema());
    if (present)
        return;
    // The triggers see only later writes, so earlier movements are summed here, by the same rule
    // on keys. Repeating this on a filled table would collide with its primary key.
    database.execute(QStringLiteral(
        "INSERT INTO till_stock (branch_id, item_id, stock_key, qty) SELECT branch_id, item_id, variant_id, "
        "COALESCE(SUM(delta), 0) FROM catalog_stock_movements m WHERE ")
        + kCounts.arg(QStringLiteral("m")) + QStringLiteral(" GROUP BY branch_id, item_id, variant_id"));
}

ProductNotes::ProductNotes(SqliteDatabase& database) : m_database(&database)
{
    database.setRowChangeListener(this);
}

void ProductNotes::rowChanged(Change change, std::string_view table, qint64 rowid)
{
    if (table == "catalog_items" || table == "catalog_item_variants") {
        m_pending.catalogue = true;
    } else if (table == "catalog_stock_movements") {
        // A movement changed or deleted may have left a stock key SQLite no longer tells of.
        if (change == Change::Insert)
            m_pending.movements.insert(rowid);
        else
            m_pending.catalogue = true;
    }
}

void ProductNotes::committed()
{
    // Commits add up until take(), so several transactions between two calls lose nothing.
    m_committed.catalogue = m_committed.catalogue || m_pending.catalogue;
    m_committed.movements.unite(m_pending.movements);
    m_pending = Noted();
}

void ProductNotes::rolledBack()
{
    m_pending = Noted();
}

ProductChanges ProductNotes::take(sync::StatementCache& statements)
{
    // Tested before the notes are taken out, so a closed database leaves them as they were.
    if (!m_database->handle())
        throw StateError(QStringLiteral("The database is closed"));
    const Noted noted = std::exchange(m_committed, Noted());
    ProductChanges changes;
    changes.catalogue = noted.catalogue;
    if (noted.movements.isEmpty())
        return changes;
    KeptStatement& keyOf =
        statements.kept(QStringLiteral("SELECT variant_id FROM catalog_stock_movements WHERE rowid = ?"));
    for (const qint64 rowid : noted.movements) {
        KeptRows row(keyOf, {SyncValue(rowid)});
        if (!row.next())
            continue; // written and deleted again since: the delete noted the catalogue
        if (const std::optional<QString> key = row.optText(0))
            changes.stockKeys.insert(*key);
    }
    return changes;
}

} // namespace tarvo::till

#include "pos_till/till_stock.h"

namespace tarvo::till {

using sync::KeptRows;
using sync::SqliteDatabase;

namespace {

// A movement counts when it names its branch, item and stock key; the deltas of the others
// never reach a product.
const QString kCounts = QStringLiteral("%1.branch_id IS NOT NULL AND %1.item_id IS NOT NULL AND %1.variant_id IS NOT NULL");

QString addMovement(const QString& row)
{
    return QStringLiteral("INSERT INTO till_stock (branch_id, item_id, stock_key, qty) SELECT %1.branch_id, "
                          "%1.item_id, %1.variant_id, COALESCE(%1.delta, 0) WHERE ")
               .arg(row)
        + kCounts.arg(row)
        + QStringLiteral(" ON CONFLICT (branch_id, item_id, stock_key) DO UPDATE SET qty = qty + excluded.qty;");
}

QString removeMovement(const QString& row)
{
    return QStringLiteral("UPDATE till_stock SET qty = qty - COALESCE(%1.delta, 0) WHERE branch_id = %1.branch_id "
                          "AND item_id = %1.item_id AND stock_key = %1.variant_id;")
        .arg(row);
}

QString noteKey(const QString& row)
{
    // Upserts, not OR IGNORE: the statement that fires a trigger imposes its own conflict policy
    // on the trigger's statements.
    return QStringLiteral("INSERT INTO till_changed_stock (stock_key) SELECT %1.variant_id WHERE %1.variant_id IS NOT "
                          "NULL ON CONFLICT (stock_key) DO NOTHING;")
        .arg(row);
}

const QString kNoteCatalogue =
    QStringLiteral("INSERT INTO till_changed_catalogue (changed) VALUES (1) ON CONFLICT (changed) DO NOTHING;");

} // namespace

const QString& stockSchema()
{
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
    bool present = false;
    {
        auto query = database.prepare(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'till_stock'"));
        present = query.step();
    }
    database.execute(stockSchema());
    if (present)
        return;
    database.execute(QStringLiteral(
        "INSERT INTO till_stock (branch_id, item_id, stock_key, qty) SELECT branch_id, item_id, variant_id, "
        "COALESCE(SUM(delta), 0) FROM catalog_stock_movements m WHERE ")
        + kCounts.arg(QStringLiteral("m")) + QStringLiteral(" GROUP BY branch_id, item_id, variant_id"));
}

void noteProductChanges(SqliteDatabase& database)
{
    QString script = QStringLiteral(
        "CREATE TEMP TABLE IF NOT EXISTS till_changed_stock (stock_key TEXT PRIMARY KEY) WITHOUT ROWID;"
        "CREATE TEMP TABLE IF NOT EXISTS till_changed_catalogue (changed INTEGER PRIMARY KEY);"
        "CREATE TEMP TRIGGER IF NOT EXISTS till_note_stock_insert AFTER INSERT ON catalog_stock_movements BEGIN ")
        + noteKey(QStringLiteral("NEW"))
        + QStringLiteral("END;CREATE TEMP TRIGGER IF NOT EXISTS till_note_stock_delete AFTER DELETE ON "
                         "catalog_stock_movements BEGIN ")
        + noteKey(QStringLiteral("OLD"))
        + QStringLiteral("END;CREATE TEMP TRIGGER IF NOT EXISTS till_note_stock_update AFTER UPDATE ON "
                         "catalog_stock_movements BEGIN ")
        + noteKey(QStringLiteral("OLD")) + noteKey(QStringLiteral("NEW")) + QStringLiteral("END");
    for (const char* table : {"catalog_items", "catalog_item_variants"}) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            script += QStringLiteral(";CREATE TEMP TRIGGER IF NOT EXISTS till_note_%1_%2 AFTER %3 ON %1 BEGIN ")
                          .arg(QLatin1String(table), QString::fromLatin1(event).toLower(), QLatin1String(event))
                + kNoteCatalogue + QStringLiteral("END");
        }
    }
    database.execute(script);
}

ProductChanges takeProductChanges(sync::StatementCache& statements)
{
    ProductChanges changes;
    {
        KeptRows row(statements.kept(QStringLiteral("SELECT 1 FROM till_changed_catalogue")), {});
        changes.catalogue = row.next();
    }
    {
        KeptRows row(statements.kept(QStringLiteral("SELECT stock_key FROM till_changed_stock")), {});
        while (row.next())
            changes.stockKeys.insert(row.text(QStringLiteral("stock_key")));
    }
    if (changes.catalogue)
        KeptRows(statements.kept(QStringLiteral("DELETE FROM till_changed_catalogue")), {}).run();
    if (!changes.stockKeys.isEmpty())
        KeptRows(statements.kept(QStringLiteral("DELETE FROM till_changed_stock")), {}).run();
    return changes;
}

} // namespace tarvo::till

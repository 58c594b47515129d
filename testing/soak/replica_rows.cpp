/*
 * Renders what a replica's database holds for some sync scopes as text, so that two databases can
 * be compared key by key. The batches kept for a scope give pairs of table and row id; for such a
 * pair the merged state in _sync_rows and the application table's own row are joined into one
 * string. A missing part is written out as a marker, so its absence shows up as a difference too.
 */
#include "testing/soak/replica_rows.h"

#include "core/error.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace tarvo::testing::soak {

namespace {

// The table's primary key column (its first, where it declares none).
QString keyColumn(sync::SqliteDatabase& database, const QString& table)
{
    auto columns = database.prepare(QStringLiteral("SELECT name, pk FROM pragma_table_info(?) ORDER BY cid"));
    columns.bind(1, table);
    QString first;
    while (columns.step()) {
        if (first.isEmpty())
            first = columns.columnText(0);
        // pk is the column's 1-based place in the primary key and 0 outside it, so a key of
        // several columns is represented by its first.
        if (columns.columnInt(1) == 1)
            return QStringLiteral("\"%1\"").arg(columns.columnText(0));
    }
    if (first.isEmpty())
        throw StateError(QStringLiteral("No table %1").arg(table));
    return QStringLiteral("\"%1\"").arg(first);
}

} // namespace

QMap<QString, QString> replicaRows(sync::SqliteDatabase& database, const QStringList& scopes)
{
    // Table names are pasted into SQL text below, where no parameter can be bound, so other
    // spellings end in a FormatError first.
    static const QRegularExpression identifier(QStringLiteral("^[a-z_][a-z0-9_]*$"));
    QMap<QString, QString> rows;
    // The next statement calls sync_batch_json, and SQLite resolves function names while
    // preparing, so the registration has to come first.
    sync::SqliteSyncStore::addBatchJsonFunction(database);
    auto named = database.prepare(QStringLiteral(
        "SELECT DISTINCT json_extract(c.value, '$.table'), json_extract(c.value, '$.row') "
        "FROM _sync_batches b, json_each(sync_batch_json(b.batch), '$.changes') c WHERE b.scope = ?"));
    auto state = database.prepare(
        QStringLiteral("SELECT columns, deleted_at, stamp FROM _sync_rows WHERE tbl = ? AND row_id = ?"));
    for (const QString& scope : scopes) {
        named.reset();
        named.bind(1, scope);
        while (named.step()) {
            const QString table = named.columnText(0);
            const QString id = named.columnText(1);
            if (!identifier.match(table).hasMatch())
                throw FormatError(QStringLiteral("A batch names a table that is no identifier: %1").arg(table));
            QString text;
            state.reset();
            state.bind(1, table);
            state.bind(2, id);
            // The engine keeps a row's columns as a JSON object in the order they came, each as
            // [value, stamp] (or plain values beside the one stamp they share); compared in the
            // first form, with their keys in order.
            if (state.step()) {
                nlohmann::json columns = nlohmann::json::parse(state.columnText(0).toStdString());
                // With a shared stamp s1, {"name":"Tea"} becomes {"name":["Tea","s1"]}, equal to a
                // replica that stored the pair itself. Without one, the columns are left as
                // parsed.
                if (const std::optional<QString> stamp = state.columnOptText(2)) {
                    for (auto it = columns.begin(); it != columns.end(); ++it)
                        *it = nlohmann::json::array({*it, stamp->toStdString()});
                }
                text = QString::fromStdString(columns.dump()) + QStringLiteral(" deleted=")
                    + state.columnOptText(1).value_or(QStringLiteral("-"));
            }
            else
                text = QStringLiteral("(no engine state)");
            // keyColumn returns the name already quoted, so %2 stands bare here while %1 carries
            // its own quotes.
            auto row = database.prepare(QStringLiteral("SELECT * FROM \"%1\" WHERE %2 = ?")
                                            .arg(table, keyColumn(database, table)));
            row.bind(1, id);
            if (row.step()) {
                QStringList values;
                for (int column = 0; column < row.columnCount(); ++column)
                    values << (row.isNull(column) ? QStringLiteral("NULL") : row.columnText(column));
                text += QStringLiteral(" row=") + values.join(u'|');
            } else {
                text += QStringLiteral(" row=(none)");
            }
            // A row named by several batches or scopes is simply written again under the same key.
            rows.insert(table + u'|' + id, text);
        }
    }
    return rows;
}

} // namespace tarvo::testing::soak

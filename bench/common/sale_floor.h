#pragma once

// What the benchmarks that compare our sale writes with their floor share: the tables a till sale
// writes (the till's own script and manifest), one sale's rows, and the floor itself, a bare
// SQLCipher transaction that inserts the same rows with statements prepared once.

#include "core/json.h"
#include "pos_till/till_schema.h"
#include "sync/data/changes.h"
#include "sync/data/manifest.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <string>

namespace tarvo::bench {

inline const QString& saleSchema = till::tillSchema();
inline const sync::SyncManifest& saleManifest = till::tillManifest();

// The 7 rows of sale number n as the till's repository writes them: the sale, three lines and
// their three stock movements.
inline QList<sync::LocalWrite> saleWrites(qint64 n)
{
    using sync::ChangeOp;
    using sync::LocalWrite;
    const std::string sale = "sale-" + std::to_string(n);
    QList<LocalWrite> rows;
    rows << LocalWrite{QStringLiteral("pos_sales"), QString::fromStdString(sale), ChangeOp::Insert,
                       Json{{"number", "T01-" + std::to_string(n)}, {"branch_id", "b1"}, {"terminal_id", "pos-a1b2c3"},
                            {"shift_id", "shift-1"}, {"cashier_id", "cashier-4"}, {"payment_method", "cash"},
                            {"amount_paid", 100000}, {"change", 12300}, {"subtotal", 79000}, {"tax", 8690},
                            {"total", 87690}, {"item_count", 4}, {"created_at", "2025-01-05T07:03:00.000Z"}}};
    for (int line = 1; line <= 3; ++line) {
        const std::string id = sale + "-" + std::to_string(line);
        const std::string item = "item-" + std::to_string(line * 7);
        rows << LocalWrite{QStringLiteral("pos_sale_lines"), QString::fromStdString(id), ChangeOp::Insert,
                           Json{{"sale_id", sale}, {"item_id", item}, {"variant_id", nullptr},
                                {"name", "Kopi susu gula aren"}, {"unit_price", 18000 + line * 1000}, {"qty", line}}};
    }
    for (int line = 1; line <= 3; ++line) {
        const std::string id = sale + "-" + std::to_string(line);
        const std::string item = "item-" + std::to_string(line * 7);
        rows << LocalWrite{QStringLiteral("catalog_stock_movements"), QString::fromStdString(id), ChangeOp::Insert,
                           Json{{"branch_id", "b1"}, {"item_id", item}, {"variant_id", item}, {"delta", -line},
                                {"reason", "pos_sale"}, {"reference_id", sale}, {"created_at", "2025-01-05T07:03:00.000Z"}}};
    }
    return rows;
}

// The floor: rows inserted one statement each, each table's statement prepared once (for the
// columns of its first row), identifiers double-quoted, values bound.
class BareInserts {
public:
    explicit BareInserts(sync::SqliteDatabase& database) : m_database(&database) {}

    // One row, inside the caller's transaction.
    void insert(const QString& table, const QString& id, const Json& cols)
    {
        std::shared_ptr<sync::SqliteStatement>& statement = m_inserts[table];
        if (!statement) {
            QString sql = QStringLiteral("INSERT INTO ") + sync::SqliteSyncStore::quote(table) + QStringLiteral(" (id");
            QString marks = QStringLiteral("?");
            for (auto it = cols.begin(); it != cols.end(); ++it) {
                sql += QStringLiteral(", ") + sync::SqliteSyncStore::quote(QString::fromStdString(it.key()));
                marks += QStringLiteral(", ?");
            }
            statement = std::make_shared<sync::SqliteStatement>(
                m_database->prepare(sql + QStringLiteral(") VALUES (") + marks + QLatin1Char(')')));
        }
        statement->reset();
        statement->bind(1, id);
        int i = 2;
        for (auto it = cols.begin(); it != cols.end(); ++it, ++i) {
            if (it->is_null())
                statement->bindNull(i);
            else if (it->is_string())
                statement->bind(i, QString::fromStdString(it->get<std::string>()));
            else
                statement->bind(i, it->get<qint64>());
        }
        statement->run();
    }

    // The rows in one transaction.
    void commit(const QList<sync::LocalWrite>& rows)
    {
        sync::SqliteTransaction transaction(*m_database);
        for (const sync::LocalWrite& row : rows)
            insert(row.table, row.row, row.cols);
        transaction.commit();
    }

private:
    sync::SqliteDatabase* m_database;
    QHash<QString, std::shared_ptr<sync::SqliteStatement>> m_inserts;
};

} // namespace tarvo::bench

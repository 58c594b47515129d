// Recording a sale in the encrypted store: commit of one batch of 7 changes (a sale, three
// lines and three stock movements) beside its floor, a bare SQLCipher transaction that inserts
// the same 7 rows with statements prepared once. Both run on hardened databases of their own
// in one temporary folder, so the ratio of the two times can be read from one run.

#include "sync/data/merge.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"

#include <QTemporaryDir>
#include "bench/common/sale_tables.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::sync;

const QString& schema = bench::saleSchema;
const SyncManifest& manifest = bench::saleManifest;

const QByteArray key = QByteArray(32, '\x5a');
const QString node = QStringLiteral("pos-a1b2c3");


struct Row {
    QString table;
    QString id;
    Json cols;
};

// The 7 rows of sale number n.
QList<Row> saleRows(qint64 n)
{
    const std::string sale = "sale-" + std::to_string(n);
    QList<Row> rows;
    rows << Row{QStringLiteral("pos_sales"), QString::fromStdString(sale),
                Json{{"number", "T01-" + std::to_string(n)}, {"branch_id", "b1"}, {"terminal_id", "pos-a1b2c3"},
                     {"shift_id", "shift-1"}, {"cashier_id", "cashier-4"}, {"payment_method", "cash"},
                     {"amount_paid", 100000}, {"change", 12300}, {"subtotal", 79000}, {"tax", 8690},
                     {"total", 87690}, {"item_count", 4}, {"created_at", "2025-01-05T07:03:00.000Z"}}};
    for (int line = 1; line <= 3; ++line) {
        const std::string id = sale + "-" + std::to_string(line);
        const std::string item = "item-" + std::to_string(line * 7);
        rows << Row{QStringLiteral("pos_sale_lines"), QString::fromStdString(id),
                    Json{{"sale_id", sale}, {"item_id", item}, {"variant_id", nullptr}, {"name", "Kopi susu gula aren"},
                         {"unit_price", 18000 + line * 1000}, {"qty", line}}};
    }
    for (int line = 1; line <= 3; ++line) {
        const std::string id = sale + "-" + std::to_string(line);
        const std::string item = "item-" + std::to_string(line * 7);
        rows << Row{QStringLiteral("catalog_stock_movements"), QString::fromStdString(id),
                    Json{{"branch_id", "b1"}, {"item_id", item}, {"variant_id", item}, {"delta", -line},
                         {"reason", "pos_sale"}, {"reference_id", sale}, {"created_at", "2025-01-05T07:03:00.000Z"}}};
    }
    return rows;
}

struct Database {
    QTemporaryDir dir;
    std::unique_ptr<SqliteDatabase> db;

    Database()
    {
        db = std::make_unique<SqliteDatabase>(SqliteDatabase::open(dir.filePath(QStringLiteral("till.db"))));
        hardenDatabase(*db, key);
        db->execute(schema);
    }
};

void BM_StoreCommitSale(benchmark::State& state)
{
    Database database;
    SqliteSyncStore store(*database.db, manifest);
    qint64 n = 0;
    for (auto _ : state) {
        // The batch and its merged rows, as the replica hands them to the store.
        state.PauseTiming();
        QList<Change> changes;
        RowStates merged;
        for (const Row& row : saleRows(n)) {
            Change change(Hlc(1735689600000 + n, int(changes.size()), node), row.table, row.id, ChangeOp::Insert, row.cols);
            merged.insert({row.table, row.id}, mergeChange(*manifest[row.table], std::nullopt, change));
            changes << change;
        }
        ChangeBatch batch(QStringLiteral("acme"), SyncScope::branch(QStringLiteral("b1")), node, n * 7 + 1, changes,
                          QStringLiteral("1.2.0"), 1, QByteArray(64, 's'));
        state.ResumeTiming();
        store.commit(batch, merged);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreCommitSale)->Unit(benchmark::kMicrosecond);

void BM_BareTransactionSale(benchmark::State& state)
{
    Database database;
    QHash<QString, std::shared_ptr<SqliteStatement>> inserts;
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<Row> rows = saleRows(n);
        state.ResumeTiming();
        SqliteTransaction transaction(*database.db);
        for (const Row& row : rows) {
            auto& insert = inserts[row.table];
            if (!insert) {
                QString sql = QStringLiteral("INSERT INTO ") + row.table + QStringLiteral(" (id");
                QString marks = QStringLiteral("?");
                for (auto it = row.cols.begin(); it != row.cols.end(); ++it) {
                    sql += QStringLiteral(", ") + QString::fromStdString(it.key());
                    marks += QStringLiteral(", ?");
                }
                insert = std::make_shared<SqliteStatement>(database.db->prepare(sql + QStringLiteral(") VALUES (") + marks + QLatin1Char(')')));
            }
            insert->reset();
            insert->bind(1, row.id);
            int i = 2;
            for (auto it = row.cols.begin(); it != row.cols.end(); ++it, ++i) {
                if (it->is_null())
                    insert->bindNull(i);
                else if (it->is_string())
                    insert->bind(i, QString::fromStdString(it->get<std::string>()));
                else
                    insert->bind(i, it->get<qint64>());
            }
            insert->run();
        }
        transaction.commit();
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTransactionSale)->Unit(benchmark::kMicrosecond);

} // namespace

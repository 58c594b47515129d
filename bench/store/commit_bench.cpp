// Recording a sale in the encrypted store: commit of one batch of 7 changes (a sale, three
// lines and three stock movements) beside its floor, a bare SQLCipher transaction that inserts
// the same 7 rows with statements prepared once. Both run on hardened databases of their own
// in one temporary folder, so the ratio of the two times can be read from one run.

#include "sync/data/merge.h"
#include "sync/replication/app_version.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"

#include <QTemporaryDir>
#include "bench/common/sale_floor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::sync;

const QString& schema = bench::saleSchema;
const SyncManifest& manifest = bench::saleManifest;

const QByteArray key = QByteArray(32, '\x5a');
const QString node = QStringLiteral("pos-a1b2c3");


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
        for (const LocalWrite& row : bench::saleWrites(n)) {
            Change change(Hlc(1735689600000 + n, int(changes.size()), node), row.table, row.row, ChangeOp::Insert, row.cols);
            merged.insert({row.table, row.row}, mergeChange(*manifest[row.table], std::nullopt, change));
            changes << change;
        }
        ChangeBatch batch(QStringLiteral("acme"), SyncScope::branch(QStringLiteral("b1")), node, n * 7 + 1, changes,
                          replicaAppVersion(ScopeLevel::Branch), 1, QByteArray(64, 's'));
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
    bench::BareInserts inserts(*database.db);
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<LocalWrite> rows = bench::saleWrites(n);
        state.ResumeTiming();
        inserts.commit(rows);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTransactionSale)->Unit(benchmark::kMicrosecond);

} // namespace

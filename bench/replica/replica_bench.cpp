// The replica's hot paths, each beside its floor in the same run:
// - a local write of a sale (the sale, three lines and three stock movements: 7 changes, each
//   stamped, checked and merged, then numbered, signed and committed) beside a bare SQLCipher
//   transaction that inserts the same 7 rows with statements prepared once;
// - receiving batches of 1,000 changes from another device (signature check, order and rights
//   checks, clock, merge, commit), counted in changes per second, and the store's commit of
//   such a batch alone, both beside their floor: the same rows (the batch, the version, each
//   row's state JSON and its application row, the newest stamp) written in one transaction by
//   bare prepared statements on a connection without memory security.
// The cipher's memory security can't be turned off again once a connection turned it on, so
// the floor is registered first and runs before anything else in the process.
// Every database is a hardened SQLCipher file of its own in a temporary folder.

#include "sync/replication/replica.h"
#include "sync/store/sqlite.h"
#include "sync/store/sqlite_store.h"
#include "testing/replica/test_replica.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include "bench/common/sale_floor.h"
#include "sync/replication/app_version.h"

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <exception>
#include <memory>
#include <optional>

namespace {

using namespace tarvo;
using namespace tarvo::sync;

const QString& schema = bench::saleSchema;
const SyncManifest& manifest = bench::saleManifest;

const QByteArray key = QByteArray(32, '\x5a');
const SyncScope branch = SyncScope::branch(QStringLiteral("b1"));


using bench::saleWrites;

constexpr int changesPerBatch = 1000;

// Another till's changes, 7 per sale, up to 1,000; `sale` counts on.
QList<Change> receivedChanges(HlcClock& clock, qint64& sale)
{
    QList<Change> changes;
    changes.reserve(changesPerBatch);
    while (changes.size() < changesPerBatch) {
        for (const LocalWrite& w : saleWrites(sale)) {
            if (changes.size() == changesPerBatch)
                break;
            changes << Change(clock.tick(), w.table, w.row, w.op, w.cols);
        }
        ++sale;
    }
    return changes;
}

// What a commit of 1,000 received changes writes, made ready beforehand: texts and values only.
struct FloorRows {
    QString batchJson;
    qint64 seqFrom = 0;
    qint64 seqTo = 0;
    QString newest;
    struct Row {
        QString table;
        QString id;
        // The merged state as the store keeps a row whose columns share one stamp: the plain
        // values, and the stamp once.
        QString stateJson;
        QString stamp;
        const Json* cols;
    };
    QList<Change> changes;
    QList<Row> rows;
};

void BM_BareFloor1000(benchmark::State& state)
{
    QTemporaryDir dir;
    SqliteDatabase db = SqliteDatabase::open(dir.filePath(QStringLiteral("floor.db")));
    const QByteArray pragma = QByteArrayLiteral("PRAGMA key = \"x'") + key.toHex() + QByteArrayLiteral("'\"");
    db.execute(QString::fromLatin1(pragma));
    db.execute(QStringLiteral("PRAGMA cipher_memory_security = OFF"));
    {
        SqliteStatement security = db.prepare(QStringLiteral("PRAGMA cipher_memory_security"));
        if (!security.step() || security.columnInt(0) != 0) {
            state.SkipWithError("memory security is already on in this process: run the floor first");
            return;
        }
    }
    db.setConfig(SQLITE_DBCONFIG_DEFENSIVE, 1);
    db.setConfig(SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
    db.execute(QStringLiteral("PRAGMA secure_delete = ON"));
    db.execute(schema);
    // The store's own tables, as it creates them.
    { SqliteSyncStore tables(db, manifest); }

    SqliteStatement insertBatch = db.prepare(QStringLiteral(
        "INSERT INTO _sync_batches (scope, author, seq_from, seq_to, batch) VALUES (?, ?, ?, ?, ?)"));
    SqliteStatement raiseVersion = db.prepare(QStringLiteral(
        "INSERT INTO _sync_versions (scope, author, seq) VALUES (?, ?, ?) ON CONFLICT (scope, author) "
        "DO UPDATE SET seq = excluded.seq WHERE excluded.seq > _sync_versions.seq"));
    SqliteStatement writeState = db.prepare(QStringLiteral(
        "INSERT INTO _sync_rows (tbl, row_id, columns, deleted_at, stamp) VALUES (?, ?, ?, NULL, ?) "
        "ON CONFLICT (tbl, row_id) DO UPDATE SET columns = excluded.columns, deleted_at = excluded.deleted_at, "
        "stamp = excluded.stamp"));
    SqliteStatement recordStamp = db.prepare(QStringLiteral(
        "INSERT INTO _sync_meta (key, value) VALUES ('newest_hlc', ?) ON CONFLICT (key) "
        "DO UPDATE SET value = excluded.value WHERE excluded.value > _sync_meta.value"));
    bench::BareInserts inserts(db);

    HlcClock authorClock(QStringLiteral("pos-d4e5f6"));
    const QString scope = branch.toString();
    qint64 seq = 1;
    qint64 sale = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FloorRows floor;
        floor.changes = receivedChanges(authorClock, sale);
        const ChangeBatch batch(QStringLiteral("acme"), branch, authorClock.deviceId(), seq, floor.changes,
                                replicaAppVersion(ScopeLevel::Branch), 1, QByteArray(64, 's'));
        floor.batchJson = QString::fromUtf8(json::dump(batch.toJson()));
        floor.seqFrom = batch.seqFrom();
        floor.seqTo = batch.seqTo();
        floor.newest = floor.changes.last().hlc().toString();
        for (const Change& change : floor.changes) {
            // A received insert: every column carries the change's stamp.
            floor.rows << FloorRows::Row{change.table(), change.row(),
                                         QString::fromUtf8(json::dump(syncValuesToJson(change.cols()))),
                                         change.hlc().toString(), nullptr};
        }
        QList<Json> cols;
        cols.reserve(floor.changes.size());
        for (const Change& change : floor.changes)
            cols << syncValuesToJson(change.cols());
        for (qsizetype i = 0; i < floor.rows.size(); ++i)
            floor.rows[i].cols = &cols[i];
        seq += changesPerBatch;
        state.ResumeTiming();

        SqliteTransaction transaction(db);
        insertBatch.reset();
        insertBatch.bind(1, scope);
        insertBatch.bind(2, authorClock.deviceId());
        insertBatch.bind(3, floor.seqFrom);
        insertBatch.bind(4, floor.seqTo);
        insertBatch.bind(5, floor.batchJson);
        insertBatch.run();
        raiseVersion.reset();
        raiseVersion.bind(1, scope);
        raiseVersion.bind(2, authorClock.deviceId());
        raiseVersion.bind(3, floor.seqTo);
        raiseVersion.run();
        for (const FloorRows::Row& row : floor.rows) {
            writeState.reset();
            writeState.bind(1, row.table);
            writeState.bind(2, row.id);
            writeState.bind(3, row.stateJson);
            writeState.bind(4, row.stamp);
            writeState.run();
            inserts.insert(row.table, row.id, *row.cols);
        }
        recordStamp.reset();
        recordStamp.bind(1, floor.newest);
        recordStamp.run();
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * changesPerBatch);
}
// First: see above.
BENCHMARK(BM_BareFloor1000)->Unit(benchmark::kMillisecond);

// A replica of one device over its own database, allowing every batch.
struct BenchReplica {
    QTemporaryDir dir;
    std::unique_ptr<testing::TestReplica> replica;

    BenchReplica(const QString& device, std::shared_ptr<const KeyDirectory> keys)
    {
        tarvo::testing::TestReplicaOptions options;
        options.keys = std::move(keys);
        options.scopes = {SyncScope::company(), branch};
        options.schema = schema;
        options.manifest = manifest;
        replica = tarvo::testing::openTestReplica(dir.filePath(QStringLiteral("till.db")),
                                                  std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(device)),
                                                  options);
    }

    // The replica's operations finish without waiting on anything here; should one not, the
    // event loop runs until it does.
    template <typename T>
    static T finish(QCoro::Task<T> task)
    {
        std::optional<T> result;
        std::exception_ptr error;
        auto driver = drive(std::move(task), &result, &error);
        while (!driver.isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }

    template <typename T>
    static QCoro::Task<void> drive(QCoro::Task<T> task, std::optional<T>* result, std::exception_ptr* error)
    {
        try {
            result->emplace(co_await std::move(task));
        } catch (...) {
            *error = std::current_exception();
        }
    }

    static void finish(QCoro::Task<void> task)
    {
        std::exception_ptr error;
        auto driver = driveVoid(std::move(task), &error);
        while (!driver.isReady())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (error)
            std::rethrow_exception(error);
    }

    static QCoro::Task<void> driveVoid(QCoro::Task<void> task, std::exception_ptr* error)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            *error = std::current_exception();
        }
    }
};

void BM_ReplicaWriteSale(benchmark::State& state)
{
    BenchReplica till(QStringLiteral("pos-a1b2c3"), std::make_shared<MapKeyDirectory>(QHash<QString, QByteArray>{}));
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<LocalWrite> writes = saleWrites(n++);
        state.ResumeTiming();
        benchmark::DoNotOptimize(BenchReplica::finish((*till.replica)->write(branch, std::move(writes))));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplicaWriteSale)->Unit(benchmark::kMicrosecond);

void BM_BareTransactionSale(benchmark::State& state)
{
    QTemporaryDir dir;
    SqliteDatabase db = SqliteDatabase::open(dir.filePath(QStringLiteral("bare.db")));
    hardenDatabase(db, key);
    db.execute(schema);
    bench::BareInserts inserts(db);
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<LocalWrite> rows = saleWrites(n++);
        state.ResumeTiming();
        inserts.commit(rows);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTransactionSale)->Unit(benchmark::kMicrosecond);

void BM_ReplicaReceive1000(benchmark::State& state)
{
    const P256SoftwareKey author = P256SoftwareKey::generate(QStringLiteral("pos-d4e5f6"));
    auto keys = std::make_shared<MapKeyDirectory>(QHash<QString, QByteArray>{{author.deviceId(), author.publicKey()}});
    BenchReplica head(QStringLiteral("head-1"), keys);
    HlcClock authorClock(author.deviceId());
    qint64 seq = 1;
    qint64 sale = 0;
    for (auto _ : state) {
        // Another till's batch: its sales, 7 changes each, up to 1,000 changes.
        state.PauseTiming();
        const QList<Change> changes = receivedChanges(authorClock, sale);
        ChangeBatch batch(QStringLiteral("acme"), branch, author.deviceId(), seq, changes, replicaAppVersion(ScopeLevel::Branch));
        batch = batch.withSignature(author.signNow(batch.signingBytes()));
        seq += changesPerBatch;
        state.ResumeTiming();
        if (BenchReplica::finish((*head.replica)->receive(std::move(batch))) != ReceiveResult::Applied)
            state.SkipWithError("batch not applied");
    }
    state.SetItemsProcessed(state.iterations() * changesPerBatch);
}
BENCHMARK(BM_ReplicaReceive1000)->Unit(benchmark::kMillisecond);

// The store's part of a receive: the commit of the same batch and its merged rows alone.
void BM_StoreCommit1000(benchmark::State& state)
{
    auto keys = std::make_shared<MapKeyDirectory>(QHash<QString, QByteArray>{});
    BenchReplica head(QStringLiteral("head-1"), keys);
    HlcClock authorClock(QStringLiteral("pos-d4e5f6"));
    qint64 seq = 1;
    qint64 sale = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<Change> changes = receivedChanges(authorClock, sale);
        RowStates merged;
        for (const Change& change : changes)
            merged.insert({change.table(), change.row()}, mergeChange(*manifest[change.table()], std::nullopt, change));
        ChangeBatch batch(QStringLiteral("acme"), branch, authorClock.deviceId(), seq, changes, replicaAppVersion(ScopeLevel::Branch), 1,
                          QByteArray(64, 's'));
        seq += changesPerBatch;
        state.ResumeTiming();
        head.replica->store().commit(batch, merged);
    }
    state.SetItemsProcessed(state.iterations() * changesPerBatch);
}
BENCHMARK(BM_StoreCommit1000)->Unit(benchmark::kMillisecond);

} // namespace

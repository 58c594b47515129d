// What an enrolled till pays every 20 s: one sync round with its head on loopback TCP when neither
// side has anything to send (find the head, open the secure session, trade states, end). Beside
// it, in the same run, its floor: a bare session opened through the same head link and one call
// (a frame there and back). The same round again while the till holds a 5,000-row catalogue
// snapshot: the round should cost no more with it.

#include "core/random.h"
#include "pos_till/till_device.h"
#include "pos_till/till_schema.h"
#include "sync/data/merge.h"
#include "sync/transport/secure_session.h"
#include "testing/exchange/head_exchange.h"
#include "testing/run_task.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/till/till_head.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tarvo;
using namespace std::chrono_literals;

template <typename T>
T run(QCoro::Task<T> task)
{
    return tarvo::testing::runTask(std::move(task), std::chrono::minutes(5));
}

// A catalogue of `count` items signed by the head as a snapshot of the company scope.
sync::Snapshot catalogue(const tarvo::testing::TillHead& head, int count)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QString table = QStringLiteral("catalog_items");
    const sync::TableSpec& spec = *till::tillManifest()[table];
    sync::RowStates rows;
    for (int n = 1; n <= count; ++n) {
        const sync::Change change(sync::Hlc(now - 100000 + n, 0, head.key()->deviceId()), table,
                                  QStringLiteral("item-%1").arg(n), sync::ChangeOp::Insert,
                                  Json{{"name", QStringLiteral("Item %1").arg(n).toStdString()},
                                       {"price", 1000 + n},
                                       {"is_active", 1}});
        rows.insert({table, change.row()}, sync::mergeChange(spec, std::nullopt, change));
    }
    return tarvo::testing::makeSignedSnapshot(*head.key(), head.company().id(), sync::SyncScope::company(), {},
                                              std::move(rows), now - 1000);
}

// An enrolled, opened till and its head, synced once, the periodic sync far away.
struct Setup {
    explicit Setup(int snapshotRows) : head(dir.path()), secrets(vault, std::make_shared<const device_keys::SoftwareDeviceKeys>())
    {
        QDir(dir.path()).mkdir(QStringLiteral("app"));
        settings.folder = dir.filePath(QStringLiteral("app"));
        settings.sync.interval = std::chrono::hours(1);
        if (snapshotRows > 0)
            run(head.replica().installSnapshot(catalogue(head, snapshotRows)));
        auto serving = head.enrolment().serveNext(5s);
        run(till::enrolTillOnDevice(head.issueCode(), QStringLiteral("pos-bench1"), &secrets, settings));
        run(std::move(serving));
        till = run(till::openTillOnDevice({}, QStringLiteral("Pusat"), QStringLiteral("pos-bench1"), &secrets,
                                          QStringLiteral("TRM-101"), QStringLiteral("pos-bench1"),
                                          QStringLiteral("Kasir 101"), std::nullopt, settings));
        // Until nothing is left to send either way.
        for (int i = 0; i < 3; ++i)
            run(till->sync()->syncNow());
    }
    ~Setup() { run(till->sync()->stop()); }

    QTemporaryDir dir;
    tarvo::testing::TillHead head;
    std::shared_ptr<tarvo::testing::InMemoryVault> vault = std::make_shared<tarvo::testing::InMemoryVault>();
    till::TillSecrets secrets;
    till::TillDeviceSettings settings;
    std::unique_ptr<till::LocalTill> till;
};

Setup& plain()
{
    static Setup setup(0);
    return setup;
}

Setup& withSnapshot()
{
    static Setup setup(5000);
    return setup;
}

QCoro::Task<void> sessionAndOneCall(head_link::HeadLink* link)
{
    auto connecting = link->connect();
    std::shared_ptr<sync::SecureSession> session = co_await std::move(connecting);
    auto sending = session->send(QByteArrayLiteral("{\"t\":\"ping\"}"));
    co_await std::move(sending);
    auto answering = session->incoming().next(5s);
    const std::optional<QByteArray> answer = co_await std::move(answering);
    if (!answer)
        throw StateError(QStringLiteral("The head closed without an answer"));
    auto closing = session->close();
    co_await std::move(closing);
}

void BM_BareSessionAndOneCall(benchmark::State& state)
{
    Setup& setup = plain();
    setup.head.setEcho(true);
    for (auto _ : state)
        run(sessionAndOneCall(&setup.till->sync()->link()));
    setup.head.setEcho(false);
}

void syncRound(benchmark::State& state, Setup& setup)
{
    for (auto _ : state) {
        const std::optional<sync::SyncResult> result = run(setup.till->sync()->syncNow());
        if (!result || result->sentBatches != 0 || result->appliedBatches != 0 || result->sentSnapshots != 0 ||
            result->installedSnapshots != 0) {
            state.SkipWithError("the round failed or moved something");
            break;
        }
    }
}

void BM_SyncRoundNothingToSend(benchmark::State& state)
{
    syncRound(state, plain());
}

void BM_SyncRoundNothingToSendWith5000RowSnapshot(benchmark::State& state)
{
    Setup& setup = withSnapshot();
    sync::SqliteStatement rows =
        setup.till->store().database().prepare(QStringLiteral("SELECT COUNT(*) FROM catalog_items"));
    rows.step();
    state.counters["catalogue_rows"] = double(rows.columnInt(0));
    syncRound(state, setup);
}

// Where the round's time goes with the snapshot held: the till reading its snapshot marks for its
// "state" frame, as every round does.
void BM_TillSnapshotMarksWith5000RowSnapshot(benchmark::State& state)
{
    Setup& setup = withSnapshot();
    sync::Replica& replica = setup.till->store().replica();
    for (auto _ : state) {
        const auto marks = run(replica.snapshotMarks(replica.scopes()));
        benchmark::DoNotOptimize(marks.size());
    }
}

} // namespace

BENCHMARK(BM_BareSessionAndOneCall)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SyncRoundNothingToSend)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SyncRoundNothingToSendWith5000RowSnapshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_TillSnapshotMarksWith5000RowSnapshot)->Unit(benchmark::kMillisecond)->MinTime(2.0);

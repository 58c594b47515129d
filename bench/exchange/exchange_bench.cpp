// One exchange between a till and its head over a secure session on loopback TCP that moves
// 10,000 changes each way in batches of 1,000: the till's sales up, the head's catalogue down.
// Each side checks, merges and commits what it receives into its encrypted database. Its floor,
// in the same run: the same batches handed straight to the other replica's receive, with no
// session, framing or offer.

#include "core/async.h"
#include "testing/run_task.h"
#include "core/clock.h"
#include "testing/exchange/head_exchange.h"
#include "sync/replication/exchange.h"
#include "testing/head/test_company.h"
#include "testing/head/test_head.h"
#include "testing/replica/test_replica.h"

#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::sync;
using namespace std::chrono_literals;

// Runs a task to its end on the event loop.
template <typename T>
T run(QCoro::Task<T> task)
{
    return tarvo::testing::runTask(std::move(task), std::chrono::minutes(5));
}

// Setup makes one write() per batch, and the checks and item counts below use the same two
// constants, so they follow when these change: 10 x 1,000 is 10,000 changes a side.
constexpr int kBatches = 10;
constexpr int kChangesPerBatch = 1000;

struct Both {
    SyncResult device;
    tarvo::testing::HeadExchangeResult head;
};

// A QCoro task starts running when it is created, so both sides are already under way here.
// Awaiting the device first therefore only orders the collecting of results; it does not hold the
// head back, and the two can still answer each other.
QCoro::Task<Both> awaitBoth(QCoro::Task<SyncResult> device, QCoro::Task<testing::HeadExchangeResult> head)
{
    Both both;
    both.device = co_await std::move(device);
    both.head = co_await std::move(head);
    co_return both;
}

// A till and its head, each with 10,000 changes of its own that the other lacks.
struct Setup {
    // Members are built in this order and destroyed in reverse. The folder comes first so that it
    // outlives the replicas whose database files lie in it, and the company and head must exist
    // before the head can issue the till.
    QTemporaryDir dir;
    tarvo::testing::TestCompany company{QStringLiteral("acme")};
    tarvo::testing::TestDevice head = company.head(QStringLiteral("h1"));
    tarvo::testing::TestDevice till = company.issue(head, QStringLiteral("t1"), DeviceRole::Staff, QStringLiteral("b1"));
    std::shared_ptr<CertificateDirectory> headDirectory = std::make_shared<CertificateDirectory>(company.anchor());
    std::shared_ptr<CertificateDirectory> tillDirectory = std::make_shared<CertificateDirectory>(company.anchor());
    std::unique_ptr<testing::TestReplica> headReplica;
    std::unique_ptr<testing::TestReplica> tillReplica;

    Setup()
    {
        // Each directory starts with its own device's chain only. The other side's certificates
        // have to arrive before its batches can be checked.
        headDirectory->add(head.chain);
        tillDirectory->add(till.chain);
        headReplica = open(head, headDirectory, QStringLiteral("head"));
        tillReplica = open(till, tillDirectory, QStringLiteral("till"));
        for (int b = 0; b < kBatches; ++b) {
            QList<LocalWrite> sales;
            QList<LocalWrite> items;
            for (int i = 0; i < kChangesPerBatch; ++i) {
                // Numbers run on across batches, so no row id repeats: b = 2 and i = 5 give n =
                // 2005, sale "s2005" with total 2105 and item "i2005" with price 2255.
                const int n = b * kChangesPerBatch + i;
                sales << LocalWrite{QStringLiteral("shop_sales"), QStringLiteral("s%1").arg(n), ChangeOp::Insert,
                                    Json{{"number", QStringLiteral("T1-%1").arg(n)}, {"total", 100 + n}}};
                items << LocalWrite{QStringLiteral("goods_items"), QStringLiteral("i%1").arg(n), ChangeOp::Insert,
                                    Json{{"name", QStringLiteral("Item %1").arg(n)}, {"price", 250 + n}}};
            }
            // The sales go to the branch's scope and the items to the company's, which are the
            // scopes the direct benchmark later reads its batches from.
            run((*tillReplica)->write(SyncScope::branch(QStringLiteral("b1")), sales));
            run((*headReplica)->write(SyncScope::company(), items));
        }
    }

    std::unique_ptr<testing::TestReplica> open(const tarvo::testing::TestDevice& device,
                                               const std::shared_ptr<CertificateDirectory>& directory, const QString& name)
    {
        tarvo::testing::TestReplicaOptions options;
        options.keys = directory;
        return tarvo::testing::openTestReplica(dir.filePath(name + QStringLiteral(".db")), device.key, options);
    }
};

// After an exchange neither side lacks anything, so every iteration needs a fresh Setup. Filling
// the databases, opening the session, checking the result and dropping the setup all happen with
// the clock paused; what is timed is the exchange itself.
void BM_Exchange10kChangesEachWay(benchmark::State& state)
{
    tarvo::testing::TestHeadListener listener;
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<Setup>();
        tarvo::testing::DeviceSetup deviceSetup{setup->till, setup->company.secret(), setup->company.anchor(),
                                         setup->tillDirectory};
        tarvo::testing::HeadSetup headSetup{setup->head, setup->company.secret(), setup->company.anchor()};
        tarvo::testing::SessionPair pair = run(tarvo::testing::openSessionPairOverTcp(&listener, deviceSetup, headSetup));
        state.ResumeTiming();

        tarvo::testing::HeadScript script;
        script.frameTimeout = 120s;
        // Both sides are created before either is awaited, since each needs the other's frames to
        // get on. They share one thread's event loop, which run() drives until both have finished.
        auto headSide = tarvo::testing::runHeadExchange(pair.head, setup->headDirectory, setup->headReplica->shared(), script);
        auto deviceSide = exchange(pair.device, setup->tillDirectory, setup->tillReplica->shared());
        const Both both = run(awaitBoth(std::move(deviceSide), std::move(headSide)));

        state.PauseTiming();
        // Both directions are checked: the head by its applied batches and its sales rows, the
        // till by its 10,000 item rows. A partial exchange would otherwise pass for a fast one.
        if (both.head.appliedBatches != kBatches
            || setup->tillReplica->tableRows(QStringLiteral("goods_items")).size() != kBatches * kChangesPerBatch
            || setup->headReplica->tableRows(QStringLiteral("shop_sales")).size() != kBatches * kChangesPerBatch)
            state.SkipWithError("The replicas did not meet");
        setup.reset();
        state.ResumeTiming();
    }
    // Changes moved in both directions together.
    state.SetItemsProcessed(state.iterations() * 2 * kBatches * kChangesPerBatch);
}

// Batches are received strictly one after another, in list order. The list is taken by value so
// that it lives in the coroutine across suspensions; the replica is a bare pointer and must
// outlive the task, which the callers ensure by running it to its end.
QCoro::Task<int> receiveAll(Replica* replica, QList<ChangeBatch> batches)
{
    int applied = 0;
    for (const ChangeBatch& batch : batches) {
        auto receiving = replica->receive(batch);
        // Any result other than Applied leaves the count short, which the caller's comparison with
        // kBatches then reports.
        if (co_await std::move(receiving) == ReceiveResult::Applied)
            ++applied;
    }
    co_return applied;
}

void BM_ReceiveTheSameBatchesDirectly(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto setup = std::make_unique<Setup>();
        // What a peer must learn to check the batches, as the exchange's "certs" frame brings it.
        setup->headDirectory->add(setup->till.chain);
        // Both lists are read with the clock paused and before either replica receives, so reading
        // them from the store is not part of the floor.
        const QList<ChangeBatch> sales
            = setup->tillReplica->store().batchesIn(SyncScope::branch(QStringLiteral("b1")));
        const QList<ChangeBatch> items = setup->headReplica->store().batchesIn(SyncScope::company());
        state.ResumeTiming();

        // The two directions run in turn, so the measured time is the sum of the head's receiving
        // and the till's.
        const int up = run(receiveAll(&setup->headReplica->replica(), sales));
        const int down = run(receiveAll(&setup->tillReplica->replica(), items));

        state.PauseTiming();
        if (up != kBatches || down != kBatches)
            state.SkipWithError("The replicas did not meet");
        setup.reset();
        state.ResumeTiming();
    }
    // Counted as in the exchange, so the two rates compare directly: 2 x 10 x 1,000 is 20,000
    // changes an iteration, or 100,000 over the five.
    state.SetItemsProcessed(state.iterations() * 2 * kBatches * kChangesPerBatch);
}

// Wall time is used because CPU time would leave out waiting on sockets and the disk. The fixed
// count of five also bounds the untimed work, as each iteration first writes 20,000 rows.
BENCHMARK(BM_Exchange10kChangesEachWay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReceiveTheSameBatchesDirectly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

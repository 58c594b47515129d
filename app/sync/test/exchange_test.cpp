#include "sync/exchange.h"

#include "sync/canonical_json.h"

#include "head_exchange.h"
#include "run_task.h"
#include "test_company.h"
#include "test_head.h"
#include "test_replica.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <exception>

namespace tarvo::sync {
namespace {

using namespace std::chrono_literals;
using tarvo::testing::frameTypesOf;
using tarvo::testing::HeadEnding;
using tarvo::testing::HeadExchangeResult;
using tarvo::testing::HeadScript;
using tarvo::testing::runTask;
using tarvo::testing::TestReplica;
using tarvo::testing::TestReplicaOptions;

constexpr qint64 kNow = 1767225600000; // 2026-01-01T00:00:00Z

const SyncScope company = SyncScope::company();
const SyncScope b1 = SyncScope::branch(QStringLiteral("b1"));
const SyncScope k1 = SyncScope::kiosk(QStringLiteral("b1"));
const QString cashiers = QStringLiteral("pos_cashiers");

// Both sides of one exchange and how each ended.
struct Outcome {
    std::optional<SyncResult> device;
    std::exception_ptr deviceFailure;
    std::optional<HeadExchangeResult> head;
    std::exception_ptr headFailure;

    QString deviceError() const
    {
        try {
            if (deviceFailure)
                std::rethrow_exception(deviceFailure);
        } catch (const Error& e) {
            return e.toString();
        }
        return {};
    }
};

QCoro::Task<Outcome> awaitBoth(QCoro::Task<SyncResult> device, QCoro::Task<HeadExchangeResult> head)
{
    Outcome outcome;
    try {
        outcome.device = co_await std::move(device);
    } catch (...) {
        outcome.deviceFailure = std::current_exception();
    }
    try {
        outcome.head = co_await std::move(head);
    } catch (...) {
        outcome.headFailure = std::current_exception();
    }
    co_return outcome;
}

// A till "t1" of branch b1 and its head "h1", each with its replica of the till's scopes and its
// certificate directory, syncing over loopback TCP secure sessions.
class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setMs(kNow);
        headDirectory->add(head.chain);
        tillDirectory->add(till.chain);
        headReplica = open(head, headDirectory, QStringLiteral("head"));
        tillReplica = open(till, tillDirectory, QStringLiteral("till"));
    }

    std::unique_ptr<TestReplica> open(const tarvo::testing::TestDevice& device,
                                      const std::shared_ptr<CertificateDirectory>& directory, const QString& name)
    {
        TestReplicaOptions options;
        options.keys = directory;
        options.clock = &clock;
        auto replica = std::make_unique<TestReplica>(dir.filePath(name + QStringLiteral(".db")), device.key, options);
        runTask((*replica)->load());
        return replica;
    }

    Outcome sync(HeadScript script = {}, std::chrono::milliseconds silenceLimit = 5s)
    {
        tarvo::testing::DeviceSetup deviceSetup{till, companyData.secret(), companyData.anchor(), tillDirectory};
        tarvo::testing::HeadSetup headSetup{head, companyData.secret(), companyData.anchor()};
        tarvo::testing::SessionPair pair
            = runTask(tarvo::testing::openSessionPairOverTcp(&listener, deviceSetup, headSetup));
        EXPECT_TRUE(pair.head) << pair.headRefusal.toStdString();
        auto headSide = tarvo::testing::runHeadExchange(pair.head.get(), headDirectory.get(), &headReplica->replica(),
                                                        std::move(script));
        auto deviceSide = exchange(pair.device.get(), tillDirectory.get(), &tillReplica->replica(), silenceLimit);
        Outcome outcome = runTask(awaitBoth(std::move(deviceSide), std::move(headSide)));
        EXPECT_TRUE(pair.device->isClosed());
        return outcome;
    }

    ChangeBatch sale(int n)
    {
        const QString id = QStringLiteral("s%1").arg(n);
        QList<LocalWrite> writes{
            {QStringLiteral("pos_sales"), id, ChangeOp::Insert,
             Json{{"number", QStringLiteral("T1-%1").arg(n)}, {"total", 100 * n}}},
            {QStringLiteral("pos_sale_lines"), id + QStringLiteral("-1"), ChangeOp::Insert, Json::object()},
        };
        return runTask((*tillReplica)->write(b1, writes));
    }

    ChangeBatch catalogueItem(int n)
    {
        QList<LocalWrite> writes{{QStringLiteral("catalog_items"), QStringLiteral("i%1").arg(n), ChangeOp::Insert,
                                  Json{{"name", QStringLiteral("Item %1").arg(n)}, {"price", 250 + n}}}};
        return runTask((*headReplica)->write(company, writes));
    }

    // Cashier rows c1..c<count> of the kiosk as a head would have them.
    RowStates cashierRows(int count) const
    {
        RowStates rows;
        const TableSpec& spec = *tarvo::testing::replicaTestManifest()[cashiers];
        for (int n = 1; n <= count; ++n) {
            const Change change(Hlc(kNow - 100000 + n, 0, QStringLiteral("h1")), cashiers, QStringLiteral("c%1").arg(n),
                                ChangeOp::Insert, Json{{"name", QStringLiteral("Cashier %1").arg(n)}});
            rows.insert({cashiers, change.row()}, mergeChange(spec, std::nullopt, change));
        }
        return rows;
    }

    Snapshot kioskSnapshot(int count) const
    {
        return tarvo::testing::makeSignedSnapshot(*head.key, QStringLiteral("acme"), k1, {}, cashierRows(count), kNow - 1000);
    }

    QStringList rowsOf(const TestReplica& replica, const QString& table) const { return replica.tableRows(table); }

    QTemporaryDir dir;
    FakeClock clock;
    tarvo::testing::TestCompany companyData{QStringLiteral("acme")};
    tarvo::testing::TestDevice head = companyData.head(QStringLiteral("h1"));
    tarvo::testing::TestDevice till
        = companyData.issue(head, QStringLiteral("t1"), DeviceRole::Staff, QStringLiteral("b1"));
    std::shared_ptr<CertificateDirectory> headDirectory = std::make_shared<CertificateDirectory>(companyData.anchor());
    std::shared_ptr<CertificateDirectory> tillDirectory = std::make_shared<CertificateDirectory>(companyData.anchor());
    std::unique_ptr<TestReplica> headReplica;
    std::unique_ptr<TestReplica> tillReplica;
    tarvo::testing::TestHeadListener listener;
};

TEST_F(ExchangeTest, SalesAndCatalogueMeetAndASecondExchangeSendsNothing)
{
    for (int n = 1; n <= 3; ++n)
        sale(n);
    for (int n = 1; n <= 2; ++n)
        catalogueItem(n);

    const Outcome first = sync();
    ASSERT_TRUE(first.device) << first.deviceError().toStdString();
    ASSERT_TRUE(first.head);
    EXPECT_TRUE(first.head->deviceDone);
    EXPECT_EQ(first.head->appliedBatches, 3);
    // The device speaks first: the purpose record, then its state.
    ASSERT_GE(first.head->received.size(), 2);
    EXPECT_EQ(canonicalJson(first.head->received[0]), canonicalJson(purposeRecord(SessionPurpose::Sync)));
    EXPECT_EQ(tarvo::testing::frameTypeOf(first.head->received[1]), QStringLiteral("state"));
    EXPECT_EQ(frameTypesOf(first.head->received.mid(2)),
              (QStringList{"certs", "batch", "batch", "batch", "done"}));
    EXPECT_EQ(first.head->received.last()["sent"], 3);

    for (const QString& table : {QStringLiteral("pos_sales"), QStringLiteral("pos_sale_lines"), QStringLiteral("catalog_items")}) {
        EXPECT_EQ(rowsOf(*tillReplica, table), rowsOf(*headReplica, table)) << table.toStdString();
    }
    EXPECT_EQ(rowsOf(*tillReplica, QStringLiteral("pos_sales")).size(), 3);
    EXPECT_EQ(rowsOf(*tillReplica, QStringLiteral("catalog_items")),
              (QStringList{"i1|Item 1|251", "i2|Item 2|252"}));
    EXPECT_EQ(runTask(tillReplica->store().versionVector()), runTask(headReplica->store().versionVector()));
    // What the head stated before it took the sales: its own catalogue only.
    ASSERT_TRUE(first.device->peerVector);
    EXPECT_EQ(first.device->peerVector->seqOf(b1, QStringLiteral("t1")), 0);
    EXPECT_EQ(first.device->peerVector->seqOf(company, QStringLiteral("h1")), 2);

    const Outcome second = sync();
    ASSERT_TRUE(second.device) << second.deviceError().toStdString();
    ASSERT_TRUE(second.head);
    EXPECT_EQ(frameTypesOf(second.head->received.mid(2)), (QStringList{"certs", "done"}));
    EXPECT_EQ(second.head->received.last()["sent"], 0);
    EXPECT_EQ(frameTypesOf(second.head->sent), (QStringList{"state", "certs", "done"}));
    // The head's own word: it holds every batch of this till.
    const VersionVector mine = runTask(tillReplica->store().versionVector());
    ASSERT_TRUE(second.device->peerVector);
    for (const SyncScope& scope : tillReplica->replica().scopes()) {
        const VersionVector::Authors authors = mine.authorsIn(scope);
        for (auto it = authors.cbegin(); it != authors.cend(); ++it)
            EXPECT_GE(second.device->peerVector->seqOf(scope, it.key()), it.value()) << scope.toString().toStdString();
    }
    EXPECT_EQ(second.device->peerVector->seqOf(b1, QStringLiteral("t1")), 6);
}

} // namespace
} // namespace tarvo::sync

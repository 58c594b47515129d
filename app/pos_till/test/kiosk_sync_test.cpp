/*
 * Runs a head and a till, each with its own database in one temporary directory, and exchanges
 * their replicas to check kiosk data in both directions. A roster row written at the head has to
 * arrive at the till before Ana can punch there, and her punch has to travel back in a second
 * exchange. Both sides share one fake clock and one test company, while each keeps its own
 * certificate directory.
 */
#include "pos_till/local_kiosk.h"

#include "core/iso_time.h"
#include "pos_till/till_schema.h"
#include "sync/replication/exchange.h"
#include "testing/till/test_till.h"
#include "testing/exchange/head_exchange.h"
#include "testing/head/test_company.h"
#include "testing/head/test_head.h"
#include "testing/replica/test_replica.h"
#include "testing/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::till {
namespace {

using namespace tarvo::attendance;

using namespace std::chrono_literals;
using tarvo::testing::runTask;

// The members start empty and both() sets them one after the other, so a Synced that it returns
// has the two filled.
struct Synced {
    std::optional<sync::SyncResult> till;
    std::optional<tarvo::testing::HeadExchangeResult> head;
};

// The till is awaited first although the two turns talk to each other. That works because a QCoro
// task starts running when it is created, so the head's turn is already under way by then.
QCoro::Task<Synced> both(QCoro::Task<sync::SyncResult> till, QCoro::Task<tarvo::testing::HeadExchangeResult> head)
{
    Synced synced;
    synced.till = co_await std::move(till);
    synced.head = co_await std::move(head);
    co_return synced;
}

// A till of branch b1 and its head, each checking the other's batches by role, syncing over a
// loopback TCP session as the till's sync does.
class KioskSyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.set(QDateTime(QDate(2026, 3, 2), QTime(7, 55), Qt::LocalTime).toUTC());
        // Both directories hold both chains, and each replica takes its keys and its role policy
        // from its own directory.
        headDirectory->add(head.chain);
        headDirectory->add(tillDevice.chain);
        tillDirectory->add(tillDevice.chain);
        tillDirectory->add(head.chain);

        tarvo::testing::TestReplicaOptions options;
        // The head's replica opens with the till's own scopes, schema and manifest for b1, so it
        // has the roster and punch tables and the kiosk scope that the test writes to.
        options.scopes = till::tillScopes(QStringLiteral("b1"));
        options.schema = till::tillSchema();
        options.manifest = till::tillManifest();
        options.clock = &clock;
        options.keys = headDirectory;
        options.policy = std::make_shared<sync::RolePolicy>(headDirectory);
        headReplica = tarvo::testing::openTestReplica(dir.filePath(QStringLiteral("head.db")), head.key, options);

        tarvo::testing::TestTill::Options tillOptions;
        tillOptions.branchId = QStringLiteral("b1");
        tillOptions.key = tillDevice.key;
        tillOptions.clock = &clock;
        tillOptions.keys = tillDirectory;
        tillOptions.policy = std::make_shared<sync::RolePolicy>(tillDirectory);
        tillSide = std::make_unique<tarvo::testing::TestTill>(dir.filePath(QStringLiteral("till.db")), tillOptions);
    }

    Synced sync()
    {
        tarvo::testing::DeviceSetup deviceSetup{tillDevice, company.secret(), company.anchor(), tillDirectory};
        tarvo::testing::HeadSetup headSetup{head, company.secret(), company.anchor()};
        tarvo::testing::SessionPair pair = runTask(tarvo::testing::openSessionPairOverTcp(&listener, deviceSetup, headSetup));
        // EXPECT and not ASSERT, because a fatal gtest assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(pair.head) << pair.headRefusal.toStdString();
        // Both turns are started before either is awaited, since each needs the other side to
        // answer.
        auto headTurn = tarvo::testing::runHeadExchange(pair.head, headDirectory, headReplica->shared());
        auto tillTurn = sync::exchange(pair.device, tillDirectory, tillSide->store().sharedReplica());
        return runTask(both(std::move(tillTurn), std::move(headTurn)), 60s);
    }

    // Members are destroyed in reverse order, so the directory goes last, after the replicas whose
    // files lie in it.
    QTemporaryDir dir;
    FakeClock clock;
    // The devices and directories below are initialised from company, and tillDevice from head as
    // well, so this order of declaration must stay.
    tarvo::testing::TestCompany company{QStringLiteral("acme")};
    tarvo::testing::TestDevice head = company.head(QStringLiteral("h1"));
    tarvo::testing::TestDevice tillDevice = company.issue(head, QStringLiteral("t1"), sync::DeviceRole::Staff,
                                                          QStringLiteral("b1"));
    std::shared_ptr<sync::CertificateDirectory> headDirectory = std::make_shared<sync::CertificateDirectory>(company.anchor());
    std::shared_ptr<sync::CertificateDirectory> tillDirectory = std::make_shared<sync::CertificateDirectory>(company.anchor());
    std::unique_ptr<tarvo::testing::TestReplica> headReplica;
    std::unique_ptr<tarvo::testing::TestTill> tillSide;
    tarvo::testing::TestHeadListener listener;
};

TEST_F(KioskSyncTest, ARosterFromTheHeadLetsAPersonPunchAndThePunchReachesTheHead)
{
    // The head gives Ana a kiosk PIN at branch b1.
    const sync::LocalWrite rosterRow{QStringLiteral("attendance_kiosk_roster"), QStringLiteral("b1:p-ana"),
                                     sync::ChangeOp::Insert,
                                     Json{{"person_id", "p-ana"},
                                          {"branch_id", "b1"},
                                          {"name", "Ana"},
                                          {"pin_hash", tarvo::testing::cheapPinHash(QStringLiteral("1234"))},
                                          {"active", 1}}};
    // Written at the head only; the till learns of Ana in the first sync().
    runTask((*headReplica)->write(sync::SyncScope::kiosk(QStringLiteral("b1")), {rosterRow}));

    const Synced down = sync();
    ASSERT_TRUE(down.till && down.head);
    const QList<KioskPerson> roster = tillSide->kiosk().roster();
    ASSERT_EQ(roster.size(), 1);
    EXPECT_EQ(roster[0], (KioskPerson{QStringLiteral("p-ana"), QStringLiteral("b1"), QStringLiteral("Ana")}));

    // Ana clocks in while the head is out of reach; the punch waits in the till's replica.
    const QDateTime at = runTask(tillSide->kiosk().punch(roster[0], kPunchIn, QStringLiteral("1234")));
    EXPECT_TRUE(headReplica->tableRows(QStringLiteral("attendance_kiosk_punches")).isEmpty());

    const Synced up = sync();
    ASSERT_TRUE(up.till && up.head);
    // The one punch travels as one batch.
    EXPECT_EQ(up.head->appliedBatches, 1);
    EXPECT_EQ(up.head->skippedBatches, 0);
    const QStringList rows = headReplica->tableRows(QStringLiteral("attendance_kiosk_punches"));
    ASSERT_EQ(rows.size(), 1);
    // tableRows gives a row as its values joined by a bar, here in the order id, person, kind,
    // time and device.
    const QStringList columns = rows[0].split(QLatin1Char('|'));
    ASSERT_EQ(columns.size(), 5);
    EXPECT_EQ(columns[1], QStringLiteral("p-ana"));
    EXPECT_EQ(columns[2], QStringLiteral("in"));
    // The stored text is the moment punch() returned at the till, not the time of the exchange.
    EXPECT_EQ(columns[3], toIsoUtc(at));
    EXPECT_EQ(columns[4], QStringLiteral("t1"));
    ASSERT_EQ(tillSide->punches().size(), 1);
    // The same id on both sides shows that the head holds the till's own row and not a new one.
    EXPECT_EQ(columns[0], tillSide->punches()[0].id);
}

} // namespace
} // namespace tarvo::till

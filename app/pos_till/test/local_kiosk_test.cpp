/*
 * Checks how the local kiosk takes punches: who is on its roster, how PINs are checked, counted
 * and locked, what the gate can stop and what reaches the replica. Each test starts with a new
 * till database for branch b1 holding two people, and moves a fake clock by hand so that lock ends
 * and days can be compared exactly. The fixture's punch() turns failures into an Outcome, and the
 * tests then read the punches and the lockout row to see what an attempt left behind.
 */
#include "pos_till/local_kiosk.h"

#include "core/iso_time.h"
#include "sync/crypto/pin_hasher.h"
#include "testing/till/test_till.h"
#include "testing/run_task.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <exception>
#include <functional>

namespace tarvo::till {
namespace {

using namespace tarvo::attendance;

using tarvo::testing::TestTill;
using tarvo::testing::runTask;

// What a punch ended with: its moment, or the type and message of its failure.
struct Outcome {
    // Set only when the punch returned a moment, so the tests use it as the sign of success.
    std::optional<QDateTime> at;
    // Holds the type name of the error and stays empty on success.
    QString failure;
    // Filled only for KioskPinLocked, with the end of the lock.
    std::optional<QDateTime> lockedUntil;
};

// Makes a failure a value that a test can compare. Handlers are tried in order, so KioskPinLocked
// has to stand before the general Error or its end time would be lost. Any exception that is
// neither of the two passes on to whoever awaits the task.
QCoro::Task<Outcome> outcomeOf(QCoro::Task<QDateTime> punching)
{
    Outcome outcome;
    try {
        outcome.at = co_await std::move(punching);
    } catch (const KioskPinLocked& e) {
        outcome.failure = e.typeName();
        outcome.lockedUntil = e.until();
    } catch (const Error& e) {
        outcome.failure = e.typeName();
    }
    co_return outcome;
}

// The body of a test gate: it counts the call and gives the fixed answer. The counter is held by
// pointer and must outlive the task.
QCoro::Task<bool> answer(bool yes, int* asked)
{
    ++*asked;
    co_return yes;
}

class LocalKioskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test's body.
        ASSERT_TRUE(dir.isValid());
        // A quarter past ten in the morning, local time.
        clock.set(QDateTime(QDate(2026, 3, 2), QTime(10, 15), Qt::LocalTime).toUTC());
        TestTill::Options options;
        options.branchId = QStringLiteral("b1");
        options.terminalId = QStringLiteral("t1");
        options.clock = &clock;
        till = std::make_unique<TestTill>(dir.filePath(QStringLiteral("till.db")), options);
        till->addPerson(QStringLiteral("p-ana"), QStringLiteral("Ana"), QStringLiteral("1234"));
        // The lower-case name matters to the roster test, which expects budi between Ana and Cici.
        till->addPerson(QStringLiteral("p-budi"), QStringLiteral("budi"), QStringLiteral("5678"));
        // The kiosk is made before the test's body runs. A new kiosk drops the lockouts of people
        // who are off the roster, so making it later could remove rows that a test had just
        // caused.
        till->kiosk();
    }

    // Searches the current roster, so a person who is inactive, without a PIN or of another branch
    // cannot be found this way. A miss marks the test as failed but lets it run on with an empty
    // person.
    KioskPerson person(const QString& id)
    {
        for (const KioskPerson& p : till->kiosk().roster()) {
            if (p.personId == id)
                return p;
        }
        ADD_FAILURE() << "not on the roster: " << id.toStdString();
        return {};
    }

    // With the default empty gate a matching PIN is enough for the punch to be recorded.
    Outcome punch(const KioskPerson& who, const QString& kind, const QString& pin, KioskGate gate = {})
    {
        return runTask(outcomeOf(till->kiosk().punch(who, kind, pin, std::move(gate))));
    }

    // Gives the count of wrong PINs and the end of the lock as UTC text, or nullopt when the
    // person has no row. Two wrong PINs without a lock read as (2, nullopt).
    std::optional<std::pair<int, std::optional<QString>>> lockoutOf(const QString& id) { return till->lockout(id); }

    // The till is declared last and so destroyed first, before the clock it points to and the
    // directory that holds its database.
    QTemporaryDir dir;
    FakeClock clock;
    std::unique_ptr<TestTill> till;
};

TEST_F(LocalKioskTest, PunchesInAndOutByPinThroughTheReplica)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    EXPECT_EQ(till->kiosk().lastToday(ana), std::nullopt);

    const Outcome in = punch(ana, kPunchIn, QStringLiteral("1234"));
    ASSERT_TRUE(in.at) << in.failure.toStdString();
    EXPECT_EQ(*in.at, clock.now());
    // QDateTime compares moments whatever their time zone, so the UTC form needs this check of its
    // own.
    EXPECT_EQ(in.at->timeSpec(), Qt::UTC);
    EXPECT_EQ(till->kiosk().lastToday(ana), kPunchIn);

    // Eight hours after 10:15 is 18:15 on the same local day, so lastToday() still has both
    // punches to choose from.
    clock.advanceMs(8 * 3600 * 1000);
    const Outcome out = punch(ana, kPunchOut, QStringLiteral("1234"));
    ASSERT_TRUE(out.at) << out.failure.toStdString();
    EXPECT_EQ(till->kiosk().lastToday(ana), kPunchOut);

    const auto rows = till->punches();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].personId, QStringLiteral("p-ana"));
    EXPECT_EQ(rows[0].kind, QStringLiteral("in"));
    EXPECT_EQ(rows[0].at, toIsoUtc(*in.at));
    EXPECT_TRUE(rows[0].at.endsWith(QLatin1Char('Z')));
    EXPECT_EQ(rows[0].deviceId, QStringLiteral("t1"));
    EXPECT_EQ(rows[1].kind, QStringLiteral("out"));
    EXPECT_EQ(rows[1].at, toIsoUtc(*out.at));
    EXPECT_NE(rows[0].id, rows[1].id);
    // The version digit is at index 14, after 8 digits, a dash, 4 digits and another dash: 8 + 1 +
    // 4 + 1.
    EXPECT_EQ(rows[0].id.mid(14, 1), QStringLiteral("7")); // a UUID version 7

    // Each punch is one signed batch of the till in the branch's kiosk scope.
    EXPECT_EQ(till->store().replica().versionVector().seqOf(sync::SyncScope::kiosk(QStringLiteral("b1")), QStringLiteral("t1")),
              2);
    const auto held = runTask(till->store().replica().read(QStringLiteral("attendance_kiosk_punches"), rows[0].id));
    ASSERT_TRUE(held);
    // Nobody's lockout row is left behind by right PINs.
    EXPECT_EQ(lockoutOf(QStringLiteral("p-ana")), std::nullopt);
}

TEST_F(LocalKioskTest, AHashMadeByThePinEncoderIsCheckedWithItsOwnCosts)
{
    // This hash comes from the real encoder, so the kiosk must take the costs from the hash itself
    // to check the PIN.
    const QString hash = runTask(sync::PinHasher().hash(QStringLiteral("2468")), std::chrono::seconds(60));
    // The row goes straight into the table while the kiosk already exists, so the next roster()
    // has to read the table again to find Citra.
    till->execute(QStringLiteral("INSERT INTO attendance_kiosk_roster (id, person_id, branch_id, name, pin_hash, active) "
                                 "VALUES ('b1:p-citra', 'p-citra', 'b1', 'Citra', ?, 1)"),
                  {hash});
    const KioskPerson citra = person(QStringLiteral("p-citra"));
    EXPECT_EQ(punch(citra, kPunchIn, QStringLiteral("2469")).failure, QStringLiteral("WrongKioskPin"));
    EXPECT_TRUE(punch(citra, kPunchIn, QStringLiteral("2468")).at);
}

TEST_F(LocalKioskTest, TheRosterListsOnlyActivePeopleOfThisBranchWithAPin)
{
    // Four of the rows added here fail one condition each: Dewi has no PIN, Eko is inactive, Fajar
    // belongs to b2 and Nobody has no person id. The nameless person and Cici meet them all and
    // stay on the list.
    till->addPerson(QStringLiteral("p-dewi"), QStringLiteral("Dewi"), std::nullopt, QStringLiteral("b1"));
    till->addPerson(QStringLiteral("p-eko"), QStringLiteral("Eko"), QStringLiteral("1111"), QStringLiteral("b1"), false);
    till->addPerson(QStringLiteral("p-fajar"), QStringLiteral("Fajar"), QStringLiteral("1111"), QStringLiteral("b2"));
    till->addPerson(QStringLiteral("p-nameless"), std::nullopt, QStringLiteral("1111"), QStringLiteral("b1"));
    till->addPerson(QStringLiteral("p-cici"), QStringLiteral("Cici"), QStringLiteral("1111"), QStringLiteral("b1"));
    till->execute(QStringLiteral("INSERT INTO attendance_kiosk_roster (id, person_id, branch_id, name, pin_hash, active) "
                                 "VALUES ('b1:nobody', NULL, 'b1', 'Nobody', 'x', 1)"));

    const QList<KioskPerson> roster = till->kiosk().roster();
    // An order by character code would put budi after Cici, because lower-case letters come after
    // upper-case ones. The missing name reads as empty and sorts first.
    QStringList names;
    for (const KioskPerson& p : roster) {
        names << p.name;
        EXPECT_EQ(p.branchId, QStringLiteral("b1"));
    }
    // By name, case ignored; a row without a name reads "".
    EXPECT_EQ(names, (QStringList{QString(), QStringLiteral("Ana"), QStringLiteral("budi"), QStringLiteral("Cici")}));
    EXPECT_EQ(roster[0].personId, QStringLiteral("p-nameless"));
}

TEST_F(LocalKioskTest, FiveWrongPinsInARowLockThePersonFor900Seconds)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    // The row counts up without a lock: (1, nullopt) after the first wrong PIN, (4, nullopt) after
    // the fourth.
    for (int n = 1; n <= 4; ++n) {
        const Outcome wrong = punch(ana, kPunchIn, QStringLiteral("0000"));
        EXPECT_EQ(wrong.failure, QStringLiteral("WrongKioskPin")) << n;
        EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(n, std::optional<QString>())) << n;
    }
    const Outcome fifth = punch(ana, kPunchIn, QStringLiteral("0000"));
    EXPECT_EQ(fifth.failure, QStringLiteral("KioskPinLocked"));
    // The clock has not moved since the fifth attempt at 10:15, so the lock ends at 10:30.
    const QDateTime until = clock.now().addSecs(900);
    EXPECT_EQ(fifth.lockedUntil, until);
    // Locking sets the count back to 0 as it stores the end time.
    EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(0, std::optional<QString>(toIsoUtc(until))));

    // During the lock even the right PIN is refused, unchecked and uncounted.
    clock.advanceMs(899 * 1000);
    // This is second 899 of 900, the last whole second inside the lock.
    const Outcome during = punch(ana, kPunchIn, QStringLiteral("1234"));
    EXPECT_EQ(during.failure, QStringLiteral("KioskPinLocked"));
    // The end has not moved, so trying during the lock does not make it longer.
    EXPECT_EQ(during.lockedUntil, until);
    EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(0, std::optional<QString>(toIsoUtc(until))));
    // Others are not locked by it.
    EXPECT_TRUE(punch(person(QStringLiteral("p-budi")), kPunchIn, QStringLiteral("5678")).at);

    // Once the lock has run out, a wrong PIN counts as the first again; a right one clears it.
    clock.advanceMs(1000);
    // 899 + 1 seconds have passed, so the clock stands exactly at the end of the lock, and that
    // moment already counts as free.
    EXPECT_EQ(punch(ana, kPunchIn, QStringLiteral("0000")).failure, QStringLiteral("WrongKioskPin"));
    EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(1, std::optional<QString>()));
    EXPECT_TRUE(punch(ana, kPunchIn, QStringLiteral("1234")).at);
    EXPECT_EQ(lockoutOf(ana.personId), std::nullopt);
    // One punch is Budi's and one is Ana's last; the refused attempts left none.
    ASSERT_EQ(till->punches().size(), 2);
}

TEST_F(LocalKioskTest, ARightPinClearsTheCount)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    // Four is one short of the lock. If the right PIN did not clear the count, the next wrong one
    // would be the fifth and would lock.
    for (int n = 0; n < 4; ++n)
        punch(ana, kPunchIn, QStringLiteral("9999"));
    EXPECT_TRUE(punch(ana, kPunchIn, QStringLiteral("1234")).at);
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(punch(ana, kPunchOut, QStringLiteral("9999")).failure, QStringLiteral("WrongKioskPin"));
    // Eight wrong PINs were typed in all, but only the four since the right one count.
    EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(4, std::optional<QString>()));
}

TEST_F(LocalKioskTest, APersonWhoseRowChangedSinceTheRosterWasReadCountsAsAWrongPin)
{
    // Each case names a change to Ana's row and the SQL that makes it.
    struct Case {
        const char* name;
        const char* change;
    };
    const Case cases[] = {
        {"lost its PIN", "UPDATE attendance_kiosk_roster SET pin_hash = NULL WHERE person_id = 'p-ana'"},
        {"inactive", "UPDATE attendance_kiosk_roster SET active = 0 WHERE person_id = 'p-ana'"},
        {"moved", "UPDATE attendance_kiosk_roster SET branch_id = 'b2' WHERE person_id = 'p-ana'"},
        {"gone", "DELETE FROM attendance_kiosk_roster WHERE person_id = 'p-ana'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every round starts from empty tables. Otherwise the count left by one case would carry
        // over, and the second case would read 2 instead of 1.
        till->execute(QStringLiteral("DELETE FROM attendance_kiosk_roster"));
        till->execute(QStringLiteral("DELETE FROM attendance_kiosk_lockouts"));
        till->addPerson(QStringLiteral("p-ana"), QStringLiteral("Ana"), QStringLiteral("1234"));
        // Read before the change, so the punch below is made with an entry that no longer matches
        // the table.
        const KioskPerson ana = person(QStringLiteral("p-ana"));
        till->execute(QString::fromLatin1(c.change));
        // The PIN is the right one, but the row as it stands at the punch decides, not the entry
        // handed in. All four changes give the same failure as a wrong PIN and count as one.
        EXPECT_EQ(punch(ana, kPunchIn, QStringLiteral("1234")).failure, QStringLiteral("WrongKioskPin"));
        EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(1, std::optional<QString>()));
    }
    EXPECT_TRUE(till->punches().isEmpty());
}

TEST_F(LocalKioskTest, TheGateDecidesAfterAMatchingPin)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    // Leaves a count behind, so that clearing it can be seen further down.
    punch(ana, kPunchIn, QStringLiteral("0000"));
    int asked = 0;
    // The lambda only calls answer(), whose coroutine keeps its own copies of the arguments, so
    // the running task does not depend on the lambda object.
    const KioskGate no = [&asked] { return answer(false, &asked); };
    EXPECT_EQ(punch(ana, kPunchIn, QStringLiteral("0000"), no).failure, QStringLiteral("WrongKioskPin"));
    EXPECT_EQ(asked, 0); // a wrong PIN never reaches the gate

    EXPECT_EQ(punch(ana, kPunchIn, QStringLiteral("1234"), no).failure, QStringLiteral("KioskSignInDeclined"));
    EXPECT_EQ(asked, 1);
    // The two wrong PINs are forgotten although the gate declined: the matching PIN clears the
    // count, not the recorded punch.
    EXPECT_EQ(lockoutOf(ana.personId), std::nullopt);
    EXPECT_TRUE(till->punches().isEmpty());

    const KioskGate yes = [&asked] { return answer(true, &asked); };
    EXPECT_TRUE(punch(ana, kPunchIn, QStringLiteral("1234"), yes).at);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(till->punches().size(), 1);
}

TEST_F(LocalKioskTest, AKindOtherThanInOrOutIsRefusedUntouched)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    punch(ana, kPunchIn, QStringLiteral("0000"));
    try {
        // Called directly and not through outcomeOf(), because an Outcome does not keep the
        // argument's name or the message that are checked below.
        runTask(till->kiosk().punch(ana, QStringLiteral("break"), QStringLiteral("0000")));
        FAIL() << "a kind other than in or out was taken";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("kind"));
        EXPECT_EQ(e.message(), QStringLiteral("In or out"));
    }
    // The PIN was wrong too, yet the count is still 1, so the kind is checked before the PIN.
    EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(1, std::optional<QString>()));
}

TEST_F(LocalKioskTest, AWriteTheReplicaRefusesFailsWithItsFailureAndWritesNothing)
{
    // A person of a branch whose kiosk this till does not hold.
    till->addPerson(QStringLiteral("p-gita"), QStringLiteral("Gita"), QStringLiteral("4321"), QStringLiteral("b2"));
    // Built by hand, because the roster lists only people of b1 and person() would not find Gita.
    const KioskPerson gita{QStringLiteral("p-gita"), QStringLiteral("b2"), QStringLiteral("Gita")};
    punch(gita, kPunchIn, QStringLiteral("0000"));
    try {
        // The PIN matches her row in b2, so the attempt gets as far as the write, and that is what
        // fails.
        runTask(till->kiosk().punch(gita, kPunchIn, QStringLiteral("4321")));
        FAIL() << "the write went through";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("scope"));
    }
    // The earlier wrong PIN is cleared even though no punch was stored, because the PIN check
    // itself had succeeded.
    EXPECT_EQ(lockoutOf(gita.personId), std::nullopt);
    EXPECT_TRUE(till->punches().isEmpty());
}

TEST_F(LocalKioskTest, TodayStartsAtLocalMidnight)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    const QDate today = clock.now().toLocalTime().date();
    // Gives the UTC text of a local time on a day counted from today, so the test holds in any
    // time zone. at(-1, 23, 59) is one minute before today's local midnight.
    const auto at = [&](int dayOffset, int hour, int minute) {
        return toIsoUtc(QDateTime(today.addDays(dayOffset), QTime(hour, minute), Qt::LocalTime).toUTC());
    };
    till->addPunch(ana.personId, kPunchIn, at(-1, 23, 59));
    EXPECT_EQ(till->kiosk().lastToday(ana), std::nullopt);
    // Midnight itself already belongs to today.
    till->addPunch(ana.personId, kPunchIn, at(0, 0, 0));
    EXPECT_EQ(till->kiosk().lastToday(ana), kPunchIn);
    till->addPunch(ana.personId, kPunchOut, at(0, 17, 0));
    // Inserted after the 17:00 punch but with an earlier time: lastToday() goes by the time of the
    // punch and not by the order of insertion.
    till->addPunch(ana.personId, kPunchIn, at(0, 8, 0));
    EXPECT_EQ(till->kiosk().lastToday(ana), kPunchOut);
    EXPECT_EQ(till->kiosk().lastToday(person(QStringLiteral("p-budi"))), std::nullopt);
}

TEST_F(LocalKioskTest, AKioskForgetsTheLockoutsOfPeopleWhoLeftTheRoster)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    const KioskPerson budi = person(QStringLiteral("p-budi"));
    punch(ana, kPunchIn, QStringLiteral("0000"));
    punch(budi, kPunchIn, QStringLiteral("0000"));
    till->execute(QStringLiteral("UPDATE attendance_kiosk_roster SET active = 0 WHERE person_id = 'p-ana'"));
    // The lockouts stay while this kiosk lives; the next one (the till's next start) drops Ana's.
    EXPECT_TRUE(lockoutOf(ana.personId));
    till->forgetKiosk();
    till->kiosk();
    EXPECT_EQ(lockoutOf(ana.personId), std::nullopt);
    // Budi is still on the roster, so his count outlives the change of kiosk.
    EXPECT_EQ(lockoutOf(budi.personId), std::make_pair(1, std::optional<QString>()));
}

TEST_F(LocalKioskTest, AttemptsMadeTogetherAreCheckedOneAfterTheOther)
{
    const KioskPerson ana = person(QStringLiteral("p-ana"));
    for (int n = 0; n < 4; ++n)
        punch(ana, kPunchIn, QStringLiteral("0000"));
    // Two wrong PINs typed at once: the first locks, the second must find the lock rather than
    // start a new count over it.
    auto first = outcomeOf(till->kiosk().punch(ana, kPunchIn, QStringLiteral("0000")));
    // Started before the first attempt is waited for, so the two can overlap.
    auto second = outcomeOf(till->kiosk().punch(ana, kPunchIn, QStringLiteral("0000")));
    const Outcome a = runTask(std::move(first));
    const Outcome b = runTask(std::move(second));
    EXPECT_EQ(a.failure, QStringLiteral("KioskPinLocked"));
    EXPECT_EQ(b.failure, QStringLiteral("KioskPinLocked"));
    // Had the second attempt been counted after the first one locked, the row would show 1 instead
    // of 0.
    EXPECT_EQ(lockoutOf(ana.personId), std::make_pair(0, std::optional<QString>(toIsoUtc(clock.now().addSecs(900)))));
}

} // namespace
} // namespace tarvo::till

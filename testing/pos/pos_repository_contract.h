/*
 * Checks the behaviour callers may rely on from a repository: PIN locks, rosters, shifts, sales,
 * stock and product watches. Each test starts with a newly built repository holding contractSeed()
 * and a clock standing at 08:00 UTC, and build() swaps in another seed where a test needs one.
 * Tests act through repo(), and use harness() for what the repository interface does not offer,
 * such as counting stored sales or removing a cashier. Time moves only when a test advances the
 * clock, so expected times are compared exactly.
 */
#pragma once

// The contract every PosRepository keeps, as typed tests. An implementation runs them with
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, PosRepositoryContract, ::testing::Types<ItsFactory>);
// where ItsFactory::make(seed, clock) builds a repository holding the seed (see
// pos_repository_harness.h).

#include "core/clock.h"
#include "core/random.h"
#include "core/texts.h"
#include "pos/ports.h"
#include "testing/pos/pos_repository_harness.h"
#include "testing/pos/pos_test_support.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace tarvo::pos::testing {

// Tests pick terminals, cashiers and products by their position in these lists, so new entries
// belong at the end. The entries are deliberately out of order, which lets the sorting tests tell
// a sorted answer from one in seed order.
inline PosSeed contractSeed()
{
    PosSeed seed;
    seed.branchId = QStringLiteral("branch-1");
    seed.terminalId = QStringLiteral("till-1");
    // The last number is how many shifts may be open at once: one on till-1, two on till-2. A01
    // stands third although it sorts first, and till-9 belongs to another branch so that a missing
    // branch filter shows.
    seed.terminals = {
        Terminal{QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Kasir Depan"), seed.branchId,
                 QStringLiteral("Pusat"), 1},
        Terminal{QStringLiteral("till-2"), QStringLiteral("K02"), QStringLiteral("Kasir Belakang"), seed.branchId,
                 QStringLiteral("Pusat"), 2},
        Terminal{QStringLiteral("till-0"), QStringLiteral("A01"), QStringLiteral("Kasir Atas"), seed.branchId,
                 QStringLiteral("Pusat"), 1},
        Terminal{QStringLiteral("till-9"), QStringLiteral("B01"), QStringLiteral("Kasir Cabang"),
                 QStringLiteral("branch-2"), QStringLiteral("Cabang"), 1},
    };
    // The two flags are active and on the roster. Citra is active but off the roster, Dedi is on
    // it but inactive, Eko belongs to branch-2 and Gita has no PIN, so each of them fails a
    // different condition.
    seed.cashiers = {
        SeedCashier{cashierOf("c-budi", "Budi", CashierRole::manager), QStringLiteral("2222")},
        SeedCashier{cashierOf("c-ana", "Ana"), QStringLiteral("1111")},
        SeedCashier{cashierOf("c-citra", "Citra"), QStringLiteral("3333"), true, false},
        SeedCashier{cashierOf("c-dedi", "Dedi"), QStringLiteral("4444"), false, true},
        SeedCashier{cashierOf("c-eko", "Eko"), QStringLiteral("5555"), true, true, QStringLiteral("branch-2")},
        SeedCashier{cashierOf("c-gita", "Gita", CashierRole::senior), std::nullopt},
    };
    // Without a variant the stock key is the item id, here item-kopi. The two teas share item-teh
    // and are kept apart by their variant ids.
    PosProduct kopi{QStringLiteral("item-kopi"), QStringLiteral("Kopi"), 10000, 5};
    kopi.sku = QStringLiteral("KOP-1");
    PosProduct tehSmall{QStringLiteral("item-teh"), QStringLiteral("Teh Kecil"), 5000, 2};
    tehSmall.variantId = QStringLiteral("var-teh-s");
    PosProduct tehLarge{QStringLiteral("item-teh"), QStringLiteral("Teh Besar"), 8000, 1};
    tehLarge.variantId = QStringLiteral("var-teh-l");
    seed.products = {kopi, tehSmall, tehLarge};
    return seed;
}

template <typename Factory>
class PosRepositoryContract : public ::testing::Test {
protected:
    PosRepositoryContract() : m_clock(QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC)) { build(contractSeed()); }

    // Replaces the repository, so a reference from repo() or harness() taken earlier dangles
    // afterwards. Tests with their own seed therefore call this first and fetch repo() next. The
    // clock is not set back.
    void build(const PosSeed& seed)
    {
        m_seed = seed;
        m_harness.reset();
        m_harness = Factory::make(seed, m_clock);
    }

    PosRepository& repo() { return m_harness->repository(); }
    PosRepositoryHarness& harness() { return *m_harness; }
    FakeClock& clock() { return m_clock; }
    const PosSeed& seed() const { return m_seed; }
    // The positions are those of contractSeed(): 0 is Kopi, 1 the small tea and 2 the large one.
    // For cashiers 0 is Budi, 1 Ana, 2 Citra, 3 Dedi, 4 Eko and 5 Gita.
    const PosProduct& product(int i) const { return m_seed.products[i]; }
    Cashier cashier(int i) const { return m_seed.cashiers[i].cashier; }

    template <typename T>
    T run(QCoro::Task<T> task)
    {
        return tarvo::testing::runTask(std::move(task));
    }

    // For openings that should succeed. Tests of a refusal call openShift() themselves and hand
    // the task to failureOf.
    Shift open(const Cashier& who, const QString& terminalId = QStringLiteral("till-1"))
    {
        return run(repo().openShift(m_seed.branchId, who, std::nullopt, 100000, terminalId));
    }

    // Each call draws a new client sale id, so two calls with the same lines are two sales. To
    // send one sale twice, keep the draft and pass it again. Stock is not looked at here, which
    // lets a test ask for more than there is.
    SaleDraft draft(const Shift& shift, QList<PosCartLine> lines, PosPaymentMethod method = PosPaymentMethod::cash,
                    QString id = uuidV7())
    {
        const CartTotals totals = computeTotals(lines, Discount::none(), 11);
        return SaleDraft{m_seed.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines,
                         totals, PosPayment::settle(method, totals.total, totals.total), Discount::none(), id};
    }

private:
    // Declared before m_harness so that it is destroyed after it, since the factory receives this
    // clock by reference.
    FakeClock m_clock;
    PosSeed m_seed;
    std::unique_ptr<PosRepositoryHarness> m_harness;
};

TYPED_TEST_SUITE_P(PosRepositoryContract);

TYPED_TEST_P(PosRepositoryContract, FiveWrongPinsLockTheCashierFor900Seconds)
{
    auto& repo = this->repo();
    const QString ana = QStringLiteral("c-ana");
    // Four wrong PINs are still answered as merely wrong; the fifth, below, is already answered
    // with the lock itself.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyPin(ana, QStringLiteral("0000"))));
    // The clock stands still, so the end can be computed before the fifth attempt: 08:00:00 plus
    // 900 seconds is 08:15:00 UTC.
    const QDateTime lockEnd = this->clock().now().addSecs(900);
    auto locked = failureOf<PinLocked>(repo.verifyPin(ana, QStringLiteral("0000")));
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->until(), lockEnd);
    // QDateTime compares moments, not time zones, so the equality above would also hold for a UTC
    // answer. The local form needs this check of its own.
    EXPECT_EQ(locked->until().timeSpec(), Qt::LocalTime);

    // While locked, neither the right nor a wrong PIN is checked and the end does not move.
    this->clock().advanceMs(899'000);
    // It is now 08:14:59, one second before the end. The right PIN comes first, so accepting it
    // during the lock would fail here, and a wrong PIN that extended the lock would show in
    // until().
    for (const char* pin : {"1111", "0000"}) {
        auto again = failureOf<PinLocked>(repo.verifyPin(ana, QString::fromUtf8(pin)));
        ASSERT_TRUE(again) << pin;
        EXPECT_EQ(again->until(), lockEnd);
    }

    // At the end of the lock the right PIN signs in and clears the count.
    this->clock().advanceMs(1000);
    // At exactly 900 seconds the lock is over: its end is not part of it.
    EXPECT_EQ(this->run(repo.verifyPin(ana, QStringLiteral("1111"))), this->cashier(1));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyPin(ana, QStringLiteral("0000"))));
    // This success lies between two runs of four wrong PINs. If it did not clear the count, the
    // first wrong PIN of the next run would be the fifth and lock at once.
    EXPECT_EQ(this->run(repo.verifyPin(ana, QStringLiteral("1111"))), this->cashier(1));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyPin(ana, QStringLiteral("0000"))));
    // Four wrong PINs since the last success, so this fifth one locks again: the count works the
    // same way after an earlier lock.
    EXPECT_TRUE(failureOf<PinLocked>(repo.verifyPin(ana, QStringLiteral("0000"))));
}

TYPED_TEST_P(PosRepositoryContract, VerifyPinRefusesUnknownInactiveAndPinlessCashiers)
{
    auto& repo = this->repo();
    // 4444 is Dedi's right PIN, so only his being inactive can refuse him. He gets the same answer
    // as an id that does not exist.
    for (const char* id : {"nobody", "c-dedi"}) {
        auto e = failureOf<PosNotFound>(repo.verifyPin(QString::fromUtf8(id), QStringLiteral("4444")));
        ASSERT_TRUE(e) << id;
        EXPECT_EQ(e->whatMissing(), QStringLiteral("cashier"));
    }
    // A cashier without a PIN has no right PIN.
    EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyPin(QStringLiteral("c-gita"), QString())));
}

TYPED_TEST_P(PosRepositoryContract, TerminalPinWithAChosenCashierNeedsTheRoster)
{
    auto& repo = this->repo();
    // Off the roster, and on another branch's roster: refused even with the right PIN.
    EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(QStringLiteral("c-citra"), QStringLiteral("3333"))));
    // Eko's PIN is right and he is active, so only his branch stands in the way. The answer is a
    // wrong PIN, not a missing cashier as verifyPin() gives for an id it does not accept.
    EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(QStringLiteral("c-eko"), QStringLiteral("5555"))));
    EXPECT_EQ(this->run(repo.verifyTerminalPin(QStringLiteral("c-budi"), QStringLiteral("2222"))), this->cashier(0));
    // With a chosen cashier wrong PINs count.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("9"))));
    // The fifth wrong PIN for Ana locks her, the same limit that verifyPin() keeps.
    EXPECT_TRUE(failureOf<PinLocked>(repo.verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("9"))));
}

TYPED_TEST_P(PosRepositoryContract, TerminalPinWithoutACashierSignsInTheSingleMatch)
{
    PosSeed seed = contractSeed();
    // Appended last, so the positions used by cashier(i) still hold. Fajar gets Ana's PIN to make
    // 1111 ambiguous.
    seed.cashiers << SeedCashier{cashierOf("c-fajar", "Fajar"), QStringLiteral("1111")};
    this->build(seed);
    // Fetched only after build(), which destroys the repository the fixture made first.
    auto& repo = this->repo();

    EXPECT_EQ(this->run(repo.verifyTerminalPin(std::nullopt, QStringLiteral("2222"))), this->cashier(0));
    // Ana and Fajar share a PIN: no single match.
    EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(std::nullopt, QStringLiteral("1111"))));
    // Off-roster Citra's PIN matches nobody on the roster.
    EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(std::nullopt, QStringLiteral("3333"))));

    // A locked cashier is left out of the comparison, so the other one matches alone.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyPin(QStringLiteral("c-fajar"), QStringLiteral("0000"))));
    // The lock is set through verifyPin() but must also be seen by verifyTerminalPin() below, so
    // both have to look at the same lock of the cashier.
    EXPECT_TRUE(failureOf<PinLocked>(repo.verifyPin(QStringLiteral("c-fajar"), QStringLiteral("0000"))));
    // Signing in without a chosen cashier is still possible here, because only two such attempts
    // have failed so far and the terminal locks at five.
    EXPECT_EQ(this->run(repo.verifyTerminalPin(std::nullopt, QStringLiteral("1111"))).id, QStringLiteral("c-ana"));
}

TYPED_TEST_P(PosRepositoryContract, WrongPinsWithoutACashierLockThePinAloneOnTheTerminal)
{
    auto& repo = this->repo();
    // Wrong PINs without a chosen cashier count against the terminal, not against anyone: the
    // fifth in a row locks signing in by PIN alone for 900 seconds.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(std::nullopt, QStringLiteral("0000"))));
    // Also 08:15:00 UTC, as for a cashier's lock, but here it is the terminal that is locked.
    const QDateTime lockEnd = this->clock().now().addSecs(900);
    auto locked = failureOf<PinLocked>(repo.verifyTerminalPin(std::nullopt, QStringLiteral("0000")));
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->until(), lockEnd);
    // Even the right PIN waits for the end of the lock; choosing the cashier still works.
    EXPECT_TRUE(failureOf<PinLocked>(repo.verifyTerminalPin(std::nullopt, QStringLiteral("2222"))));
    // The two locks are separate: Budi was not charged for the five wrong PINs, and naming him
    // goes past the terminal's lock.
    EXPECT_EQ(this->run(repo.verifyTerminalPin(QStringLiteral("c-budi"), QStringLiteral("2222"))), this->cashier(0));
    this->clock().advanceMs(900'000);
    // The same PIN that was refused during the lock is accepted exactly 900 seconds after it
    // began.
    EXPECT_EQ(this->run(repo.verifyTerminalPin(std::nullopt, QStringLiteral("2222"))), this->cashier(0));

    // A PIN alone that signs in starts the count again.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(std::nullopt, QStringLiteral("0000"))));
    EXPECT_EQ(this->run(repo.verifyTerminalPin(std::nullopt, QStringLiteral("1111"))), this->cashier(1));
    // Without the success just before, this would be the fifth wrong PIN and answer with
    // PinLocked. InvalidPin shows that the count began again at one.
    EXPECT_TRUE(failureOf<InvalidPin>(repo.verifyTerminalPin(std::nullopt, QStringLiteral("0000"))));
}

TYPED_TEST_P(PosRepositoryContract, RosterAndScheduleListActiveCashiersByName)
{
    auto& repo = this->repo();
    const auto roster = this->run(repo.terminalCashiers());
    // Of the six seeded cashiers Citra is off the roster, Dedi is inactive and Eko is in the other
    // branch, which leaves three. ASSERT guards the indexing below.
    ASSERT_EQ(roster.size(), 3);
    EXPECT_EQ(roster[0], this->cashier(1)); // Ana
    EXPECT_EQ(roster[1], this->cashier(0)); // Budi
    EXPECT_EQ(roster[2], this->cashier(5)); // Gita

    // The day is given as local midnight, since a QDateTime built without a time zone is local
    // time. Each planned cashier is expected with the same shift name and the whole day as hours.
    const auto planned = this->run(repo.scheduledCashiers(this->seed().branchId, QDateTime(QDate(2025, 3, 1), QTime(0, 0))));
    QStringList names;
    for (const auto& p : planned) {
        names << p.cashier.name;
        EXPECT_EQ(p.shiftName, QStringLiteral("Shift"));
        EXPECT_EQ(p.startTime, QStringLiteral("00:00"));
        EXPECT_EQ(p.endTime, QStringLiteral("23:59"));
    }
    // Every active cashier of the branch, on the roster or not.
    EXPECT_EQ(names, (QStringList{"Ana", "Budi", "Citra", "Gita"}));
}

TYPED_TEST_P(PosRepositoryContract, WithoutItsOwnTerminalTheTillHasNoRoster)
{
    PosSeed seed = contractSeed();
    // The till's own id now matches none of the seeded terminals, while the terminals themselves
    // stay in place.
    seed.terminalId = QStringLiteral("till-gone");
    this->build(seed);
    auto e = failureOf<PosNotFound>(this->repo().terminalCashiers());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->whatMissing(), QStringLiteral("terminal"));
    auto t = failureOf<PosNotFound>(this->repo().deviceTerminal(QStringLiteral("till-gone")));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->whatMissing(), QStringLiteral("terminal"));
    // Another terminal can still be read, so deviceTerminal() looks up the id it is given and does
    // not depend on the till's own terminal.
    EXPECT_EQ(this->run(this->repo().deviceTerminal(QStringLiteral("till-2"))), this->seed().terminals[1]);
}

TYPED_TEST_P(PosRepositoryContract, OpeningAShiftTrimsNotesAndKeepsTheLimits)
{
    auto& repo = this->repo();
    const QString branch = this->seed().branchId;
    // The notes have blanks at both ends and a line break, all of which must be gone when they are
    // read back as pagi.
    const Shift shift = this->run(repo.openShift(branch, this->cashier(1), QStringLiteral("  pagi \n"), 250000,
                                                 QStringLiteral("till-1")));
    EXPECT_EQ(shift.status, ShiftStatus::open);
    EXPECT_EQ(shift.cashierId, QStringLiteral("c-ana"));
    EXPECT_EQ(shift.cashierName, QStringLiteral("Ana"));
    EXPECT_EQ(shift.terminalId, QStringLiteral("till-1"));
    EXPECT_EQ(shift.branchId, branch);
    EXPECT_EQ(shift.branchName, QStringLiteral("Pusat"));
    EXPECT_EQ(shift.openingCash, 250000);
    EXPECT_EQ(shift.openingNotes, QStringLiteral("pagi"));
    EXPECT_EQ(shift.openedAt, this->clock().now());
    EXPECT_EQ(shift.totalTransactions, 0);
    // The whole shift is compared, so opening, finding and getting must agree in every field that
    // its equality covers, not just in the id.
    EXPECT_EQ(this->run(repo.findOpenShift(QStringLiteral("c-ana"))), shift);
    EXPECT_EQ(this->run(repo.getShift(shift.id)), shift);

    // One open shift per cashier, anywhere.
    EXPECT_TRUE(failureOf<ShiftOpenElsewhere>(
        repo.openShift(branch, this->cashier(1), std::nullopt, 0, QStringLiteral("till-2"))));
    // till-1 holds one shift at most; till-2 two.
    EXPECT_TRUE(failureOf<TerminalFull>(repo.openShift(branch, this->cashier(0), std::nullopt, 0, QStringLiteral("till-1"))));
    // Notes of blanks only are stored as no notes, not as an empty text. Budi's refused attempt on
    // till-1 must have left nothing behind, or he would count as having an open shift here.
    const Shift blank = this->run(repo.openShift(branch, this->cashier(0), QStringLiteral("   "), 0, QStringLiteral("till-2")));
    EXPECT_EQ(blank.openingNotes, std::nullopt);
    this->run(repo.openShift(branch, this->cashier(5), std::nullopt, 0, QStringLiteral("till-2")));
    // Budi and Gita now fill till-2. Citra has no open shift, so the full terminal is the only
    // rule that can refuse her.
    EXPECT_TRUE(failureOf<TerminalFull>(repo.openShift(branch, this->cashier(2), std::nullopt, 0, QStringLiteral("till-2"))));

    auto missing = failureOf<PosNotFound>(repo.openShift(branch, this->cashier(2), std::nullopt, 0, QStringLiteral("till-x")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->whatMissing(), QStringLiteral("terminal"));
}

TYPED_TEST_P(PosRepositoryContract, ClosingAndForceClosing)
{
    auto& repo = this->repo();
    auto none = failureOf<PosNotFound>(repo.closeShift(QStringLiteral("no-shift"), 0, std::nullopt));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->whatMissing(), QStringLiteral("shift"));

    const Shift anas = this->open(this->cashier(1));
    // One hour on, so the closing time is 09:00 UTC and cannot be mistaken for the opening time of
    // 08:00.
    this->clock().advanceMs(3'600'000);
    const Shift closed = this->run(repo.closeShift(anas.id, 123000, QStringLiteral(" selisih 2rb ")));
    EXPECT_EQ(closed.status, ShiftStatus::closed);
    EXPECT_EQ(closed.closedAt, this->clock().now());
    EXPECT_EQ(closed.closingCash, 123000);
    EXPECT_EQ(closed.closingNotes, QStringLiteral("selisih 2rb"));
    EXPECT_EQ(closed.openedAt, anas.openedAt);
    EXPECT_EQ(this->run(repo.findOpenShift(QStringLiteral("c-ana"))), std::nullopt);
    // Closing must answer with what is stored: reading the shift again gives the same values.
    EXPECT_EQ(this->run(repo.getShift(anas.id)), closed);

    // A closed shift is not closed again, by either way: its count stays as it was.
    this->clock().advanceMs(60'000);
    auto again = failureOf<PosConflict>(repo.closeShift(anas.id, 1, QStringLiteral("recount")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->whatConflicts(), QStringLiteral("shift"));
    // Budi as a manager may force-close, as the cases below show, so it is the closed state and
    // not his role that refuses this.
    EXPECT_TRUE(failureOf<PosConflict>(repo.forceCloseShift(anas.id, 1, std::nullopt, this->cashier(0))));
    // A minute has passed and both attempts carried a count of 1. An overwritten count, note or
    // closing time would make this differ from the first closing.
    EXPECT_EQ(this->run(repo.getShift(anas.id)), closed);

    // Force-closing Gita's shift: a plain cashier may not, Gita herself and a manager may.
    struct Case {
        Cashier supervisor;
        bool allowed;
    };
    // Ana is the only one refused. The admin is not among the seeded cashiers, so the decision has
    // to rest on the cashier passed in and not on a stored row.
    for (const Case& c : {Case{this->cashier(1), false}, Case{this->cashier(5), true}, Case{this->cashier(0), true},
                          Case{cashierOf("c-x", "Admin", CashierRole::admin), true}}) {
        // Opens a new shift in each round, which works only because the round before closed its
        // own: Gita may have one open shift at a time.
        const Shift gitas = this->open(this->cashier(5), QStringLiteral("till-2"));
        if (!c.allowed) {
            EXPECT_TRUE(failureOf<PosForbidden>(repo.forceCloseShift(gitas.id, 0, std::nullopt, c.supervisor)));
            EXPECT_EQ(this->run(repo.getShift(gitas.id)).status, ShiftStatus::open);
            // The refused attempt left the shift open, so it is closed the ordinary way here.
            // Otherwise the next round could not open one for Gita.
            this->run(repo.closeShift(gitas.id, 0, std::nullopt));
            continue;
        }
        const Shift forced = this->run(repo.forceCloseShift(gitas.id, 5000, QStringLiteral("  "), c.supervisor));
        EXPECT_EQ(forced.status, ShiftStatus::closed) << c.supervisor.name.toStdString();
        EXPECT_EQ(forced.closingCash, 5000);
        EXPECT_EQ(forced.closingNotes, std::nullopt);
    }
}

TYPED_TEST_P(PosRepositoryContract, ShiftTotalsAreSummedFromItsSales)
{
    auto& repo = this->repo();
    const Shift shift = this->open(this->cashier(1));
    // One sale for each payment method, of different products, so that an amount added to the
    // wrong method's total shows up below.
    const auto cash = this->run(repo.createSale(this->draft(shift, {lineOf(this->product(0), 2)}, PosPaymentMethod::cash)));
    const auto card = this->run(repo.createSale(this->draft(shift, {lineOf(this->product(1), 1)}, PosPaymentMethod::card)));
    const auto qris = this->run(repo.createSale(this->draft(shift, {lineOf(this->product(2), 1)}, PosPaymentMethod::qris)));
    const Shift read = this->run(repo.getShift(shift.id));
    EXPECT_EQ(read.totalTransactions, 3);
    EXPECT_EQ(read.cashSales, cash.totals.total);
    EXPECT_EQ(read.cardSales, card.totals.total);
    EXPECT_EQ(read.qrisSales, qris.totals.total);
    // The three methods together make up the total sales; none of them is left out or counted
    // twice.
    EXPECT_EQ(read.totalSales, cash.totals.total + card.totals.total + qris.totals.total);
    // The same totals as counting the sales one by one into the opened shift.
    EXPECT_EQ(read, shift.recordSale(PosPaymentMethod::cash, cash.totals.total)
                        .recordSale(PosPaymentMethod::card, card.totals.total)
                        .recordSale(PosPaymentMethod::qris, qris.totals.total));

    // A cashier whose row is gone reads as a former cashier.
    const Language before = currentLanguage();
    // Takes away only the cashier. The shift and its sales remain, and reading the shift must
    // still work, with a substitute for the name.
    this->harness().removeCashier(QStringLiteral("c-ana"));
    setLanguage(Language::Indonesian);
    EXPECT_EQ(this->run(repo.getShift(shift.id)).cashierName, QStringLiteral("Kasir lama"));
    // The same stored shift now reads in the other language, so the substitute name is chosen at
    // each read and must not be saved with the shift.
    setLanguage(Language::English);
    EXPECT_EQ(this->run(repo.getShift(shift.id)).cashierName, QStringLiteral("Former cashier"));
    // The language is shared by the whole program, so it is put back for the tests that follow.
    setLanguage(before);
}

TYPED_TEST_P(PosRepositoryContract, ASaleIsRecordedOnceAndNumberedPerTerminal)
{
    auto& repo = this->repo();
    const Shift shift = this->open(this->cashier(1));
    // Kept in a variable because the same client sale id is sent again below.
    const SaleDraft first = this->draft(shift, {lineOf(this->product(0), 2)});
    const Sale sale = this->run(repo.createSale(first));
    // The sale takes over the client's id as its own, which is how a repeated request can be
    // recognised.
    EXPECT_EQ(sale.id, first.clientSaleId);
    EXPECT_EQ(sale.number, QStringLiteral("K01-000001"));
    EXPECT_EQ(sale.lines, first.lines);
    EXPECT_EQ(sale.totals, first.totals);
    EXPECT_EQ(sale.payment, first.payment);
    EXPECT_EQ(sale.cashierName, QStringLiteral("Ana"));
    EXPECT_EQ(sale.createdAt, this->clock().now());
    // Five in stock, two sold.
    EXPECT_EQ(this->harness().stockOf(QStringLiteral("item-kopi")), 3);

    // The same draft again: the same sale, nothing written.
    this->clock().advanceMs(60'000);
    // The clock is a minute further on, yet the answer equals the first one, creation time
    // included. The stored sale is returned, not a new one built from the draft.
    EXPECT_EQ(this->run(repo.createSale(first)), sale);
    EXPECT_EQ(this->harness().saleCount(), 1);
    EXPECT_EQ(this->harness().stockOf(QStringLiteral("item-kopi")), 3);

    const Sale second = this->run(repo.createSale(this->draft(shift, {lineOf(this->product(0), 1)})));
    // The repeated request used up no number: the second real sale gets 000002, not 000003.
    EXPECT_EQ(second.number, QStringLiteral("K01-000002"));
    EXPECT_EQ(this->harness().saleCount(), 2);
}

// Two terminals that drew the same code (till-2 holds K01 too): their numbers never repeat, each
// sale goes on from the highest number stored under the code.
TYPED_TEST_P(PosRepositoryContract, NumbersGoOnFromTheHighestStoredUnderTheCode)
{
    PosSeed seed = contractSeed();
    // Changed in the seed before build(), so both terminals hold the code from the start. Their
    // ids and shifts remain separate.
    seed.terminals[1].code = QStringLiteral("K01");
    this->build(seed);
    auto& repo = this->repo();
    const Shift mine = this->open(this->cashier(1));
    const Shift theirs = this->open(this->cashier(0), QStringLiteral("till-2"));
    // Sells one Kopi in each call under a new client sale id. Three calls stay within the stock of
    // 5, so nothing but the numbering is at work.
    const auto sell = [&](const Shift& shift) {
        return this->run(repo.createSale(this->draft(shift, {lineOf(this->product(0), 1)}))).number;
    };
    EXPECT_EQ(sell(mine), QStringLiteral("K01-000001"));
    // The first sale of till-2 gets 000002, because till-1 already stored 000001 under K01. A
    // counter kept for each terminal id would repeat 000001 here.
    EXPECT_EQ(sell(theirs), QStringLiteral("K01-000002"));
    EXPECT_EQ(sell(mine), QStringLiteral("K01-000003"));
}

TYPED_TEST_P(PosRepositoryContract, StockIsCheckedPerStockKey)
{
    auto& repo = this->repo();
    const Shift shift = this->open(this->cashier(1));
    const PosProduct& kopi = this->product(0);
    const PosProduct& tehSmall = this->product(1);
    const PosProduct& tehLarge = this->product(2);

    // Two lines of one key add up: 3 + 3 of 5.
    auto short_ = failureOf<InsufficientStock>(repo.createSale(this->draft(shift, {lineOf(kopi, 3), lineOf(kopi, 3)})));
    ASSERT_TRUE(short_);
    // The error names the product and gives the sum over its lines. Each line alone would pass
    // with 3 of 5; only 6 of 5 fails.
    EXPECT_EQ(short_->name(), QStringLiteral("Kopi"));
    EXPECT_EQ(short_->available(), 5);
    EXPECT_EQ(short_->requested(), 6);

    // Keys are checked in the order of their first line.
    PosProduct ghost{QStringLiteral("item-ghost"), QStringLiteral("Hantu"), 1000, 9};
    // The ghost claims a stock of 9 but is not in the repository's catalogue, so stock written on
    // a draft's line must not be relied on. Kopi is short as well, yet the ghost comes first and
    // decides the error.
    auto unknown = failureOf<PosNotFound>(repo.createSale(this->draft(shift, {lineOf(ghost, 1), lineOf(kopi, 9)})));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->whatMissing(), QStringLiteral("product"));
    EXPECT_TRUE(failureOf<InsufficientStock>(repo.createSale(this->draft(shift, {lineOf(kopi, 9), lineOf(ghost, 1)}))));
    // Refused sales write nothing.
    EXPECT_EQ(this->harness().saleCount(), 0);
    // Several refused sales included Kopi, and its stock is still 5. The check has to cover the
    // whole sale before the first movement is written.
    EXPECT_EQ(this->harness().stockOf(QStringLiteral("item-kopi")), 5);

    // Two variants of one item share its id but each has its own stock.
    this->run(repo.createSale(this->draft(shift, {lineOf(tehSmall, 2), lineOf(tehLarge, 1)})));
    // Both variants are sold down to exactly zero, so asking for all that is left is allowed.
    EXPECT_EQ(this->harness().stockOf(QStringLiteral("var-teh-s")), 0);
    EXPECT_EQ(this->harness().stockOf(QStringLiteral("var-teh-l")), 0);
    auto large = failureOf<InsufficientStock>(repo.createSale(this->draft(shift, {lineOf(tehLarge, 1)})));
    ASSERT_TRUE(large);
    // The error carries the variant's own name, although the item id is shared with the small tea.
    EXPECT_EQ(large->name(), QStringLiteral("Teh Besar"));
    EXPECT_EQ(large->available(), 0);
}

TYPED_TEST_P(PosRepositoryContract, ASaleNeedsAnOpenShiftOfItsBranchAndItsTerminal)
{
    auto& repo = this->repo();
    const Shift shift = this->open(this->cashier(1));
    // Each of the three drafts starts out valid and has one field changed, so only that field can
    // be the reason for the refusal.
    SaleDraft otherBranch = this->draft(shift, {lineOf(this->product(0), 1)});
    otherBranch.branchId = QStringLiteral("branch-2");
    SaleDraft noShift = this->draft(shift, {lineOf(this->product(0), 1)});
    noShift.shiftId = QStringLiteral("no-shift");
    SaleDraft noTerminal = this->draft(shift, {lineOf(this->product(0), 1)});
    noTerminal.terminalId = QStringLiteral("till-x");
    // A branch that does not match is reported as a missing shift: the shift exists, but not in
    // the branch the draft names.
    for (const auto& [d, what] : {std::pair{otherBranch, "shift"}, std::pair{noShift, "shift"}, std::pair{noTerminal, "terminal"}}) {
        auto e = failureOf<PosNotFound>(repo.createSale(d));
        ASSERT_TRUE(e) << what;
        EXPECT_EQ(e->whatMissing(), QString::fromUtf8(what));
    }
    this->run(repo.closeShift(shift.id, 0, std::nullopt));
    // The local shift value still says open, since it was read before the closing. The repository
    // must go by its own stored state, and it reports a closed shift as not found.
    auto closed = failureOf<PosNotFound>(repo.createSale(this->draft(shift, {lineOf(this->product(0), 1)})));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->whatMissing(), QStringLiteral("shift"));
    EXPECT_EQ(this->harness().saleCount(), 0);
}

TYPED_TEST_P(PosRepositoryContract, TheProductWatchDeliversAtOnceAndAfterEverySale)
{
    auto& repo = this->repo();
    auto watch = repo.watchProducts(this->seed().branchId);
    int deliveries = 0;
    // Counts deliveries for the comparison further down. The first list is checked through
    // latest() and not by this count, as it may be ready before the signal is connected.
    QObject::connect(watch.get(), &ProductWatch::changed, [&] { ++deliveries; });
    // Deliveries may arrive through the event loop, so pending events are handled before the list
    // is read.
    tarvo::testing::processEvents();
    ASSERT_TRUE(watch->latest());
    // Reads latest() anew on each call and so follows later deliveries. A missing key gives -1,
    // which cannot be confused with a product that is out of stock.
    auto stockOf = [&](const QString& key) -> qint64 {
        for (const auto& p : *watch->latest()) {
            if (p.stockKey() == key)
                return p.stock;
        }
        return -1;
    };
    EXPECT_EQ(watch->latest()->size(), 3);
    EXPECT_EQ(stockOf(QStringLiteral("item-kopi")), 5);
    EXPECT_EQ(stockOf(QStringLiteral("var-teh-s")), 2);

    const int before = deliveries;
    const Shift shift = this->open(this->cashier(1));
    this->run(repo.createSale(this->draft(shift, {lineOf(this->product(0), 2), lineOf(this->product(1), 1)})));
    tarvo::testing::processEvents();
    // More than before, not exactly one more: an implementation may deliver several times for one
    // sale, for example once for each line.
    EXPECT_GT(deliveries, before);
    EXPECT_EQ(stockOf(QStringLiteral("item-kopi")), 3);
    EXPECT_EQ(stockOf(QStringLiteral("var-teh-s")), 1);
    // The large tea was not sold. It shares the item id with the small one, so a fall here would
    // mean stock was taken by item and not by variant.
    EXPECT_EQ(stockOf(QStringLiteral("var-teh-l")), 1);
}

TYPED_TEST_P(PosRepositoryContract, TerminalsListTheirOpenShiftsAndLastActivity)
{
    auto& repo = this->repo();
    const QDateTime start = this->clock().now();
    // The shifts open at 08:00 and 08:01 and the sale follows at 08:02, so each event has a time
    // of its own to recognise.
    const Shift gitas = this->open(this->cashier(5), QStringLiteral("till-2"));
    this->clock().advanceMs(60'000);
    const Shift anas = this->open(this->cashier(1), QStringLiteral("till-2"));
    this->clock().advanceMs(60'000);
    this->run(repo.createSale(this->draft(anas, {lineOf(this->product(0), 1)})));
    const QDateTime saleTime = this->clock().now();

    const auto terminals = this->run(repo.listTerminals(this->seed().branchId));
    ASSERT_EQ(terminals.size(), 3); // not the other branch's
    // A01 is third in the seed, so this order comes from sorting by code.
    EXPECT_EQ(terminals[0].terminal.code, QStringLiteral("A01"));
    EXPECT_EQ(terminals[1].terminal.code, QStringLiteral("K01"));
    EXPECT_EQ(terminals[2].terminal.code, QStringLiteral("K02"));
    EXPECT_TRUE(terminals[1].openShifts.isEmpty());
    // A terminal without a shift or a sale has no last activity at all, not some default time.
    EXPECT_EQ(terminals[1].lastActiveAt, std::nullopt);
    const auto& busy = terminals[2];
    ASSERT_EQ(busy.openShifts.size(), 2);
    // Gita opened first and is listed first, although Ana comes before her by name: open shifts
    // are in order of opening.
    EXPECT_EQ(busy.openShifts[0], (TerminalOpenShift{gitas.id, QStringLiteral("c-gita"), QStringLiteral("Gita"), start}));
    EXPECT_EQ(busy.openShifts[1].shiftId, anas.id);
    // The sale at 08:02 is later than both openings, so it decides the last activity.
    EXPECT_EQ(busy.lastActiveAt, saleTime);

    // A later opening counts as activity too; closed shifts are no longer listed.
    this->clock().advanceMs(60'000);
    // Gita's shift has to be closed before Budi's is opened, because till-2 holds two and Ana is
    // still on it.
    this->run(repo.closeShift(gitas.id, 0, std::nullopt));
    this->run(repo.openShift(this->seed().branchId, this->cashier(0), std::nullopt, 0, QStringLiteral("till-2")));
    const auto again = this->run(repo.listTerminals(this->seed().branchId));
    EXPECT_EQ(again[2].openShifts.size(), 2);
    EXPECT_EQ(again[2].openShifts[0].shiftId, anas.id);
    // It is now 08:03. The terminal's activity has moved on from the sale at 08:02, although
    // nothing was sold since.
    EXPECT_EQ(again[2].lastActiveAt, this->clock().now());
}

// googletest compares this list with the tests defined above. A new TYPED_TEST_P must be added
// here too, or that check fails for the programs that include this header.
REGISTER_TYPED_TEST_SUITE_P(PosRepositoryContract, FiveWrongPinsLockTheCashierFor900Seconds,
                            VerifyPinRefusesUnknownInactiveAndPinlessCashiers,
                            TerminalPinWithAChosenCashierNeedsTheRoster, TerminalPinWithoutACashierSignsInTheSingleMatch,
                            WrongPinsWithoutACashierLockThePinAloneOnTheTerminal,
                            RosterAndScheduleListActiveCashiersByName, WithoutItsOwnTerminalTheTillHasNoRoster,
                            OpeningAShiftTrimsNotesAndKeepsTheLimits, ClosingAndForceClosing,
                            ShiftTotalsAreSummedFromItsSales, ASaleIsRecordedOnceAndNumberedPerTerminal,
                            NumbersGoOnFromTheHighestStoredUnderTheCode, StockIsCheckedPerStockKey, ASaleNeedsAnOpenShiftOfItsBranchAndItsTerminal,
                            TheProductWatchDeliversAtOnceAndAfterEverySale,
                            TerminalsListTheirOpenShiftsAndLastActivity);

} // namespace tarvo::pos::testing

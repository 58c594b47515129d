#include "testing/pos/pos_fixture.h"

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

namespace {

bool g_gateAnswer = true;
QList<Cashier> g_gateAsked;

[[nodiscard]] QCoro::Task<bool> recordingGate(Cashier cashier)
{
    g_gateAsked << cashier;
    co_return g_gateAnswer;
}

} // namespace

class PosSession_ : public PosFixture {};

TEST(PosSessionStage, FollowsTheCashierAndTheShiftsStatus)
{
    const Cashier ana{QStringLiteral("a"), QStringLiteral("Ana"), CashierRole::cashier};
    Shift open;
    open.id = QStringLiteral("s");
    Shift closed = open;
    closed.status = ShiftStatus::closed;
    struct Case {
        PosSession session;
        PosStage stage;
    };
    for (const Case& c : {Case{PosSession{}, PosStage::enterPin}, Case{PosSession{ana, std::nullopt}, PosStage::openShift},
                          Case{PosSession{ana, closed}, PosStage::openShift}, Case{PosSession{ana, open}, PosStage::ready},
                          Case{PosSession{std::nullopt, open}, PosStage::enterPin}}) {
        EXPECT_EQ(stageOf(c.session), c.stage);
    }
}

TEST_F(PosSession_, SigningInWithAPin)
{
    int changes = 0;
    QObject::connect(&session(), &PosSessionController::changed, [&] { ++changes; });

    // A wrong PIN leaves the session empty.
    EXPECT_TRUE(failureOf<InvalidPin>(session().loginWithPin(std::nullopt, {}, QStringLiteral("9999"))));
    EXPECT_EQ(session().state(), PosSession{});
    EXPECT_EQ(changes, 0);

    // Without a chosen cashier the PIN finds the cashier.
    run(session().loginWithPin(std::nullopt, {}, QStringLiteral("2222")));
    EXPECT_EQ(session().state(), (PosSession{budi, std::nullopt}));
    EXPECT_EQ(session().stage(), PosStage::openShift);
    EXPECT_EQ(changes, 1);
    // The cashier's open shift is not looked up on sign-in.
    EXPECT_EQ(repo->callCount(RepoOp::findOpenShift), 0);
}

TEST_F(PosSession_, FiveWrongPinsLockTheChosenCashier)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(session().loginWithPin(ana.id, {}, QStringLiteral("0000"))));
    auto locked = failureOf<PinLocked>(session().loginWithPin(ana.id, {}, QStringLiteral("0000")));
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->until(), clock->now().addSecs(900));
    // The right PIN does not help while the lock lasts.
    EXPECT_TRUE(failureOf<PinLocked>(session().loginWithPin(ana.id, {}, QStringLiteral("1111"))));
    EXPECT_EQ(session().stage(), PosStage::enterPin);
    // Others still sign in.
    signIn(budi, "2222");
    EXPECT_EQ(session().state().cashier, budi);
    clock->advanceMs(900'000);
    signIn(ana, "1111");
    EXPECT_EQ(session().state().cashier, ana);
}

TEST_F(PosSession_, TheSignInGateDecidesAfterARightPin)
{
    g_gateAsked.clear();
    g_gateAnswer = false;
    EXPECT_TRUE(failureOf<SignInDeclined>(session().loginWithPin(ana.id, &recordingGate, QStringLiteral("1111"))));
    EXPECT_EQ(session().state(), PosSession{});
    EXPECT_EQ(g_gateAsked, QList<Cashier>{ana});

    // A wrong PIN never reaches the gate.
    EXPECT_TRUE(failureOf<InvalidPin>(session().loginWithPin(ana.id, &recordingGate, QStringLiteral("0000"))));
    EXPECT_EQ(g_gateAsked.size(), 1);

    g_gateAnswer = true;
    run(session().loginWithPin(ana.id, &recordingGate, QStringLiteral("1111")));
    EXPECT_EQ(session().state().cashier, ana);
}

TEST_F(PosSession_, OpeningResumingAndClosingShifts)
{
    // Without a cashier nothing is asked of the repository.
    run(session().openShift(QStringLiteral("pagi"), 50000));
    EXPECT_EQ(repo->callCount(RepoOp::openShift), 0);
    EXPECT_EQ(session().stage(), PosStage::enterPin);

    signIn(ana, "1111");
    run(session().openShift(QStringLiteral(" pagi "), 50000));
    ASSERT_EQ(session().stage(), PosStage::ready);
    const Shift shift = *session().state().shift;
    EXPECT_EQ(shift.branchId, config.branchId);
    EXPECT_EQ(shift.terminalId, config.terminalId);
    EXPECT_EQ(shift.openingCash, 50000);
    EXPECT_EQ(shift.openingNotes, QStringLiteral("pagi"));

    // Signing out keeps the shift open; signing in again finds it and resumes it.
    session().signOut();
    EXPECT_EQ(session().stage(), PosStage::enterPin);
    signIn(ana, "1111");
    EXPECT_EQ(session().stage(), PosStage::openShift);
    EXPECT_TRUE(failureOf<ShiftOpenElsewhere>(session().openShift(std::nullopt, 0)));
    EXPECT_EQ(session().state(), (PosSession{ana, std::nullopt}));
    const auto open = run(loadCashierOpenShift(container.get()));
    ASSERT_TRUE(open);
    EXPECT_EQ(open->id, shift.id);
    session().resumeShift(*open);
    EXPECT_EQ(session().stage(), PosStage::ready);

    // Closing signs out and answers the closed shift.
    clock->advanceMs(3'600'000);
    const auto closed = run(session().closeShiftAndExit(120000, QStringLiteral("ok")));
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->status, ShiftStatus::closed);
    EXPECT_EQ(closed->closingCash, 120000);
    EXPECT_EQ(session().state(), PosSession{});
    EXPECT_EQ(run(repo->findOpenShift(ana.id)), std::nullopt);
}

TEST_F(PosSession_, CloseShiftAndExitWithoutAShiftOnlySignsOut)
{
    signIn(ana, "1111");
    EXPECT_EQ(run(session().closeShiftAndExit(0, std::nullopt)), std::nullopt);
    EXPECT_EQ(session().state(), PosSession{});
    EXPECT_EQ(repo->callCount(RepoOp::closeShift), 0);
}

TEST_F(PosSession_, AFailedCloseKeepsTheCashierAndTheShift)
{
    startSelling();
    const PosSession before = session().state();
    repo->failNext(RepoOp::closeShift, StateError(QStringLiteral("the replica refused the write")));
    EXPECT_TRUE(failureOf<StateError>(session().closeShiftAndExit(100000, std::nullopt)));
    EXPECT_EQ(session().state(), before);
    EXPECT_EQ(session().stage(), PosStage::ready);
}

TEST_F(PosSession_, ClosingAnotherShiftLeavesTheSessionAlone)
{
    const Shift other = run(repo->openShift(config.branchId, budi, std::nullopt, 0, QStringLiteral("till-2")));
    signIn(ana, "1111");
    const PosSession before = session().state();
    const Shift closed = run(session().closeOtherShift(other, 7000, QStringLiteral("ditinggal")));
    EXPECT_EQ(closed.id, other.id);
    EXPECT_EQ(closed.status, ShiftStatus::closed);
    EXPECT_EQ(session().state(), before);
}

TEST_F(PosSession_, RefreshingTheShift)
{
    startSelling();
    const QString shiftId = session().state().shift->id;
    // A sale recorded elsewhere shows after a refresh.
    run(repo->createSale(SaleDraft{config.branchId, config.terminalId, shiftId, ana.id, ana.name, {lineOf(kopi, 1)},
                                   computeTotals({lineOf(kopi, 1)}, Discount::none(), 11),
                                   PosPayment{PosPaymentMethod::card, 11100, 0}, Discount::none(), QStringLiteral("sale-1")}));
    run(session().refreshShift());
    EXPECT_EQ(session().state().shift->cardSales, 11100);
    EXPECT_EQ(session().stage(), PosStage::ready);

    // The shift closed elsewhere: back to opening a shift.
    run(repo->closeShift(shiftId, 0, std::nullopt));
    run(session().refreshShift());
    EXPECT_EQ(session().stage(), PosStage::openShift);
    EXPECT_EQ(session().state().cashier, ana);
}

TEST_F(PosSession_, ASignOutDuringARefreshIsKept)
{
    startSelling();
    repo->holdNext(RepoOp::getShift);
    QCoro::Task<void> refresh = session().refreshShift();
    session().signOut();
    repo->release(RepoOp::getShift);
    run(std::move(refresh));
    EXPECT_EQ(session().state().cashier, std::nullopt);
    EXPECT_EQ(session().stage(), PosStage::enterPin);
}

TEST_F(PosSession_, RecordSaleCountsOnlySalesOfTheCurrentShift)
{
    startSelling();
    const PosSession before = session().state();
    Sale other;
    other.shiftId = QStringLiteral("another-shift");
    other.payment = PosPayment{PosPaymentMethod::cash, 5000, 0};
    other.totals.total = 5000;
    session().recordSale(other);
    EXPECT_EQ(session().state(), before);

    Sale mine = other;
    mine.shiftId = before.shift->id;
    mine.payment.method = PosPaymentMethod::qris;
    session().recordSale(mine);
    EXPECT_EQ(session().state().shift, before.shift->recordSale(PosPaymentMethod::qris, 5000));
    EXPECT_EQ(session().state().cashier, ana);
}

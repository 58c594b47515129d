/*
 * Drives the cashier PIN page from roster to signed-in session and checks what the cashier sees
 * along the way. Each test arranges the repository and any provider overrides first, then opens
 * the page, picks a cashier where several are listed, and sends keys to the pad. Calls to the
 * repository can be made to fail or be held back, which lets a test look at the page while a check
 * is still pending. The host's gate and actions are stood in for by small coroutines that report
 * through file-level variables, so a test using those sets them to a known state first.
 */
#include "core/async.h"
#include "pos/labels.h"
#include "pos/screens/cashier_choice.h"
#include "pos/screens/cashier_pin_page.h"
#include "pos/screens/gate_scaffold.h"
#include "ui/pin_pad.h"
#include "pos/screens/screen_ports.h"
#include "testing/pos_screens/screen_fixture.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"

#include <QKeyEvent>

#include <optional>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

namespace {
bool g_gateAnswer = true;
QList<Cashier> g_gateAsked;

[[nodiscard]] QCoro::Task<bool> hostGate(QWidget*, Cashier cashier)
{
    g_gateAsked << cashier;
    co_return g_gateAnswer;
}

int g_actionRuns = 0;
[[nodiscard]] QCoro::Task<void> attendance(QWidget*)
{
    ++g_actionRuns;
    co_return;
}

// A gate action that lasts until the test ends it, as a page opened over the PIN page does.
std::optional<AsyncEvent> g_actionOpen;
// Needs g_actionOpen to be filled before the action is pressed. The coroutine waits on its own
// copy, so the test can reset the global afterwards; set() on the global has to wake that copy,
// which relies on copies sharing one state.
[[nodiscard]] QCoro::Task<void> openPage(QWidget*)
{
    AsyncEvent open = *g_actionOpen;
    co_await open.wait();
}
} // namespace

class CashierPin : public ScreenFixture {
protected:
    // Tests that override providers call rebuild() before this, because the page is made from the
    // container as it stands now.
    CashierPinPage* open()
    {
        page = show(makeCashierPinPage(*container));
        return page;
    }
    // Takes digits only: the key code is an offset from Key_0, so '7' gives Key_0 + 7. Events go
    // straight to the pad whatever has the focus, and the pad is fetched anew for every key
    // because the page may replace it.
    void typePin(const char* pin, bool repeat = false)
    {
        for (const char* c = pin; *c; ++c) {
            QKeyEvent event(QEvent::KeyPress, Qt::Key_0 + (*c - '0'), Qt::NoModifier, QString(QLatin1Char(*c)), repeat);
            QApplication::sendEvent(page->pad(), &event);
        }
        settle();
    }
    QString title() { return find<PosGateHeader>(QStringLiteral("gate-header"))->title(); }
    std::optional<QString> padError() { return page->pad()->errorText(); }

    CashierPinPage* page = nullptr;
};

TEST_F(CashierPin, SeveralCashiersShowTheListThenThePinSignsIn)
{
    open();
    EXPECT_TRUE(find(QStringLiteral("pin-cashier-list"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("pin-entry"))->isVisible());
    EXPECT_EQ(title(), QStringLiteral("Enter PIN"));
    EXPECT_EQ(find<CashierChoice>(QStringLiteral("cashier-Budi"))->role(), QStringLiteral("Manager"));
    EXPECT_EQ(find<CashierChoice>(QStringLiteral("cashier-Ana"))->role(), QString());

    click(QStringLiteral("cashier-Ana"));
    EXPECT_TRUE(find(QStringLiteral("pin-entry"))->isVisible());
    EXPECT_EQ(title(), QStringLiteral("Ana's PIN"));
    EXPECT_TRUE(find(QStringLiteral("pin-change-cashier"))->isVisible());
    // The fourth digit submits the PIN by itself, with no Enter. Signing in sets the cashier but
    // leaves the shift empty.
    typePin("1111");
    EXPECT_EQ(session().state().cashier, ana);
    EXPECT_EQ(session().state().shift, std::nullopt);
}

TEST_F(CashierPin, AWrongPinEmptiesThePadAndChangeCashierGoesBackToTheList)
{
    open();
    click(QStringLiteral("cashier-Citra"));
    ui::PinPad* first = page->pad();
    typePin("9999");
    EXPECT_EQ(session().state().cashier, std::nullopt);
    // A wrong PIN swaps in a new pad rather than clearing the old one, so the earlier pointer is
    // compared here and never dereferenced.
    EXPECT_NE(page->pad(), first);
    EXPECT_EQ(page->pad()->digits(), QString());
    EXPECT_EQ(padError(), QStringLiteral("Wrong PIN. Please try again."));
    EXPECT_EQ(title(), QStringLiteral("Citra's PIN"));
    EXPECT_FALSE(page->isBusy());

    click(QStringLiteral("pin-change-cashier"));
    EXPECT_TRUE(find(QStringLiteral("pin-cashier-list"))->isVisible());
    // Going back to the list drops the error, so it does not follow the next cashier chosen.
    EXPECT_EQ(page->errorText(), std::nullopt);
    EXPECT_EQ(title(), QStringLiteral("Citra's PIN")); // until another is chosen
}

TEST_F(CashierPin, FiveWrongPinsLockTheCashierUntilAShownTime)
{
    open();
    click(QStringLiteral("cashier-Ana"));
    // Four failures keep the ordinary message; the fifth, sent after the loop, is the one that
    // locks.
    for (int i = 0; i < 4; ++i) {
        typePin("0000");
        EXPECT_EQ(padError(), QStringLiteral("Wrong PIN. Please try again.")) << i;
    }
    typePin("0000");
    // The lock lasts 900 seconds, so a fifth failure at 10:00 is shown as ending at 10:15. It is
    // worked out from the fixture's clock, the same time source the expected text depends on.
    const QDateTime lockEnd = clock->now().addSecs(900);
    EXPECT_EQ(padError(), QStringLiteral("Too many PIN attempts. Try again after %1.").arg(formatClockTime(lockEnd)));
    typePin("1111"); // the right PIN while locked
    EXPECT_EQ(session().state().cashier, std::nullopt);
    EXPECT_TRUE(padError()->startsWith(QStringLiteral("Too many PIN attempts.")));
}

TEST_F(CashierPin, KeyRepeatsAndPinsWhileBusyAreNotSent)
{
    // Holding the check keeps the page busy until release(), which gives the test time to press
    // Enter in between.
    repo->holdNext(RepoOp::verifyTerminalPin);
    open();
    click(QStringLiteral("cashier-Ana"));
    typePin("1", false);
    typePin("111", true); // held keys repeat: ignored
    EXPECT_EQ(page->pad()->digits(), QStringLiteral("1"));
    // The pad holds "1" because the three repeats were ignored; these three fresh presses bring it
    // to "1111" and start the held check.
    typePin("111");
    EXPECT_TRUE(page->isBusy());
    EXPECT_TRUE(find(QStringLiteral("pin-checking"))->isVisible());
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(page->pad(), &enter); // completes again, dropped while busy
    settle();
    // Counted before the release, while the first check is still pending: a second request from
    // Enter would already show here.
    EXPECT_EQ(repo->callCount(RepoOp::verifyTerminalPin), 1);
    repo->release(RepoOp::verifyTerminalPin);
    settle();
    EXPECT_EQ(session().state().cashier, ana);
}

TEST_F(CashierPin, OneCashierIsChosenAtOnceAndTheGateMayDecline)
{
    // With Budi and Citra off the roster only Ana is left, so the page skips the list and has no
    // cashier to change to.
    repo->setOnRoster(budi.id, false);
    repo->setOnRoster(citra.id, false);
    g_gateAnswer = false;
    g_gateAsked.clear();
    rebuild({posSignInGateProvider.overrideWithValue(std::make_shared<PosSignInGate>(hostGate))});
    open();
    EXPECT_TRUE(find(QStringLiteral("pin-entry"))->isVisible());
    EXPECT_EQ(title(), QStringLiteral("Ana's PIN"));
    EXPECT_FALSE(find(QStringLiteral("pin-change-cashier"))->isVisible());
    typePin("1111");
    // The gate is asked after the PIN has proved right, and its refusal leaves the session without
    // a cashier. The same PIN can then be entered again, and the gate's new answer decides.
    EXPECT_EQ(g_gateAsked, QList<Cashier>{ana});
    EXPECT_EQ(padError(), QStringLiteral("Not signed in. Enter the PIN again to retry."));
    EXPECT_EQ(session().state().cashier, std::nullopt);
    g_gateAnswer = true;
    typePin("1111");
    EXPECT_EQ(session().state().cashier, ana);
}

TEST_F(CashierPin, RosterFailuresAndAnEmptyRosterOfferARetryBesideTheGateActions)
{
    g_actionRuns = 0;
    auto actions = std::make_shared<QList<PosGateAction>>();
    actions->append(PosGateAction{QStringLiteral("Attendance by PIN"), QStringLiteral("badge"), attendance});
    rebuild({posGateActionsProvider.overrideWithValue(actions)});
    // Only the next roster load fails, so the retry further down gets a real answer. The cause is
    // shown as the general message, not as a missing terminal.
    repo->failNext(RepoOp::terminalCashiers, PosNotFound(QStringLiteral("terminal")));
    open();
    EXPECT_TRUE(find(QStringLiteral("pin-roster-error"))->isVisible());
    EXPECT_EQ(find<ui::AppText>(QStringLiteral("pin-roster-error-text"))->text(),
              QStringLiteral("Something went wrong. Please try again."));
    click(QStringLiteral("pin-gate-action-0"));
    EXPECT_EQ(g_actionRuns, 1);

    // Emptying the roster before the retry makes the second load succeed with no cashiers, a state
    // the page shows apart from a failure.
    for (const auto& c : {ana, budi, citra})
        repo->setOnRoster(c.id, false);
    // Searched for inside the error part, so that the button pressed is the one belonging to it.
    auto* retry = find(QStringLiteral("pin-roster-error"))->findChild<QWidget*>(QStringLiteral("pin-retry"));
    QTest::mouseClick(retry, Qt::LeftButton);
    settle();
    EXPECT_TRUE(find(QStringLiteral("pin-no-cashiers"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("pin-roster-error"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("pin-gate-action-0"))->isVisible());
}

TEST_F(CashierPin, AfterAGateActionTheKeyboardTypesThePinAgain)
{
    g_actionOpen.emplace();
    auto actions = std::make_shared<QList<PosGateAction>>();
    actions->append(PosGateAction{QStringLiteral("Attendance by PIN"), QStringLiteral("badge"), openPage});
    rebuild({posGateActionsProvider.overrideWithValue(actions)});
    open();
    click(QStringLiteral("cashier-Ana"));
    ASSERT_TRUE(page->pad()->hasFocus());
    // A press on the action takes the focus, as a mouse press on a button does.
    find(QStringLiteral("pin-gate-action-0"))->setFocus(Qt::MouseFocusReason);
    click(QStringLiteral("pin-gate-action-0"));
    // Ends the action, which has been pending since the click; the page should then give the focus
    // back to the pad.
    g_actionOpen->set();
    settle();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Typed into whichever widget holds the focus, unlike typePin(), so the sign-in succeeds only
    // if the keyboard reaches the pad again.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("1111"));
    settle();
    EXPECT_EQ(session().state().cashier, ana);
    g_actionOpen.reset();
}

TEST_F(CashierPin, AResultAfterThePageIsGoneIsDropped)
{
    repo->holdNext(RepoOp::verifyTerminalPin);
    open();
    click(QStringLiteral("cashier-Ana"));
    typePin("9999");
    // The page goes while its check is still held, so the answer released below arrives with no
    // page to show it. The fixture's pointer is cleared because it would otherwise point at the
    // deleted widget.
    delete page;
    page = nullptr;
    repo->release(RepoOp::verifyTerminalPin);
    settle();
    EXPECT_EQ(session().state().cashier, std::nullopt);
}

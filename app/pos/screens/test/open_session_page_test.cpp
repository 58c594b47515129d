/*
 * Follows a signed-in cashier through the open-session page: opening a shift, resuming one, or
 * closing an old one first. The page picks its mode from what the repository holds, so tests store
 * shifts and script failures before calling `open()`. They then click and type as a user would and
 * compare the page's mode, the session state and the stored shift. A fake clock sets the age of
 * shifts, and held calls let an answer arrive after the page is gone.
 */
#include "pos/screens/callout.h"
#include "pos/screens/force_close_dialog.h"
#include "pos/labels.h"
#include "pos/screens/gate_scaffold.h"
#include "pos/screens/info_tile.h"
#include "pos/screens/open_session_page.h"
#include "pos/screens/rupiah_field.h"
#include "pos/screens/summary_row.h"
#include "testing/pos_screens/screen_fixture.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_card.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/field_frame.h"
#include "ui/option_row.h"
#include "ui/app_select.h"
#include "ui/app_segmented.h"
#include "ui/toast.h"

#include <QLineEdit>
#include <QPlainTextEdit>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

class OpenSession : public ScreenFixture {
protected:
    // Ana signs in before each test body, so the page finds a cashier when it is built.
    OpenSession() { signIn(ana, "1111"); }

    // Store shifts and script lookup failures before this call, since the page looks for an open
    // shift while it loads.
    OpenSessionPage* open()
    {
        page = show(makeOpenSessionPage(*container));
        return page;
    }
    // Ana's shift left open elsewhere: at this branch on the other till, or at another branch.
    Shift anasShiftAt(const QString& branchId, qint64 openingCash, qint64 cashSales = 0)
    {
        // The local copy is what gets returned. It doesn't pick up the sale below or a later
        // close; `storedShift` reads the present state.
        Shift shift;
        shift.id = QStringLiteral("shift-old");
        shift.branchId = branchId;
        shift.branchName = QStringLiteral("Cabang Timur");
        shift.terminalId = QStringLiteral("till-2");
        shift.cashierId = ana.id;
        shift.cashierName = ana.name;
        shift.openedAt = clock->now().addSecs(-3600);
        shift.openingCash = openingCash;
        repo->addShift(shift);
        if (cashSales > 0) {
            // Stock goes in first so that the sale has something to draw from.
            repo->addStock(kopi.stockKey(), 100);
            PosCartLine line = lineOf(kopi, 1);
            // A single unit carries the whole amount, so `cashSales` of 20000 becomes one
            // undiscounted cash sale of Rp20.000.
            line.unitPrice = cashSales;
            SaleDraft draft{branchId, QStringLiteral("till-2"), shift.id, ana.id, ana.name, {line},
                            computeTotals({line}, Discount::none(), 0), PosPayment{PosPaymentMethod::cash, cashSales, 0},
                            Discount::none(), QStringLiteral("sale-1")};
            run(repo->createSale(draft));
        }
        return shift;
    }
    // Looked up on each call, because a change of mode may replace the header.
    QString title() { return find<PosGateHeader>(QStringLiteral("gate-header"))->title(); }
    RupiahField* cashField(const char* name) { return find<RupiahField>(QString::fromLatin1(name)); }
    void typeInto(RupiahField* field, const QString& digits)
    {
        field->lineEdit()->setFocus();
        // Fields can start with an amount in them. Selecting and deleting it first keeps the new
        // digits from being added to, say, "120.000".
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        for (const QChar c : digits)
            QTest::keyClick(field->lineEdit(), c.toLatin1());
        settle();
    }
    std::optional<Shift> storedShift(const QString& id) { return run(repo->getShift(id)); }

    // Null until `open()` runs, so helpers that need the page come after it.
    OpenSessionPage* page = nullptr;
};

TEST_F(OpenSession, WithoutAShiftTheCashierOpensOneWithNothingTyped)
{
    open();
    EXPECT_EQ(page->mode(), OpenSessionMode::newShift);
    EXPECT_EQ(title(), QStringLiteral("Open shift"));
    EXPECT_EQ(find<PosInfoTile>(QStringLiteral("session-cashier"))->value(), QStringLiteral("Ana"));
    EXPECT_EQ(find<PosInfoTile>(QStringLiteral("session-till"))->detail(), QStringLiteral("K01 • Pusat"));
    RupiahField* cash = cashField("session-opening-cash");
    EXPECT_EQ(cash->text(), QString());
    // The cash field has the focus from the start, so the cashier can type without a click.
    EXPECT_EQ(window->focusWidget(), cash->lineEdit());
    click(QStringLiteral("session-open"));
    ASSERT_TRUE(session().state().shift.has_value());
    // An untouched field counts as 0, so a drawer without change needs no typing.
    EXPECT_EQ(session().state().shift->openingCash, 0);
    EXPECT_EQ(session().stage(), PosStage::ready);
}

TEST_F(OpenSession, TheTypedCashAndNotesOpenTheShift)
{
    open();
    typeInto(cashField("session-opening-cash"), QStringLiteral("250000"));
    EXPECT_EQ(cashField("session-opening-cash")->text(), QStringLiteral("250.000"));
    find<ui::AppField>(QStringLiteral("session-notes"))->setText(QStringLiteral("pagi"));
    click(QStringLiteral("session-open"));
    ASSERT_TRUE(session().state().shift.has_value());
    EXPECT_EQ(session().state().shift->openingCash, 250000);
    EXPECT_EQ(session().state().shift->openingNotes, QStringLiteral("pagi"));
}

TEST_F(OpenSession, ARepositoryFailureShowsItsTextAndLeavesTheFormUsable)
{
    open();
    typeInto(cashField("session-opening-cash"), QStringLiteral("5000"));
    // Fails one call only, so the second click below succeeds with the same form.
    repo->failNext(RepoOp::openShift, TerminalFull());
    click(QStringLiteral("session-open"));
    EXPECT_EQ(session().state().shift, std::nullopt);
    auto* error = find<PosCallout>(QStringLiteral("session-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->title(), QStringLiteral("This device has reached its shift limit. Close the shifts still open first."));
    EXPECT_FALSE(page->isBusy());
    // The amount must survive the failure, so that trying again takes just one click.
    EXPECT_EQ(cashField("session-opening-cash")->text(), QStringLiteral("5.000"));
    EXPECT_TRUE(cashField("session-opening-cash")->isEnabled());
    click(QStringLiteral("session-open"));
    ASSERT_TRUE(session().state().shift.has_value());
    EXPECT_EQ(session().state().shift->openingCash, 5000);
}

TEST_F(OpenSession, AShiftAtThisBranchIsResumedHere)
{
    // Opened on the other till, but at this branch, which is enough for it to be resumed here.
    const Shift old = anasShiftAt(config.branchId, 100000);
    open();
    EXPECT_EQ(page->mode(), OpenSessionMode::resume);
    EXPECT_EQ(title(), QStringLiteral("Resume shift"));
    auto* summary = find(QStringLiteral("session-summary"));
    ASSERT_NE(summary, nullptr);
    QStringList values;
    for (auto* row : summary->findChildren<PosSummaryRow*>())
        values << row->value();
    // The expected start is formatted from the same fake clock the page uses, so the text doesn't
    // depend on when the test runs. Both times are turned to local time first. Without sales the
    // last two rows show zero.
    EXPECT_EQ(values, (QStringList{formatShiftStart(old.openedAt.toLocalTime(), clock->now().toLocalTime()),
                                   QStringLiteral("Rp100.000"), QStringLiteral("0"), QStringLiteral("Rp0")}));
    click(QStringLiteral("session-resume"));
    ASSERT_TRUE(session().state().shift.has_value());
    // The same id shows that the old shift goes on and no new one was made.
    EXPECT_EQ(session().state().shift->id, old.id);
}

TEST_F(OpenSession, NewShiftClosesTheOldOneFirstWithTheCountedCash)
{
    // Opening cash of 100000 plus a cash sale of 20000 makes 120000 expected in the drawer, which
    // is what the field starts with.
    const Shift old = anasShiftAt(config.branchId, 100000, 20000);
    open();
    click(QStringLiteral("session-new-shift"));
    EXPECT_EQ(page->mode(), OpenSessionMode::closeAndNew);
    EXPECT_EQ(title(), QStringLiteral("Close & open a new shift"));
    EXPECT_EQ(cashField("session-counted-cash")->text(), QStringLiteral("120.000"));
    // Counted and expected amounts are equal here, so there is no difference to show.
    EXPECT_FALSE(find(QStringLiteral("session-difference"))->isVisible());

    click(QStringLiteral("session-back"));
    // Going back closes nothing; the old shift can still be resumed or closed.
    EXPECT_EQ(page->mode(), OpenSessionMode::resume);
    click(QStringLiteral("session-new-shift"));

    // 130000 counted less 120000 expected is a surplus of 10000, shown with a plus sign and in the
    // success colour. The next count, 110000, falls short by 10000 and turns the text to the
    // destructive colour.
    typeInto(cashField("session-counted-cash"), QStringLiteral("130000"));
    auto* difference = find<ui::AppText>(QStringLiteral("session-difference"));
    EXPECT_TRUE(difference->isVisible());
    EXPECT_EQ(difference->text(), QStringLiteral("Difference: +Rp10.000"));
    EXPECT_EQ(difference->color(), ui::tokensFor(difference).success);
    typeInto(cashField("session-counted-cash"), QStringLiteral("110000"));
    EXPECT_EQ(difference->text(), QStringLiteral("Difference: Rp-10.000"));
    EXPECT_EQ(difference->color(), ui::tokensFor(difference).destructive);

    // Notes made of spaces count as no notes, so the standard closing text is stored instead.
    find<ui::AppField>(QStringLiteral("session-notes"))->setText(QStringLiteral("   "));
    click(QStringLiteral("session-close"));
    // Closing doesn't open the next shift. The page moves on to the empty form and the session has
    // no shift until that form is sent.
    EXPECT_EQ(page->mode(), OpenSessionMode::newShift);
    EXPECT_EQ(title(), QStringLiteral("Open shift"));
    const auto closed = storedShift(old.id);
    EXPECT_EQ(closed->status, ShiftStatus::closed);
    EXPECT_EQ(closed->closingCash, 110000);
    EXPECT_EQ(closed->closingNotes, QStringLiteral("Closed to start a new shift"));
    EXPECT_EQ(session().state().shift, std::nullopt);
}

// An empty drawer at another branch must still be closable: a counted cash of 0 is accepted.
TEST_F(OpenSession, AShiftAtAnotherBranchIsClosedEvenWithAnEmptyDrawer)
{
    const Shift old = anasShiftAt(QStringLiteral("branch-2"), 0);
    open();
    EXPECT_EQ(page->mode(), OpenSessionMode::closeOtherBranch);
    EXPECT_EQ(title(), QStringLiteral("Shift open at another branch"));
    // A shift at another branch can't be resumed here, so there is no resume view to go back to.
    EXPECT_EQ(find(QStringLiteral("session-back")), nullptr);
    // With nothing expected the field is blank rather than "0", and the button must take taps all
    // the same.
    EXPECT_EQ(cashField("session-counted-cash")->text(), QString());
    auto* close = find<ui::AppButton>(QStringLiteral("session-close"));
    EXPECT_EQ(close->label(), QStringLiteral("Close shift"));
    EXPECT_TRUE(close->acceptsTaps());
    click(QStringLiteral("session-close"));
    const auto closed = storedShift(old.id);
    EXPECT_EQ(closed->status, ShiftStatus::closed);
    EXPECT_EQ(closed->closingCash, 0);
    EXPECT_EQ(page->mode(), OpenSessionMode::newShift);
}

TEST_F(OpenSession, AFailedCloseKeepsTheFormAndAFailedLookupOffersARetry)
{
    anasShiftAt(QStringLiteral("branch-2"), 50000);
    // Must come before `open()`, because the first lookup is the one meant to fail. The retry
    // makes a second lookup, which succeeds.
    repo->failNext(RepoOp::findOpenShift, StateError(QStringLiteral("storage")));
    open();
    // Until a lookup succeeds the page can't know which form applies, so it has no mode.
    EXPECT_EQ(page->mode(), std::nullopt);
    auto* failed = find<ui::AppEmptyState>(QStringLiteral("session-load-failed"));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message(), QStringLiteral("Something went wrong. Please try again."));
    QTest::mouseClick(failed->actionButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->mode(), OpenSessionMode::closeOtherBranch);

    repo->failNext(RepoOp::closeShift, StateError(QStringLiteral("storage")));
    click(QStringLiteral("session-close"));
    EXPECT_EQ(page->mode(), OpenSessionMode::closeOtherBranch);
    ASSERT_NE(find<PosCallout>(QStringLiteral("session-error")), nullptr);
    EXPECT_EQ(find<PosCallout>(QStringLiteral("session-error"))->title(),
              QStringLiteral("Something went wrong. Please try again."));
    // The count still shows the 50000 of opening cash, so a failed close costs the cashier no
    // typing.
    EXPECT_EQ(cashField("session-counted-cash")->text(), QStringLiteral("50.000"));
    EXPECT_FALSE(page->isBusy());
}

TEST_F(OpenSession, OtherCashiersShiftsOnThisTillAreNoticedAndGoStaleAfterTwelveHours)
{
    // This shift is on the till Ana is using, unlike those from `anasShiftAt`, which are on the
    // other one. It gives a notice but doesn't change whose shift she may open.
    run(repo->openShift(config.branchId, citra, std::nullopt, 0, QStringLiteral("till-1")));
    open();
    auto* notice = find<PosCallout>(QStringLiteral("session-open-elsewhere-0"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->title(), QStringLiteral("Citra's shift is still open on this device"));
    EXPECT_EQ(notice->tone(), ui::StatusTone::warning);
    EXPECT_EQ(find(QStringLiteral("session-open-elsewhere-1")), nullptr);

    // Thirteen hours takes the shift past the twelve-hour limit. The reload makes the page judge
    // its age by the new time, and the tone goes from warning to danger.
    clock->advanceMs(13 * 3600 * 1000);
    page->reloadAvailability();
    settle();
    EXPECT_EQ(find<PosCallout>(QStringLiteral("session-open-elsewhere-0"))->tone(), ui::StatusTone::danger);
}

TEST_F(OpenSession, AFailureThatArrivesAfterThePageIsGoneTouchesNothing)
{
    open();
    // Both apply to the same call: it waits first and fails once released, which leaves time to
    // delete the page in between.
    repo->holdNext(RepoOp::openShift);
    repo->failNext(RepoOp::openShift, TerminalFull());
    click(QStringLiteral("session-open"));
    EXPECT_TRUE(page->isBusy());
    delete page;
    // The fixture's pointer would dangle after the delete, so it is cleared.
    page = nullptr;
    repo->release(RepoOp::openShift);
    // The late failure is handled here. Code that resumed and still used the deleted page would do
    // so at this point.
    settle();
    EXPECT_EQ(session().state().shift, std::nullopt);
    EXPECT_EQ(find(QStringLiteral("session-error")), nullptr);
}

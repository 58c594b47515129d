/*
 * Works the selling page as a cashier would, with clicks, keys and scanned codes, and compares
 * what the cart, the dialogs and the stored sales say afterwards. Page, cart, session and repo
 * share one container, so a test may change the cart directly and read the result on the page, or
 * the other way round. Each input needs a settle() before its effect is read, and dialog widgets
 * are looked up in the top route, so steps must follow the order in which payment, receipt and the
 * other dialogs open. Tests of the column count, the product list model and the image loader run
 * without a page.
 */
#include "pos/pos_strings.h"
#include "pos/screens/cart_panel.h"
#include "pos/screens/pos_page.h"
#include "pos/screens/product_grid.h"
#include "pos/screens/rupiah_field.h"
#include "pos/screens/screen_ports.h"
#include "pos/screens/sale_dialogs.h"
#include "pos/screens/summary_row.h"
#include "testing/pos_screens/screen_fixture.h"
#include "testing/http/test_http_server.h"
#include "testing/screens/screenshot.h"
#include "ui/app_button.h"
#include "ui/app_chip.h"
#include "ui/app_dialog.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/count_badge.h"
#include "ui/toast.h"

#include <QBuffer>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QSignalSpy>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

// Ana sells on the till's page; the branch also has milk with a barcode.
class PosPageTest : public ScreenFixture {
protected:
    // The product is in the repo and the shift is open before the page is built, so the page
    // starts ready to sell, without the gate that covers the cart when there is no shift.
    PosPageTest()
    {
        susu.barcode = QStringLiteral("8991234567890");
        susu.category = QStringLiteral("Minuman");
        repo->addProduct(susu);
        startSelling();
        page = show(makePosPage(*container));
    }

    ProductGrid* grid() { return page->grid(); }
    QLineEdit* search() { return grid()->searchField()->lineEdit(); }
    // Types a code the way a keyboard-style reader sends it: the digits, then Enter.
    void scanCode(const QString& code)
    {
        // The focused widget is asked for again at each key, because the page may move the focus
        // to the search on the first one. Codes must be Latin-1, as toLatin1() gives 0 for other
        // characters.
        for (const QChar c : code)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        settle();
    }
    // Finds the row by product name, then clicks the middle of its tile. visualRect() answers in
    // viewport coordinates, so the click goes to the viewport and not to the view around it.
    void tapTile(const QString& name)
    {
        ProductListModel* model = grid()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->productAt(row).name == name) {
                const QRect r = grid()->view()->visualRect(model->index(row));
                QTest::mouseClick(grid()->view()->viewport(), Qt::LeftButton, {}, r.center());
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no tile " << name.toStdString();
    }
    // An empty text means that no toast shows, which lets a test expect silence.
    QString toastText()
    {
        auto* toast = ui::currentAppToast();
        return toast ? toast->message() : QString();
    }
    // Looks only in the topmost route, so a widget in a dialog below it is not found. The result
    // is null without a route, without such a name, or when the widget is not a W. A null QString
    // as the name matches any child of type W.
    template <typename W = QWidget>
    W* inRoute(const QString& name)
    {
        auto* route = topRoute();
        return route ? route->findChild<W*>(name) : nullptr;
    }
    void clickInRoute(const QString& name)
    {
        QWidget* w = inRoute(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
        settle();
    }
    // Empties the field with select all and Backspace, then sends one key per digit. The field's
    // own formatting and limits thus run at every step, as they do for a cashier.
    void typeDigits(QLineEdit* edit, const QString& digits)
    {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (const QChar c : digits)
            QTest::keyClick(edit, c.toLatin1());
        settle();
    }
    // Searches the whole window, unlike inRoute(), because the cart's sums lie on the page itself.
    // A missing row reads as an empty text, so the comparison fails instead of crashing.
    QString valueOf(const QString& name)
    {
        auto* row = window->findChild<PosSummaryRow*>(name);
        return row ? row->value() : QString();
    }
    // Pays cash with the first quick amount above the total and returns the receipt's change.
    void payWithQuickAmount()
    {
        // What is on top afterwards depends on the repo: the receipt when the sale is stored, the
        // processing dialog while the answer is held, or the failure dialog. The Pay button must
        // be showing, so the narrow layout needs its cart tab open first.
        click(QStringLiteral("pos-pay"));
        ASSERT_NE(inRoute<PaymentDialog>(QStringLiteral("payment-dialog")), nullptr);
        clickInRoute(QStringLiteral("payment-quick-1"));
        clickInRoute(QStringLiteral("payment-confirm"));
    }

    PosProduct susu{QStringLiteral("item-susu"), QStringLiteral("Susu"), 12000, 3};
    PosPage* page = nullptr;
};

// One cart runs through the whole test, and each part builds on the quantities and discounts left
// by the one before. The final sums hold only if none of these steps is changed or left out.
TEST_F(PosPageTest, ASaleFromScanToReceiptRecordsOneSaleWithTheRightTotals)
{
    // A code from the reader adds its product, clears the search and leaves the focus there.
    grid()->focusSearch();
    scanCode(QStringLiteral("8991234567890"));
    ASSERT_EQ(cart().state().lines.size(), 1);
    EXPECT_EQ(cart().state().lines[0].productId, susu.id);
    EXPECT_TRUE(search()->text().isEmpty());
    EXPECT_TRUE(search()->hasFocus());
    // Spaces around a code are ignored, so this is the same product again and its line goes to 2.
    scanCode(QStringLiteral("  8991234567890 "));
    EXPECT_EQ(cart().state().qtyOf(susu.stockKey()), 2);
    EXPECT_TRUE(search()->hasFocus());
    // Back to one unit, as the sums below count the milk once.
    cart().setQty(susu.stockKey(), 1);

    // Two variants of one item are two lines.
    tapTile(tehSmall.name);
    tapTile(tehLarge.name);
    ASSERT_EQ(cart().state().lines.size(), 3);
    EXPECT_EQ(page->cart()->tiles().size(), 3);

    // More than the stock is refused with the stock text, and plus is off at the limit.
    tapTile(tehLarge.name);
    // The first tap took the only one in stock, so the second leaves the quantity at 1 and brings
    // the toast.
    EXPECT_EQ(cart().state().qtyOf(tehLarge.stockKey()), 1);
    EXPECT_EQ(toastText(), QStringLiteral("Only 1 of Teh Besar in stock"));
    EXPECT_FALSE(page->cart()->tileOf(tehLarge.stockKey())->plusButton()->isEnabled());

    // Item discount in the sheet: 10 % on the milk.
    QTest::mouseClick(page->cart()->tileOf(susu.stockKey()), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    auto* value = inRoute<ui::AppField>(QStringLiteral("discount-value"));
    ASSERT_NE(value, nullptr);
    typeDigits(value->lineEdit(), QStringLiteral("10"));
    clickInRoute(QStringLiteral("discount-apply"));
    EXPECT_EQ(cart().state().lineOf(susu.stockKey())->discount, Discount::percent(10));

    // Order discount inline: Rp 1.000.
    QTest::mouseClick(page->cart()->orderDiscount(), Qt::LeftButton, {}, QPoint(30, 15));
    settle();
    DiscountEditor* editor = page->cart()->orderDiscount()->editor();
    ASSERT_NE(editor, nullptr);
    // Sends the signal of the second segment directly instead of clicking it. That segment stands
    // for a fixed amount, as the check for Discount::fixed below confirms.
    emit editor->typeChoice()->segmentTapped(1);
    typeDigits(editor->valueField()->lineEdit(), QStringLiteral("1000"));
    // The order discount takes effect while it is typed; unlike the item's sheet, it has no button
    // to apply it.
    EXPECT_EQ(cart().state().orderDiscount, Discount::fixed(1000));
    EXPECT_EQ(page->cart()->orderDiscount()->text(), QStringLiteral("Discount: Rp1.000"));
    // 10.800 + 5.000 + 8.000 = 23.800; less 1.000 = 22.800; tax 11 % = 2.508; total 25.308.
    EXPECT_EQ(valueOf(QStringLiteral("cart-subtotal")), QStringLiteral("Rp23.800"));
    EXPECT_EQ(valueOf(QStringLiteral("cart-discount")), QStringLiteral("-Rp1.000"));
    EXPECT_EQ(valueOf(QStringLiteral("cart-tax")), QStringLiteral("Rp2.508"));
    EXPECT_EQ(page->cart()->payButton()->label(), QStringLiteral("Pay Rp25.308"));

    // Cash with the first round amount above the total: 26.000, change 692.
    payWithQuickAmount();
    ASSERT_NE(inRoute(QStringLiteral("receipt-dialog")), nullptr);
    EXPECT_EQ(inRoute<PosSummaryRow>(QStringLiteral("receipt-change"))->value(), QStringLiteral("Rp692"));
    // The change to hand over, pinned under the receipt, is its largest figure.
    auto* change = inRoute<ui::AppText>(QStringLiteral("receipt-change-amount"));
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->text(), QStringLiteral("Rp692"));
    // The change is itself among these texts, so an equal size has to pass.
    for (const auto* text : topRoute()->findChildren<ui::AppText*>())
        EXPECT_LE(text->style().size, change->style().size) << text->text().toStdString();
    EXPECT_EQ(inRoute<PosSummaryRow>(QStringLiteral("receipt-total"))->value(), QStringLiteral("Rp25.308"));
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("receipt-line-0"))->text(), QStringLiteral("Rp10.800"));
    clickInRoute(QStringLiteral("receipt-print"));
    EXPECT_EQ(toastText(), QStringLiteral("No printer set up yet."));
    // The toast is not a route, so the receipt is still the top one and the sale can be finished
    // from it.
    ASSERT_NE(inRoute(QStringLiteral("receipt-dialog")), nullptr);
    clickInRoute(QStringLiteral("receipt-new-sale"));
    EXPECT_EQ(topRoute(), nullptr);

    // The screen has been checked by now; from here on the stored sale must carry the same
    // figures.
    const QList<Sale> sales = repo->sales();
    ASSERT_EQ(sales.size(), 1);
    EXPECT_EQ(sales[0].lines.size(), 3);
    EXPECT_EQ(sales[0].totals.subtotal, 23800);
    EXPECT_EQ(sales[0].totals.discountAmount, 1000);
    EXPECT_EQ(sales[0].totals.tax, 2508);
    EXPECT_EQ(sales[0].totals.total, 25308);
    // The fields are the method, the cash handed over and the change: 26.000 less 25.308 is 692.
    EXPECT_EQ(sales[0].payment, (PosPayment{PosPaymentMethod::cash, 26000, 692}));
    EXPECT_TRUE(cart().state().isEmpty());
    EXPECT_EQ(page->header()->ordersText(), QStringLiteral("Orders: 1"));
}

// With FailAt::afterWriting the repo stores the sale and then reports an error, so one sale exists
// before the cashier is asked. The retry has to be recognised as that same sale; if it counted as
// a new one, two would be stored at the end.
TEST_F(PosPageTest, AFailedRecordingShowsTheFailureAndARetryRecordsOneSale)
{
    cart().add(kopi);
    // The sale is written but the answer is lost: a retry must not record it twice.
    repo->failNext(RepoOp::createSale, StateError(QStringLiteral("link lost")), FailAt::afterWriting);
    click(QStringLiteral("pos-pay"));
    clickInRoute(QStringLiteral("payment-method-card"));
    clickInRoute(QStringLiteral("payment-confirm"));
    // The failure dialog is found by its type alone, since the null name fits any AppDialog in the
    // top route.
    auto* failed = inRoute<ui::AppDialog>(QString());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(cart().state().lines.size(), 1);
    // The state is a variant with idle as its first alternative, so this check depends on the
    // order of the alternatives.
    EXPECT_TRUE(checkout().state().index() == 0); // idle again before the question
    QTest::mouseClick(failed->confirmButton(), Qt::LeftButton);
    settle();
    auto* payment = inRoute<PaymentDialog>(QStringLiteral("payment-dialog"));
    ASSERT_NE(payment, nullptr);
    // The retry opens the payment dialog again with card still chosen, so the cashier need not
    // pick the method twice.
    EXPECT_EQ(payment->method(), PosPaymentMethod::card);
    clickInRoute(QStringLiteral("payment-confirm"));
    ASSERT_NE(inRoute(QStringLiteral("receipt-dialog")), nullptr);
    clickInRoute(QStringLiteral("receipt-new-sale"));
    EXPECT_EQ(repo->sales().size(), 1);
}

TEST_F(PosPageTest, TheProcessingDialogCoversTheSaleAndClosesOnlyItself)
{
    cart().add(kopi);
    // Holds back the answer to the next createSale until release(), which keeps the processing
    // dialog open long enough to test it.
    repo->holdNext(RepoOp::createSale);
    payWithQuickAmount();
    ASSERT_NE(inRoute(QStringLiteral("processing-dialog")), nullptr);
    // The cashier cannot dismiss it.
    QTest::keyClick(topRoute(), Qt::Key_Escape);
    settle();
    ASSERT_NE(inRoute(QStringLiteral("processing-dialog")), nullptr);
    // Something else opens above it meanwhile; the sale's end closes the processing dialog only.
    ui::OverlayOptions options;
    options.objectName = QStringLiteral("other-route");
    // Now a foreign route is on top. Code that simply closed the topmost route when the sale ends
    // would close this one and leave the processing dialog standing.
    ui::OverlayHost::of(window.get())->push(new QWidget, options);
    settle();
    repo->release(RepoOp::createSale);
    settle();
    QStringList open;
    // inRoute() sees only the top, so all routes are gone through here. Those already closed but
    // still in the list are left out.
    for (auto* route : ui::OverlayHost::of(window.get())->routes()) {
        if (!route->isClosed())
            open << route->objectName();
    }
    EXPECT_TRUE(open.contains(QStringLiteral("other-route")));
    EXPECT_FALSE(open.contains(QStringLiteral("processing-route")));
    EXPECT_TRUE(open.contains(QStringLiteral("receipt-route")));
    EXPECT_EQ(repo->sales().size(), 1);
}

// This failure comes without FailAt::afterWriting, so nothing is stored. Closing the question must
// leave the cart as it was, ready for another try.
TEST_F(PosPageTest, ClosingTheFailureKeepsTheCartAndThePayButton)
{
    cart().add(kopi);
    // A discount on the order makes the comparison with the earlier cart cover more than its
    // lines.
    cart().setOrderDiscount(Discount::percent(5));
    const PosCart before = cart().state();
    repo->failNext(RepoOp::createSale, StateError(QStringLiteral("disk full")));
    payWithQuickAmount();
    auto* failed = inRoute<ui::AppDialog>(QString());
    ASSERT_NE(failed, nullptr);
    QTest::mouseClick(failed->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(cart().state(), before);
    EXPECT_TRUE(page->cart()->payButton()->isEnabled());
    EXPECT_TRUE(repo->sales().isEmpty());
}

TEST_F(PosPageTest, ClosingTheShiftWithACountedDifference)
{
    cart().add(kopi);
    payWithQuickAmount(); // 10.000 + 1.100 tax, paid with 12.000
    clickInRoute(QStringLiteral("receipt-new-sale"));
    // Kept now, because closing the shift signs the cashier out, and the stored shift is looked up
    // by this id afterwards.
    const QString shiftId = *session().state().shiftId();

    click(QStringLiteral("header-exit"));
    clickInRoute(QStringLiteral("exit-close-and-exit"));
    auto* dialog = inRoute<CloseShiftDialog>(QStringLiteral("close-shift-dialog"));
    ASSERT_NE(dialog, nullptr);
    // Expected: 100.000 opening + 11.100 cash sales.
    EXPECT_EQ(dialog->findChild<PosSummaryRow*>(QStringLiteral("close-expected"))->value(), QStringLiteral("Rp111.100"));
    // Before any cash is typed the till already counts as short, as 111.100 is expected.
    EXPECT_EQ(dialog->status(), CashDifferenceStatus::short_);
    typeDigits(dialog->cashField()->lineEdit(), QStringLiteral("111100"));
    EXPECT_EQ(dialog->differenceText(), QStringLiteral("+Rp0"));
    EXPECT_EQ(dialog->status(), CashDifferenceStatus::balanced);
    // The difference is the counted cash less the expected: 110.000 - 111.100 = -1.100. A negative
    // one means short, and zero means balanced.
    typeDigits(dialog->cashField()->lineEdit(), QStringLiteral("110000"));
    EXPECT_EQ(dialog->differenceText(), QStringLiteral("Rp-1.100"));
    EXPECT_EQ(dialog->status(), CashDifferenceStatus::short_);
    dialog->notesField()->setText(QStringLiteral("kurang receh"));
    // Enter in the counted cash closes the shift, as it completes the other cash dialogs.
    QTest::keyClick(dialog->cashField()->lineEdit(), Qt::Key_Return);
    settle();

    // Reads the shift back from the repo, so the check covers what was stored and not only what
    // the dialog showed.
    const Shift stored = run(repo->getShift(shiftId));
    EXPECT_EQ(stored.status, ShiftStatus::closed);
    EXPECT_EQ(stored.closingCash, 110000);
    EXPECT_EQ(stored.closingNotes, QStringLiteral("kurang receh"));
    // The dialog was reached through "Close shift & exit", so closing the shift signs the cashier
    // out as well.
    EXPECT_FALSE(session().state().cashier.has_value());
    // The cashier is told, in the window, before the PIN page takes over.
    EXPECT_EQ(toastText(), QStringLiteral("Ana's shift is closed."));
}

// A completed sale leaves the search empty for the next customer, whatever was typed in it.
TEST_F(PosPageTest, ACompletedSaleClearsTheSearch)
{
    // Added through the cart and not by a scan, so the text typed next is still in the search when
    // the sale completes.
    cart().add(kopi);
    grid()->searchField()->setText(QStringLiteral("teh"));
    settle();
    payWithQuickAmount();
    ASSERT_NE(inRoute(QStringLiteral("receipt-dialog")), nullptr);
    EXPECT_TRUE(search()->text().isEmpty());
    // Field and filter are two separate states. If only the field were emptied, the grid would go
    // on showing the matches for "teh" under an empty search.
    EXPECT_EQ(container->read(productFilterProvider).state().query, QString());
}

TEST_F(PosPageTest, AFailedCloseShowsADangerToastAndKeepsTheShift)
{
    repo->failNext(RepoOp::closeShift, StateError(QStringLiteral("offline")));
    // Goes straight to the close-shift dialog, without the exit question before it.
    page->closeShift();
    settle();
    clickInRoute(QStringLiteral("close-submit"));
    // Without a toast the tone reads as neutral, so the test fails with a clear difference instead
    // of following a null pointer.
    EXPECT_EQ(ui::currentAppToast() ? ui::currentAppToast()->tone() : ui::AppAlertTone::neutral,
              ui::AppAlertTone::danger);
    EXPECT_TRUE(session().state().shift && session().state().shift->isOpen());
    EXPECT_TRUE(session().state().cashier.has_value());
}

TEST_F(PosPageTest, ExitWithAnOpenShift)
{
    const QString shiftId = *session().state().shiftId();
    // Close shift & exit, then cancel the close-shift dialog: still signed in.
    click(QStringLiteral("header-exit"));
    EXPECT_NE(inRoute(QStringLiteral("exit-close-and-exit")), nullptr);
    clickInRoute(QStringLiteral("exit-close-and-exit"));
    clickInRoute(QStringLiteral("close-cancel"));
    // Cancelling leads back to the page, not to the exit question that came before, so no route is
    // left open.
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_TRUE(session().state().cashier.has_value());

    // Just exit: signed out, the shift stays open.
    click(QStringLiteral("header-exit"));
    clickInRoute(QStringLiteral("exit-only"));
    EXPECT_FALSE(session().state().cashier.has_value());
    // Leaving signs the cashier out but does not touch the shift, which stays open in the repo.
    EXPECT_EQ(run(repo->getShift(shiftId)).status, ShiftStatus::open);
}

TEST_F(PosPageTest, ExitWithoutAnOpenShiftOffersOnlyExitAndCancel)
{
    // The page is already built and follows the session: without a shift there is nothing to
    // close, so the exit question must not offer it.
    session().signOut();
    signIn(ana, "1111");
    page->exit();
    settle();
    EXPECT_EQ(inRoute(QStringLiteral("exit-close-and-exit")), nullptr);
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("exit-body"))->text(), QStringLiteral("Are you sure you want to exit?"));
    // Dismissing the question counts as a cancel, and the cashier stays signed in.
    topRoute()->dismiss();
    settle();
    EXPECT_TRUE(session().state().cashier.has_value());
}

TEST_F(PosPageTest, TheReminderShowsAtNineHoursAndHidesWhileSnoozed)
{
    // Sets the clock to a time counted from the opening of the shift, not from the last call.
    // Moving the clock alone changes nothing on the page until tick() is called.
    auto tickTo = [this](qint64 minutesFromOpen) {
        clock->set(session().state().shift->openedAt.toUTC().addSecs(minutesFromOpen * 60));
        container->read(posClockProvider).tick();
        settle();
    };
    // One minute short of nine hours, so this and the next call test both sides of the limit.
    tickTo(8 * 60 + 59);
    EXPECT_FALSE(page->banner()->isVisible());
    tickTo(9 * 60);
    ASSERT_TRUE(page->banner()->isVisible());
    EXPECT_EQ(page->banner()->titleText(),
              PosStrings::instance().reminderTitle(formatShiftDuration(std::chrono::hours(9))));
    click(QStringLiteral("shift-reminder-later"));
    EXPECT_FALSE(page->banner()->isVisible());
    // "Later" was pressed at 9:00 and hides the banner for an hour: still hidden at 9:59, back at
    // 10:00.
    tickTo(9 * 60 + 59);
    EXPECT_FALSE(page->banner()->isVisible());
    tickTo(10 * 60);
    EXPECT_TRUE(page->banner()->isVisible());
    // Its button opens the close-shift dialog.
    click(QStringLiteral("shift-reminder-close"));
    EXPECT_NE(inRoute(QStringLiteral("close-shift-dialog")), nullptr);
}

TEST_F(PosPageTest, LinesAreRemovedBySwipeOrByTheDeleteKey)
{
    cart().add(kopi);
    cart().add(tehSmall);
    settle();
    CartLineTile* tile = page->cart()->tileOf(kopi.stockKey());
    ASSERT_NE(tile, nullptr);
    // A short drag springs back; a long one towards the start edge removes the line.
    const int y = tile->height() / 2;
    // The press starts 10 pixels inside the right edge and the move ends 40 inside, so this drag
    // covers 30 pixels. The move event is built by hand so that it carries the held left button.
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(tile->width() - 10, y));
    QMouseEvent shortMove(QEvent::MouseMove, QPointF(tile->width() - 40, y), tile->mapToGlobal(QPointF(tile->width() - 40, y)),
                          Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(tile, &shortMove);
    EXPECT_GT(tile->dragOffset(), 0);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(tile->width() - 40, y));
    settle();
    EXPECT_EQ(cart().state().lines.size(), 2);
    EXPECT_EQ(topRoute(), nullptr); // a drag is not a tap
    // The same start, but now to 20 pixels from the left edge, nearly the whole width of the tile.
    // The earlier drag sprang back, so the tile is still there to take it.
    QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(tile->width() - 10, y));
    QMouseEvent longMove(QEvent::MouseMove, QPointF(20, y), tile->mapToGlobal(QPointF(20, y)), Qt::NoButton,
                         Qt::LeftButton, {});
    QApplication::sendEvent(tile, &longMove);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(20, y));
    settle();
    ASSERT_EQ(cart().state().lines.size(), 1);

    // Looked up anew, since `tile` belonged to the removed line and must not be used any more.
    CartLineTile* other = page->cart()->tileOf(tehSmall.stockKey());
    other->setFocus();
    QTest::keyClick(other, Qt::Key_Delete);
    settle();
    EXPECT_TRUE(cart().state().isEmpty());
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("cart-empty")), nullptr);
}

TEST_F(PosPageTest, TheGridIsUsableByKeyboard)
{
    ProductGridView* view = grid()->view();
    view->setFocus();
    view->setCurrentIndex(grid()->model()->index(0));
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    // The product is taken from the model's first row, so the test does not depend on how the grid
    // orders its products.
    EXPECT_EQ(cart().state().qtyOf(grid()->model()->productAt(0).stockKey()), 1);
    // An out-of-stock tile ignores Enter as it ignores taps.
    for (int row = 0; row < grid()->model()->rowCount(); ++row) {
        if (grid()->model()->productAt(row).id == roti.id)
            view->setCurrentIndex(grid()->model()->index(row));
    }
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    EXPECT_EQ(cart().state().qtyOf(roti.stockKey()), 0);
}

// Code entry tells two misses apart. A text that matches product names is an ordinary search: it
// filters the grid and raises no toast. One that matches neither a code nor a name is reported as
// an unknown code.
TEST_F(PosPageTest, CodeEntryThatMatchesOnlyNamesAddsNothingAndUnknownCodesAreTold)
{
    grid()->focusSearch();
    scanCode(QStringLiteral("Teh"));
    EXPECT_TRUE(cart().state().isEmpty());
    EXPECT_TRUE(toastText().isEmpty());
    // The small and the large tea.
    EXPECT_EQ(grid()->model()->rowCount(), 2);
    // A name stays in the field after Enter, so it is cleared before the next code is typed.
    search()->clear();
    scanCode(QStringLiteral("0000"));
    EXPECT_EQ(toastText(), QStringLiteral("Code 0000 not found"));
    EXPECT_TRUE(search()->hasFocus());
    EXPECT_EQ(grid()->contentState(), QStringLiteral("empty"));
}

TEST_F(PosPageTest, TheNarrowLayoutKeepsBothSidesAndTheBadgeCountsUnits)
{
    // One pixel below 840, where the wide layout begins; both sides of that limit are tested here.
    window->resize(839, 600);
    settle();
    EXPECT_FALSE(page->isWide());
    EXPECT_TRUE(page->header()->isCompact());
    auto* badge = window->findChild<ui::CountBadge*>(QStringLiteral("pos-tab-cart-badge"));
    EXPECT_FALSE(badge->isVisible());
    grid()->searchField()->setText(QStringLiteral("Kop"));
    for (int i = 0; i < 3; ++i)
        cart().add(kopi);
    cart().add(tehSmall);
    settle();
    // Three kopi and one small tea: the badge counts 4 units, although the cart has 2 lines.
    EXPECT_EQ(badge->text(), QStringLiteral("4"));
    click(QStringLiteral("pos-tab-cart"));
    EXPECT_EQ(page->tabIndex(), 1);
    EXPECT_TRUE(page->cart()->isVisible());
    EXPECT_FALSE(grid()->isVisible());
    click(QStringLiteral("pos-tab-products"));
    EXPECT_EQ(grid()->searchField()->text(), QStringLiteral("Kop")); // the search survived
    // A sale made from the cart tab brings the products tab back.
    click(QStringLiteral("pos-tab-cart"));
    payWithQuickAmount();
    // The receipt is still open at this point, so it is the completed sale that switches the tab,
    // not the "New sale" button.
    EXPECT_EQ(page->tabIndex(), 0);

    window->resize(840, 600);
    settle();
    EXPECT_TRUE(page->isWide());
    // The cart panel is 380 wide at the narrowest wide window and 420 at 1200.
    EXPECT_EQ(page->cart()->width(), 380);
    window->resize(1200, 700);
    settle();
    EXPECT_EQ(page->cart()->width(), 420);
}

TEST_F(PosPageTest, ReloadSubscribesToTheProductsAnew)
{
    const int before = repo->watchCount();
    click(QStringLiteral("header-reload"));
    // One subscription from building the page and at least one more from the reload.
    EXPECT_GE(repo->callCount(RepoOp::watchProducts), 2);
    // An equal count shows that the reload dropped the old subscription; if it had stayed, there
    // would be one watcher more.
    EXPECT_EQ(repo->watchCount(), before);
    EXPECT_EQ(grid()->contentState(), QStringLiteral("grid"));
    // The grid still follows the new list.
    PosProduct gula{QStringLiteral("item-gula"), QStringLiteral("Gula"), 15000, 4};
    repo->addProduct(gula);
    // Makes the watchers get the new list; the grid has to be listening through the subscription
    // made by the reload.
    repo->notifyChanged();
    settle();
    bool listed = false;
    for (const auto& p : grid()->model()->products())
        listed = listed || p.id == gula.id;
    EXPECT_TRUE(listed);
}

// ---- Grid pieces

TEST(ProductGridColumns, FollowTheWidthBetweenTwoAndSix)
{
    // The cases fit one column for each 170 pixels, kept between 2 and 6. So 680 gives 4 and 1020
    // gives 6; 1200 would give 7 but stays at 6, and 100 still gets 2.
    const struct {
        int width;
        int columns;
    } cases[] = {{339, 2}, {340, 2}, {680, 4}, {1020, 6}, {1200, 6}, {100, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(ProductGridView::columnsFor(c.width), c.columns) << c.width;
}

namespace {

// Products p0 to p49, each with its number as its stock.
QList<PosProduct> numberedProducts()
{
    // Row i holds product "p" followed by i, so the tests can read row numbers straight from the
    // ids: p7 is in row 7.
    QList<PosProduct> products;
    for (int i = 0; i < 50; ++i)
        products << PosProduct{QStringLiteral("p%1").arg(i), QStringLiteral("P%1").arg(i), 1000, i};
    return products;
}

} // namespace

TEST(ProductListModelTest, ACartChangeReportsOnlyTheRowsWhoseQuantityChanged)
{
    // The 10 is the low-stock limit, the highest stock that still counts as low.
    ProductListModel model(10);
    model.setProducts(numberedProducts());
    model.setCartQuantities({{QStringLiteral("p3"), 1}, {QStringLiteral("p7"), 2}});
    // The spy starts after the first quantities are set, so their signals are not counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // p3 keeps its 1 and p7 goes from 2 to 3, so only row 7 may be reported. The first argument of
    // the signal is the index of the first changed row.
    model.setCartQuantities({{QStringLiteral("p3"), 1}, {QStringLiteral("p7"), 3}});
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 7);
    // A key missing from the new quantities counts as 0, so p3 drops from 1 and its row must be
    // repainted.
    model.setCartQuantities({{QStringLiteral("p7"), 3}});
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 3);
    // Stock badges: 10 is low, 11 is not, 0 and below are out.
    for (const auto& [stock, low, out] : {std::tuple{10, true, false}, {11, false, false}, {0, false, true},
                                         {-3, false, true}, {1, true, false}}) {
        const PosProduct p{QStringLiteral("x"), QStringLiteral("X"), 1, stock};
        EXPECT_EQ(model.isLowStock(p), low) << stock;
        EXPECT_EQ(model.isOutOfStock(p), out) << stock;
    }
}

// With the same products in the same order, setProducts() compares them and reports only the rows
// that differ. This matters because a model reset makes a view drop its current item, and a sale
// would then disturb the cashier's place in the grid.
TEST(ProductListModelTest, NewStockReportsOnlyItsRowsWhileOtherListsResetTheModel)
{
    ProductListModel model(10);
    const QList<PosProduct> products = numberedProducts();
    model.setProducts(products);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    QList<PosProduct> sold = products;
    sold[4] = sold[4].withStock(1);
    sold[31] = sold[31].withStock(0);
    model.setProducts(sold);
    EXPECT_EQ(reset.size(), 0);
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 4);
    EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 31);
    EXPECT_EQ(model.productAt(31).stock, 0);
    EXPECT_TRUE(model.data(model.index(31), ProductListModel::outOfStockRole).toBool());

    // The same list again reports nothing.
    model.setProducts(sold);
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(reset.size(), 0);

    // Other products, or the same ones in another order, are a new list.
    QList<PosProduct> fewer = sold.mid(1);
    // Without p0, every product moves up a row, so p1 is now in row 0 and p2 in row 1. Reporting
    // single rows no longer fits, and the model resets.
    model.setProducts(fewer);
    EXPECT_EQ(reset.size(), 1);
    QList<PosProduct> swapped = fewer;
    swapped.swapItemsAt(0, 1);
    model.setProducts(swapped);
    EXPECT_EQ(reset.size(), 2);
    EXPECT_EQ(model.productAt(0).id, QStringLiteral("p2"));
    // The two resets sent no row changes of their own, so the count is still the 2 from the sale.
    EXPECT_EQ(changed.size(), 2);
}

// A change of a few products reports their rows alone, found by key even after the list was
// made anew in another order; one that can't be placed leaves the model as it was.
TEST(ProductListModelTest, AChangeInPlaceReportsTheRowsOfItsKeys)
{
    ProductListModel model(10);
    const QList<PosProduct> products = numberedProducts();
    model.setProducts(products);
    model.setCartQuantities({{QStringLiteral("p5"), 1}});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Returns the rows reported since the last call and empties the spy, so each step is judged
    // alone. The rows are sorted because the order of the signals does not matter here.
    const auto rowsReported = [&] {
        QList<int> rows;
        for (const auto& signal : std::as_const(changed))
            rows << signal[0].value<QModelIndex>().row();
        std::sort(rows.begin(), rows.end());
        changed.clear();
        return rows;
    };

    // The products come in a different order from the keys, and "gone" is neither in the list nor
    // among the products, so there is nothing to do for it. The change still goes through for the
    // other two.
    EXPECT_TRUE(model.updateChanged({QStringLiteral("p7"), QStringLiteral("p40"), QStringLiteral("gone")},
                                    {products[40].withStock(2), products[7].withStock(0)}));
    EXPECT_EQ(rowsReported(), (QList<int>{7, 40}));
    EXPECT_EQ(model.productAt(7).stock, 0);
    EXPECT_EQ(model.productAt(40).stock, 2);

    EXPECT_FALSE(model.updateChanged({QStringLiteral("p1")}, {})) << "a shown product missing from the change";
    // The opposite case: a product is given that has no row yet. Adding it would change the list
    // itself, which an update in place cannot do, so it is refused.
    EXPECT_FALSE(model.updateChanged({QStringLiteral("new")}, {PosProduct{QStringLiteral("new"), QStringLiteral("N"), 1, 1}}));
    EXPECT_EQ(rowsReported(), QList<int>{});
    // A refused change must leave no trace, neither a signal nor altered data.
    EXPECT_EQ(model.productAt(1), products[1]);

    QList<PosProduct> reversed = products;
    std::reverse(reversed.begin(), reversed.end());
    model.setProducts(reversed);
    ASSERT_EQ(reset.size(), 1);
    // After the reversal, p0 is in row 49 - 0 = 49. A lookup that still used the old positions
    // would report row 0.
    EXPECT_TRUE(model.updateChanged({QStringLiteral("p0")}, {products[0].withStock(9)}));
    EXPECT_EQ(rowsReported(), QList<int>{49});
    model.setCartQuantities({{QStringLiteral("p5"), 2}});
    // The cart quantities use the new positions as well: p5 is now in row 49 - 5 = 44.
    EXPECT_EQ(rowsReported(), QList<int>{44});
    EXPECT_EQ(reset.size(), 1);
}

TEST(ProductImageLoaderTest, FetchesOnceCachesAndFailsToThePlaceholder)
{
    tarvo::testing::TestHttpServer server;
    // A real picture is encoded to PNG in memory, so the test needs no image file.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    server.serve(QStringLiteral("/kopi.png"), {200, png});
    // Answered with status 200, so the download succeeds and only the decoding can fail. The
    // missing address below covers a failed download.
    server.serve(QStringLiteral("/broken.png"), {200, QByteArrayLiteral("not a picture")});
    auto client = tarvo::testing::TestHttpServer::directClient();
    ProductImageLoader loader(client.get());
    // Connected before the first request, so that no answer is missed.
    QSignalSpy changed(&loader, &ProductImageLoader::changed);

    const QString good = server.url(QStringLiteral("/kopi.png")).toString();
    const QString broken = server.url(QStringLiteral("/broken.png")).toString();
    const QString missing = server.url(QStringLiteral("/missing.png")).toString();
    EXPECT_EQ(loader.request(good), ProductImageLoader::Status::loading);
    EXPECT_EQ(loader.request(good), ProductImageLoader::Status::loading); // asked once
    EXPECT_EQ(loader.request(broken), ProductImageLoader::Status::loading);
    EXPECT_EQ(loader.request(missing), ProductImageLoader::Status::loading);
    // An address that is not fetched over the network fails at once, with no request and without
    // waiting for a signal.
    EXPECT_EQ(loader.request(QStringLiteral("file:///etc/passwd")), ProductImageLoader::Status::failed);
    // The three downloads may end in any order, so the loop waits for their number. It gives up
    // after 200 waits of 50 ms, about ten seconds, and the checks below then fail instead of the
    // test hanging.
    for (int i = 0; i < 200 && changed.size() < 3; ++i)
        changed.wait(50);
    EXPECT_EQ(loader.request(good), ProductImageLoader::Status::ready);
    ASSERT_NE(loader.image(good), nullptr);
    EXPECT_EQ(loader.image(good)->size(), QSize(8, 8));
    EXPECT_EQ(loader.request(broken), ProductImageLoader::Status::failed);
    EXPECT_EQ(loader.request(missing), ProductImageLoader::Status::failed);
    // One request each for the good, the broken and the missing picture. Neither the repeated
    // calls nor the file address added one.
    EXPECT_EQ(server.requests().size(), 3);
}

// A sale by keyboard alone: a code into the search, Tab to Pay, Enter, Enter in the cash field,
// Tab to "New sale", Enter; the focus is back in the search for the next customer.
TEST_F(PosPageTest, ASaleByKeyboardAlone)
{
    grid()->focusSearch();
    scanCode(QStringLiteral("KOP-1"));
    ASSERT_EQ(cart().state().qtyOf(kopi.stockKey()), 1);
    // Presses Tab until the named widget has the focus, and at once reports success if it already
    // has. The limit of 80 steps turns an unreachable widget into a failure instead of an endless
    // loop.
    const auto tabTo = [this](const QString& name) {
        for (int i = 0; i < 80; ++i) {
            QWidget* focused = QApplication::focusWidget();
            if (focused && focused->objectName() == name)
                return true;
            QTest::keyClick(focused ? focused : window.get(), Qt::Key_Tab);
        }
        return false;
    };
    ASSERT_TRUE(tabTo(QStringLiteral("pos-pay")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    auto* payment = inRoute<PaymentDialog>(QStringLiteral("payment-dialog"));
    ASSERT_NE(payment, nullptr);
    EXPECT_TRUE(payment->cashField()->lineEdit()->hasFocus());
    // No amount is typed: the field opens with the total in it, so Enter pays the exact sum.
    QTest::keyClick(payment->cashField()->lineEdit(), Qt::Key_Return);
    settle();
    ASSERT_NE(inRoute(QStringLiteral("receipt-dialog")), nullptr);
    ASSERT_TRUE(tabTo(QStringLiteral("receipt-new-sale")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(repo->sales().size(), 1);
    EXPECT_TRUE(search()->hasFocus());
}

// A whole sale by the reader and keys alone, as at a busy counter: a code, a code the till does
// not know, another code, the pay key, Enter for the exact cash, and the next customer's product
// scanned while the receipt still shows. The mouse is never used.
TEST_F(PosPageTest, AWholeSaleByReaderAndKeysAlone)
{
    EXPECT_TRUE(search()->hasFocus());
    scanCode(*susu.barcode);
    scanCode(QStringLiteral("4006381333931"));
    EXPECT_EQ(toastText(), QStringLiteral("Code 4006381333931 not found"));
    // The unknown code waits selected, so the next scan replaces it rather than joining it.
    EXPECT_TRUE(search()->hasFocus());
    EXPECT_EQ(search()->selectedText(), QStringLiteral("4006381333931"));
    scanCode(QStringLiteral("KOP-1"));
    EXPECT_EQ(cart().state().qtyOf(susu.stockKey()), 1);
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 1);
    EXPECT_TRUE(search()->text().isEmpty());

    // Read before paying, because the completed sale empties the cart.
    const qint64 total = cart().totals().total;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
    settle();
    auto* payment = inRoute<PaymentDialog>(QStringLiteral("payment-dialog"));
    ASSERT_NE(payment, nullptr);
    QLineEdit* cash = payment->cashField()->lineEdit();
    EXPECT_TRUE(cash->hasFocus());
    // The whole amount is selected, thousands separators included, so typing would replace it.
    EXPECT_EQ(cash->selectedText(), groupThousands(total));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settle();

    ASSERT_NE(inRoute(QStringLiteral("receipt-dialog")), nullptr);
    EXPECT_TRUE(inRoute(QStringLiteral("receipt-new-sale"))->hasFocus());
    // The focus is on "New sale", so the code's keys arrive there first. They must close the
    // receipt and go on to the search, otherwise the next customer's product would be lost.
    scanCode(*susu.barcode);
    EXPECT_EQ(topRoute(), nullptr);
    ASSERT_EQ(repo->sales().size(), 1);
    EXPECT_EQ(repo->sales()[0].payment, (PosPayment{PosPaymentMethod::cash, total, 0}));
    // Only the newly scanned milk: the kopi and milk of the sold cart are gone, and the scan
    // started a cart of its own.
    ASSERT_EQ(cart().state().lines.size(), 1);
    EXPECT_EQ(cart().state().qtyOf(susu.stockKey()), 1);
    EXPECT_TRUE(search()->hasFocus());
    EXPECT_TRUE(search()->text().isEmpty());
}

// The cash field opens with the total selected: the customer's note typed over it replaces it.
// An amount above the largest the till takes is refused with a message.
TEST_F(PosPageTest, TypedCashReplacesTheTotalAndTooMuchIsRefused)
{
    cart().add(kopi); // total 11.100
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
    settle();
    auto* payment = inRoute<PaymentDialog>(QStringLiteral("payment-dialog"));
    ASSERT_NE(payment, nullptr);
    // The keys go to the focused widget without clearing anything first, so 50.000 comes out only
    // if the selected total is replaced.
    for (const char c : {'5', '0', '0', '0', '0'})
        QTest::keyClick(QApplication::focusWidget(), c);
    settle();
    EXPECT_EQ(payment->tendered(), 50000);
    // 50.000 less the total of 11.100.
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("payment-change"))->text(), QStringLiteral("Rp38.900"));
    EXPECT_TRUE(payment->confirmButton()->isEnabled());

    payment->cashField()->lineEdit()->selectAll();
    for (const char c : QByteArray("1000000000000")) // one digit more than the largest amount
        QTest::keyClick(QApplication::focusWidget(), c);
    settle();
    EXPECT_EQ(payment->tendered(), 100000000000);
    auto* error = payment->cashField()->findChild<ui::AppText*>(QStringLiteral("amount-error"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("At most Rp100.000.000.000"));
    // The next accepted edit clears the message.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    settle();
    EXPECT_FALSE(error->isVisible());
}

// Enter on a name search adds nothing, even with one match (only a code adds); Down goes from the
// search into the results, where Enter adds the chosen product.
TEST_F(PosPageTest, EnterOnANameSearchAddsNothingAndDownEntersTheResults)
{
    search()->setFocus();
    // Only the milk's name matches, and even this single match must not be added on Enter.
    scanCode(QStringLiteral("susu"));
    EXPECT_EQ(cart().state().qtyOf(susu.stockKey()), 0);
    EXPECT_EQ(search()->text(), QStringLiteral("susu"));
    search()->clear();
    settle();
    for (const char c : QByteArray("teh"))
        QTest::keyClick(search(), c);
    settle();
    QTest::keyClick(search(), Qt::Key_Down);
    settle();
    ProductGridView* view = grid()->view();
    EXPECT_TRUE(view->hasFocus());
    EXPECT_EQ(view->currentIndex().row(), 0);
    // Down left the first result chosen; Right moves on to row 1, the second tea, so the product
    // added shows that the arrow keys steer the choice.
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Return);
    settle();
    EXPECT_EQ(cart().state().qtyOf(grid()->model()->productAt(1).stockKey()), 1);
}

// A line added or changed is scrolled into view and marked.
TEST_F(PosPageTest, TheLineJustAddedOrChangedShowsAndIsMarked)
{
    window->resize(1280, 600);
    // Twelve lines are more than the cart shows at a window height of 600, so the list has to
    // scroll to reach the last one.
    for (int i = 0; i < 12; ++i) {
        PosProduct p{QStringLiteral("item-x%1").arg(i), QStringLiteral("Barang %1").arg(i), 1000, 10};
        repo->addProduct(p);
        cart().add(p);
    }
    settle();
    CartLineTile* last = page->cart()->tiles().last();
    EXPECT_TRUE(tarvo::testing::isFullyVisible(last));
    EXPECT_TRUE(last->isMarked());
    cart().add(kopi);
    settle();
    CartLineTile* kopiLine = page->cart()->tileOf(kopi.stockKey());
    EXPECT_TRUE(tarvo::testing::isFullyVisible(kopiLine));
    EXPECT_TRUE(kopiLine->isMarked());
    // The mark moves on to the newest line and leaves the one before.
    EXPECT_FALSE(last->isMarked());
    // Changing a line further up brings it back into view.
    CartLineTile* first = page->cart()->tiles().first();
    EXPECT_FALSE(tarvo::testing::isFullyVisible(first));
    // Changed through the cart and not on the tile, so the panel has to notice by itself which
    // line is different.
    cart().setQty(first->line().stockKey(), 2);
    settle();
    EXPECT_TRUE(tarvo::testing::isFullyVisible(first));
    EXPECT_TRUE(first->isMarked());
}

TEST_F(PosPageTest, AKeyboardStyleReaderScansWhereverTheFocusIs)
{
    // At once: the page opens with the search field ready for a code.
    EXPECT_TRUE(search()->hasFocus());
    scanCode(*susu.barcode);
    EXPECT_EQ(cart().state().qtyOf(susu.stockKey()), 1);

    // After a tap on a tile, and with a cart button focused: the code still goes to code entry,
    // not to the focused control (Enter would press it).
    tapTile(QStringLiteral("Kopi"));
    ASSERT_EQ(cart().state().qtyOf(kopi.stockKey()), 1);
    scanCode(*susu.barcode);
    EXPECT_EQ(cart().state().qtyOf(susu.stockKey()), 2);
    // The line and its plus button are found by name, as the plus button's name alone would fit
    // every line in the cart.
    QWidget* line = window->findChild<QWidget*>(QStringLiteral("line-") + kopi.stockKey());
    ASSERT_NE(line, nullptr);
    QWidget* plus = line->findChild<QWidget*>(QStringLiteral("line-plus"));
    ASSERT_NE(plus, nullptr);
    plus->setFocus(Qt::MouseFocusReason);
    scanCode(*susu.barcode);
    // Now 3, the whole stock of the milk, so this test cannot scan it once more.
    EXPECT_EQ(cart().state().qtyOf(susu.stockKey()), 3);
    // Still 1, which shows that the code's Enter did not press the focused plus button.
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 1);
    EXPECT_TRUE(search()->hasFocus());
    EXPECT_TRUE(search()->text().isEmpty());

    // A focused cart line keeps the keys it steps its quantity with.
    line->setFocus(Qt::TabFocusReason);
    // Plus and minus are printable keys like those of a code, so the forwarding to the search must
    // leave them to the focused line.
    QTest::keyClick(line, '+');
    settle();
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 2);
    QTest::keyClick(line, '-');
    settle();
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 1);
    EXPECT_TRUE(line->hasFocus());
    EXPECT_TRUE(search()->text().isEmpty());
}

// With a host scanner the trailing button scans; its code goes through code entry.
class ProductGridScanner : public ScreenFixture {};

TEST_F(ProductGridScanner, TheScannerButtonAddsTheScannedProduct)
{
    rebuild({posScannerProvider.overrideWithValue(std::make_shared<PosScanner>(
        [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("KOP-1"); }))});
    startSelling();
    // Only the grid is shown here, without the page around it; the cart is read from the
    // container.
    auto* grid = show(new ProductGrid(gridDeps()));
    auto* trailing = find<ui::AppIconButton>(QStringLiteral("product-search-trailing"));
    ASSERT_TRUE(trailing->isEnabled());
    QTest::mouseClick(trailing, Qt::LeftButton);
    settle();
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 1);
    EXPECT_TRUE(grid->searchField()->lineEdit()->hasFocus());
    // While a query is typed, the same button clears it (the category stays).
    container->read(productFilterProvider).selectCategory(QStringLiteral("Minuman"));
    grid->searchField()->setText(QStringLiteral("teh"));
    settle();
    // With text in the search the same button clears instead of scanning.
    QTest::mouseClick(trailing, Qt::LeftButton);
    settle();
    EXPECT_TRUE(grid->searchField()->text().isEmpty());
    // The category is kept and only the query is emptied, so the cashier stays in the chosen
    // category.
    EXPECT_EQ(container->read(productFilterProvider).state(), (ProductFilter{QStringLiteral("Minuman"), QString()}));
    // Still 1: a second scan would have made it 2.
    EXPECT_EQ(cart().state().qtyOf(kopi.stockKey()), 1);
}

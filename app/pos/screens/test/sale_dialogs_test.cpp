/*
 * Drives the payment and receipt dialogs, the discount editor and the cart panel through their
 * widgets, then checks the texts shown and the values handed back. Every test starts with stock on
 * hand and a cashier selling, which the fixture's constructor arranges. Dialogs run as coroutines
 * that are started without being awaited, so a test settles first, finds the widgets by object
 * name in the topmost route, acts on them, and settles again before it reads the outcome.
 */
#include "core/async.h"
#include "pos/screens/cart_panel.h"
#include "pos/screens/rupiah_field.h"
#include "pos/screens/sale_dialogs.h"
#include "pos/screens/summary_row.h"
#include "testing/pos_screens/screen_fixture.h"
#include "ui/app_button.h"
#include "ui/app_chip.h"
#include "ui/count_badge.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/toast.h"

#include <QLineEdit>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

// The dialogs of a sale, each opened on its own over a page with Ana selling.
class SaleDialogs : public ScreenFixture {
protected:
    SaleDialogs()
    {
        repo->addStock(kopi.stockKey(), 100);
        startSelling();
        host = show(new QWidget);
    }

    // Looks only inside the topmost route, by object name and type. Null means either that no
    // route is open or that it holds no such widget, so tests can assert absence with it; a caller
    // that dereferences the result relies on the widget being there.
    template <typename W = QWidget>
    W* inRoute(const QString& name)
    {
        auto* route = topRoute();
        return route ? route->findChild<W*>(name) : nullptr;
    }
    // Opens the dialog for the cart's current total, so the cart must be filled before the call.
    // The outcome arrives later in result, once the dialog has ended.
    PaymentDialog* openPayment(std::optional<PosPaymentMethod> method = std::nullopt)
    {
        // The lambda captures nothing and takes everything as parameters, because parameters are
        // kept in the coroutine's frame. Captures would live in the temporary lambda, which is
        // gone after this statement while the dialog is still open. The pointer to result stays
        // valid as long as the fixture does.
        fireAndForget(
            [](QWidget* host, PosConfig config, qint64 total, std::optional<PosPaymentMethod> m,
               std::optional<PosPayment>* out) -> QCoro::Task<void> {
                auto showing = showPaymentDialog(host, config, total, m);
                *out = co_await std::move(showing);
            }(host, config, cart().totals().total, method, &result),
            QStringLiteral("payment"));
        settle();
        return inRoute<PaymentDialog>(QStringLiteral("payment-dialog"));
    }
    QStringList quickLabels()
    {
        QStringList labels;
        // Stops at the first index without a button, so the chips must be numbered from 0 without
        // gaps. With no chip at all the list is empty.
        for (int i = 0; auto* chip = inRoute<ui::AppButton>(QStringLiteral("payment-quick-%1").arg(i)); ++i)
            labels << chip->label();
        return labels;
    }
    // Replaces the cash text through key events, as a cashier would. Selecting all and pressing
    // Backspace clears the old amount first, so an empty digits string leaves the field empty.
    void typeCash(PaymentDialog* dialog, const QString& digits)
    {
        QLineEdit* edit = dialog->cashField()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        for (const QChar c : digits)
            QTest::keyClick(edit, c.toLatin1());
        settle();
    }

    QWidget* host = nullptr;
    // Empty until a dialog ends with a payment, and empty as well after a dismissal.
    std::optional<PosPayment> result;
};

TEST_F(SaleDialogs, PaymentStartsAtTheTotalOffersRoundAmountsAndTellsTheShortfall)
{
    // 21.171 + 11 % tax = 23.500.
    PosProduct item{QStringLiteral("item-x"), QStringLiteral("X"), 21171, 5};
    // The tax of 2.328,81 is rounded to 2.329, which brings the total to exactly 23.500.
    repo->addProduct(item);
    cart().add(item);
    PaymentDialog* dialog = openPayment();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->total(), 23500);
    EXPECT_EQ(dialog->cashField()->text(), QStringLiteral("23.500"));
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("payment-change"))->text(), QStringLiteral("Rp0"));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    // After the exact amount come the next multiples of 1.000, 5.000 and 10.000 above 23.500.
    EXPECT_EQ(quickLabels(), (QStringList{"Exact amount", "Rp24.000", "Rp25.000", "Rp30.000"}));

    // An emptied field counts as no cash, so the whole 23.500 is reported short.
    typeCash(dialog, QString());
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("payment-status-label"))->text(), QStringLiteral("Rp23.500 short"));
    // Card needs no cash; back on cash the typed amount is still there.
    dialog->selectMethod(PosPaymentMethod::card);
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(dialog->confirmButton()->label(), QStringLiteral("Process Card"));
    dialog->selectMethod(PosPaymentMethod::cash);
    // Switching methods does not refill the total: the field is still empty, so cash is refused
    // again.
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());
    typeCash(dialog, QStringLiteral("50000"));
    dialog->selectMethod(PosPaymentMethod::qris);
    EXPECT_EQ(dialog->confirmButton()->label(), QStringLiteral("Confirm payment"));
    dialog->confirm();
    settle();
    // The 50.000 typed for cash must not leak into a QRIS payment, which takes the total of 23.500
    // and leaves 0 in the last field.
    EXPECT_EQ(result, (PosPayment{PosPaymentMethod::qris, 23500, 0}));
}

TEST_F(SaleDialogs, PaymentOfNothingAndDismissal)
{
    cart().add(kopi);
    cart().setOrderDiscount(Discount::percent(100));
    PaymentDialog* dialog = openPayment();
    ASSERT_NE(dialog, nullptr);
    // A full discount brings the total to 0. There is nothing to round up, so no chips are
    // offered, yet the payment can be confirmed because no cash already covers it.
    EXPECT_TRUE(quickLabels().isEmpty());
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    dialog->confirm();
    settle();
    EXPECT_EQ(result, (PosPayment{PosPaymentMethod::cash, 0, 0}));

    result.reset();
    // Dismissal has to be told apart from the zero payment above: that one is a real value, this
    // one leaves no value.
    openPayment(PosPaymentMethod::card);
    topRoute()->dismiss(); // as a tap outside
    settle();
    EXPECT_FALSE(result.has_value());
}

TEST_F(SaleDialogs, TheReceiptShowsTheSaleAndPrintingOnlySaysThereIsNoPrinter)
{
    Sale sale;
    sale.number = QStringLiteral("K01-000007");
    sale.cashierName = QStringLiteral("Ana");
    // Three at 12.000 make 36.000, and 10 % off leaves the 32.400 expected on the receipt line.
    PosCartLine line{kopi.id, kopi.name, 12000, 3, Discount::percent(10)};
    sale.lines = {line};
    sale.totals = computeTotals(sale.lines, Discount::none(), 0);
    sale.payment = PosPayment{PosPaymentMethod::card, sale.totals.total, 0};
    sale.createdAt = QDateTime(QDate(2026, 3, 3), QTime(9, 5), Qt::LocalTime);
    // Set only after the awaited dialog has ended, so it stays false while the receipt is open.
    bool closed = false;
    fireAndForget(
        [](QWidget* host, PosConfig config, Sale s, bool* done) -> QCoro::Task<void> {
            auto showing = showReceiptDialog(host, config, s);
            co_await std::move(showing);
            *done = true;
        }(host, config, sale, &closed),
        QStringLiteral("receipt"));
    settle();
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("receipt-time"))->text(), QStringLiteral("03/03/2026 09.05"));
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("receipt-number"))->text(), QStringLiteral("No. K01-000007"));
    EXPECT_EQ(inRoute<ui::AppText>(QStringLiteral("receipt-line-0"))->text(), QStringLiteral("Rp32.400"));
    // A line discount shows only through the line's net amount; a card sale has no change to hand over.
    EXPECT_EQ(inRoute(QStringLiteral("receipt-line-discount-0")), nullptr);
    EXPECT_EQ(inRoute(QStringLiteral("receipt-change-due")), nullptr);
    EXPECT_EQ(inRoute<PosSummaryRow>(QStringLiteral("receipt-paid"))->label(), QStringLiteral("Paid (Card)"));
    EXPECT_EQ(inRoute(QStringLiteral("receipt-change")), nullptr);
    EXPECT_EQ(inRoute(QStringLiteral("receipt-tax")), nullptr); // no tax row at 0
    for (int i = 0; i < 2; ++i) {
        // The old toast is removed before each click, so the second round cannot pass on the
        // message left by the first.
        ui::dismissAppToast();
        QTest::mouseClick(inRoute(QStringLiteral("receipt-print")), Qt::LeftButton);
        settle();
        ASSERT_NE(ui::currentAppToast(), nullptr);
        EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("No printer set up yet."));
    }
    // Neither the scrim nor Escape closes it; "New sale" does.
    QTest::keyClick(topRoute(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(closed);
    QTest::mouseClick(inRoute(QStringLiteral("receipt-new-sale")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(closed);
}

TEST_F(SaleDialogs, TheDiscountEditorReadsDigitsAndHoldsPercentAtOneHundred)
{
    // Segment 0 is percent and 1 is a fixed amount. Letters are dropped before the number is read:
    // "1a2b5" becomes 125, which is held at 100 as a percentage but kept as a fixed amount.
    const struct {
        int segment;
        const char* typed;
        Discount expected;
    } cases[] = {
        {0, "150", Discount::percent(100)},
        {0, "1a2b5", Discount::percent(100)},
        {1, "1a2b5", Discount::fixed(125)},
        {1, "", Discount::fixed(0)},
        {0, "7", Discount::percent(7)},
    };
    for (const auto& c : cases) {
        DiscountEditor editor(Discount::none(), true);
        std::optional<Discount> changed;
        editor.setOnChanged([&changed](Discount d) { changed = d; });
        // The segment is chosen before the text is set, because it decides how the digits are
        // understood.
        emit editor.typeChoice()->segmentTapped(c.segment);
        editor.valueField()->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(editor.current(), c.expected) << c.typed;
        EXPECT_EQ(changed, c.expected) << c.typed;
    }
    // Clearing the inline field gives percent 0 while "Rp" stays chosen; typing again is fixed.
    auto* editor = new DiscountEditor(Discount::fixed(5000), true);
    show(editor);
    std::optional<Discount> changed;
    editor->setOnChanged([&changed](Discount d) { changed = d; });
    EXPECT_EQ(editor->valueField()->text(), QStringLiteral("5000"));
    QTest::mouseClick(editor->findChild<QWidget*>(QStringLiteral("discount-clear")), Qt::LeftButton);
    settle();
    EXPECT_EQ(changed, Discount::none());
    EXPECT_EQ(editor->typeChoice()->selected(), 1);
    editor->valueField()->setText(QStringLiteral("2000"));
    EXPECT_EQ(changed, Discount::fixed(2000));
}

TEST_F(SaleDialogs, TheItemDiscountSheetRemovesOrKeepsTheDiscount)
{
    cart().add(kopi);
    cart().setLineDiscount(kopi.stockKey(), Discount::percent(10));
    auto* panel = show(new CartPanel(cartDeps()));
    // QTest clicks the centre of a widget unless it is given a point; this one lies near the
    // tile's corner. The tile is looked up anew on each call, so no pointer is kept across a cart
    // change.
    const auto open = [&] {
        QTest::mouseClick(panel->tileOf(kopi.stockKey()), Qt::LeftButton, {}, QPoint(20, 20));
        settle();
    };
    open();
    topRoute()->dismiss(); // dragged away or tapped outside: nothing changes
    settle();
    EXPECT_EQ(cart().state().lineOf(kopi.stockKey())->discount, Discount::percent(10));
    open();
    QTest::mouseClick(inRoute(QStringLiteral("discount-remove")), Qt::LeftButton);
    settle();
    EXPECT_EQ(cart().state().lineOf(kopi.stockKey())->discount, Discount::none());
    // The label still exists and is only hidden; the receipt, by contrast, leaves out the rows it
    // does not need.
    EXPECT_FALSE(panel->tileOf(kopi.stockKey())->findChild<QWidget*>(QStringLiteral("line-discount"))->isVisible());
    // A fixed discount above the line's amount takes the line to nothing.
    cart().setLineDiscount(kopi.stockKey(), Discount::fixed(50000));
    settle();
    EXPECT_EQ(panel->tileOf(kopi.stockKey())->netText(), QStringLiteral("Rp0"));
    // Minus at one removes the line.
    QTest::mouseClick(panel->tileOf(kopi.stockKey())->minusButton(), Qt::LeftButton);
    // The single add gave a quantity of one, so one tap is enough. A line worth Rp0 is still a
    // line until then.
    settle();
    EXPECT_TRUE(cart().state().isEmpty());
}

TEST_F(SaleDialogs, TheCartGateCoversThePanelWithoutAnOpenShift)
{
    cart().add(kopi);
    auto* panel = show(new CartPanel(cartDeps()));
    EXPECT_FALSE(panel->gate()->isVisible());
    for (int i = 0; i < 99; ++i)
        cart().setQty(kopi.stockKey(), 100);
    settle();
    EXPECT_EQ(panel->countBadge()->text(), QStringLiteral("99+"));
    session().signOut();
    settle();
    // Signing out empties the cart; the gate lies over everything and the Pay button is off.
    EXPECT_TRUE(panel->gate()->isVisible());
    // geometry() is in the parent's coordinates, so equality with the panel's rect means the gate
    // starts at its corner and spans all of it.
    EXPECT_EQ(panel->gate()->geometry(), panel->rect());
    EXPECT_FALSE(panel->payButton()->isEnabled());
    EXPECT_EQ(panel->taxRow()->value(), QStringLiteral("Rp0"));
    // Without a discount this row is hidden, while the tax row stays and shows Rp0.
    EXPECT_FALSE(panel->discountRow()->isVisible());
}

/*
 * Renders the selling page off screen at each till size and look, and turns every layout or
 * readability problem that is left into a test failure. check() does the work: for each
 * combination it sets the language, builds a new page, runs the test's prepare step, renders, and
 * judges the result. The tests differ in the state they prepare and in the widgets they want
 * whole. Cart, stock, clock and session outlive the single picture, so whatever a prepare step
 * uses up must be put back before the next one.
 */
#include "pos/screens/cart_panel.h"
#include "pos/screens/pos_page.h"
#include "pos/screens/product_grid.h"
#include "testing/pos_screens/screen_fixture.h"
#include "testing/screens/screenshot.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <functional>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;
using tarvo::testing::kTillLooks;
using tarvo::testing::kTillSizes;
using tarvo::testing::layoutProblems;
using tarvo::testing::readAndReachProblems;
using tarvo::testing::OffscreenPage;

namespace {

// Searches the whole window, open dialogs included, and gives null when nothing has that name.
// Callers test the result for the cart tab, which shows only in the narrow layout.
QWidget* child(OffscreenPage& shown, const char* name)
{
    return shown.window()->findChild<QWidget*>(QString::fromLatin1(name));
}

// The ASSERT leaves only this helper, so the calling test goes on after a missing widget. settle()
// lets the click take effect before the caller looks for what it opened.
void press(OffscreenPage& shown, const char* name)
{
    QWidget* w = child(shown, name);
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton);
    shown.settle();
}
} // namespace

// The selling page and its dialogs at the till's sizes (wide and narrow), light and dark, in both
// languages: nothing clipped or overlapping, every text readable (4.5:1), the primary action and
// the field being typed into whole in view. With TARVO_SCREENSHOT_DIR set, each picture is also written there.
class PosPageLayout : public ScreenFixture {
protected:
    PosPageLayout()
    {
        // Its name is far longer than "Produk 0" and the like, so the pictures include a long
        // product text.
        PosProduct susu{QStringLiteral("item-susu"), QStringLiteral("Susu Segar Full Cream 1 Liter"), 23500, 8};
        susu.category = QStringLiteral("Minuman");
        repo->addProduct(susu);
        for (int i = 0; i < 14; ++i) {
            // Prices run from 1.500 at i = 0 to 21.000 at i = 13, which gives texts of different
            // widths.
            PosProduct p{QStringLiteral("item-%1").arg(i), QStringLiteral("Produk %1").arg(i), 1500 * (i + 1), 40};
            p.category = i % 2 ? QStringLiteral("Makanan") : QStringLiteral("Snack");
            repo->addProduct(p);
        }
        startSelling();
    }

    // `mustShow`: the page's primary action and the field being typed into, which show whole.
    void check(const QString& name, const std::function<void(OffscreenPage&)>& prepare = {},
               const QStringList& mustShow = {})
    {
        for (const auto& size : kTillSizes) {
            for (const auto& look : kTillLooks) {
                setLanguage(look.language);
                // A page for one picture only: it goes at the end of the loop body, so no dialog
                // or chosen tab carries over.
                OffscreenPage shown(makePosPage(*container), size.size, look.brightness);
                shown.settle();
                if (prepare)
                    prepare(shown);
                // A second settle, so that what prepare() opened or changed is laid out before the
                // picture is taken.
                shown.settle();
                const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) +
                                      QString::fromLatin1(look.suffix);
                const QImage picture = shown.render();
                // The picture is measured in device pixels. At a ratio of 2, an 800 by 600 page
                // gives 1600 by 1200, and the division brings it back to page units.
                EXPECT_EQ(picture.size() / picture.devicePixelRatio(), size.size) << label.toStdString();
                QStringList problems = layoutProblems(shown.window());
                // A dialog taller than the window scrolls inside its panel, by design.
                // The shift gate covers the whole cart on purpose, like an overlay.
                if (auto* gate = shown.window()->findChild<ShiftGateOverlay*>(); gate && gate->isVisible()) {
                    // Overlaps with the gate are dropped below, so its exact place is checked
                    // here; otherwise a misplaced gate would go unnoticed.
                    EXPECT_EQ(gate->geometry(), gate->parentWidget()->rect()) << label.toStdString();
                }
                // The two accepted kinds are recognised by the wording of the message. If
                // layoutProblems() words them differently, they are no longer dropped and the
                // tests fail.
                problems.removeIf([](const QString& p) {
                    if (p.endsWith(QStringLiteral(" overlaps tarvo::pos::ShiftGateOverlay#shift-gate")))
                        return true;
                    return p.contains(QStringLiteral(" is cut: ")) &&
                           (p.startsWith(QStringLiteral("tarvo::ui::FitScrollArea")) || p.contains(QStringLiteral("-dialog is cut")));
                });
                QStringList wanted = mustShow;
                // The anchors replace only an entry that is exactly "pay"; "pos-pay" stays as it
                // is. The choice waits until here because it depends on the width of the page just
                // built.
                wanted.replaceInStrings(QRegularExpression(QStringLiteral("^pay$")),
                                        static_cast<PosPage*>(shown.page())->isWide() ? QStringLiteral("pos-pay")
                                                                                      : QStringLiteral("pos-tab-pay"));
                problems << readAndReachProblems(shown.window(), picture, wanted);
                EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n"
                                                << problems.join(QLatin1Char('\n')).toStdString();
                shown.saveIfAsked(label);
                // The cart belongs to the container, not to the page. Without this, the next
                // fillCart() would bring kopi to 4 instead of 2.
                cart().clear();
            }
        }
        // The language set for the last look would otherwise still hold after the loop.
        setLanguage(Language::English);
    }

    // The Pay that shows with the products: the cart's beside the grid, the tab bar's when narrow.
    QString payName() const { return QStringLiteral("pay"); }

    // Gives a cart with both kinds of discount. Two units of kopi at 10.000 share one line, 18.000
    // after its 10 percent.
    void fillCart()
    {
        cart().add(kopi);
        cart().add(kopi);
        cart().add(tehSmall);
        cart().setLineDiscount(kopi.stockKey(), Discount::percent(10));
        cart().setOrderDiscount(Discount::fixed(1000));
    }
};

TEST_F(PosPageLayout, SellingPage)
{
    check(QStringLiteral("pos-empty"), {}, {QStringLiteral("product-search")});
    // On the products tab of the narrow layout the total and Pay stay in view too.
    check(QStringLiteral("pos-filled-products"), [this](OffscreenPage&) { fillCart(); },
          {QStringLiteral("product-search"), payName()});
    check(QStringLiteral("pos-filled"), [this](OffscreenPage& shown) {
        fillCart();
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
    }, {QStringLiteral("pos-pay")});
    check(QStringLiteral("pos-order-discount"), [this](OffscreenPage& shown) {
        fillCart();
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
        press(shown, "order-discount");
    }, {QStringLiteral("discount-value"), QStringLiteral("pos-pay")});
}

TEST_F(PosPageLayout, ReminderAndDialogs)
{
    // The clock moves to nine hours, and the tick makes the page's clock notice it. The clock is
    // not set back, so the dialogs below are pictured at that hour too.
    clock->advanceMs(9LL * 3600 * 1000);
    container->read(posClockProvider).tick();
    check(QStringLiteral("pos-reminder"), {}, {QStringLiteral("shift-reminder-close"), QStringLiteral("product-search")});
    check(QStringLiteral("pos-payment"), [this](OffscreenPage& shown) {
        fillCart();
        static_cast<PosPage*>(shown.page())->checkout();
    }, {QStringLiteral("payment-cash"), QStringLiteral("payment-confirm")});
    check(QStringLiteral("pos-payment-qris"), [this](OffscreenPage& shown) {
        fillCart();
        static_cast<PosPage*>(shown.page())->checkout(PosPaymentMethod::qris);
    }, {QStringLiteral("payment-confirm")});
    check(QStringLiteral("pos-receipt"), [this](OffscreenPage& shown) {
        // Matches fillCart(), which sells 2 kopi and 1 small tea; if the amounts there change,
        // these must follow.
        repo->addStock(kopi.stockKey(), 2); // every picture sells a cart
        repo->addStock(tehSmall.stockKey(), 1);
        fillCart();
        static_cast<PosPage*>(shown.page())->checkout();
        // The payment dialog must be there before press() looks for its button.
        shown.settle();
        press(shown, "payment-confirm");
    }, {QStringLiteral("receipt-new-sale"), QStringLiteral("receipt-change-due")});
    // The counted cash, the difference and "Close shift" together, at both sizes.
    check(QStringLiteral("pos-close-shift"),
          [](OffscreenPage& shown) { static_cast<PosPage*>(shown.page())->closeShift(); },
          {QStringLiteral("close-cash"), QStringLiteral("close-difference"), QStringLiteral("close-submit")});
    check(QStringLiteral("pos-exit"), [](OffscreenPage& shown) { static_cast<PosPage*>(shown.page())->exit(); },
          {QStringLiteral("exit-close-and-exit")});
    check(QStringLiteral("pos-item-discount"), [this](OffscreenPage& shown) {
        fillCart();
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
        // A cart line is named "line-" followed by its product's stock key.
        press(shown, "line-item-kopi");
    }, {QStringLiteral("discount-value"), QStringLiteral("discount-apply")});
}

TEST_F(PosPageLayout, NoShiftGate)
{
    // Signing out and in again leaves the cashier without an open shift, which is what brings up
    // the gate.
    session().signOut();
    signIn(ana, "1111");
    check(QStringLiteral("pos-no-shift"), [](OffscreenPage& shown) {
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
    });
}

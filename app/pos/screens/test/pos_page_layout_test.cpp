#include "pos/screens/cart_panel.h"
#include "pos/screens/pos_page.h"
#include "pos/screens/product_grid.h"
#include "testing/pos_screens/screen_fixture.h"
#include "testing/screens/screenshot.h"

#include <QLineEdit>
#include <QTest>

#include <functional>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;
using tarvo::testing::kTillLooks;
using tarvo::testing::kTillSizes;
using tarvo::testing::layoutProblems;
using tarvo::testing::OffscreenPage;

namespace {

QWidget* child(OffscreenPage& shown, const char* name)
{
    return shown.window()->findChild<QWidget*>(QString::fromLatin1(name));
}

void press(OffscreenPage& shown, const char* name)
{
    QWidget* w = child(shown, name);
    ASSERT_NE(w, nullptr) << name;
    QTest::mouseClick(w, Qt::LeftButton);
    shown.settle();
}
} // namespace

// The selling page and its dialogs at the till's sizes (wide and narrow), light and dark, in both
// languages: nothing clipped or overlapping. With TARVO_SCREENSHOT_DIR set, each picture is also written there.
class PosPageLayout : public ScreenFixture {
protected:
    PosPageLayout()
    {
        PosProduct susu{QStringLiteral("item-susu"), QStringLiteral("Susu Segar Full Cream 1 Liter"), 23500, 8};
        susu.category = QStringLiteral("Minuman");
        repo->addProduct(susu);
        for (int i = 0; i < 14; ++i) {
            PosProduct p{QStringLiteral("item-%1").arg(i), QStringLiteral("Produk %1").arg(i), 1500 * (i + 1), 40};
            p.category = i % 2 ? QStringLiteral("Makanan") : QStringLiteral("Snack");
            repo->addProduct(p);
        }
        startSelling();
    }

    void check(const QString& name, const std::function<void(OffscreenPage&)>& prepare = {})
    {
        for (const auto& size : kTillSizes) {
            for (const auto& look : kTillLooks) {
                setLanguage(look.language);
                OffscreenPage shown(new PosPage(*container), size.size, look.brightness);
                shown.settle();
                if (prepare)
                    prepare(shown);
                shown.settle();
                const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) +
                                      QString::fromLatin1(look.suffix);
                const QImage picture = shown.render();
                EXPECT_EQ(picture.size() / picture.devicePixelRatio(), size.size) << label.toStdString();
                QStringList problems = layoutProblems(shown.window());
                // A dialog taller than the window scrolls inside its panel, by design.
                // The shift gate covers the whole cart on purpose, like an overlay.
                if (auto* gate = shown.window()->findChild<ShiftGateOverlay*>(); gate && gate->isVisible()) {
                    EXPECT_EQ(gate->geometry(), gate->parentWidget()->rect()) << label.toStdString();
                }
                problems.removeIf([](const QString& p) {
                    if (p.endsWith(QStringLiteral(" overlaps tarvo::pos::ShiftGateOverlay#shift-gate")))
                        return true;
                    return p.contains(QStringLiteral(" is cut: ")) &&
                           (p.startsWith(QStringLiteral("tarvo::ui::FitScrollArea")) || p.contains(QStringLiteral("-dialog is cut")));
                });
                EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n"
                                                << problems.join(QLatin1Char('\n')).toStdString();
                shown.saveIfAsked(label);
                cart().clear();
            }
        }
        setLanguage(Language::English);
    }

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
    check(QStringLiteral("pos-empty"));
    check(QStringLiteral("pos-filled"), [this](OffscreenPage& shown) {
        fillCart();
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
    });
    check(QStringLiteral("pos-order-discount"), [this](OffscreenPage& shown) {
        fillCart();
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
        press(shown, "order-discount");
    });
}

TEST_F(PosPageLayout, ReminderAndDialogs)
{
    clock->advanceMs(9LL * 3600 * 1000);
    container->read(posClockProvider).tick();
    check(QStringLiteral("pos-reminder"));
    check(QStringLiteral("pos-payment"), [this](OffscreenPage& shown) {
        fillCart();
        static_cast<PosPage*>(shown.page())->checkout();
    });
    check(QStringLiteral("pos-payment-qris"), [this](OffscreenPage& shown) {
        fillCart();
        static_cast<PosPage*>(shown.page())->checkout(PosPaymentMethod::qris);
    });
    check(QStringLiteral("pos-receipt"), [this](OffscreenPage& shown) {
        repo->addStock(kopi.stockKey(), 2); // every picture sells a cart
        repo->addStock(tehSmall.stockKey(), 1);
        fillCart();
        static_cast<PosPage*>(shown.page())->checkout();
        shown.settle();
        press(shown, "payment-confirm");
    });
    check(QStringLiteral("pos-close-shift"),
          [](OffscreenPage& shown) { static_cast<PosPage*>(shown.page())->closeShift(); });
    check(QStringLiteral("pos-exit"), [](OffscreenPage& shown) { static_cast<PosPage*>(shown.page())->exit(); });
    check(QStringLiteral("pos-item-discount"), [this](OffscreenPage& shown) {
        fillCart();
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
        press(shown, "line-item-kopi");
    });
}

TEST_F(PosPageLayout, NoShiftGate)
{
    session().signOut();
    signIn(ana, "1111");
    check(QStringLiteral("pos-no-shift"), [](OffscreenPage& shown) {
        if (auto* tab = child(shown, "pos-tab-cart"); tab && tab->isVisible())
            press(shown, "pos-tab-cart");
    });
}

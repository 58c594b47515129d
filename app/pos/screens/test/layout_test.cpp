#include "pos/screens/cashier_pin_page.h"
#include "pos/screens/device_gate_page.h"
#include "pos/screens/gate_scaffold.h"
#include "pos/screens/open_session_page.h"
#include "testing/pos_screens/screen_fixture.h"
#include "testing/screens/screenshot.h"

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

// A registry that cannot be reached.
class UnreachableRegistry final : public PosDeviceRegistry {
public:
    [[nodiscard]] QCoro::Task<PosDeviceRegistration> enroll() override
    {
        throw StateError(QStringLiteral("no head"));
        co_return PosDeviceRegistration{};
    }
    [[nodiscard]] QCoro::Task<std::optional<PosDeviceRegistration>> current() override
    {
        co_return std::nullopt;
    }
};

} // namespace

// Every page draws inside the window at the till's sizes, without clipped or overlapping controls,
// in the light and the dark theme, in English and Indonesian. With TARVO_SCREENSHOT_DIR set, each picture is also written there.
class PosPagesLayout : public ScreenFixture {
protected:
    void check(const QString& name, const std::function<QWidget*()>& build,
               const std::function<void(OffscreenPage&)>& prepare = {})
    {
        for (const auto& size : kTillSizes) {
            for (const auto& look : kTillLooks) {
                setLanguage(look.language);
                OffscreenPage shown(build(), size.size, look.brightness);
                if (prepare)
                    prepare(shown);
                const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) +
                                      QString::fromLatin1(look.suffix);
                const QImage picture = shown.render();
                EXPECT_EQ(picture.size() / picture.devicePixelRatio(), size.size) << label.toStdString();
                EXPECT_TRUE(QRect(QPoint(), size.size).contains(shown.page()->geometry())) << label.toStdString();
                if (auto* card = shown.window()->findChild<QWidget*>(QStringLiteral("gate-card"))) {
                    EXPECT_LE(card->width(), PosGateScaffold::kSessionWidth) << label.toStdString();
                }
                const QStringList problems = layoutProblems(shown.window());
                EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n"
                                                << problems.join(QLatin1Char('\n')).toStdString();
                shown.saveIfAsked(label);
            }
        }
        setLanguage(Language::English);
    }

    void openOwnShiftAt(const QString& branchId, std::optional<QString> branchName, qint64 openingCash)
    {
        Shift shift;
        shift.id = QStringLiteral("shift-old");
        shift.branchId = branchId;
        shift.branchName = branchName;
        shift.terminalId = QStringLiteral("till-2");
        shift.cashierId = ana.id;
        shift.cashierName = ana.name;
        shift.openedAt = clock->now().addSecs(-3 * 3600);
        shift.openingCash = openingCash;
        repo->addShift(shift);
    }
};

TEST_F(PosPagesLayout, DeviceGate)
{
    rebuild({posDeviceRegistryProvider.overrideWithValue(std::make_shared<ImmediateDeviceRegistry>(
        QStringLiteral("till-1"), QStringLiteral("K01-7Q4"), QStringLiteral("Kasir Depan"),
        PosDeviceState::provisioning))});
    check(QStringLiteral("device-gate"), [this] { return new DeviceGatePage(*container); });
    rebuild({posDeviceRegistryProvider.overrideWithValue(std::make_shared<UnreachableRegistry>())});
    check(QStringLiteral("device-gate-failed"), [this] { return new DeviceGatePage(*container); });
}

TEST_F(PosPagesLayout, CashierPin)
{
    check(QStringLiteral("pin-list"), [this] { return new CashierPinPage(*container); });
    check(QStringLiteral("pin-entry"), [this] { return new CashierPinPage(*container); },
          [](OffscreenPage& shown) {
              QTest::mouseClick(shown.window()->findChild<QWidget*>(QStringLiteral("cashier-Ana")), Qt::LeftButton);
              shown.settle();
              QTest::keyClick(shown.window()->findChild<QWidget*>(QStringLiteral("pin-pad")), '1');
          });
    check(QStringLiteral("pin-wrong"), [this] { return new CashierPinPage(*container); },
          [](OffscreenPage& shown) {
              QTest::mouseClick(shown.window()->findChild<QWidget*>(QStringLiteral("cashier-Citra")), Qt::LeftButton);
              shown.settle();
              for (const char d : {'9', '9', '9', '9'})
                  QTest::keyClick(shown.window()->findChild<QWidget*>(QStringLiteral("pin-pad")), d);
          });
}

TEST_F(PosPagesLayout, OpenSession)
{
    signIn(ana, "1111");
    check(QStringLiteral("session-new"), [this] { return new OpenSessionPage(*container); });
    openOwnShiftAt(config.branchId, QStringLiteral("Pusat"), 150000);
    check(QStringLiteral("session-resume"), [this] { return new OpenSessionPage(*container); });
    check(QStringLiteral("session-close-and-new"), [this] { return new OpenSessionPage(*container); },
          [](OffscreenPage& shown) {
              QTest::mouseClick(shown.window()->findChild<QWidget*>(QStringLiteral("session-new-shift")),
                                Qt::LeftButton);
          });
}

TEST_F(PosPagesLayout, OpenSessionAtAnotherBranchWithAnAbandonedShift)
{
    run(repo->openShift(config.branchId, citra, std::nullopt, 0, QStringLiteral("till-1")));
    signIn(ana, "1111");
    openOwnShiftAt(QStringLiteral("branch-2"), QStringLiteral("Cabang Timur"), 0);
    check(QStringLiteral("session-other-branch"), [this] { return new OpenSessionPage(*container); });
}

TEST_F(PosPagesLayout, ForceCloseDialog)
{
    run(repo->openShift(config.branchId, citra, std::nullopt, 0, QStringLiteral("till-1")));
    signIn(ana, "1111");
    check(QStringLiteral("force-close"), [this] { return new OpenSessionPage(*container); },
          [](OffscreenPage& shown) {
              auto* action = shown.window()->findChild<QWidget*>(QStringLiteral("callout-action"));
              ASSERT_NE(action, nullptr);
              QTest::mouseClick(action, Qt::LeftButton);
          });
}

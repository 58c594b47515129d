/*
 * Renders the till's pages offscreen in each listed size and look and collects layout and
 * legibility problems from the result. The tests put shifts, sign-in and registry in place first,
 * then hand `check` a builder, an optional step that brings the page into the wanted state, and
 * the names of widgets that must be fully visible. `check` builds a new page for each combination,
 * so no typed input carries over between pictures. Repository state does carry over within a test,
 * which makes the order of its checks matter.
 */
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
using tarvo::testing::readAndReachProblems;
using tarvo::testing::OffscreenPage;

namespace {

// A registry that cannot be reached.
class UnreachableRegistry final : public PosDeviceRegistry {
public:
    [[nodiscard]] QCoro::Task<PosDeviceRegistration> enroll() override
    {
        // The `co_return` below is never reached, but it makes this function a coroutine. The
        // exception is therefore kept in the task and thrown where the caller awaits it; without
        // it the throw would come out of the call itself.
        throw StateError(QStringLiteral("no head"));
        co_return PosDeviceRegistration{};
    }
    [[nodiscard]] QCoro::Task<std::optional<PosDeviceRegistration>> current() override
    {
        // Nothing is held either, so the page has no registration to fall back on.
        co_return std::nullopt;
    }
};

} // namespace

// Every page draws inside the window at the till's sizes, without clipped or overlapping controls,
// in the light and the dark theme, in English and Indonesian; its text reads at 4.5:1 and its
// primary action and the field being typed into (`mustShow`) show whole. A dialog taller than the
// window scrolls inside its panel, its actions staying in view. With TARVO_SCREENSHOT_DIR set, each
// picture is also written there.
class PosPagesLayout : public ScreenFixture {
protected:
    void check(const QString& name, const std::function<QWidget*()>& build,
               const std::function<void(OffscreenPage&)>& prepare = {}, const QStringList& mustShow = {})
    {
        for (const auto& size : kTillSizes) {
            for (const auto& look : kTillLooks) {
                // Set before `build()` so that the page is created in this language.
                setLanguage(look.language);
                OffscreenPage shown(build(), size.size, look.brightness);
                // `prepare` is empty by default, and calling an empty std::function throws.
                if (prepare)
                    prepare(shown);
                const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) +
                                      QString::fromLatin1(look.suffix);
                const QImage picture = shown.render();
                // The picture is measured in device pixels and the size in logical ones: at a
                // ratio of 2, a picture of 2000 by 1200 stands for a window of 1000 by 600.
                EXPECT_EQ(picture.size() / picture.devicePixelRatio(), size.size) << label.toStdString();
                EXPECT_TRUE(QRect(QPoint(), size.size).contains(shown.page()->geometry())) << label.toStdString();
                // Not every page has this card, so its width is checked only where it is found.
                if (auto* card = shown.window()->findChild<QWidget*>(QStringLiteral("gate-card"))) {
                    EXPECT_LE(card->width(), PosGateScaffold::kSessionWidth) << label.toStdString();
                }
                QStringList problems = layoutProblems(shown.window());
                // Scroll areas and dialogs may hold more than fits, so being cut is accepted for
                // them. Other problems reported for the same widgets stay in the list. The filter
                // runs before the reading and reach problems are added, so it can't drop any of
                // those.
                problems.removeIf([](const QString& p) {
                    return p.contains(QStringLiteral(" is cut: ")) &&
                           (p.startsWith(QStringLiteral("tarvo::ui::FitScrollArea")) || p.contains(QStringLiteral("-dialog is cut")));
                });
                problems << readAndReachProblems(shown.window(), picture, mustShow);
                EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n"
                                                << problems.join(QLatin1Char('\n')).toStdString();
                shown.saveIfAsked(label);
            }
        }
        // Later code in the same process expects English texts, and the last look may have been
        // Indonesian.
        setLanguage(Language::English);
    }

    // Stores a shift of Ana's that began three hours ago on another till. The branch decides what
    // the page offers: this branch lets her resume, another one makes her close it. The id is
    // fixed, so call this once per test.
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
    check(QStringLiteral("device-gate"), [this] { return makeDeviceGatePage(*container); });
    // Replaces the container. The builder reads `container` through `this` when it runs, so the
    // next check gets the unreachable registry.
    rebuild({posDeviceRegistryProvider.overrideWithValue(std::make_shared<UnreachableRegistry>())});
    // The retry button is the one way on from a failed start, so it must show whole.
    check(QStringLiteral("device-gate-failed"), [this] { return makeDeviceGatePage(*container); }, {},
          {QStringLiteral("callout-action")});
}

TEST_F(PosPagesLayout, CashierPin)
{
    check(QStringLiteral("pin-list"), [this] { return makeCashierPinPage(*container); }, {},
          {QStringLiteral("cashier-Ana"), QStringLiteral("cashier-Citra")});
    check(QStringLiteral("pin-entry"), [this] { return makeCashierPinPage(*container); },
          [](OffscreenPage& shown) {
              // The pad is looked up after settling because the click on the cashier is what
              // brings it up. One digit then leaves the entry partly filled.
              QTest::mouseClick(shown.window()->findChild<QWidget*>(QStringLiteral("cashier-Ana")), Qt::LeftButton);
              shown.settle();
              QTest::keyClick(shown.window()->findChild<QWidget*>(QStringLiteral("pin-pad")), '1');
          },
          {QStringLiteral("pin-dot-3"), QStringLiteral("pin-key-0"), QStringLiteral("pin-key-delete")});
    check(QStringLiteral("pin-wrong"), [this] { return makeCashierPinPage(*container); },
          [](OffscreenPage& shown) {
              QTest::mouseClick(shown.window()->findChild<QWidget*>(QStringLiteral("cashier-Citra")), Qt::LeftButton);
              shown.settle();
              // Four digits complete an entry, and 9999 is not Citra's PIN, so the error text
              // appears.
              for (const char d : {'9', '9', '9', '9'})
                  QTest::keyClick(shown.window()->findChild<QWidget*>(QStringLiteral("pin-pad")), d);
          },
          {QStringLiteral("pin-error"), QStringLiteral("pin-dot-3"), QStringLiteral("pin-key-0")});
}

TEST_F(PosPagesLayout, OpenSession)
{
    signIn(ana, "1111");
    // Must come before the shift is stored below, or the page would offer to resume instead of
    // showing the empty form.
    check(QStringLiteral("session-new"), [this] { return makeOpenSessionPage(*container); }, {},
          {QStringLiteral("session-opening-cash"), QStringLiteral("session-open")});
    openOwnShiftAt(config.branchId, QStringLiteral("Pusat"), 150000);
    check(QStringLiteral("session-resume"), [this] { return makeOpenSessionPage(*container); }, {},
          {QStringLiteral("session-resume")});
    check(QStringLiteral("session-close-and-new"), [this] { return makeOpenSessionPage(*container); },
          [](OffscreenPage& shown) {
              // Leaves the resume view for the form that closes the old shift, where the counted
              // cash is typed.
              QTest::mouseClick(shown.window()->findChild<QWidget*>(QStringLiteral("session-new-shift")),
                                Qt::LeftButton);
          },
          {QStringLiteral("session-counted-cash"), QStringLiteral("session-close")});
}

TEST_F(PosPagesLayout, OpenSessionAtAnotherBranchWithAnAbandonedShift)
{
    // Citra's shift on this till adds a notice, while Ana's at the other branch calls for the
    // closing form. The form's field and button must still show whole with both present.
    run(repo->openShift(config.branchId, citra, std::nullopt, 0, QStringLiteral("till-1")));
    signIn(ana, "1111");
    openOwnShiftAt(QStringLiteral("branch-2"), QStringLiteral("Cabang Timur"), 0);
    check(QStringLiteral("session-other-branch"), [this] { return makeOpenSessionPage(*container); }, {},
          {QStringLiteral("session-counted-cash"), QStringLiteral("session-close")});
}

TEST_F(PosPagesLayout, ForceCloseDialog)
{
    run(repo->openShift(config.branchId, citra, std::nullopt, 0, QStringLiteral("till-1")));
    signIn(ana, "1111");
    check(QStringLiteral("force-close"), [this] { return makeOpenSessionPage(*container); },
          [](OffscreenPage& shown) {
              auto* action = shown.window()->findChild<QWidget*>(QStringLiteral("callout-action"));
              // A failed assertion leaves only this lambda; `check` goes on and then also reports
              // the dialog's widgets as not shown.
              ASSERT_NE(action, nullptr);
              QTest::mouseClick(action, Qt::LeftButton);
          },
          {QStringLiteral("force-close-cash"), QStringLiteral("force-close-submit")});
}

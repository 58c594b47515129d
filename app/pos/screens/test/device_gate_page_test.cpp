/*
 * Runs the device gate page against a scripted registry to check what it shows while registering,
 * after a failure and once a device is active. The fixture puts the registry into the container,
 * and the tests set its switches before building the page, since building it starts an enrolment.
 * From then on they steer the page through that shared registry and count its calls. A re-check
 * enrols again while no registration is held and reads the current one afterwards.
 */
#include "pos/screens/callout.h"
#include "pos/screens/device_gate_page.h"
#include "pos/screens/gate_scaffold.h"
#include "testing/pos_screens/screen_fixture.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;
using namespace std::chrono_literals;

namespace {
// A registry whose enrolment can be made to fail and to wait, counting its calls.
class ScriptedRegistry final : public PosDeviceRegistry {
public:
    // Counted on entry, so a call that waits or fails counts too.
    int enrolls = 0;
    int reads = 0;
    // Number of coming enrolments that throw; each failure uses one up.
    int failuresLeft = 0;
    // Looked at only when an enrolment begins. Clearing it doesn't wake a call already waiting;
    // that takes `released`.
    bool hold = false;
    AsyncEvent released;
    // Tests may change this before a call; each answer is a copy of its state at that moment.
    PosDeviceRegistration registration{PosDeviceState::provisioning, QStringLiteral("till-1"), QStringLiteral("K01-XY"),
                                       QStringLiteral("Kasir Depan")};

    [[nodiscard]] QCoro::Task<PosDeviceRegistration> enroll() override
    {
        ++enrolls;
        // The wait comes before the failure check, so a held call can still fail once it is
        // released.
        if (hold) {
            auto waiting = released.wait();
            co_await std::move(waiting);
        }
        if (failuresLeft > 0) {
            --failuresLeft;
            throw StateError(QStringLiteral("head unreachable"));
        }
        co_return PosDeviceRegistration(registration);
    }
    [[nodiscard]] QCoro::Task<std::optional<PosDeviceRegistration>> current() override
    {
        // Reads ignore `hold` and `failuresLeft`, so they answer at once even while enrolments are
        // scripted to fail.
        ++reads;
        co_return std::optional<PosDeviceRegistration>(registration);
    }
};
} // namespace

class DeviceGate : public ScreenFixture {
protected:
    DeviceGate() : registry(std::make_shared<ScriptedRegistry>())
    {
        rebuild({posDeviceRegistryProvider.overrideWithValue(registry)});
    }
    PosGateHeader* header() { return find<PosGateHeader>(QStringLiteral("gate-header")); }
    PosCallout* callout() { return find<PosCallout>(QStringLiteral("device-error")); }

    std::shared_ptr<ScriptedRegistry> registry;
};

TEST_F(DeviceGate, ShowsTheRegistrationAndItsCode)
{
    // Without the hold the enrolment would finish at once and the first title could not be seen.
    registry->hold = true;
    auto* page = show(makeDeviceGatePage(*container));
    EXPECT_EQ(header()->title(), QStringLiteral("Setting up the device"));
    EXPECT_TRUE(find(QStringLiteral("device-waiting"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("device-code"))->isVisible());
    registry->released.set();
    settle();
    EXPECT_FALSE(page->isBusy());
    EXPECT_EQ(header()->title(), QStringLiteral("Waiting for setup"));
    EXPECT_EQ(header()->accentColor(), ui::tokensFor(page).warning);
    auto* code = find<ui::AppText>(QStringLiteral("device-code"));
    EXPECT_TRUE(code->isVisible());
    EXPECT_EQ(code->text(), QStringLiteral("K01-XY"));
    EXPECT_TRUE(find(QStringLiteral("device-waiting"))->isVisible());
}

TEST_F(DeviceGate, AFailedStartOffersARetryAndARecheckClearsIt)
{
    registry->failuresLeft = 1;
    // An hour between re-checks keeps the timer out of this test, so the calls counted are the
    // ones made here.
    auto* page = show(new DeviceGatePage(container->read(posDeviceProvider), 1h));
    ASSERT_NE(callout(), nullptr);
    EXPECT_EQ(callout()->title(), QStringLiteral("Couldn't reach the server"));
    EXPECT_EQ(callout()->message(), QStringLiteral("Something went wrong. Please try again."));
    EXPECT_FALSE(find(QStringLiteral("device-waiting"))->isVisible());
    EXPECT_FALSE(page->isBusy());

    page->recheck(); // nothing held yet: the re-check starts the registration again
    settle();
    EXPECT_EQ(callout(), nullptr);
    EXPECT_EQ(page->errorText(), std::nullopt);
    // One failed start plus the one begun by the re-check.
    EXPECT_EQ(registry->enrolls, 2);
}

TEST_F(DeviceGate, TryAgainTwiceRunsOneStartAndFailedRechecksAreDropped)
{
    // One failure each for the first start, the retry and the re-check.
    registry->failuresLeft = 3;
    show(new DeviceGatePage(container->read(posDeviceProvider), 1h));
    ASSERT_NE(callout(), nullptr);
    registry->hold = true;
    ui::AppButton* retry = callout()->actionButton();
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    settle();
    EXPECT_EQ(registry->enrolls, 2);
    auto* page = find<DeviceGatePage>(QStringLiteral("device-gate-page"));
    // The retry is still waiting, so a second start must not reach the registry and the count
    // stays at 2.
    page->startRegistration();
    EXPECT_EQ(registry->enrolls, 2);
    // Cleared before the release so that the later re-check's enrolment runs straight through.
    registry->hold = false;
    registry->released.set();
    settle();
    // The retry failed again: its text shows; a failing re-check changes nothing.
    ASSERT_NE(callout(), nullptr);
    page->recheck();
    settle();
    ASSERT_NE(callout(), nullptr);
    EXPECT_EQ(registry->enrolls, 3);
}

TEST_F(DeviceGate, RechecksTickAHeldRegistrationAndStopWithThePage)
{
    auto* page = show(new DeviceGatePage(container->read(posDeviceProvider), 5ms));
    // This start succeeds, so the ticks read the held registration and `reads` is the counter to
    // watch.
    EXPECT_EQ(registry->enrolls, 1);
    const int before = registry->reads;
    // Every 5 ms; on a loaded machine the first tick may come much later.
    EXPECT_TRUE(QTest::qWaitFor([&] { return registry->reads > before; }, 5000));
    delete page;
    // Lets a read already under way finish before the count is taken. The 40 ms that follow would
    // hold about eight ticks of 5 ms if the timer had outlived the page.
    settle();
    const int after = registry->reads;
    QTest::qWait(40);
    EXPECT_EQ(registry->reads, after);
}

TEST_F(DeviceGate, AReadyDeviceShowsOnlyTheHeaderAndCode)
{
    // Set before the page is built, because the first enrolment copies the state.
    registry->registration.state = PosDeviceState::active;
    show(makeDeviceGatePage(*container));
    EXPECT_EQ(header()->title(), QStringLiteral("Device ready"));
    EXPECT_FALSE(find(QStringLiteral("device-waiting"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("device-code"))->isVisible());
}

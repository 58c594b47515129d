#include "testing/pos/pos_fixture.h"
#include "pos/pos_module.h"

#include "core/async.h"

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

namespace {

// A registry whose answers wait until the test lets them go, and that counts its calls.
class HeldRegistry final : public PosDeviceRegistry {
public:
    [[nodiscard]] QCoro::Task<PosDeviceRegistration> enroll() override
    {
        ++enrolls;
        const AsyncEvent gate = m_gate;
        co_await gate.wait();
        if (failEnroll)
            throw StateError(QStringLiteral("registration refused"));
        co_return PosDeviceRegistration(registration); // a copy: QCoro moves from a co_returned lvalue
    }
    [[nodiscard]] QCoro::Task<std::optional<PosDeviceRegistration>> current() override
    {
        ++currents;
        co_return std::optional<PosDeviceRegistration>(currentAnswer);
    }
    // Lets every waiting call go and makes later calls wait again.
    void releaseAll()
    {
        m_gate.set();
        m_gate = AsyncEvent();
    }

    int enrolls = 0;
    int currents = 0;
    bool failEnroll = false;
    PosDeviceRegistration registration{PosDeviceState::provisioning, QStringLiteral("till-1"), QStringLiteral("K01"),
                                       QStringLiteral("Kasir Depan")};
    std::optional<PosDeviceRegistration> currentAnswer;

private:
    AsyncEvent m_gate;
};

} // namespace

TEST(PosPorts, AContainerWithoutOverridesFailsOnTheThreePortsAndDefaultsTheRest)
{
    Container container;
    auto expectPort = [&](auto& provider, const char* name) {
        try {
            container.read(provider);
            ADD_FAILURE() << name << " was read";
        } catch (const UnimplementedError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Port ") + QString::fromUtf8(name))) << e.what();
        }
    };
    expectPort(posRepositoryProvider, "posRepositoryProvider");
    expectPort(posDeviceRegistryProvider, "posDeviceRegistryProvider");
    expectPort(posConfigProvider, "posConfigProvider");

    EXPECT_EQ(&container.read(posNowProvider), &Clock::system());
    const QDateTime now = posNow(container);
    EXPECT_EQ(now.timeSpec(), Qt::LocalTime);
    EXPECT_LE(std::abs(now.secsTo(QDateTime::currentDateTime())), 5);
}

TEST(PosPorts, TheImmediateRegistryAnswersTheSameAtOnce)
{
    ImmediateDeviceRegistry registry(QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Kasir Depan"));
    QCoro::Task<PosDeviceRegistration> enrolled = registry.enroll();
    ASSERT_TRUE(enrolled.isReady()); // never waits
    const auto registration = tarvo::testing::runTask(std::move(enrolled));
    EXPECT_EQ(registration, (PosDeviceRegistration{PosDeviceState::active, QStringLiteral("till-1"), QStringLiteral("K01"),
                                                   QStringLiteral("Kasir Depan")}));
    EXPECT_EQ(tarvo::testing::runTask(registry.current()), registration);
}

class PosDevice : public PosFixture {};

TEST_F(PosDevice, WithTheTillsRegistryStartMakesTheDeviceReady)
{
    auto& device = container->read(posDeviceProvider);
    EXPECT_EQ(device.state(), std::nullopt);
    EXPECT_FALSE(device.isReady());
    QList<bool> flips;
    QObject::connect(&device, &PosDeviceController::readyChanged, [&](bool ready) { flips << ready; });
    const auto registration = run(device.start());
    EXPECT_EQ(registration.state, PosDeviceState::active);
    EXPECT_EQ(device.state(), registration);
    EXPECT_TRUE(device.isReady());
    EXPECT_EQ(flips, QList<bool>{true});
}

TEST_F(PosDevice, OverlappingStartsShareOneAttemptAndAFailedOneIsTriedAgain)
{
    auto registry = std::make_shared<HeldRegistry>();
    rebuild({posDeviceRegistryProvider.overrideWithValue(registry)});
    auto& device = container->read(posDeviceProvider);

    QCoro::Task<PosDeviceRegistration> first = device.start();
    QCoro::Task<PosDeviceRegistration> second = device.start();
    EXPECT_EQ(registry->enrolls, 1);
    registry->releaseAll();
    const auto a = run(std::move(first));
    const auto b = run(std::move(second));
    EXPECT_EQ(a, registry->registration);
    EXPECT_EQ(b, a);
    EXPECT_EQ(device.state(), a);
    EXPECT_FALSE(device.isReady()); // provisioning

    // A failing attempt reaches every waiter and leaves the state alone.
    registry->failEnroll = true;
    QCoro::Task<PosDeviceRegistration> third = device.start();
    QCoro::Task<PosDeviceRegistration> fourth = device.start();
    EXPECT_EQ(registry->enrolls, 2);
    registry->releaseAll();
    EXPECT_TRUE(failureOf<StateError>(std::move(third)));
    EXPECT_TRUE(failureOf<StateError>(std::move(fourth)));
    EXPECT_EQ(device.state(), a);

    // The next call starts anew.
    registry->failEnroll = false;
    registry->registration.state = PosDeviceState::active;
    QCoro::Task<PosDeviceRegistration> fifth = device.start();
    EXPECT_EQ(registry->enrolls, 3);
    registry->releaseAll();
    EXPECT_EQ(run(std::move(fifth)).state, PosDeviceState::active);
    EXPECT_TRUE(device.isReady());
}

TEST_F(PosDevice, TickHoldsWhateverTheRegistryAnswersNow)
{
    auto registry = std::make_shared<HeldRegistry>();
    rebuild({posDeviceRegistryProvider.overrideWithValue(registry)});
    auto& device = container->read(posDeviceProvider);

    registry->currentAnswer = registry->registration;
    registry->currentAnswer->state = PosDeviceState::active;
    EXPECT_EQ(run(device.tick()), registry->currentAnswer);
    EXPECT_TRUE(device.isReady());

    QList<bool> flips;
    QObject::connect(&device, &PosDeviceController::readyChanged, [&](bool ready) { flips << ready; });
    registry->currentAnswer.reset();
    EXPECT_EQ(run(device.tick()), std::nullopt);
    EXPECT_EQ(device.state(), std::nullopt);
    EXPECT_FALSE(device.isReady());
    EXPECT_EQ(flips, QList<bool>{false});
    run(device.tick());
    EXPECT_EQ(registry->currents, 3); // every tick asks
}

TEST_F(PosDevice, TheModuleStartsRegistrationWithoutWaitingForIt)
{
    auto registry = std::make_shared<HeldRegistry>();
    rebuild({posDeviceRegistryProvider.overrideWithValue(registry)});
    PosModule module;

    // init completes although enroll() has not answered.
    run(initModules(*container, {&module}));
    EXPECT_EQ(registry->enrolls, 1);
    auto& device = container->read(posDeviceProvider);
    EXPECT_EQ(device.state(), std::nullopt);
    registry->releaseAll();
    tarvo::testing::processEvents();
    EXPECT_EQ(device.state(), registry->registration);

    // A registration that fails is swallowed.
    registry->failEnroll = true;
    rebuild({posDeviceRegistryProvider.overrideWithValue(registry)});
    run(module.init(*container));
    registry->releaseAll();
    tarvo::testing::processEvents();
    EXPECT_EQ(container->read(posDeviceProvider).state(), std::nullopt);

    // So is a registry that cannot even be read.
    Container bare;
    run(module.init(bare));
}

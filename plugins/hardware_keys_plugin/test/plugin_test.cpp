// The hardware-keys plug-in's answers over the channel, with platform checks whose answers the
// test chooses.
#include "plugins/hardware_keys_plugin/hardware_keys_plugin.h"
#include "plugins/hardware_keys_plugin/hardware_keys_plugin_c_api.h"

#include "embedding/channel_errors.h"
#include "embedding/in_process_messenger.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo::embedding;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;

namespace {

// Counts how often each check was called. The counts stay outside the fake because the plug-in
// owns the checks once they are registered, so a test could no longer read them there.
struct Asked {
    int hello = 0;
    int account = 0;
    int probe = 0;
};

// Answers chosen by the test; while `gate` is given, the first check waits for it.
class FakeChecks final : public device_keys::PlatformChecks {
public:
    // `asked` is kept as a bare pointer, so the counts must live as long as the checks are called.
    // Without a gate the first check answers at once.
    FakeChecks(bool hello, bool account, bool probe, Asked* asked, std::shared_ptr<tarvo::AsyncEvent> gate = {})
        : m_hello(hello), m_account(account), m_probe(probe), m_asked(asked), m_gate(std::move(gate))
    {
    }
    QCoro::Task<bool> helloAvailabilityCheck() override
    {
        // Counted before the wait, so a check held at the gate already shows as asked.
        ++m_asked->hello;
        if (m_gate)
            co_await m_gate->wait();
        co_return m_hello;
    }
    QCoro::Task<bool> accountHasCredentialCheck() override
    {
        ++m_asked->account;
        co_return m_account;
    }
    QCoro::Task<bool> keyStorageProbe() override
    {
        ++m_asked->probe;
        co_return m_probe;
    }

private:
    bool m_hello, m_account, m_probe;
    Asked* m_asked;
    std::shared_ptr<tarvo::AsyncEvent> m_gate;
};

// Puts both ends of one messenger in one process: the registry on the plug-ins' side, the channel
// on the application's side. The messenger is declared first because the other two are initialised
// from it, and so it is also destroyed last.
class PluginTest : public ::testing::Test {
protected:
    void install(std::unique_ptr<device_keys::PlatformChecks> checks)
    {
        device_keys::HardwareKeysPlugin::registerWith(registry.registrarFor(QStringLiteral("HardwareKeysPluginCApi")),
                                                      std::move(checks));
    }
    // Gives the finished answer, so it suits only calls that can complete by themselves. A call
    // that has to wait at a closed gate goes through `collect` instead.
    MethodResponse call(const QString& method, const EncodableValue& arguments = {})
    {
        return runTask(channel.invoke(method, arguments));
    }

    InProcessMessenger messenger;
    PluginRegistry registry{messenger.plugins()};
    MethodChannel channel{messenger.application(), QStringLiteral("app.tarvo/device_keys")};
    Asked asked;
};

// Starts a call without waiting for its answer. The task is taken by value so that it lives in the
// coroutine's own frame after the caller has moved on; `into` must outlive the call.
QCoro::Task<void> collect(QCoro::Task<MethodResponse> task, std::vector<MethodResponse>* into)
{
    into->push_back(co_await std::move(task));
}

} // namespace

TEST_F(PluginTest, SupportAnswersFromTheChecks)
{
    // Walks through all eight combinations, one bit for each check. With bits = 6, hello is false
    // and account and probe are true: "available" is true through the account, "hardware" is true,
    // and the account is asked once.
    for (int bits = 0; bits < 8; ++bits) {
        const bool hello = bits & 1, account = bits & 2, probe = bits & 4;
        SCOPED_TRACE(::testing::Message() << "hello " << hello << ", account " << account << ", probe " << probe);
        Asked counts;
        // A registry for each round takes that round's plug-in off the channel before the next one
        // registers. It is declared after `counts`, so the plug-in goes before the counts it
        // writes to.
        PluginRegistry own(messenger.plugins());
        device_keys::HardwareKeysPlugin::registerWith(own.registrarFor(QStringLiteral("HardwareKeysPluginCApi")),
                                                      std::make_unique<FakeChecks>(hello, account, probe, &counts));
        const MethodResponse answer = call(QStringLiteral("support"));
        ASSERT_TRUE(answer.isSuccess());
        const auto* map = answer.value().getIf<EncodableMap>();
        ASSERT_NE(map, nullptr);
        // The size is checked first because the entries are then read by position, which also
        // fixes their order.
        ASSERT_EQ(map->size(), 2u);
        EXPECT_EQ(map->keyAt(0), QStringLiteral("available"));
        EXPECT_EQ(map->keyAt(1), QStringLiteral("hardware"));
        EXPECT_TRUE(map->valueAt(0) == EncodableValue(hello || account));
        EXPECT_TRUE(map->valueAt(1) == EncodableValue(probe));
        // The account is asked only when the first check says no.
        EXPECT_EQ(counts.account, hello ? 0 : 1);
    }
}

TEST_F(PluginTest, EveryOtherMethodIsUnavailable)
{
    // All checks say yes, so an "unavailable" answer can't be the result of a check that said no.
    install(std::make_unique<FakeChecks>(true, true, true, &asked));
    // "Support" and "supports" show that the name must match exactly, including case; the empty
    // name is refused like the others.
    const QString names[] = {QStringLiteral("create"), QStringLiteral("sign"),     QStringLiteral("signNow"),
                             QStringLiteral("delete"), QStringLiteral("Support"),  QStringLiteral("supports"),
                             QString()};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const MethodResponse answer = call(name, EncodableMap{{"alias", "device.d1"}, {"needsUser", false}});
        ASSERT_EQ(answer.kind(), MethodResponse::Kind::error);
        EXPECT_EQ(answer.errorCode(), QStringLiteral("unavailable"));
        EXPECT_EQ(answer.errorMessage(), QStringLiteral("Linux keeps no device keys yet"));
        EXPECT_TRUE(answer.errorDetails().isNull());
    }
    // The refusals came without running the first check for any of the names.
    EXPECT_EQ(asked.hello, 0);
    // Arguments make no difference to "support".
    const MethodResponse withArguments = call(QStringLiteral("support"), EncodableMap{{"x", 1}});
    EXPECT_TRUE(withArguments.value() == EncodableValue(EncodableMap{{"available", true}, {"hardware", true}}));
}

TEST_F(PluginTest, ASupportWhileOneRunsSharesItsAnswer)
{
    auto gate = std::make_shared<tarvo::AsyncEvent>();
    // These answers tell the checks apart: "available" can be true only through the account, and
    // "hardware" is false only because of the probe.
    install(std::make_unique<FakeChecks>(false, true, false, &asked, gate));
    std::vector<MethodResponse> answers;
    collect(channel.invoke(QStringLiteral("support")), &answers);
    collect(channel.invoke(QStringLiteral("support")), &answers);
    processEvents();
    // Nothing has been answered yet, so the first run is still held at the gate when the third
    // call joins it.
    EXPECT_TRUE(answers.empty());
    collect(channel.invoke(QStringLiteral("support")), &answers);
    processEvents();
    EXPECT_EQ(asked.hello, 1);
    // Opening the gate once must release all three calls, though the first check was asked only
    // once.
    gate->set();
    processEvents(10);
    ASSERT_EQ(answers.size(), 3u);
    for (const auto& answer : answers)
        EXPECT_TRUE(answer.value() == EncodableValue(EncodableMap{{"available", true}, {"hardware", false}}));
    EXPECT_EQ(asked.hello, 1);
    EXPECT_EQ(asked.account, 1);
    EXPECT_EQ(asked.probe, 1);

    // Once answered, the next "support" checks afresh.
    call(QStringLiteral("support"));
    EXPECT_EQ(asked.hello, 2);
}

TEST_F(PluginTest, ThePluginLeavesTheChannelWhenItGoes)
{
    {
        PluginRegistry own(messenger.plugins());
        device_keys::HardwareKeysPlugin::registerWith(own.registrarFor(QStringLiteral("HardwareKeysPluginCApi")),
                                                      std::make_unique<FakeChecks>(true, true, true, &asked));
        // A success first shows that the later error comes from the registry's end and not from a
        // plug-in that was never there.
        EXPECT_TRUE(call(QStringLiteral("support")).isSuccess());
    }
    EXPECT_THROW(call(QStringLiteral("support")), MissingPluginError);
}

TEST_F(PluginTest, TheExportedRegistrationPutsThePluginOnTheChannel)
{
    // Registers through the C function, which takes only the registrar's reference, so the test
    // can't choose the checks here. It calls "create" because that answer does not depend on what
    // the checks say on this machine.
    PluginRegistrar* registrar = registry.registrarFor(QStringLiteral("HardwareKeysPluginCApi"));
    HardwareKeysPluginCApiRegisterWithRegistrar(registrar->ref());
    EXPECT_TRUE(registry.hasPlugin(QStringLiteral("HardwareKeysPluginCApi")));
    const MethodResponse answer = call(QStringLiteral("create"), EncodableMap{{"alias", "device.d1"}});
    EXPECT_EQ(answer.errorCode(), QStringLiteral("unavailable"));
}

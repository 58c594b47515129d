/*
 * Answers "support" calls by running the platform checks once for the callers that gather
 * meanwhile. The handler queues each such call's result in a shared state and starts a coroutine
 * unless one is running; the coroutine awaits the checks one after another, then empties the queue
 * and answers everyone in it. The state can outlive the plug-in, because a run under way holds its
 * own share of it.
 */
#include "plugins/hardware_keys_plugin/hardware_keys_plugin.h"

namespace device_keys {

using tarvo::embedding::EncodableMap;
using tarvo::embedding::MethodCall;
using tarvo::embedding::MethodResult;

namespace {

// A check that fails anyway counts as false.
QCoro::Task<bool> orFalse(QCoro::Task<bool> check)
{
    try {
        co_return co_await std::move(check);
    } catch (...) {
        co_return false;
    }
}

} // namespace

void HardwareKeysPlugin::registerWith(tarvo::embedding::PluginRegistrar* registrar, std::unique_ptr<PlatformChecks> checks)
{
    if (!registrar)
        return;
    registrar->addPlugin(std::make_unique<HardwareKeysPlugin>(registrar->messenger(), std::move(checks)));
}

HardwareKeysPlugin::HardwareKeysPlugin(const tarvo::embedding::BinaryMessenger* messenger,
                                       std::unique_ptr<PlatformChecks> checks)
    : m_channel(messenger, QString::fromLatin1(kDeviceKeysChannel)), m_state(std::make_shared<State>())
{
    m_state->checks = std::move(checks);
    m_channel.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        handle(call, std::move(result));
    });
}

HardwareKeysPlugin::~HardwareKeysPlugin()
{
    // The handler holds a bare `this`, so it goes before the object does; a run under way still
    // answers its callers.
    m_channel.setMethodCallHandler({});
}

void HardwareKeysPlugin::handle(const MethodCall& call, std::unique_ptr<MethodResult> result)
{
    // Compared exactly: another case, a longer name or an empty one is not "support".
    if (call.method != QLatin1String("support")) {
        result->error(QStringLiteral("unavailable"), QString::fromLatin1(noDeviceKeysMessage()));
        return;
    }
    m_state->waiting.push_back(std::move(result));
    if (m_state->running)
        return;
    // Set before the call: the coroutine starts at once and may already have cleared the flag when
    // it returns.
    m_state->running = true;
    runSupport(m_state);
}

QCoro::Task<void> HardwareKeysPlugin::runSupport(std::shared_ptr<State> state)
{
    auto hello = orFalse(state->checks->helloAvailabilityCheck());
    bool available = co_await std::move(hello);
    if (!available) {
        auto account = orFalse(state->checks->accountHasCredentialCheck());
        available = co_await std::move(account);
    }
    auto probe = orFalse(state->checks->keyStorageProbe());
    const bool hardware = co_await std::move(probe);

    // The list is taken and the flag cleared before the first answer, so a "support" sent from
    // within an answer starts a new run instead of growing the list being walked.
    auto waiting = std::move(state->waiting);
    state->waiting.clear();
    state->running = false;
    for (auto& result : waiting)
        result->success(EncodableMap{{QStringLiteral("available"), available}, {QStringLiteral("hardware"), hardware}});
}

} // namespace device_keys

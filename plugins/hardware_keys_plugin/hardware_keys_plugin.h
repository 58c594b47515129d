#pragma once

#include "embedding/method_channel.h"
#include "embedding/plugin_registrar.h"
#include "plugins/hardware_keys_plugin/platform_checks.h"

#include <memory>
#include <vector>

namespace device_keys {

// The channel the application asks about device keys and the screen lock.
inline constexpr char kDeviceKeysChannel[] = "app.tarvo/device_keys";

// Answers the channel "app.tarvo/device_keys": "support" with {"available", "hardware"} from the
// platform checks, every other method with the error "unavailable" (this platform keeps no
// device keys). One "support" check runs at a time: a "support" that arrives while one runs gets
// that run's answer.
class HardwareKeysPlugin final : public tarvo::embedding::Plugin {
public:
    // Makes the plug-in with `checks`, puts its handler on the registrar's messenger and hands the
    // plug-in to the registrar.
    static void registerWith(tarvo::embedding::PluginRegistrar* registrar, std::unique_ptr<PlatformChecks> checks);

    HardwareKeysPlugin(const tarvo::embedding::BinaryMessenger* messenger, std::unique_ptr<PlatformChecks> checks);
    ~HardwareKeysPlugin() override;

    void handle(const tarvo::embedding::MethodCall& call, std::unique_ptr<tarvo::embedding::MethodResult> result);

private:
    struct State {
        std::unique_ptr<PlatformChecks> checks;
        std::vector<std::unique_ptr<tarvo::embedding::MethodResult>> waiting;
        bool running = false;
    };
    static QCoro::Task<void> runSupport(std::shared_ptr<State> state);

    tarvo::embedding::MethodChannel m_channel;
    std::shared_ptr<State> m_state;
};

} // namespace device_keys

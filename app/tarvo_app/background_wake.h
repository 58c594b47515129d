#pragma once

#include "core/json.h"
#include "core/texts.h"
#include "person/tarvo_controller.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tarvo::app {

// What a push wake-up without a screen needs: person mode's secret store and device keys, the
// language to speak, a notifier started for the background, and the link's time limits.
struct BackgroundWakePorts {
    std::function<std::shared_ptr<head_link::HeadVault>()> vault;
    std::function<std::shared_ptr<const device_keys::DeviceKeyStore>()> keys;
    std::function<Language()> language;
    std::function<std::shared_ptr<person::TarvoNotifier>()> startNotifier;
    person::TarvoControllerOptions controller;
};

// The ports on this device: person mode's secure store and keys, the device's language, and the
// platform's notifications started for the background (Windows' own on Windows, the desktop's
// over the session bus elsewhere).
BackgroundWakePorts deviceBackgroundWakePorts(device_keys::DeviceKeys keys);

// The handler a push client calls for a wake-up while the program shows no screen; the message is
// not read. It speaks the device's language, starts the notifier for the background and runs the
// notices' background catch-up with it. No push client is configured in this program, so nothing
// calls it yet. StateError when no application object exists.
[[nodiscard]] QCoro::Task<void> onBackgroundWake(Json message, BackgroundWakePorts ports);

} // namespace tarvo::app

/*
 * Runs the notices' catch-up when a wake-up arrives and no screen is shown. One function gathers
 * the device's ports from person mode's own, and the other uses them in a single pass: check,
 * language, notifier, configuration, catch-up.
 */
#include "tarvo_app/background_wake.h"

#include "core/error.h"
#include "head_link/head_locator.h"
#include "person/notice_watcher.h"
#include "tarvo_app/language.h"
#include "tarvo_app/person_composition.h"
#include "desktop/toast_notifier.h"

#include <QCoreApplication>
#include <QDBusConnection>

namespace tarvo::app {

BackgroundWakePorts deviceBackgroundWakePorts(device_keys::DeviceKeys keys)
{
    const PersonStartPorts person = devicePersonPorts(std::move(keys));
    BackgroundWakePorts ports;
    ports.vault = person.vault;
    ports.keys = person.keys;
    ports.language = [] { return languageOfDevice(); };
    ports.startNotifier = []() -> std::shared_ptr<person::TarvoNotifier> {
#ifdef Q_OS_WIN
        return std::make_shared<desktop::ToastNotifier>(desktop::windowsToastCenter(), true);
#else
        return std::make_shared<desktop::DesktopNotifier>(QDBusConnection::sessionBus());
#endif
    };
    ports.controller = person.controller;
    return ports;
}

QCoro::Task<void> onBackgroundWake(Json message, BackgroundWakePorts ports)
{
    Q_UNUSED(message);
    // Thrown inside a coroutine, this error reaches the caller through the returned task.
    if (!QCoreApplication::instance())
        throw StateError(QStringLiteral("A wake-up needs the application object first"));
    // Only the language port may be left empty; the vault, keys and notifier ports are called
    // unchecked and must be set.
    speak(ports.language ? ports.language() : languageOfDevice());
    const std::shared_ptr<person::TarvoNotifier> notifier = ports.startNotifier();
    person::TarvoConfig config;
    config.deviceKeys = ports.keys();
    config.headPort = head_link::EnrolledHosts::kDefaultPort;
    // The notifier stays in this coroutine's frame until the awaited catch-up has finished.
    auto catching = person::NoticeWatcher::catchUpInBackground(notifier, std::move(config), ports.vault(),
                                                               std::move(ports.controller));
    co_await std::move(catching);
}

} // namespace tarvo::app

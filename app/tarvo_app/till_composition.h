#pragma once

#include "pos_till/device_terminal.h"
#include "pos_till/till_device.h"
#include "tarvo_app/program_start.h"
#include "tarvo_app/till_updater.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarvo {
class Container;
}
namespace tarvo::device_keys {
class DeviceKeys;
class DeviceKeyStore;
}
namespace tarvo::app_updater {
class TillUpdateSource;
class TillUpdates;
}
namespace tarvo::head_link {
class HeadVault;
}
namespace tarvo::pos {
struct PosConfig;
}
namespace tarvo::till {
class LocalTill;
class TillApp;
class TillSecrets;
}

namespace tarvo::app {

// Where the till start keeps what it keeps: the device's secure store and key store, the
// preferences file of the terminal identity, the till code file a local head leaves, and the
// till's folder and timings. Tests give temporary folders and an in-memory vault.
struct TillStartPorts {
    std::function<std::shared_ptr<head_link::HeadVault>()> vault;
    std::function<std::shared_ptr<const device_keys::DeviceKeyStore>()> keys;
    // The preferences file (INI) of the terminal identity; the platform's own store when empty.
    QString preferencesFile;
    // The till code file a head on this machine leaves behind.
    QString tillCodePath;
    till::TillDeviceSettings device;
    // The till's updater (tillUpdater: none in this system).
    std::function<std::optional<TillUpdater>()> updater = tillUpdater;
};

// The ports of the till start on this device: the platform's secure store, the platform's device
// keys over `keys` (software keys where it keeps none), the user's preferences, the user's till
// code file and the application data folder.
TillStartPorts deviceTillPorts(device_keys::DeviceKeys keys);

// One started till: its secrets and the opened till with everything over it (till::TillApp). The
// start keeps it until the till leaves its company, the start runs again or the program ends, and
// ends it only after the till's screens are gone.
class TillRun : public ModeRun {
    Q_OBJECT
public:
    TillRun(TillStartPorts ports, QObject* parent = nullptr);
    // The updater's work first, then the opened till (its container, then the till).
    ~TillRun() override;

    till::TillSecrets& secrets() { return *m_secrets; }
    // Null until the till has opened.
    till::TillApp* app() const { return m_app.get(); }
    till::LocalTill* till() const;
    Container* container() const;
    const pos::PosConfig& config() const;
    const till::DeviceTerminal& terminal() const { return m_terminal; }

    // Stops the till's sync, waiting for an attempt under way; the screens still show. The
    // stopped sync stays with this run until it ends.
    [[nodiscard]] QCoro::Task<void> stop() override;

private:
    friend QCoro::Task<void> runTill(StartHost* host, TillStartPorts ports);

    TillStartPorts m_ports;
    std::unique_ptr<till::TillSecrets> m_secrets;
    till::DeviceTerminal m_terminal;
    std::unique_ptr<till::TillApp> m_app;
    // With an updater: its view of the till and its machinery, which go before the till.
    std::unique_ptr<app_updater::TillUpdateSource> m_updateSource;
    std::unique_ptr<app_updater::TillUpdates> m_updates;
};

// Starts the till on the host: enrols the device when no enrolment is stored (by the local till
// code, else the enrolment page), opens the till (one sync attempt awaited), builds the container
// and shows the till's router. The host keeps the started till (keepRun).
[[nodiscard]] QCoro::Task<void> runTill(StartHost* host, TillStartPorts ports);

// The composition as the start's port.
TillStarter tillStarter(std::function<TillStartPorts()> ports);

} // namespace tarvo::app

#pragma once

#include "core/container.h"
#include "device_keys/device_keys.h"
#include "head_link/head_vault.h"
#include "pos/config.h"
#include "pos_till/device_terminal.h"
#include "pos_till/till_device.h"
#include "pos_till/till_secrets.h"
#include "tarvo_app/program_start.h"
#include "tarvo_app/till_updater.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace tarvo::pos {
struct PosGateAction;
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

// Whether the till's replica holds a company-move notice: read at once, then again after every
// attempt of the till's sync.
class TillMoveFlag : public QObject {
    Q_OBJECT
public:
    TillMoveFlag(std::function<bool()> read, till::TillSync* sync, QObject* parent = nullptr);
    bool value() const { return m_value; }

signals:
    void changed(bool value);

private:
    void refresh();
    std::function<bool()> m_read;
    bool m_value = false;
};

// The company-move flag of the till; no flag until the till start overrides it.
extern const Provider<TillMoveFlag> tillMoveFlagProvider;

// One started till: its secrets, the opened till and the container whose overrides bind the
// point of sale, the kiosk and the terms to the opened till's parts. The start keeps it until the till leaves its company,
// the start runs again or the program ends, and ends it only after the till's screens are gone.
class TillRun : public ModeRun {
    Q_OBJECT
public:
    TillRun(TillStartPorts ports, QObject* parent = nullptr);
    // The container first, then the till (its sync, then its parts, then its store).
    ~TillRun() override;

    till::TillSecrets& secrets() { return *m_secrets; }
    till::LocalTill* till() const { return m_till.get(); }
    Container* container() const { return m_container.get(); }
    const pos::PosConfig& config() const { return m_config; }
    const till::DeviceTerminal& terminal() const { return m_terminal; }

    // Stops the till's sync, waiting for an attempt under way; the screens still show. The
    // stopped sync stays with this run until it ends.
    [[nodiscard]] QCoro::Task<void> stop() override;

private:
    friend QCoro::Task<void> runTill(StartHost* host, TillStartPorts ports);

    TillStartPorts m_ports;
    std::unique_ptr<till::TillSecrets> m_secrets;
    till::DeviceTerminal m_terminal;
    pos::PosConfig m_config;
    std::unique_ptr<till::LocalTill> m_till;
    std::shared_ptr<till::TillSync> m_stoppedSync;
    std::shared_ptr<QList<pos::PosGateAction>> m_actions;
    std::unique_ptr<Container> m_container;
    // With an updater: its view of the till and its machinery, which go before the till.
    std::unique_ptr<app_updater::TillUpdateSource> m_updateSource;
    std::unique_ptr<app_updater::TillUpdates> m_updates;
};

// The till's configuration for an opened till and its enrolment's names, in the current language.
pos::PosConfig tillConfig(const QString& branchId, const std::optional<QString>& branchName,
                          const till::DeviceTerminal& terminal, const std::optional<QString>& companyName);

// This device's terminal identity from the preferences file (the platform's store when empty),
// a new one named with "Till" / "Kasir" when none is kept.
till::DeviceTerminal tillTerminal(const QString& preferencesFile);
// Keeps `terminal` as this device's identity in the preferences file (the platform's store when empty).
void saveTillTerminal(const QString& preferencesFile, const till::DeviceTerminal& terminal);

// Starts the till on the host: enrols the device when no enrolment is stored (by the local till
// code, else the enrolment page), opens the till (one sync attempt awaited), builds the container
// and shows the till's router. The host keeps the started till (keepRun).
[[nodiscard]] QCoro::Task<void> runTill(StartHost* host, TillStartPorts ports);

// The composition as the start's port.
TillStarter tillStarter(std::function<TillStartPorts()> ports);

} // namespace tarvo::app

#pragma once

#include "person/kept_backup.h"
#include "person/tarvo_controller.h"
#include "tarvo_app/program_start.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo {
class Container;
}
namespace tarvo::device_keys {
class DeviceKeys;
class DeviceKeyStore;
class HardwareApprovalKeys;
}
namespace tarvo::head_link {
class HeadVault;
}
namespace tarvo::person {
class BackupCopyStore;
class ColorSchemePortal;
class TarvoNotifier;
}

namespace tarvo::app {

struct TillStartPorts;

// The name of the secure store's service the device keeps its secrets under: "Tarvo Work", or
// what the user's settings name under [secrets] service (a try keeps its secrets apart this way).
QString secureStoreService();
// The relay through which short join codes meet the head: the user's settings' [relay] join,
// else the maker's relay.
std::optional<QUrl> joinRelay();

// Makes this device a till with a staff enrolment code: its terminal identity (kept or made),
// the till's enrolment, then the start again, which now finds the enrolment. Fails with the
// enrolment's error, without starting again, when the code is refused.
[[nodiscard]] QCoro::Task<void> becomeTill(StartHost* host, TillStartPorts ports, QString code);

// Where the person start keeps what it keeps and what it needs of the platform. Tests give an
// in-memory vault, software keys and no network browsing.
struct PersonStartPorts {
    std::function<std::shared_ptr<head_link::HeadVault>()> vault;
    std::function<std::shared_ptr<const device_keys::DeviceKeyStore>()> keys;
    // None where the platform keeps no approval keys.
    std::function<std::shared_ptr<const device_keys::HardwareApprovalKeys>()> approvalKeys;
    std::optional<QUrl> joinRelay;
    // The controller's time limits and the parts other packages supply.
    person::TarvoControllerOptions controller;
    // The till's start ports, for a device that becomes a till; none: staff codes fail.
    std::function<TillStartPorts()> tillPorts;
    // The bus on which the desktop's colour scheme is read and notifications are shown; none
    // keeps the app light and shows no notifications.
    std::function<QDBusConnection()> bus;
    // Makes the platform's notifier in place of the bus's, the window being the one a tap brings
    // forward (Windows' notifications on Windows).
    std::function<std::shared_ptr<person::TarvoNotifier>(QPointer<QWidget> window)> notifier;
    // Sets the embedded browser's data folder and tells whether its runtime is there; none: no
    // browser.
    std::function<QCoro::Task<bool>()> browser;
    // Where an owner's device keeps the company backup copy, how large a copy it takes, and
    // whether the network allows fetching one now; none: no copy is kept.
    std::function<std::shared_ptr<person::BackupCopyStore>()> backupCopies;
    person::KeptBackupRules backupRules;
    std::function<QCoro::Task<bool>()> onUnmetered;
};

// The ports of the person start on this device: the platform's secure store, device keys and
// approval keys over `keys`, the configured relay, the session bus, the browser, the backup copies
// in the user's data folder (at most [backup] maxBytes of the settings, 2 GiB by default) with the
// desktop's network information, and the till's ports for becoming a till.
PersonStartPorts devicePersonPorts(device_keys::DeviceKeys keys);

// The embedded browser's data folder: "WebEngine" in the user's data folder of the program (on
// Windows the folder "Tarvo\WebView2" under LOCALAPPDATA; none without the variable).
std::optional<QString> browserDataFolder();

// One started person app: its dependency scope (configuration, vault, controller) and the
// follower of the desktop's colour scheme, which themes the window while it runs. When it ends
// the window is light again (the till stays light).
class PersonRun : public ModeRun {
    Q_OBJECT
public:
    PersonRun(QWidget* window, std::unique_ptr<Container> container, QObject* parent = nullptr);
    ~PersonRun() override;

    Container* container() const { return m_container.get(); }
    person::ColorSchemePortal* colorScheme() const { return m_scheme; }
    void followColorScheme(QDBusConnection bus);

private:
    void applyScheme();

    QPointer<QWidget> m_window;
    std::unique_ptr<Container> m_container;
    person::ColorSchemePortal* m_scheme = nullptr;
};

// Starts person mode on the host: the configuration (the device's keys and label, the join
// codes, the sections and the shell's pages, the head's port, the notifier, the relay, this app's version, becoming a
// till, whether the browser runtime is there, the backup copies and the network test), its
// dependency scope and the person app's root screen. The host keeps the run (keepRun).
[[nodiscard]] QCoro::Task<void> runPerson(StartHost* host, PersonStartPorts ports, PersonJoinCodes joinCodes);

// The composition as the start's port.
PersonStarter personStarter(std::function<PersonStartPorts()> ports);

} // namespace tarvo::app

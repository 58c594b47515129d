#pragma once

#include "core/container.h"
#include "pos/config.h"
#include "pos_till/device_terminal.h"
#include "pos_till/till_device.h"
#include "updates/device_version.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace tarvo::pos {
struct PosGateAction;
}

namespace tarvo::till {

class LocalTill;
class TillSecrets;
class TillSync;

// What an opened till is built from: where the device keeps its files and how it reaches its
// head, this device's terminal identity (and the preferences file that keeps it: the platform's
// store when empty), the names its enrolment gives, and the version it runs.
struct TillAppSettings {
    TillDeviceSettings device;
    DeviceTerminal terminal;
    QString preferencesFile;
    // The branch of a till that is not enrolled (an enrolled till sells for its certificate's).
    QString branchId;
    std::optional<QString> branchName;
    std::optional<QString> companyName;
    std::optional<updates::DeviceVersion> version;
};

// Whether the till's replica holds a company-move notice: read at once, then again after every
// attempt of the till's sync.
class TillMoveFlag : public QObject {
    Q_OBJECT
public:
    TillMoveFlag(std::function<bool()> read, TillSync* sync, QObject* parent = nullptr);
    bool value() const { return m_value; }

signals:
    void changed(bool value);

private:
    void refresh();
    std::function<bool()> m_read;
    bool m_value = false;
};

// The company-move flag of the till; no flag until an opened till overrides it.
extern const Provider<TillMoveFlag> tillMoveFlagProvider;

// The till's configuration for an opened till and its enrolment's names, in the current language:
// the configuration's own rules, and who and where the till is.
pos::PosConfig tillConfig(const QString& branchId, const std::optional<QString>& branchName,
                          const DeviceTerminal& terminal, const std::optional<QString>& companyName);

// One opened till and everything over it: the till (store, repository, terms, kiosk, sync), its
// configuration, the container whose overrides bind the point of sale, the kiosk and the terms
// to the till's parts, the PIN page's extra buttons (the kiosk, and "Re-enrol" while the replica
// holds a company-move notice) and the root of its screens. Made only by openTillApp. Its owner
// ends it only after the till's screens are gone.
class TillApp : public QObject {
    Q_OBJECT
public:
    // Run once the till has left its company from the rejoin page, from the event loop, with the
    // screens still shown: the owner ends the till's screens and this object, and starts again.
    using Left = std::function<void()>;

    // Ends what it holds: the container first, then the till (its sync, then its parts, then its
    // store). Its owner may end them before it lets this object go, so that what it holds stays
    // readable through this object while they end.
    ~TillApp() override;
    void close();

    LocalTill* till() const { return m_till.get(); }
    Container* container() const { return m_container.get(); }
    const pos::PosConfig& config() const { return m_config; }
    const DeviceTerminal& terminal() const { return m_terminal; }

    // A new root of the till's screens: the router over the container, built anew when the
    // company-move flag changes while the PIN page shows. The container must outlive it.
    QWidget* makeRoot() const;

    // Stops the till's sync, waiting for an attempt under way; the screens still show. The
    // stopped sync stays with this object until it ends.
    [[nodiscard]] QCoro::Task<void> stop();

private:
    TillApp(TillSecrets* secrets, QString folder, Left left);
    friend QCoro::Task<std::unique_ptr<TillApp>> openTillApp(TillAppSettings settings, TillSecrets* secrets,
                                                             Left left);
    // Leaves the company from the rejoin page (the sync stops, the database is closed and
    // deleted, the enrolment forgotten), then runs `left`. A failure leaves everything shown.
    static QCoro::Task<void> leaveAndStartAgain(QPointer<TillApp> app);

    TillSecrets* m_secrets;
    QString m_folder;
    Left m_left;
    DeviceTerminal m_terminal;
    pos::PosConfig m_config;
    std::unique_ptr<LocalTill> m_till;
    std::shared_ptr<TillSync> m_stoppedSync;
    std::shared_ptr<QList<pos::PosGateAction>> m_actions;
    std::unique_ptr<Container> m_container;
};

// The one place the till is wired. Opens the till on this device (openTillOnDevice: one sync
// attempt awaited on an enrolled till), settles the terminal's code against the branch's other
// terminals (a new code is kept in the preferences), and builds the configuration, the container
// and the point of sale's module over it. `secrets` must outlive the result; `left` runs after a
// leave from the rejoin page.
[[nodiscard]] QCoro::Task<std::unique_ptr<TillApp>> openTillApp(TillAppSettings settings, TillSecrets* secrets,
                                                                TillApp::Left left);

} // namespace tarvo::till

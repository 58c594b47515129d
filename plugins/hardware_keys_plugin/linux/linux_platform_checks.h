#pragma once

#include "plugins/hardware_keys_plugin/platform_checks.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace device_keys {

// The D-Bus names a desktop's screen locker owns on the session bus.
QStringList screenLockerServices();

// True when one of the screen lockers' names has an owner on the bus at `address`. Blocking (it
// connects, asks and disconnects): run it on a worker. Each question waits at most `timeout`;
// any failure (no address, no bus, no answer) gives false.
bool screenLockerOnBus(const QString& address, std::chrono::milliseconds timeout);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket
// $XDG_RUNTIME_DIR/bus when it exists, else empty (no session bus).
QString sessionBusAddress();

// Whether the desktop session offers a screen locker: asks the session bus on a worker and waits
// at most the time-out, so the caller's thread never blocks. At most one question is on the
// way: a check while one runs waits for that one (also when an earlier caller gave up on it).
class SessionScreenLockerCheck {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{1000};

    explicit SessionScreenLockerCheck(std::function<QString()> busAddress = sessionBusAddress,
                                      std::chrono::milliseconds timeout = kDefaultTimeout);

    [[nodiscard]] QCoro::Task<bool> check();
    // True while a question to the bus is on the way.
    bool isAsking() const { return m_running.isValid() && !m_running.isFinished(); }

private:
    std::function<QString()> m_busAddress;
    std::chrono::milliseconds m_timeout;
    QFuture<bool> m_running;
};

// The machine-wide setting with which an administrator declares that the device's screen lock is
// managed elsewhere (a managed till): the boolean key "screenLock/managedElsewhere" in the
// system-wide settings of the organisation "Tarvo" and the application "Tarvo Work", on Linux the
// file "Tarvo/Tarvo Work.conf" in the system configuration folders (/etc/xdg by default):
//
//     [screenLock]
//     managedElsewhere=true
inline constexpr char kManagedScreenLockKey[] = "screenLock/managedElsewhere";
QString systemSettingsPath();
// True when the settings file at `path` sets the key to true.
bool screenLockManagedElsewhere(const QString& path);

// True when `path` is a character device (a TPM 2.0 resource manager) that opens for reading
// and writing; it is closed at once.
inline constexpr char kTpmResourceManager[] = "/dev/tpmrm0";
bool tpmResourceManagerOpens(const QString& path);

// The Linux checks: a screen locker on the session bus, the managed-lock setting, the TPM device.
class LinuxPlatformChecks final : public PlatformChecks {
public:
    struct Settings {
        std::function<QString()> busAddress = sessionBusAddress;
        std::chrono::milliseconds busTimeout = SessionScreenLockerCheck::kDefaultTimeout;
        QString settingsPath = systemSettingsPath();
        QString tpmPath = QString::fromLatin1(kTpmResourceManager);
    };

    LinuxPlatformChecks() : LinuxPlatformChecks(Settings()) {}
    explicit LinuxPlatformChecks(Settings settings);

    QCoro::Task<bool> helloAvailabilityCheck() override;
    QCoro::Task<bool> accountHasCredentialCheck() override;
    QCoro::Task<bool> keyStorageProbe() override;

private:
    Settings m_settings;
    SessionScreenLockerCheck m_locker;
};

} // namespace device_keys

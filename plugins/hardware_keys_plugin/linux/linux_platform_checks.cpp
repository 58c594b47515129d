/*
 * Finds out on Linux whether the session has a screen lock and whether a TPM device opens. The bus
 * question can block, so it runs on a thread-pool worker and the check awaits it with a time
 * limit; the settings file and the device are looked at directly on the caller's thread. A missing
 * bus, file or device ends as plain false.
 */
#include "plugins/hardware_keys_plugin/linux/linux_platform_checks.h"

#include "plugins/hardware_keys_plugin/bounded_wait.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace device_keys {

QStringList screenLockerServices()
{
    return {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("org.gnome.ScreenSaver")};
}

bool screenLockerOnBus(const QString& address, std::chrono::milliseconds timeout)
{
    if (address.isEmpty())
        return false;
    // Qt hands back the existing connection for a name already in use, so each call takes a fresh
    // name; the counter is atomic because calls may run on several workers.
    static std::atomic<int> counter{0};
    const QString name = QStringLiteral("tarvo-screen-lock-%1").arg(++counter);
    bool found = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, name);
        if (bus.isConnected()) {
            for (const QString& service : screenLockerServices()) {
                QDBusMessage question = QDBusMessage::createMethodCall(
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
                question << service;
                // The limit holds per question: with 1000 ms and two unanswered names the worker
                // takes 2 s, longer than check() waits.
                const QDBusMessage answer = bus.call(question, QDBus::Block, int(timeout.count()));
                if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
                    answer.arguments().constFirst().toBool()) {
                    found = true;
                    break;
                }
            }
        }
    }
    // The block above has already dropped its QDBusConnection; a live copy would keep the
    // connection open past this call.
    QDBusConnection::disconnectFromBus(name);
    return found;
}

QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus")))
        return QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
    return {};
}

SessionScreenLockerCheck::SessionScreenLockerCheck(std::function<QString()> busAddress,
                                                   std::chrono::milliseconds timeout)
    : m_busAddress(std::move(busAddress)), m_timeout(timeout)
{
}

QCoro::Task<bool> SessionScreenLockerCheck::check()
{
    if (!isAsking()) {
        // An empty function counts as no address, since calling it would throw.
        const QString address = m_busAddress ? m_busAddress() : QString();
        if (address.isEmpty())
            co_return false;
        m_running = QtConcurrent::run(screenLockerOnBus, address, m_timeout);
    }
    // The limit counts from this call: with 200 ms, a check that joins a run 150 ms old may wait
    // until that run is 350 ms old.
    auto waited = resultWithin(m_running, m_timeout);
    co_return co_await std::move(waited);
}

QString systemSettingsPath()
{
    return QSettings(QSettings::NativeFormat, QSettings::SystemScope, QStringLiteral("Tarvo"),
                     QStringLiteral("Tarvo Work"))
        .fileName();
}

bool screenLockManagedElsewhere(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return false;
    QSettings settings(path, QSettings::NativeFormat);
    if (settings.status() != QSettings::NoError)
        return false;
    // The file's value arrives as text; toBool reads "false", "0" and an empty text as false.
    return settings.value(QLatin1String(kManagedScreenLockKey), false).toBool();
}

bool tpmResourceManagerOpens(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // Looked at before opening, so a plain file or a pipe is never opened; stat follows links, so
    // a link to a device passes.
    if (::stat(native.constData(), &info) != 0 || !S_ISCHR(info.st_mode))
        return false;
    const int fd = ::open(native.constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The locker is built from m_settings, not from the moved-from parameter, so m_settings must stay
// declared before m_locker.
LinuxPlatformChecks::LinuxPlatformChecks(Settings settings)
    : m_settings(std::move(settings)), m_locker(m_settings.busAddress, m_settings.busTimeout)
{
}

QCoro::Task<bool> LinuxPlatformChecks::helloAvailabilityCheck()
{
    return m_locker.check();
}

QCoro::Task<bool> LinuxPlatformChecks::accountHasCredentialCheck()
{
    co_return screenLockManagedElsewhere(m_settings.settingsPath);
}

QCoro::Task<bool> LinuxPlatformChecks::keyStorageProbe()
{
    co_return tpmResourceManagerOpens(m_settings.tpmPath);
}

std::unique_ptr<PlatformChecks> makePlatformChecks()
{
    return std::make_unique<LinuxPlatformChecks>();
}

} // namespace device_keys

/*
 * Prepares private home, data and runtime folders, then starts the keyring daemon on the private
 * bus and polls that bus until the Secret Service name has an owner. The bus comes up first, as a
 * member, and goes down last, after the destructor has stopped the keyring.
 */
#include "testing/dbus/secret_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace tarvo::testing {

namespace {

// Qt keeps named connections for the whole process, so the destructor has to drop this one before
// a later object can use the name for its own bus.
const QString kProbeConnection = QStringLiteral("private-secret-service-probe");

void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

PrivateSecretService::PrivateSecretService(bool withKeyring)
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("data"));
    QDir(m_dir.path()).mkpath(QStringLiteral("run"));
    // The XDG rules ask for a runtime folder that only its owner can enter.
    QFile::setPermissions(path(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    m_address = m_bus.address();
    if (!withKeyring) {
        // Without a keyring, a bus that gave its address is all that is needed.
        m_ready = !m_address.isEmpty();
        return;
    }

    // environment() uses m_address and the folders made above, so both must be in place first, and
    // the process takes its environment at the start.
    m_keyring.setProcessEnvironment(environment());
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                    {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!m_keyring.waitForStarted(5000))
        return;
    m_keyring.write("a keyring password\n");
    m_keyring.waitForBytesWritten(3000); // no event loop runs while this waits
    // Closing the channel gives the daemon the end of its input after the password.
    m_keyring.closeWriteChannel();
    // A started process has not necessarily claimed its name yet, so readiness depends on the name
    // and not on the process.
    m_ready = waitForName(QStringLiteral("org.freedesktop.secrets"));
}

PrivateSecretService::~PrivateSecretService()
{
    stop(m_keyring);
    QDBusConnection::disconnectFromBus(kProbeConnection);
}

QString PrivateSecretService::log()
{
    return m_bus.log() + QString::fromUtf8(m_keyring.readAllStandardOutput() + m_keyring.readAllStandardError())
        + QStringLiteral(" address=") + m_address + QStringLiteral(" probe=") + m_probeState;
}

QString PrivateSecretService::path(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

QProcessEnvironment PrivateSecretService::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

void PrivateSecretService::useInThisProcess() const
{
    // Only the bus address changes here; this process keeps its own HOME and XDG folders.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

bool PrivateSecretService::waitForName(const QString& name)
{
    QDBusConnection probe = QDBusConnection::connectToBus(m_address, kProbeConnection);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 10000) {
        // isConnected() is asked first because a failed connection has no interface() to query.
        if (probe.isConnected() && probe.interface()->isServiceRegistered(name))
            return true;
        m_probeState = probe.isConnected() ? QStringLiteral("connected") : probe.lastError().message();
        QThread::msleep(20);
    }
    return false;
}

} // namespace tarvo::testing

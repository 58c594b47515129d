/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it and takes the address
 * from the first line the daemon prints. When a step fails the constructor returns early and the
 * address stays empty, which is what isReady() reports.
 */
#include "testing/dbus/private_bus.h"

#include <QDir>
#include <QFile>

namespace tarvo::testing {

PrivateBus::PrivateBus()
{
    const QString run = QDir(m_dir.path()).filePath(QStringLiteral("run"));
    // The daemon creates its socket inside this folder, so the folder must exist before the start.
    QDir().mkpath(run);
    QFile config(QDir(m_dir.path()).filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly))
        return;
    config.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                     .arg(run)
                     .toUtf8());
    config.close();
    // Without forking, the daemon stays the direct child of m_bus, so the destructor's terminate()
    // and kill() reach it.
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                                QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                                QStringLiteral("--print-address")});
    if (!m_bus.waitForStarted(5000) || !m_bus.waitForReadyRead(5000))
        return;
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    if (m_bus.state() == QProcess::NotRunning)
        return;
    m_bus.terminate();
    if (!m_bus.waitForFinished(3000)) {
        m_bus.kill();
        m_bus.waitForFinished(3000);
    }
}

QString PrivateBus::log()
{
    // Reading empties the channel: a second call gives only what was written since the first.
    return QString::fromUtf8(m_bus.readAllStandardError());
}

} // namespace tarvo::testing

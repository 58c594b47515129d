#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarvo::testing {

// A D-Bus session bus of a test's own: a dbus-daemon on a socket in a temporary folder, started
// by the constructor and stopped by the destructor.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isReady() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // What the daemon said, for a failure report.
    QString log();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
};

} // namespace tarvo::testing

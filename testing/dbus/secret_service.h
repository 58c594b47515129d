#pragma once

#include "testing/dbus/private_bus.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace tarvo::testing {

// A D-Bus session bus of our own (no service activation), and optionally the GNOME keyring's
// Secret Service on it, unlocked with a password given on its standard input. Both are stopped
// when the object goes. Programs started with environment() keep their secrets there, never in
// the user's own keyring.
class PrivateSecretService {
public:
    explicit PrivateSecretService(bool withKeyring);
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    bool isReady() const { return m_ready; }
    // What the daemons said, for a failure report.
    QString log();
    QString address() const { return m_address; }
    QString path(const QString& name) const;

    // What a program using this bus and keyring sees.
    QProcessEnvironment environment() const;
    // Points this process at the bus and keyring (before its first use of the session bus).
    void useInThisProcess() const;

private:
    bool waitForName(const QString& name);

    QTemporaryDir m_dir;
    PrivateBus m_bus;
    QProcess m_keyring;
    QString m_address;
    QString m_probeState;
    bool m_ready = false;
};

} // namespace tarvo::testing

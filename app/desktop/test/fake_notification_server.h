/*
 * Stands in for a notification service so that a notifier can be tested over real D-Bus calls. A
 * test calls publish first; what Notify receives then lands in the list of shown notifications,
 * and choose and close send signals back for an id taken from it. With refuses set, Notify answers
 * with an error and records nothing.
 */
#pragma once

#include "desktop/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace tarvo::desktop::test {

// A desktop's notification server on a test's bus: it records what Notify is asked to show and
// lets the test choose (ActionInvoked) or close a notification.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Shown {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };

    explicit FakeNotificationServer(QDBusConnection bus) : m_bus(std::move(bus)) {}

    bool publish()
    {
        // The object goes up before the name is claimed, so whoever sees the name finds the object
        // there.
        return m_bus.registerObject(DesktopNotifier::kPath, this, QDBusConnection::ExportAllSlots)
               && m_bus.registerService(DesktopNotifier::kService);
    }

    // What the user does: chooses the notification (its default action) or closes it.
    void choose(uint id, const QString& action = DesktopNotifier::kDefaultAction)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(DesktopNotifier::kPath, DesktopNotifier::kInterface, QStringLiteral("ActionInvoked"));
        signal << id << action;
        m_bus.send(signal);
    }
    void close(uint id)
    {
        QDBusMessage signal =
            QDBusMessage::createSignal(DesktopNotifier::kPath, DesktopNotifier::kInterface, QStringLiteral("NotificationClosed"));
        // The explicit uint fixes the argument's D-Bus type; a plain int would go out as a signed
        // number.
        signal << id << uint(2);
        m_bus.send(signal);
    }

    QList<Shown> shown;
    bool refuses = false;

public slots:
    uint Notify(const QString& appName, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int, const QDBusMessage& message)
    {
        if (refuses) {
            // A delayed reply keeps Qt from sending the return value, so the error is the only
            // answer and the 0 below reaches nobody.
            message.setDelayedReply(true);
            m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("No more")));
            return 0;
        }
        // Ids follow the list's length: the first is 100, the second 101.
        const uint id = 100 + uint(shown.size());
        shown.append(Shown{id, appName, summary, body, actions});
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

private:
    QDBusConnection m_bus;
};

} // namespace tarvo::desktop::test

#pragma once

#include "person/color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>

namespace tarvo::person::test {

// The desktop portal's settings as a desktop shows them: Read answers the colour scheme (or an
// error for another key), and changes are announced with SettingChanged.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(QDBusConnection bus) : m_bus(std::move(bus)) {}

    bool publish()
    {
        return m_bus.registerObject(ColorSchemePortal::kPath, this, QDBusConnection::ExportAllSlots)
               && m_bus.registerService(ColorSchemePortal::kService);
    }

    void announce(uint value)
    {
        scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(ColorSchemePortal::kPath, ColorSchemePortal::kInterface,
                                                         QStringLiteral("SettingChanged"));
        signal << ColorSchemePortal::kNamespace << ColorSchemePortal::kKey << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

    uint scheme = 0;
    int reads = 0;

public slots:
    QDBusVariant Read(const QString& ns, const QString& key)
    {
        ++reads;
        if (ns != ColorSchemePortal::kNamespace || key != ColorSchemePortal::kKey)
            return QDBusVariant(QVariant::fromValue(QDBusVariant(0u)));
        // The portal's Read wraps the value in one more variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
    }

private:
    QDBusConnection m_bus;
};

} // namespace tarvo::person::test

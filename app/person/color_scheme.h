#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace tarvo::person {

// The desktop's choice between light and dark.
enum class SystemColorScheme { light, dark };

// Follows the desktop's light or dark preference through the XDG desktop portal's settings
// ("org.freedesktop.appearance" "color-scheme": 1 prefers dark, 0 and 2 light). Light until the
// portal answers, and for good when no portal answers on the bus.
class ColorSchemePortal : public QObject {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString kKey = QStringLiteral("color-scheme");

    // Asks the portal on `bus` once and listens for its changes.
    explicit ColorSchemePortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    SystemColorScheme scheme() const { return m_scheme; }
    // Whether the portal's first answer (or its failure) has come.
    bool hasAnswered() const { return m_answered; }

    // The scheme of a setting's value as the portal sends it (nested variants of a number);
    // none for a value that is no number.
    static std::optional<SystemColorScheme> schemeOf(const QVariant& value);

signals:
    // The scheme changed.
    void changed(tarvo::person::SystemColorScheme scheme);
    // The portal's first answer (or its failure) came.
    void answered();

private slots:
    void onSettingChanged(const QDBusMessage& message);

private:
    void take(SystemColorScheme scheme);

    QDBusConnection m_bus;
    SystemColorScheme m_scheme = SystemColorScheme::light;
    bool m_answered = false;
};

} // namespace tarvo::person

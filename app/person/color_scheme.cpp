/*
 * Tracks the desktop's light or dark preference over D-Bus. The constructor subscribes to change
 * signals, then sends one asynchronous read. Both routes decode their value with schemeOf and hand
 * a usable one to take, which stores it and emits changed only when it differs. The first reply,
 * usable or not, then emits answered, so a listener sees changed before answered.
 */
#include "person/color_scheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace tarvo::person {

Q_LOGGING_CATEGORY(lcColorScheme, "tarvo.person.colors")

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject* parent) : QObject(parent), m_bus(std::move(bus))
{
    // Without a bus no reply can come, so the light default stands and the object counts as
    // answered at once. The answered signal is not emitted here; a caller has to look at
    // hasAnswered() before waiting for it.
    if (!m_bus.isConnected()) {
        m_answered = true;
        return;
    }
    // Subscribed before the read is sent, so a change made while the read is under way is not
    // missed.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QDBusMessage)));
    QDBusMessage read = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    // The watcher is a child of this object, so destroying the portal also drops a read still
    // pending.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            if (const auto scheme = schemeOf(reply.arguments().constFirst()))
                take(*scheme);
        } else {
            qCDebug(lcColorScheme).noquote() << "No colour scheme from the desktop portal:" << reply.errorMessage();
        }
        m_answered = true;
        emit answered();
    });
}

std::optional<SystemColorScheme> ColorSchemePortal::schemeOf(const QVariant& value)
{
    // For a Read reply holding variant(variant(1)) the loop unwraps twice and leaves 1; a change
    // notice needs one round. The depth limit of 4 bounds the work on deeper nesting, and what is
    // still a variant then fails the number conversion below.
    QVariant inner = value;
    // Read answers a variant holding a variant; a change notice a variant of the value.
    for (int depth = 0; depth < 4 && inner.canConvert<QDBusVariant>() && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = inner.value<QDBusVariant>().variant();
    bool ok = false;
    const uint number = inner.toUInt(&ok);
    if (!ok)
        return std::nullopt;
    // Only 1 means dark; a number without a known meaning falls to light instead of counting as no
    // answer.
    return number == 1 ? SystemColorScheme::dark : SystemColorScheme::light;
}

void ColorSchemePortal::onSettingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 3 || arguments[0].toString() != kNamespace || arguments[1].toString() != kKey)
        return;
    if (const auto scheme = schemeOf(arguments[2]))
        take(*scheme);
}

void ColorSchemePortal::take(SystemColorScheme scheme)
{
    // Repeats stay silent, and so does a first answer of light, as it equals the initial value.
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit changed(scheme);
}

} // namespace tarvo::person

#include "moc_color_scheme.cpp"

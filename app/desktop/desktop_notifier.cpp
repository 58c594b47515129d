/*
 * Shows notices through the desktop's D-Bus notification service and turns a click on one back
 * into a tap with that notice's payload. Taps that nobody listens for wait in a bounded queue
 * until they are delivered. The D-Bus notifier remembers payloads by the id the service returned.
 * A lazy wrapper makes the real notifier on first need and passes its taps through a queue of its
 * own, so callers can connect before it exists.
 */
#include "desktop/desktop_notifier.h"

#include "desktop/desktop_strings.h"

#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QVariantMap>

namespace tarvo::desktop {

Q_LOGGING_CATEGORY(lcNotifier, "tarvo.app.notifier")

// ---- taps

void TapQueueNotifier::deliverPendingTaps()
{
    // Emptied before emitting, so a listener that calls back in here does not get the same taps
    // again, and a tap queued meanwhile is kept for the next delivery.
    const QList<std::optional<QString>> pending = std::exchange(m_pending, {});
    for (const std::optional<QString>& payload : pending)
        emit tapped(payload);
}

void TapQueueNotifier::handTap(const std::optional<QString>& payload)
{
    if (isListened()) {
        emit tapped(payload);
        return;
    }
    m_pending.append(payload);
    // Beyond the limit the oldest taps are dropped.
    while (m_pending.size() > kKept)
        m_pending.removeFirst();
}

bool TapQueueNotifier::isListened() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&person::TarvoNotifier::tapped));
}

// ---- desktop notifications

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : TapQueueNotifier(parent), m_bus(std::move(bus))
{
    // Without a bus the constructor throws, which LazyNotifier records as its lasting failure.
    if (!m_bus.isConnected())
        throw NotifierError(QStringLiteral("No session bus for desktop notifications: ") + m_bus.lastError().message());
    // Only from the owner of the service's name.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

QCoro::Task<std::optional<QString>> DesktopNotifier::pushToken()
{
    co_return std::nullopt;
}

// Sends the notices one after another, waiting for each reply. An error ends the run: notices
// already shown stay, and the later ones are not sent.
QCoro::Task<void> DesktopNotifier::show(QList<person::NoticeRecord> notices)
{
    // This object may be deleted while a reply is awaited, so `alive` is checked after each wait
    // before members are used; the bus is copied for the same reason.
    AliveGuard alive(this);
    const QDBusConnection bus = m_bus;
    const QString open = DesktopStrings::instance().text(QStringLiteral("notice.open"));
    for (const person::NoticeRecord& notice : notices) {
        QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // The id 0 asks for a new notification instead of replacing one, and -1 leaves the display
        // time to the service. The explicit uint and int give the arguments the D-Bus types the
        // method expects.
        notify << kAppName << uint(0) << QString() << notice.title << notice.body
               << QStringList{kDefaultAction, open} << QVariantMap() << int(-1);
        const QDBusPendingCall pending = bus.asyncCall(notify);
        const QDBusMessage reply = co_await pending;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            throw NotifierError(QStringLiteral("The desktop did not show a notification: ") + reply.errorMessage());
        if (!alive)
            co_return;
        const uint id = reply.arguments().constFirst().toUInt();
        m_payloads.insert(id, person::tapPayloadOf(notice));
        // If the service reuses an id, its old place goes first, so `m_order` holds each id once
        // and the new payload is not dropped at the old one's turn.
        m_order.removeAll(id);
        m_order.append(id);
        while (m_order.size() > kRemembered)
            m_payloads.remove(m_order.takeFirst());
    }
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    if (action != kDefaultAction)
        return;
    const auto found = m_payloads.constFind(id);
    if (found == m_payloads.constEnd())
        return; // another program's notification, or one of ours long gone
    // Copied out because the removal below invalidates `found`. Removing the entry also means that
    // a repeated signal for this id gives no second tap.
    const std::optional<QString> payload = found.value();
    m_payloads.remove(id);
    m_order.removeAll(id);
    qCDebug(lcNotifier) << "A notification was chosen";
    if (m_onTap)
        m_onTap();
    handTap(payload);
}

// A closed notification can no longer be chosen, so its payload is dropped; the reason for closing
// does not matter.
void DesktopNotifier::onClosed(uint id, uint)
{
    m_payloads.remove(id);
    m_order.removeAll(id);
}

// ---- made on first need

LazyNotifier::LazyNotifier(Create create, QObject* parent) : TapQueueNotifier(parent), m_create(std::move(create)) {}

// Tries the creation once. A failure is kept and thrown again on each later call, without another
// try.
person::TarvoNotifier& LazyNotifier::created()
{
    if (!m_started) {
        m_started = true;
        try {
            m_created = m_create();
            if (!m_created)
                throw NotifierError(QStringLiteral("No desktop notifications on this device"));
            // This connection makes the real notifier count as listened to, so it passes taps on
            // at once; those without a listener then wait in this object's queue.
            connect(m_created.get(), &person::TarvoNotifier::tapped, this, &LazyNotifier::handTap);
            connect(m_created.get(), &person::TarvoNotifier::woke, this, &person::TarvoNotifier::woke);
        } catch (...) {
            m_created.reset();
            m_failure = std::current_exception();
        }
    }
    if (m_failure)
        std::rethrow_exception(m_failure);
    return *m_created;
}

QCoro::Task<std::optional<QString>> LazyNotifier::pushToken()
{
    // created() runs inside the coroutine, so its failure reaches whoever awaits the task.
    auto asking = created().pushToken();
    co_return co_await std::move(asking);
}

QCoro::Task<void> LazyNotifier::show(QList<person::NoticeRecord> notices)
{
    auto showing = created().show(std::move(notices));
    co_await std::move(showing);
}

void LazyNotifier::deliverPendingTaps()
{
    try {
        // The real notifier's waiting taps arrive through handTap() and are emitted or queued
        // here. The base call below then delivers this object's queue, even when creation failed.
        created().deliverPendingTaps();
    } catch (const std::exception& e) {
        qCWarning(lcNotifier).noquote() << "No desktop notifications:" << e.what();
    }
    TapQueueNotifier::deliverPendingTaps();
}

void LazyNotifier::connectNotify(const QMetaMethod& signal)
{
    TapQueueNotifier::connectNotify(signal);
    if (signal != QMetaMethod::fromSignal(&person::TarvoNotifier::tapped)
        && signal != QMetaMethod::fromSignal(&person::TarvoNotifier::woke))
        return;
    // Listening starts the real notifier (from the event loop: a connection may be made anywhere).
    QMetaObject::invokeMethod(
        this,
        [this] {
            // An exception must not escape into the event loop. Since `this` is the context
            // object, the queued call is dropped if the notifier is destroyed first.
            try {
                created();
            } catch (const std::exception& e) {
                qCWarning(lcNotifier).noquote() << "No desktop notifications:" << e.what();
            }
        },
        Qt::QueuedConnection);
}

} // namespace tarvo::desktop

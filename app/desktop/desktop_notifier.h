#pragma once

#include "core/error.h"
#include "person/person_config.h"

#include <QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::desktop {

// Desktop notifications cannot be shown: no session bus, or the notification server refused.
TARVO_DECLARE_ERROR(NotifierError, Error)

// A notifier that hands each tap to whoever listens to tapped, and keeps the taps that come
// while nobody does for the first listener that asks for them (deliverPendingTaps); a later
// listener gets none of them again.
class TapQueueNotifier : public person::TarvoNotifier {
    Q_OBJECT
public:
    using person::TarvoNotifier::TarvoNotifier;
    void deliverPendingTaps() override;
    // Taps kept for the first listener.
    qsizetype pendingTaps() const { return m_pending.size(); }

protected:
    void handTap(const std::optional<QString>& payload);
    bool isListened() const;

private:
    static constexpr int kKept = 16;
    QList<std::optional<QString>> m_pending;
};

// Desktop notifications over the freedesktop.org notification service on the session bus: each
// notice is shown with its title and body and the app's name "Tarvo Work"; choosing a shown
// notification (its default action) taps it, which hands over the notice's page or section. The
// bus signals are taken only from the owner of the service name and only for notifications this
// notifier showed. There is no push messaging on the desktop: no token, no wake-ups.
class DesktopNotifier final : public TapQueueNotifier {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kAppName = QStringLiteral("Tarvo Work");
    static inline const QString kDefaultAction = QStringLiteral("default");

    // NotifierError when the bus is not connected.
    explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] QCoro::Task<std::optional<QString>> pushToken() override;
    // One "Notify" after the other, in list order; NotifierError when one is refused.
    [[nodiscard]] QCoro::Task<void> show(QList<person::NoticeRecord> notices) override;

    // Run on every tap besides routing it (the composition raises the program's window).
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    static constexpr int kRemembered = 256;

    QDBusConnection m_bus;
    // The payloads of the notifications shown and not yet closed, by the server's id, oldest first.
    QHash<uint, std::optional<QString>> m_payloads;
    QList<uint> m_order;
    std::function<void()> m_onTap;
};

// The notifier the person app is given: the real one is made the first time something needs it
// (a notice to show, the push token, a listener of taps or wake-ups) and kept for the process's
// life; a failure to make it is kept too, and everything that needs it fails with it.
class LazyNotifier final : public TapQueueNotifier {
    Q_OBJECT
public:
    using Create = std::function<std::shared_ptr<person::TarvoNotifier>()>;

    explicit LazyNotifier(Create create, QObject* parent = nullptr);

    [[nodiscard]] QCoro::Task<std::optional<QString>> pushToken() override;
    [[nodiscard]] QCoro::Task<void> show(QList<person::NoticeRecord> notices) override;
    void deliverPendingTaps() override;

    // Whether the real notifier has been made (or its making has failed).
    bool isStarted() const { return m_started; }

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    // The real notifier, made on first need; throws what its making threw.
    person::TarvoNotifier& created();

    Create m_create;
    bool m_started = false;
    std::shared_ptr<person::TarvoNotifier> m_created;
    std::exception_ptr m_failure;
};

} // namespace tarvo::desktop

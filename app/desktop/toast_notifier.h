#pragma once

#include "desktop/desktop_notifier.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::desktop {

// How the program registers with the system's local notifications, the same at every start.
struct ToastRegistration {
    QString appName;
    // The application user model id the system files the program's notifications under.
    QString appUserModelId;
    // The class id of the program's toast activator.
    QUuid activator;

    // "Tarvo Work", "Tarvo.TarvoWork" and the program's fixed activator id; no icon of its own
    // (the system's default).
    static ToastRegistration program();
};

// One notification as the system shows it: no body when the notice has none, and the payload a
// tap hands back.
struct ToastContent {
    qint64 id = 0;
    QString title;
    std::optional<QString> body;
    std::optional<QString> payload;
    bool operator==(const ToastContent&) const = default;
};

// The system's local notifications, as the notifier uses them. The Windows implementation sits
// behind this interface; tests give their own.
class ToastCenter {
public:
    using OnTap = std::function<void(const std::optional<QString>& payload)>;

    virtual ~ToastCenter() = default;
    // Registers the program; a tap on one of its notifications calls `onTap` with that
    // notification's payload. NotifierError when the system refuses.
    virtual void registerApp(const ToastRegistration& registration, OnTap onTap) = 0;
    // The payload of the notification whose tap launched the program; none when it was launched
    // otherwise.
    virtual std::optional<QString> launchPayload() = 0;
    // Asks the user for permission to notify, where the system asks such a thing.
    virtual void requestPermission() = 0;
    // Shows one notification with the system's plain default presentation. NotifierError when the
    // system refuses.
    [[nodiscard]] virtual QCoro::Task<void> show(ToastContent content) = 0;
};

// The notifier over the system's local notifications. It registers the program as it is made
// and keeps the payload of the notification that launched the program for the first listener of
// taps (a later listener does not get it again). There is no push messaging: no token, no
// wake-ups. A notifier made for a push wake-up without a screen (`background`) never asks for
// permission.
class ToastNotifier final : public TapQueueNotifier {
    Q_OBJECT
public:
    // NotifierError when the system refuses the registration.
    ToastNotifier(std::unique_ptr<ToastCenter> center, bool background = false, QObject* parent = nullptr);

    [[nodiscard]] QCoro::Task<std::optional<QString>> pushToken() override;
    // Asks for permission on the first call (not in the background), then shows each notice in
    // list order, one after the other; the system's refusal fails the call.
    [[nodiscard]] QCoro::Task<void> show(QList<person::NoticeRecord> notices) override;

    bool background() const { return m_background; }
    // Whether permission to notify has been asked for.
    bool asked() const { return m_asked; }
    // Run on every tap besides routing it (the composition raises the program's window).
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }

    // The notification a notice is shown as.
    static ToastContent contentOf(const person::NoticeRecord& notice);

private:
    std::unique_ptr<ToastCenter> m_center;
    bool m_background = false;
    bool m_asked = false;
    std::function<void()> m_onTap;
};

#ifdef Q_OS_WIN
// The local notifications of Windows: the program's user model id for the process, and its
// notifications in the notification area, whose tap brings the program forward.
std::unique_ptr<ToastCenter> windowsToastCenter();
#endif

} // namespace tarvo::desktop

#include "desktop/toast_notifier.h"

#include "core/async.h"

#include <QLoggingCategory>

namespace tarvo::desktop {

namespace {

Q_LOGGING_CATEGORY(lcToasts, "tarvo.app.notifier")

// The program's toast activator, fixed for every release so the system keeps knowing it.
const QUuid kActivator(QStringLiteral("{6b0f3d52-8e1c-4a97-b2d4-3f5a9c71e0b8}"));

} // namespace

ToastRegistration ToastRegistration::program()
{
    return ToastRegistration{QStringLiteral("Tarvo Work"), QStringLiteral("Tarvo.TarvoWork"), kActivator};
}

ToastNotifier::ToastNotifier(std::unique_ptr<ToastCenter> center, bool background, QObject* parent)
    : TapQueueNotifier(parent), m_center(std::move(center)), m_background(background)
{
    if (!m_center)
        throw NotifierError(QStringLiteral("No local notifications on this device"));
    // The centre belongs to this notifier, so its taps never outlive it.
    m_center->registerApp(ToastRegistration::program(), [this](const std::optional<QString>& payload) {
        qCDebug(lcToasts) << "A notification was chosen";
        if (m_onTap)
            m_onTap();
        handTap(payload);
    });
    // Nobody listens yet: the launching tap waits for the first listener.
    if (const std::optional<QString> launched = m_center->launchPayload())
        handTap(launched);
}

QCoro::Task<std::optional<QString>> ToastNotifier::pushToken()
{
    co_return std::nullopt;
}

ToastContent ToastNotifier::contentOf(const person::NoticeRecord& notice)
{
    ToastContent content;
    content.id = notice.id;
    content.title = notice.title;
    if (!notice.body.isEmpty())
        content.body = notice.body;
    content.payload = person::tapPayloadOf(notice);
    return content;
}

QCoro::Task<void> ToastNotifier::show(QList<person::NoticeRecord> notices)
{
    AliveGuard alive(this);
    if (!m_asked && !m_background) {
        m_asked = true;
        m_center->requestPermission();
    }
    for (const person::NoticeRecord& notice : notices) {
        auto showing = m_center->show(contentOf(notice));
        co_await std::move(showing);
        if (!alive)
            co_return;
    }
}

} // namespace tarvo::desktop

#include "moc_toast_notifier.cpp"

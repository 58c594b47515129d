// The local notifications of Windows (built only on Windows).
#include "desktop/toast_notifier.h"

#include "desktop/win32_api.h"

#include <QApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QStyle>
#include <QSystemTrayIcon>

#include <string>

namespace tarvo::desktop {

namespace {

Q_LOGGING_CATEGORY(lcWindowsToasts, "tarvo.app.notifier")

// The process runs under the program's application user model id, so Windows files its
// notifications (and groups its windows) as the program's. Each notification is shown from the
// program's icon in the notification area, which Windows presents as a notification of the
// program; choosing it taps it. The notification area shows one notification of a program at a
// time, so a tap hands back the payload of the latest one shown. Such a notification cannot start
// the program once it has quit: no launch payload here.
class WindowsToastCenter final : public ToastCenter {
public:
    void registerApp(const ToastRegistration& registration, OnTap onTap) override
    {
        const std::wstring id = registration.appUserModelId.toStdWString();
        if (win32::SetCurrentProcessExplicitAppUserModelID(id.c_str()) < 0)
            throw NotifierError(QStringLiteral("Windows did not take the program's user model id"));
        if (!QSystemTrayIcon::isSystemTrayAvailable())
            throw NotifierError(QStringLiteral("This desktop has no notification area"));
        m_onTap = std::move(onTap);
        // The program's icon, else the desktop's own for information (the area shows nothing without one).
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
        m_icon = std::make_unique<QSystemTrayIcon>(icon);
        m_icon->setToolTip(registration.appName);
        QObject::connect(m_icon.get(), &QSystemTrayIcon::messageClicked, m_icon.get(), [this] {
            if (m_onTap)
                m_onTap(m_latest);
        });
        m_icon->show();
        qCInfo(lcWindowsToasts).noquote() << "Notifications registered as" << registration.appUserModelId;
    }

    std::optional<QString> launchPayload() override { return std::nullopt; }

    // A desktop program needs no permission: the user turns its notifications off in Windows'
    // own settings.
    void requestPermission() override {}

    QCoro::Task<void> show(ToastContent content) override
    {
        if (!m_icon)
            throw NotifierError(QStringLiteral("The notifications are not registered"));
        m_latest = content.payload;
        m_icon->showMessage(content.title, content.body.value_or(QString()), QSystemTrayIcon::NoIcon);
        co_return;
    }

private:
    OnTap m_onTap;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::optional<QString> m_latest;
};

} // namespace

std::unique_ptr<ToastCenter> windowsToastCenter()
{
    return std::make_unique<WindowsToastCenter>();
}

} // namespace tarvo::desktop

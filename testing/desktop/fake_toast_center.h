#pragma once

// A notification centre of a test's own: it notes what the system was asked to do, and the test
// taps, launches and refuses.
#include "desktop/desktop_notifier.h"
#include "desktop/toast_notifier.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::desktop::test {

// What the system was asked to do; taps and the launching notification are the test's.
struct CenterLog {
    QList<ToastRegistration> registrations;
    QList<ToastContent> shown;
    int permissionAsks = 0;
    ToastCenter::OnTap onTap;
    std::optional<QString> launchedBy;
    bool refusesRegistration = false;
    bool refusesShowing = false;
};

class FakeToastCenter final : public ToastCenter {
public:
    explicit FakeToastCenter(std::shared_ptr<CenterLog> log) : m_log(std::move(log)) {}

    void registerApp(const ToastRegistration& registration, OnTap onTap) override
    {
        if (m_log->refusesRegistration)
            throw NotifierError(QStringLiteral("Notifications are switched off"));
        m_log->registrations.append(registration);
        m_log->onTap = std::move(onTap);
    }
    std::optional<QString> launchPayload() override { return m_log->launchedBy; }
    void requestPermission() override { ++m_log->permissionAsks; }
    QCoro::Task<void> show(ToastContent content) override
    {
        if (m_log->refusesShowing)
            throw NotifierError(QStringLiteral("The system refused the notification"));
        m_log->shown.append(content);
        co_return;
    }

private:
    std::shared_ptr<CenterLog> m_log;
};

} // namespace tarvo::desktop::test

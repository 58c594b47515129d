#pragma once

#include "device_keys/device_keys.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedLayout;

namespace tarvo::ui {
class AppButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::device_keys {

// Keeps the whole application hidden while the device has no screen lock. It asks the device-keys
// channel for "support" and shows its child only while the answer says "available": a spinner
// until the first answer, then the child, or the lock page whose "Try again" asks again. It asks
// again whenever the application becomes active. Any failure of the question (a missing plug-in,
// a platform error, a malformed answer) counts as no screen lock.
//
// One question at a time: a check asked for while one runs makes one more run after it, so the
// newest request always gets a fresh answer and answers never overtake one another. When the
// answer falls to false the child is torn down; when it rises again the child is built anew.
class RequireScreenLock : public QWidget {
    Q_OBJECT
public:
    enum class Availability { undecided, available, unavailable };
    // Builds the application's screens; called each time they are shown anew.
    using ChildFactory = std::function<QWidget*()>;

    explicit RequireScreenLock(ChildFactory child, DeviceKeys keys, QWidget* parent = nullptr);

    Availability availability() const { return m_availability; }
    // The application's screens while available, else null.
    QWidget* child() const { return m_availability == Availability::available ? m_page.data() : nullptr; }
    // The lock page while unavailable, else null.
    QWidget* lockPage() const { return m_availability == Availability::unavailable ? m_page.data() : nullptr; }
    bool isChecking() const { return m_checking; }

    // Asks the channel again (as "Try again" and a return to the foreground do).
    void check();

signals:
    void availabilityChanged(tarvo::device_keys::RequireScreenLock::Availability availability);

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> runChecks();
    void apply(bool available);
    void showPage(QWidget* page);
    QWidget* buildSpinnerPage();
    QWidget* buildLockPage();
    void updateTexts();

    ChildFactory m_childFactory;
    DeviceKeys m_keys;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_page;
    Availability m_availability = Availability::undecided;
    bool m_checking = false;
    bool m_again = false;
    ui::AppText* m_title = nullptr;
    ui::AppText* m_body = nullptr;
    ui::AppButton* m_retry = nullptr;
};

} // namespace tarvo::device_keys

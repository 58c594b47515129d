#pragma once

#include "tarvo_app/start_failure.h"

#include <QWidget>

namespace tarvo::ui {
class AppButton;
}

namespace tarvo::app {

// The screen shown in place of an empty window when the start fails before its first screen: the
// reason, the failure's own text for support, "Try again", and, when the composition offers one,
// a way to leave the company and enrol again.
class StartErrorPage : public QWidget {
    Q_OBJECT
public:
    StartErrorPage(const StartFailure& failure, bool canLeave, QWidget* parent = nullptr);

    ui::AppButton* retryButton() const { return m_retry; }
    ui::AppButton* leaveButton() const { return m_leave; }

signals:
    void retryRequested();
    void leaveRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ui::AppButton* m_retry = nullptr;
    ui::AppButton* m_leave = nullptr;
};

} // namespace tarvo::app

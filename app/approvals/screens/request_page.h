#pragma once

#include "approvals/backend.h"
#include "approvals/model.h"
#include "approvals/screens/section.h"

#include "ui/watched.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace tarvo::ui {
class AppBar;
}

namespace tarvo::approvals {

class RequestActions;

// One load of the request page: the request, its steps and history in the head's order, and the
// step that waits for this device's decision (none without an approval key).
struct RequestView {
    ApprovalRequest request;
    std::vector<ApprovalRequestStep> steps;
    std::vector<ApprovalAction> actions;
    std::optional<ApprovalRequestStep> mine;
};

// Reads "approval.request" {"id"} and, only while the device holds an approval key,
// "approval.inbox" for the step that waits for it. A failure of either, or an answer of the wrong
// shape, fails the whole read.
[[nodiscard]] QCoro::Task<RequestView> readRequestView(ApprovalBackend* backend, QString id);

// The verb of a history entry after the actor's name ("menyetujui" / "approved").
QString actionVerb(ApprovalActionType action);
// Who decides a request step: the delegate when there is one, else the person it was escalated
// to, else the one it was assigned to.
QString stepApprover(const ApprovalRequestStep& step);

// One approval request: its state, the facts of the change, its steps and its history, and while
// it is open the action bar of what this device may do. It reloads on every change notice of
// "approval"; it never closes by itself.
class RequestPage : public QWidget {
    Q_OBJECT
public:
    RequestPage(LookupScope& scope, QString id, QWidget* parent = nullptr);

    const QString& requestId() const { return m_id; }
    ui::WatchedView* view() const { return m_view; }
    ui::AppBar* bar() const { return m_bar; }
    // The action bar on the screen now, if any.
    RequestActions* actions() const;

private:
    class Content;
    LookupScope& m_scope;
    QString m_id;
    ui::AppBar* m_bar;
    ui::Watched<RequestView>* m_view;
};

} // namespace tarvo::approvals

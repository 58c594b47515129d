#pragma once

#include "approvals/lookup.h"
#include "approvals/model.h"
#include "approvals/screens/section.h"

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

namespace tarvo::ui {
class AppButton;
}

namespace tarvo::approvals {

// The action bar of an open request: "Comment" always, "Cancel request" for its requester, and
// "Delegate" (when the step may be delegated), "Reject" and "Approve" when a step of it waits for
// this device. Decisions are signed with the approval key and sent in "approval.decide"; a
// cancellation and a comment are commands. Every action runs through the approval guard; the
// buttons stay usable while one runs.
class RequestActions : public QWidget {
    Q_OBJECT
public:
    RequestActions(LookupScope& scope, ApprovalRequest request, std::optional<ApprovalRequestStep> mine,
                   QWidget* parent = nullptr);

    // The button of an action ("comment", "cancel", "delegate", "reject", "approve"), or null when
    // it is not shown.
    ui::AppButton* button(const QString& action) const;
    QStringList shownActions() const;

    void comment();
    void cancel();
    void delegate();
    void reject();
    void approve();

    // What an action works on: the page (its scope), which outlives the bar (a newer load of the
    // page makes a new bar, also while a dialog of an action is open), and the request and step
    // as the bar showed them.
    struct Target {
        QPointer<LookupScope> page;
        ApprovalRequest request;
        std::optional<ApprovalRequestStep> mine;
    };

private:
    Target target();
    // A comment, or the requester's cancellation: a text asked for, then the command.
    enum class Commented { comment, cancel };
    [[nodiscard]] static QCoro::Task<void> runCommented(Target target, Commented what);
    [[nodiscard]] static QCoro::Task<void> runReject(Target target);
    [[nodiscard]] static QCoro::Task<void> runDelegate(Target target);
    [[nodiscard]] static QCoro::Task<void> runDecide(Target target, ApprovalActionType action, std::optional<QString> comments,
                                                     std::optional<QString> delegateTo);
    void addButton(const QString& action, ui::AppButton* button, void (RequestActions::*run)());

    LookupScope& m_scope;
    ApprovalRequest m_request;
    std::optional<ApprovalRequestStep> m_mine;
    QMap<QString, ui::AppButton*> m_buttons;
};

// A dialog with the title, one text field with the label (focused at once, empty) and "Close" /
// "Send": the field's text trimmed (it may be empty) after "Send" or Enter; nothing after "Close",
// Escape or a tap outside.
[[nodiscard]] QCoro::Task<std::optional<QString>> askText(QWidget* context, QString title, QString label);

// The dialog "Delegate to": one option per approver of the lookup, in its order, except the persons
// in `excluded`; the chosen approver's person id, or nothing when it is closed otherwise.
[[nodiscard]] QCoro::Task<std::optional<QString>> pickApprover(QWidget* context, std::shared_ptr<const ApprovalLookup> lookup,
                                                               QSet<QString> excluded);

} // namespace tarvo::approvals

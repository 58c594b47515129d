#pragma once

#include "approvals/pending_decision.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
class AppSegmented;
class AppText;
} // namespace tarvo::ui

namespace tarvo::approvals {

// What the user is about to decide, shown before anything is signed: the kind of change, who
// asked and which step, the request's notes and facts as the head holds them, a choice between
// approving and rejecting, a comment (the reason of a rejection) and the buttons to close or to
// confirm. It sends nothing; it hands the choice to whoever opened it.
//
// Usable by keyboard alone: Tab goes from the choice to the comment and on to the buttons, the
// arrow keys change the choice, Enter confirms (Shift+Enter starts a new line of the comment, and
// Enter on "Close" closes), Escape closes.
class DecisionSheet : public QWidget {
    Q_OBJECT
public:
    DecisionSheet(PendingDecision pending, ApprovalActionType action, std::optional<QString> comments,
                  QWidget* parent = nullptr);

    ApprovalActionType selected() const { return m_selected; }
    void select(ApprovalActionType action);
    // The selected action and the comment trimmed at both ends (none when that leaves it empty).
    DecisionChoice choice() const;

    ui::AppSegmented* selector() const { return m_selector; }
    ui::AppField* commentField() const { return m_comment; }
    ui::AppButton* closeButton() const { return m_close; }
    ui::AppButton* confirmButton() const { return m_confirm; }

Q_SIGNALS:
    void confirmed(const tarvo::approvals::DecisionChoice& choice);
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    PendingDecision m_pending;
    ApprovalActionType m_selected;
    ui::AppSegmented* m_selector;
    ui::AppField* m_comment;
    ui::AppButton* m_close;
    ui::AppButton* m_confirm;
};

// Opens the decision sheet from the bottom of the window of `context`, over everything, with
// Reject chosen when `action` is rejected (Approve otherwise) and `comments` in the field. Completes
// with the user's choice when they confirm; with nothing when they close it, drag it away, tap
// outside it or press Escape, or when `context` is gone.
[[nodiscard]] QCoro::Task<std::optional<DecisionChoice>> showDecisionSheet(QWidget* context, PendingDecision pending,
                                                                          ApprovalActionType action,
                                                                          std::optional<QString> comments);

} // namespace tarvo::approvals

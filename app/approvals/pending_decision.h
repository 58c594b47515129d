#pragma once

#include "approvals/backend.h"
#include "approvals/decision.h"
#include "approvals/lookup.h"
#include "approvals/model.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::approvals {

// The user's choice in the decision sheet: approved or rejected, and an optional comment.
struct DecisionChoice {
    ApprovalActionType action = ApprovalActionType::approved;
    std::optional<QString> comments;
    bool operator==(const DecisionChoice&) const = default;
};

// A request that waits for this device's decision, with the step that waits and the lookup read
// for it.
struct PendingDecision {
    ApprovalRequest request;
    ApprovalRequestStep step;
    std::shared_ptr<const ApprovalLookup> lookup;

    // Reads the request ("approval.request"), then this device's inbox ("approval.inbox"): the
    // step is the last inbox entry's step of that request. A request absent from the inbox or in
    // a final state fails with CallFailed "forbidden" ("This request isn't waiting for your
    // decision."), before anything is shown or signed. Nothing is kept between asks.
    [[nodiscard]] static QCoro::Task<PendingDecision> read(ApprovalBackend* backend, QString requestId);

    // The label of the request's kind of change.
    QString what() const;
    // The text of the system's key prompt: "Tolak "/"Reject: " for a rejection, "Setujui "/
    // "Approve: " otherwise, followed by what().
    QString reason(ApprovalActionType action) const;
    // The decision for the choice, by `actor` at `at`; never a delegation.
    ApprovalDecision decision(const DecisionChoice& choice, const QString& actor, const QDateTime& at) const;
};

// The step of `requestId` among the entries of an "approval.inbox" answer ({request, step}
// objects): the last one's; none when no entry is of that request. TypeError and the model's
// failures for an answer of the wrong form.
std::optional<ApprovalRequestStep> waitingStep(const Json& inbox, const QString& requestId);

// Signs the decision through the port (the system's key prompt shows `prompt`) and sends the signed
// decision in the call "approval.decide" {"decision"}; the head's answer is not used. Nothing is
// sent when signing fails.
[[nodiscard]] QCoro::Task<void> signAndSend(ApprovalBackend* backend, ApprovalDecision decision, QString prompt);

// The prompt text of a decision on a change labelled `what`: approved "Setujui "/"Approve: ",
// rejected "Tolak "/"Reject: ", delegated "Wakilkan "/"Delegate: ", followed by `what`.
QString decisionPrompt(ApprovalActionType action, const QString& what);

} // namespace tarvo::approvals

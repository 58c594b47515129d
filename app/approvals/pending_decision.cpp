/*
 * Turns a request id into something the user can decide, and the user's choice into a signed
 * message. PendingDecision::read fetches the request, the inbox and the lookup one after another
 * and gives up when nothing waits; decision() then copies the ids out of that snapshot, and
 * signAndSend signs the result before it passes it on. The prompt shown at signing is made
 * separately by reason(), from the same snapshot.
 */
#include "approvals/pending_decision.h"

#include "approvals/approval_strings.h"
#include "sync/transport/call_client.h"

namespace tarvo::approvals {

std::optional<ApprovalRequestStep> waitingStep(const Json& inbox, const QString& requestId)
{
    std::optional<ApprovalRequestStep> found;
    // The list belongs to this loop, so a matching step can be moved out of it. The loop doesn't
    // stop at a match: with entries for steps 1 and 3 of one request, step 3 replaces step 1.
    for (InboxEntry& entry : readList<InboxEntry>(inbox, "approval.inbox"))
        if (entry.step.requestId == requestId)
            found = std::move(entry.step);
    return found;
}

QString decisionPrompt(ApprovalActionType action, const QString& what)
{
    switch (action) {
    case ApprovalActionType::rejected:
        return tApproval(QStringLiteral("request.promptReject"), {what});
    case ApprovalActionType::delegated:
        return tApproval(QStringLiteral("request.promptDelegate"), {what});
    // Approved and any action without a case of its own share this wording.
    default:
        return tApproval(QStringLiteral("request.promptApprove"), {what});
    }
}

QCoro::Task<void> signAndSend(ApprovalBackend* backend, ApprovalDecision decision, QString prompt)
{
    auto signing = backend->sign(std::move(decision), std::move(prompt));
    const SignedDecision signedDecision = co_await std::move(signing);
    auto sending = backend->call(QStringLiteral("approval.decide"), Json{{"decision", signedDecision.toJson()}});
    co_await std::move(sending);
}

QCoro::Task<PendingDecision> PendingDecision::read(ApprovalBackend* backend, QString requestId)
{
    auto askingRequest = backend->call(QStringLiteral("approval.request"), Json{{"id", requestId}});
    const Json answer = co_await std::move(askingRequest);
    ApprovalRequest request = ApprovalRequest::fromJson(json::getObject(json::asObject(answer, "approval.request"), "request"));
    auto askingInbox = backend->call(QStringLiteral("approval.inbox"), Json::object());
    const Json inbox = co_await std::move(askingInbox);
    // Looked up by the id in the answer, not by the id that was asked for.
    std::optional<ApprovalRequestStep> step = waitingStep(inbox, request.id);
    // The request and the inbox come from two separate calls and may disagree, so either a missing
    // step or a final status is enough to refuse. Past this line *step has a value.
    if (!step || isTerminal(request.status))
        throw sync::CallFailed(QStringLiteral("forbidden"), tApproval(QStringLiteral("sheet.notWaiting")));
    auto reading = ApprovalLookup::read(backend);
    std::shared_ptr<const ApprovalLookup> lookup = co_await std::move(reading);
    co_return PendingDecision{std::move(request), std::move(*step), std::move(lookup)};
}

QString PendingDecision::what() const
{
    return lookup->actionLabel(request.entityType);
}

QString PendingDecision::reason(ApprovalActionType action) const
{
    // Anything but a rejection is mapped to approved first, so decisionPrompt's delegate wording
    // can't come out of here.
    return decisionPrompt(action == ApprovalActionType::rejected ? action : ApprovalActionType::approved, what());
}

ApprovalDecision PendingDecision::decision(const DecisionChoice& choice, const QString& actor, const QDateTime& at) const
{
    ApprovalDecision d;
    d.action = choice.action;
    d.request = request.id;
    d.step = step.id;
    d.subject = requestSubject(request);
    d.actor = actor;
    // Milliseconds since the epoch don't depend on the time zone held in `at`: one second past the
    // epoch gives 1000 everywhere.
    d.atMs = at.toMSecsSinceEpoch();
    d.comments = choice.comments;
    return d;
}

} // namespace tarvo::approvals

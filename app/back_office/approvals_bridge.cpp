/*
 * Carries decisions between the signing bridge and the approval backend. `pending` reads a request
 * into a PendingDecision and hands it out behind the PendingApproval interface; `sign` takes that
 * object back, recovers the decision from it by a cast and returns the signed form as JSON. The
 * backend is held weakly, so each use first checks that it still exists.
 */
#include "back_office/approvals_bridge.h"

namespace tarvo::back_office {

namespace {

// The pending decision as the approvals read it.
class PendingOfApprovals final : public PendingApproval {
public:
    explicit PendingOfApprovals(approvals::PendingDecision pending) : decision(std::move(pending)) {}
    QString reason(BridgeAction action) const override { return decision.reason(approvalActionOf(action)); }
    approvals::PendingDecision decision;
};

} // namespace

approvals::ApprovalActionType approvalActionOf(BridgeAction action)
{
    // Everything but `rejected` maps to approved, so a value added to BridgeAction needs its own
    // case here.
    return action == BridgeAction::rejected ? approvals::ApprovalActionType::rejected
                                            : approvals::ApprovalActionType::approved;
}

const approvals::PendingDecision* pendingDecisionOf(const PendingApproval& pending)
{
    // The cast gives null for a PendingApproval of another class. The pointer returned points into
    // `pending` and is valid only as long as that object.
    const auto* read = dynamic_cast<const PendingOfApprovals*>(&pending);
    return read ? &read->decision : nullptr;
}

ApprovalsBridge::ApprovalsBridge(approvals::ApprovalBackend* backend) : m_backend(backend) {}

approvals::ApprovalBackend& ApprovalsBridge::backend() const
{
    if (!m_backend)
        throw StateError(QStringLiteral("The approvals of this phone are gone"));
    return *m_backend;
}

bool ApprovalsBridge::holdsApprovalKey() const
{
    // Unlike backend(), this does not throw: a backend that is gone counts as holding no key.
    return m_backend && m_backend->holdsApprovalKey();
}

QCoro::Task<std::shared_ptr<PendingApproval>> ApprovalsBridge::pending(QString requestId)
{
    auto reading = approvals::PendingDecision::read(&backend(), std::move(requestId));
    approvals::PendingDecision read = co_await std::move(reading);
    co_return std::make_shared<PendingOfApprovals>(std::move(read));
}

QCoro::Task<Json> ApprovalsBridge::sign(std::shared_ptr<PendingApproval> pending, BridgeChoice choice, QDateTime at)
{
    // `pending` must not be null. The coroutine frame keeps its own shared_ptr, so the decision
    // stays alive across the co_await below.
    const approvals::PendingDecision* read = pendingDecisionOf(*pending);
    if (!read)
        throw StateError(QStringLiteral("Not a decision these approvals read"));
    const approvals::PendingDecision& waiting = *read;
    const approvals::ApprovalActionType action = approvalActionOf(choice.action);
    approvals::ApprovalBackend& port = backend();
    const approvals::ApprovalDecision decision = waiting.decision({action, choice.comments}, port.me(), at);
    // The same action goes into the decision and into the prompt's reason, so the person is asked
    // about exactly what gets signed.
    auto signing = port.sign(decision, waiting.reason(action));
    const approvals::SignedDecision signedDecision = co_await std::move(signing);
    co_return signedDecision.toJson();
}

QCoro::Task<Json> ApprovalsBridge::call(QString method, Json arguments)
{
    auto calling = backend().call(std::move(method), std::move(arguments));
    co_return co_await std::move(calling);
}

} // namespace tarvo::back_office

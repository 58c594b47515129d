#pragma once

#include "approvals/backend.h"
#include "approvals/pending_decision.h"
#include "back_office/signing_bridge.h"

#include <QPointer>

#include <memory>

namespace tarvo::back_office {

// The signing bridge's approvals over the device's approval port: the request that waits for this
// device is read as the approvals read it, the decision is made for the port's acting person and
// signed with the approval key (its prompt saying "Approve: " or "Reject: " and what the request
// changes), and "approval.decide" goes through the port.
class ApprovalsBridge final : public BridgeApprovals {
public:
    // The port must outlive the bridge's decisions or go away with them (a decision then fails).
    explicit ApprovalsBridge(approvals::ApprovalBackend* backend);

    bool holdsApprovalKey() const override;
    QCoro::Task<std::shared_ptr<PendingApproval>> pending(QString requestId) override;
    QCoro::Task<Json> sign(std::shared_ptr<PendingApproval> pending, BridgeChoice choice, QDateTime at) override;
    QCoro::Task<Json> call(QString method, Json arguments) override;

private:
    approvals::ApprovalBackend& backend() const;

    QPointer<approvals::ApprovalBackend> m_backend;
};

// The approval action of a bridge action.
approvals::ApprovalActionType approvalActionOf(BridgeAction action);
// The approvals' reading of a pending decision these approvals gave; none for another one.
const approvals::PendingDecision* pendingDecisionOf(const PendingApproval& pending);

} // namespace tarvo::back_office

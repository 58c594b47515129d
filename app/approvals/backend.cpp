#include "approvals/backend.h"

namespace tarvo::approvals {

const Provider<ApprovalBackend> approvalBackendProvider(
    QStringLiteral("approvalBackendProvider"), [](Container&) -> std::shared_ptr<ApprovalBackend> {
        throw StateError(QStringLiteral("The host must override approvalBackendProvider"));
    });

} // namespace tarvo::approvals

#include "moc_backend.cpp"

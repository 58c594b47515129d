/*
 * Supplies the defaults of the approval screens' port: a provider that throws until the host
 * overrides it, and a name lookup that knows nobody.
 */
#include "approvals/backend.h"

namespace tarvo::approvals {

const Provider<ApprovalBackend> approvalBackendProvider(
    QStringLiteral("approvalBackendProvider"), [](Container&) -> std::shared_ptr<ApprovalBackend> {
        throw StateError(QStringLiteral("The host must override approvalBackendProvider"));
    });

QCoro::Task<QHash<QString, QString>> ApprovalBackend::personNames()
{
    co_return QHash<QString, QString>();
}

} // namespace tarvo::approvals

#include "moc_backend.cpp"

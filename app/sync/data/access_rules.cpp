/*
 * Decides from a device's certificate which scopes it may read and write, and holds received data
 * to those rules. The two free functions depend only on role, branch and scope, while RolePolicy
 * first finds the certificate of the author or signer. For a batch it then applies the scope rule
 * once and the manifest's rule to each row. A normal return means allowed; a refusal is an
 * exception.
 */
#include "sync/data/access_rules.h"

namespace tarvo::sync {

namespace {

bool isUnbranchedHead(const DeviceCertificate& certificate)
{
    return certificate.role == DeviceRole::Head && !certificate.branch;
}

bool isOwnBranchScope(const DeviceCertificate& certificate, const SyncScope& scope)
{
    // The branch is tested before it is dereferenced, so a certificate without one matches no
    // scope here.
    return (scope.level() == ScopeLevel::Branch || scope.level() == ScopeLevel::Kiosk) && certificate.branch
        && scope.id() == *certificate.branch;
}

} // namespace

bool mayRead(const DeviceCertificate& certificate, const SyncScope& scope)
{
    // Other roles are turned away before the switch, so they do not reach the company scope
    // either.
    if (certificate.role != DeviceRole::Head && certificate.role != DeviceRole::Staff)
        return false;
    switch (scope.level()) {
    case ScopeLevel::Company:
        return true;
    case ScopeLevel::Branch:
    case ScopeLevel::Kiosk:
        return isUnbranchedHead(certificate) || isOwnBranchScope(certificate, scope);
    case ScopeLevel::Restricted:
        return isUnbranchedHead(certificate);
    }
    // Reached only by a level outside the cases above, which is then denied.
    return false;
}

bool mayWrite(const DeviceCertificate& certificate, const SyncScope& scope)
{
    if (isUnbranchedHead(certificate))
        return true;
    // A head with a branch ranks with staff here: it may read the company scope but not write it.
    if (certificate.role == DeviceRole::Head || certificate.role == DeviceRole::Staff)
        return isOwnBranchScope(certificate, scope);
    return false;
}

RolePolicy::RolePolicy(std::shared_ptr<const CertificateDirectory> directory) : m_directory(std::move(directory))
{
    if (!m_directory)
        throw ArgumentError(QStringLiteral("A role policy needs a certificate directory"), QStringLiteral("directory"));
}

void RolePolicy::check(const ChangeBatch& batch, const SyncManifest& manifest) const
{
    const std::optional<DeviceCertificate> certificate = m_directory->knownCertificateOf(batch.author());
    if (!certificate)
        throw BatchRejected(QStringLiteral("No certificate for ") + batch.author());
    const QString who = deviceRoleName(certificate->role) + QLatin1Char(' ') + certificate->device;
    if (!mayWrite(*certificate, batch.scope()))
        throw BatchRejected(who + QStringLiteral(" may not write ") + batch.scope().toString());
    // One refused row refuses the whole batch. A table the manifest does not know counts as
    // refused too.
    for (const Change& change : batch.changes()) {
        const TableSpec* spec = manifest[change.table()];
        if (!spec || !spec->allows(certificate->role, certificate->device, change.row()))
            throw BatchRejected(who + QStringLiteral(" may not write ") + change.table() + QLatin1Char(' ')
                                + change.row());
    }
}

void RolePolicy::checkSnapshot(const Snapshot& snapshot) const
{
    const std::optional<DeviceCertificate> certificate = m_directory->certificateOf(snapshot.signer());
    // Stricter than mayWrite(): a branch head may write batches in its own branch scope but may
    // not sign a snapshot of it.
    if (!certificate || !isUnbranchedHead(*certificate))
        throw BatchRejected(snapshot.signer() + QStringLiteral(" may not sign a snapshot of ")
                            + snapshot.scope().toString());
}

} // namespace tarvo::sync

/*
 * Joins an enrolment, a shell link and a key store into one approval port. Calls and commands go
 * to the link and return its answer unchanged, while sign and certify both get their signer from
 * approvalSigner, which throws unless holdsApprovalKey is true. Who acts and what they may do is
 * worked out from the stored enrolment at each question, without asking the link.
 */
#include "approvals/phone_backend.h"

namespace tarvo::approvals {

PhoneApprovalBackend::PhoneApprovalBackend(head_link::DeviceEnrolment enrolment,
                                           std::shared_ptr<head_link::ShellLink> link,
                                           std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys,
                                           QObject* parent)
    : ApprovalBackend(parent), m_enrolment(std::move(enrolment)), m_link(std::move(link)),
      m_approvalKeys(std::move(approvalKeys))
{
    auto* notices = m_link->changesOf(QStringLiteral("approval"), this);
    // A notice about the topic is passed on as the port's own signal, so listeners of the port
    // need not know the link.
    QObject::connect(notices, &head_link::TopicChanges::changes, this, &ApprovalBackend::changes);
}

QCoro::Task<Json> PhoneApprovalBackend::call(QString name, Json arguments)
{
    // The link is kept by the task: nothing of *this is used after the first suspension.
    std::shared_ptr<head_link::ShellLink> link = m_link;
    auto calling = link->call(std::move(name), std::move(arguments));
    co_return co_await std::move(calling);
}

QCoro::Task<Json> PhoneApprovalBackend::command(QString name, Json arguments)
{
    // A local copy for the same reason as in call(): the reply may come after this object is gone.
    std::shared_ptr<head_link::ShellLink> link = m_link;
    auto sending = link->command(std::move(name), std::move(arguments));
    co_return co_await std::move(sending);
}

QCoro::Task<QHash<QString, QString>> PhoneApprovalBackend::personNames()
{
    // An empty std::function tests false, so the base class answers until setPersonNames() has
    // given a source.
    if (!m_personNames)
        return ApprovalBackend::personNames();
    return m_personNames();
}

std::shared_ptr<sync::DeviceSigner> PhoneApprovalBackend::approvalSigner(const QString& prompt) const
{
    // Comes first because the next statement dereferences both the key store and the optional
    // approval.
    if (!holdsApprovalKey())
        throw StateError(QStringLiteral("This phone holds no approval key"));
    // The lambda copies `prompt`, since the signer can outlive the reference passed in.
    return m_approvalKeys->signer(deviceId(), m_enrolment.approval->key,
                                  [prompt](const QByteArray&) { return prompt; });
}

QCoro::Task<SignedDecision> PhoneApprovalBackend::sign(ApprovalDecision decision, QString prompt)
{
    // Inside a coroutine the StateError is stored in the task, so the caller meets it at co_await
    // and not at the call.
    std::shared_ptr<sync::DeviceSigner> signer = approvalSigner(prompt);
    auto signing = decision.sign(signer, deviceId());
    co_return co_await std::move(signing);
}

QCoro::Task<sync::ApprovalCertificate> PhoneApprovalBackend::certify(sync::ApprovalCertificate certificate,
                                                                     QString prompt)
{
    std::shared_ptr<sync::DeviceSigner> signer = approvalSigner(prompt);
    auto signing = certificate.signedBy(signer);
    co_return co_await std::move(signing);
}

QString PhoneApprovalBackend::me() const
{
    // Sources in falling order: the certificate's person, the approval's person, then the device
    // id, so a device with neither person acts under its own id.
    if (const auto& person = m_enrolment.certificate().person)
        return *person;
    if (m_enrolment.approval)
        return m_enrolment.approval->person;
    return deviceId();
}

QString PhoneApprovalBackend::deviceId() const
{
    return m_enrolment.certificate().device;
}

sync::TrustAnchor PhoneApprovalBackend::anchor() const
{
    return m_enrolment.anchor;
}

bool PhoneApprovalBackend::canConfigure() const
{
    return isOwner();
}

bool PhoneApprovalBackend::isOwner() const
{
    return m_enrolment.certificate().role == sync::DeviceRole::Owner;
}

bool PhoneApprovalBackend::holdsApprovalKey() const
{
    // Both halves count: a key store without an approval in the enrolment gives false, and so does
    // an approval without a key store.
    return m_approvalKeys != nullptr && m_enrolment.approval.has_value();
}

} // namespace tarvo::approvals

#include "moc_phone_backend.cpp"

#pragma once

#include "approvals/backend.h"
#include "device_keys/key_stores.h"
#include "head_link/device_enrolment.h"
#include "head_link/shell_link.h"

#include <functional>
#include <memory>

namespace tarvo::approvals {

// The person-mode binding of the approval port: calls and commands over the device's shell link,
// decisions and certificates signed by the device's hardware approval key, and the acting person,
// device and company read from the enrolment. `approvalKeys` is none where the platform keeps no
// approval keys (Windows and Linux): then nothing can be signed.
class PhoneApprovalBackend final : public ApprovalBackend {
    Q_OBJECT
public:
    PhoneApprovalBackend(head_link::DeviceEnrolment enrolment, std::shared_ptr<head_link::ShellLink> link,
                         std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys,
                         QObject* parent = nullptr);

    QCoro::Task<Json> call(QString name, Json arguments = Json::object()) override;
    QCoro::Task<Json> command(QString name, Json arguments) override;
    QCoro::Task<SignedDecision> sign(ApprovalDecision decision, QString prompt) override;
    QCoro::Task<sync::ApprovalCertificate> certify(sync::ApprovalCertificate certificate, QString prompt) override;

    QString me() const override;
    QString deviceId() const override;
    sync::TrustAnchor anchor() const override;
    bool canConfigure() const override;
    bool isOwner() const override;
    bool holdsApprovalKey() const override;

    // Where the names of the company's people come from (the host's read of its people list).
    using PersonNames = std::function<QCoro::Task<QHash<QString, QString>>()>;
    void setPersonNames(PersonNames names) { m_personNames = std::move(names); }
    QCoro::Task<QHash<QString, QString>> personNames() override;

private:
    // The approval key's signer, whose every signature shows `prompt`; StateError "This phone
    // holds no approval key" without an approval certificate or key store.
    std::shared_ptr<sync::DeviceSigner> approvalSigner(const QString& prompt) const;

    head_link::DeviceEnrolment m_enrolment;
    std::shared_ptr<head_link::ShellLink> m_link;
    std::shared_ptr<const device_keys::HardwareApprovalKeys> m_approvalKeys;
    PersonNames m_personNames;
};

} // namespace tarvo::approvals

#pragma once

#include "approvals/phone_backend.h"
#include "device_keys/key_stores.h"
#include "head_link/shell_link.h"
#include "sync/crypto/signing.h"
#include "sync/identity/approval_certificates.h"
#include "testing/device_keys/fake_platform.h"
#include "testing/device_keys/software_key_store.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/test_head_program.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace tarvo::testing {

// One person's device in an approvals test: its certificate chain, its shell link to the test
// head, the approval port over both, and (when it approves) an approval key in its platform's key
// store, which keeps the prompt text of every signature.
struct ApprovalPhone {
    QString device;
    QString person;
    sync::DeviceRole role = sync::DeviceRole::Member;
    std::shared_ptr<sync::P256SoftwareKey> deviceKey;
    FakePlatform platform;
    std::unique_ptr<SoftwareKeyStorePlatform> store;
    std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys;
    std::optional<QByteArray> approvalKey;
    std::shared_ptr<head_link::ShellLink> link;
    std::unique_ptr<approvals::PhoneApprovalBackend> backend;

    std::vector<QString> prompts() const { return store ? store->reasons : std::vector<QString>{}; }
};

// A company on a running test head, with the phones of its people: the head's approval service
// checks every decision against the company's approval certificates and moves the requests on.
// Outcomes of leave requests are kept as (request id, approved).
class ApprovalCompany {
public:
    ApprovalCompany();
    ~ApprovalCompany();
    ApprovalCompany(const ApprovalCompany&) = delete;
    ApprovalCompany& operator=(const ApprovalCompany&) = delete;

    const EnrolCompany& company() const { return m_head->company(); }
    HeadServices& services() const { return m_head->services(); }

    // A phone of `role` for `person`; with `keyStore` its platform keeps approval keys and one is
    // made at once (a platform without one answers "unavailable", as Windows and Linux do).
    ApprovalPhone& phone(const QString& device, const QString& person, sync::DeviceRole role, bool keyStore);
    // (Re)binds the phone's approval port to a new shell link with this approval certificate.
    void connect(ApprovalPhone& phone, std::optional<sync::ApprovalCertificate> approval);
    // An approval certificate for the phone's approval key, issued by the company's root.
    sync::ApprovalCertificate rootCertificate(const ApprovalPhone& phone, const QString& name, QStringList roles,
                                              bool certify) const;
    // Certifies the phone by the root, tells the head and binds the phone to it.
    void makeApprover(ApprovalPhone& phone, const QString& name, QStringList roles, bool certify);

    struct Staff {
        ApprovalPhone& owner;
        ApprovalPhone& sari;
        ApprovalPhone& andi;
        ApprovalPhone& budi;
    };
    // The owner ("Ibu Ani") and the approvers Sari and Andi, all with approval keys and
    // certificates from the root (Andi's known to the head only when `andiApproves`), and Budi, a
    // member without an approval key, who asks.
    Staff staff(bool andiApproves);

    // The owner's flow for leave: the named person first, then whoever holds the role owner.
    void leaveFlow(ApprovalPhone& owner, const QString& firstApprover);
    // A leave request of `days` days raised by the requester's phone; its id.
    QString raiseLeave(const ApprovalPhone& requester, int days);
    // "approval.request" as the viewer's phone reads it.
    Json requestOnHead(ApprovalPhone& viewer, const QString& id);

    QList<QPair<QString, bool>> outcomes;

private:
    QTemporaryDir m_data;
    std::unique_ptr<HeadProgram> m_head;
    std::vector<std::unique_ptr<ApprovalPhone>> m_phones;
};

// The statuses of a request's steps in an "approval.request" answer.
QStringList stepStatuses(const Json& answer);

} // namespace tarvo::testing

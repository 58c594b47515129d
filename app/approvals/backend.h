#pragma once

#include "approvals/decision.h"
#include "core/container.h"
#include "core/json.h"
#include "sync/identity/approval_certificates.h"
#include "sync/identity/certificates.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

namespace tarvo::approvals {

// The one way the approval screens reach the head, the device's approval key and the device's
// identity. The screens never see the link, the enrolment or the key store.
class ApprovalBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ApprovalBackend() override = default;

    // A read on the head (a remote call): the head's answer; CallFailed for its refusal, or the
    // link's own failure when no head can be reached.
    [[nodiscard]] virtual QCoro::Task<Json> call(QString name, Json arguments = Json::object()) = 0;
    // A change on the head, sent as a command signed with the device key; the same failures.
    [[nodiscard]] virtual QCoro::Task<Json> command(QString name, Json arguments) = 0;

    // Signs the decision with this device's approval key; the system's key prompt shows `prompt`.
    // The signed decision's key is deviceId(). StateError "This phone holds no approval key"
    // unless holdsApprovalKey(); the prompt's or the key store's failure otherwise.
    [[nodiscard]] virtual QCoro::Task<SignedDecision> sign(ApprovalDecision decision, QString prompt) = 0;
    // The certificate signed by this device's approval key (to make another device an approver);
    // the same failures.
    [[nodiscard]] virtual QCoro::Task<sync::ApprovalCertificate> certify(sync::ApprovalCertificate certificate,
                                                                         QString prompt) = 0;

    // The person who uses this device: the person of its own certificate; else the person of its
    // approval certificate; else its device id.
    virtual QString me() const = 0;
    // The device id of the device's own certificate (the first of its chain).
    virtual QString deviceId() const = 0;
    // The company's trust anchor (its id and root key): approver certificates are checked against it.
    virtual sync::TrustAnchor anchor() const = 0;
    QString companyId() const { return anchor().company; }
    // The device's own certificate has the role owner: it may edit flows and make approvers.
    virtual bool canConfigure() const = 0;
    virtual bool isOwner() const = 0;
    // An approval key store is bound and the enrolment carries an approval certificate.
    virtual bool holdsApprovalKey() const = 0;
    // The names of the company's people by person id, so that requesters read as names: none by
    // default, and none where this device may not read them.
    [[nodiscard]] virtual QCoro::Task<QHash<QString, QString>> personNames();

Q_SIGNALS:
    // The head's change notices of the topic "approval"; an empty set (everything) also arrives
    // after every connection to the head.
    void changes(const QSet<QString>& topics);
};

// The port of the approval screens. No usable default: reading it before the host has overridden
// it fails with StateError "The host must override approvalBackendProvider".
extern const Provider<ApprovalBackend> approvalBackendProvider;

} // namespace tarvo::approvals

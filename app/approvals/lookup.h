#pragma once

#include "approvals/backend.h"
#include "approvals/model.h"
#include "core/json.h"
#include "sync/identity/approval_certificates.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::approvals {

// One kind of change that can need approval, as the head lists it.
struct ApprovalActionKind {
    QString method;                       // the action method ("leave.request")
    QString label;                        // the kind of change in words
    QList<QPair<QString, QString>> fields; // context field name and label, in the head's order
    bool operator==(const ApprovalActionKind&) const = default;
};

// One (label, value) pair that describes a request.
struct RequestFact {
    QString label;
    QString value;
    bool operator==(const RequestFact&) const = default;
};

// What every approval screen needs to show a request in words: the labels of the kinds of change
// and of their context fields, the approvers' names, and the flow names. Read once by the
// approvals page and handed down; immutable.
class ApprovalLookup {
public:
    // Reads, one call after the other: "approval.actions", "approval.approvers", for an owner or a
    // holder of an approval key, "approval.flows" ("forbidden" there gives no flow names), and
    // the port's names of people (a failure there only leaves requesters without names).
    // Each approver certificate is checked against the company's trust anchor (its chain of
    // issuers up to the root key, every signature); one that does not verify is left out, with a
    // line in the log, so that its name is never shown or offered. Any other failure or an answer
    // of the wrong form fails the read.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<const ApprovalLookup>> read(ApprovalBackend* backend);
    // Builds a lookup from answers already at hand, with the same checks (tests, the head's own use).
    static ApprovalLookup fromAnswers(const sync::TrustAnchor& anchor, const Json& actions, const Json& approvers,
                                      const Json& flows, QHash<QString, QString> people = {});

    const QString& companyId() const { return m_companyId; }
    const QList<ApprovalActionKind>& actions() const { return m_actions; }
    // Person id and certificate, in the order described at read().
    const QList<QPair<QString, sync::ApprovalCertificate>>& approvers() const { return m_approvers; }
    // Flow id and name, in the head's order.
    const QList<QPair<QString, QString>>& flows() const { return m_flows; }

    const ApprovalActionKind* action(const QString& method) const;
    std::optional<QString> flowName(const QString& flowId) const;
    const sync::ApprovalCertificate* approver(const QString& personId) const;

    // The label of an action method; the method itself when it is not known. The kinds of change
    // this program sends itself read in the person's language.
    QString actionLabel(const QString& method) const;
    // The label of one context field of an action method, the same way; the field's name when the
    // method does not list it.
    QString fieldLabel(const QString& method, const QString& field) const;
    // The display name of a person or actor: "Sistem"/"System" for "system", "Kepala toko"/"Head"
    // for an id beginning "head-", an approver's certificate name, the person's name in the
    // company's people list, otherwise the id itself.
    QString name(const QString& id) const;
    // The context fields of the request's kind that its metadata holds (null values included), in
    // the kind's order, each as (field label, show(value)).
    QList<RequestFact> facts(const ApprovalRequest& request) const;
    // The first three facts as "label: value", joined by ", ".
    QString summary(const ApprovalRequest& request) const;

    // "Ya"/"Yes", "Tidak"/"No", "-" for null, text unchanged, numbers in decimal, lists and objects
    // as compact JSON.
    static QString show(const Json& value);

private:
    QString m_companyId;
    QList<ApprovalActionKind> m_actions;
    QList<QPair<QString, sync::ApprovalCertificate>> m_approvers;
    QList<QPair<QString, QString>> m_flows;
    QHash<QString, QString> m_people;
};

// The approver certificates of a list that verify under the anchor, in the list's order, and the
// directory that holds them. Issuers may come after the certificates they issued. Each one
// refused is logged with its person, device and the reason, and left out.
struct VerifiedApprovers {
    QList<sync::ApprovalCertificate> certificates;
    sync::ApprovalDirectory directory;
};
VerifiedApprovers verifyApprovers(const sync::TrustAnchor& anchor, const QList<sync::ApprovalCertificate>& certificates);

} // namespace tarvo::approvals

#pragma once

#include "core/json.h"
#include "sync/identity/approval_certificates.h"
#include "testing/head_program/head_services.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarvo::testing {

// A change of another feature that may need approval before it applies.
struct ApprovalSubmission {
    QString entityType; // the change's command method ("leave.request")
    QString entityId;   // what it creates or changes
    HeadCaller requester;
    Json metadata = Json::object(); // the change's fields, as the approval screens show them
    std::optional<Json> command;    // the change's command ({"m", "a"}), kept under "command"
    std::optional<QString> notes;
};

// Opens an approval request for the change when an active flow governs its kind: gives the
// request's id (the feature answers {"pending": id} and applies the change once it is approved);
// none when no flow governs it and the change applies at once.
std::optional<QString> raiseApprovalRequest(HeadServices& services, const ApprovalSubmission& submission);

// An active flow of one step that the owner decides, for one kind of change, as "approval.saveFlow"
// takes it under "flow".
Json ownerDecidesFlow(const QString& name, const QString& code, const QString& entityType);

// The status wire text of a request ("in_progress", "approved", ...); none for an unknown id.
std::optional<QString> approvalStatusOf(HeadServices& services, const QString& requestId);

// What a feature does when a request of its kind of change ends approved or rejected (the
// request's JSON is handed over). One per kind of change; given once at start-up; an empty one
// removes it.
using ApprovalOutcome = std::function<void(HeadServices& services, const Json& request, bool approved)>;
void onApprovalOutcome(const QString& entityType, ApprovalOutcome outcome);

// Makes a device an approver (an approval certificate its enrolment carried, say). Refused with
// sync::ApprovalRejected when the certificate does not verify under the company's root.
void addApprover(HeadServices& services, const sync::ApprovalCertificate& certificate);

} // namespace tarvo::testing

#pragma once

#include "approvals/model.h"
#include "core/json.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::approvals {

struct SignedDecision;

// One decision on one request step, as the approver's approval key signs it.
struct ApprovalDecision {
    ApprovalActionType action = ApprovalActionType::approved; // approved, rejected or delegated
    QString request;                                          // the request's id
    QString step;                                             // the id of the request step decided
    QString subject;                                          // requestSubject of that request
    QString actor;                                            // the person deciding
    qint64 atMs = 0;                                          // when, in ms since the epoch
    std::optional<QString> comments;                          // written when present, even empty
    std::optional<QString> delegateTo;                        // the person a delegated step goes to

    // {"action", "actor", "at" (integer), "comments" (when present), "delegate_to" (when present),
    // "request", "step", "subject"}: no other key.
    Json toJson() const;
    // The head's reading: exactly the keys above (FormatError "Unknown key in a decision" for any
    // other), "at" an integer, the others texts; "action" one of the wire texts.
    static ApprovalDecision fromJson(const Json& json);

    // The approval-decision label followed directly by the canonical JSON of toJson().
    QByteArray signingBytes() const;
    // Signs the signing bytes with the approval key's signer; `key` is the signing device's id.
    // StateError "The approval key gave a signature of the wrong length" for anything but 64 bytes.
    [[nodiscard]] QCoro::Task<SignedDecision> sign(std::shared_ptr<sync::DeviceSigner> signer, QString key) const;

    bool operator==(const ApprovalDecision&) const = default;
};

// A decision with the signature of the device's approval key; travels in "approval.decide".
struct SignedDecision {
    ApprovalDecision decision;
    QString key;   // the device id of the signing device (not the person in decision.actor)
    QByteArray sig; // raw P-256 signature, r then s (64 bytes)

    // {"decision", "key", "sig" (base64url with padding)}.
    Json toJson() const;
    // FormatError "A decision signature is 64 bytes" when sig decodes to another length.
    static SignedDecision fromJson(const Json& json);
    // Whether sig is the signature of the decision's signing bytes under `publicKey`.
    bool verifies(const QByteArray& publicKey) const;

    bool operator==(const SignedDecision&) const = default;
};

// The request's metadata as the subject covers it: unchanged when it has no "command" object;
// otherwise a copy in the same order whose "command" is the lower-case hexadecimal SHA-256 of the
// command's canonical JSON.
std::optional<Json> hideCommand(const std::optional<Json>& metadata);

// The subject of a request: the lower-case hexadecimal SHA-256 of the canonical JSON of
// {entity_id, entity_type, flow_id, id, metadata (hideCommand; null when none), requester_id,
// submitted_at (ms since the epoch)}. Fails with canonical JSON's ArgumentError for a metadata
// value it refuses (a fraction, an integer beyond +-(2^53 - 1)).
QString requestSubject(const ApprovalRequest& request);

} // namespace tarvo::approvals

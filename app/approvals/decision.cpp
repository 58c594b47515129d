/*
 * Builds the exact bytes an approval decision is signed over, and reads and checks signed
 * decisions. sign() and verifies() both go through signingBytes(), which rests on toJson(), so a
 * change to the keys or values written there invalidates signatures made before it.
 * requestSubject() binds a decision to the content of its request by a hash, in which
 * hideCommand() has first replaced the command by its own hash.
 */
#include "approvals/decision.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/protocol_labels.h"

#include <set>
#include <string>

namespace tarvo::approvals {

namespace {

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(sync::sha256(bytes).toHex());
}

} // namespace

Json ApprovalDecision::toJson() const
{
    Json j = Json::object();
    j["action"] = wire(action);
    j["actor"] = actor;
    j["at"] = atMs;
    // Absent optionals are left out instead of written as null, so no comment and an empty comment
    // give different signed bytes.
    if (comments)
        j["comments"] = *comments;
    if (delegateTo)
        j["delegate_to"] = *delegateTo;
    j["request"] = request;
    j["step"] = step;
    j["subject"] = subject;
    return j;
}

ApprovalDecision ApprovalDecision::fromJson(const Json& json)
{
    static const std::set<std::string> known{"action", "actor", "at", "comments", "delegate_to", "request", "step", "subject"};
    // Unknown keys are refused, not dropped: toJson() would not write them again, so the rebuilt
    // bytes would differ from those the sender signed.
    for (auto it = json::asObject(json, "decision").begin(); it != json.end(); ++it)
        if (!known.count(it.key()))
            throw FormatError(QStringLiteral("Unknown key in a decision"), QString::fromStdString(it.key()));
    ApprovalDecision d;
    d.action = parseWire<ApprovalActionType>(json::at(json, "action"));
    d.actor = json::getString(json, "actor");
    d.atMs = json::getInt(json, "at");
    d.comments = json::optString(json, "comments");
    d.delegateTo = json::optString(json, "delegate_to");
    d.request = json::getString(json, "request");
    d.step = json::getString(json, "step");
    d.subject = json::getString(json, "subject");
    return d;
}

QByteArray ApprovalDecision::signingBytes() const
{
    return QByteArray(sync::labels::approvalsDecision) + sync::canonicalJsonBytes(toJson());
}

QCoro::Task<SignedDecision> ApprovalDecision::sign(std::shared_ptr<sync::DeviceSigner> signer, QString key) const
{
    // Everything taken from *this before the first suspension.
    SignedDecision signedDecision{*this, std::move(key), {}};
    const QByteArray bytes = signingBytes();
    // `bytes` and `signer` live in this coroutine's frame, so both last until the signature has
    // arrived.
    QCoro::Task<QByteArray> signing = signer->sign(bytes);
    signedDecision.sig = co_await std::move(signing);
    // Checked before returning, because fromJson() refuses a signature of another length at the
    // receiving end.
    if (signedDecision.sig.size() != sync::p256SignatureLength)
        throw StateError(QStringLiteral("The approval key gave a signature of the wrong length"));
    co_return signedDecision;
}

Json SignedDecision::toJson() const
{
    Json j = Json::object();
    j["decision"] = decision.toJson();
    j["key"] = key;
    j["sig"] = base64::encodeUrl(sig);
    return j;
}

SignedDecision SignedDecision::fromJson(const Json& json)
{
    SignedDecision s;
    s.decision = ApprovalDecision::fromJson(json::getObject(json, "decision"));
    s.key = json::getString(json, "key");
    s.sig = base64::decodeUrl(json::getString(json, "sig"));
    if (s.sig.size() != sync::p256SignatureLength)
        throw FormatError(QStringLiteral("A decision signature is 64 bytes"), json::getString(json, "sig"));
    return s;
}

bool SignedDecision::verifies(const QByteArray& publicKey) const
{
    QByteArray bytes;
    // Canonical JSON can refuse a value, such as a time beyond 2^53 - 1; such a decision counts as
    // not verified instead of failing the caller.
    try {
        bytes = decision.signingBytes();
    } catch (const Error&) {
        return false;
    }
    return sync::verifyP256(publicKey, bytes, sig);
}

std::optional<Json> hideCommand(const std::optional<Json>& metadata)
{
    if (!metadata || !metadata->is_object())
        return metadata;
    const auto command = metadata->find("command");
    // A command that is already a text, such as the hash from an earlier pass, stays as it is. The
    // full request and its hidden copy therefore have the same subject.
    if (command == metadata->end() || !command->is_object())
        return metadata;
    Json hidden = *metadata; // the same entries in the same order
    // Hashing the canonical form makes the result independent of the key order inside the command.
    hidden["command"] = sha256Hex(sync::canonicalJsonBytes(*command));
    return hidden;
}

QString requestSubject(const ApprovalRequest& request)
{
    Json body = Json::object();
    body["entity_id"] = request.entityId;
    body["entity_type"] = request.entityType;
    body["flow_id"] = request.flowId;
    body["id"] = request.id;
    const std::optional<Json> metadata = hideCommand(request.metadata);
    // Absent metadata is written as null, so the hashed object has the same seven keys for each
    // request, and absent and null metadata give the same subject.
    body["metadata"] = metadata ? *metadata : Json();
    body["requester_id"] = request.requesterId;
    body["submitted_at"] = request.submittedAt.msSinceEpoch();
    return sha256Hex(sync::canonicalJsonBytes(body));
}

} // namespace tarvo::approvals

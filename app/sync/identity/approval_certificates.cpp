/*
 * Reads, writes and signs approval certificates and keeps the accepted ones in a map keyed by
 * device. Signatures are checked once, on the way in, against the root key or a stored issuer's
 * key, so an issuer must be added before those it certifies. Revocation is judged at each lookup
 * by walking the issuers up to the root, which lets a revoked approver take down everyone below
 * without any change to the map.
 */
#include "sync/identity/approval_certificates.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/protocol_labels.h"

namespace tarvo::sync {

namespace {

[[noreturn]] void rejectApproval(const QString& message)
{
    throw ApprovalRejected(message);
}

} // namespace

ApprovalCertificate ApprovalCertificate::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "approval certificate");
    const auto version = object.find("v");
    if (version == object.end() || !version->is_number_integer() || *version != 1)
        throw FormatError(QStringLiteral("Approval certificate version"),
                          version == object.end() ? QStringLiteral("null") : json::excerpt(*version));
    ApprovalCertificate cert;
    cert.company = json::getString(object, "company");
    cert.person = json::getString(object, "person");
    cert.device = json::getString(object, "device");
    cert.name = json::getString(object, "name");
    for (const Json& role : json::getArray(object, "roles"))
        cert.roles.append(json::asString(role, "role"));
    // Only the encoding is checked here; whether the bytes are a P-256 point is decided when the
    // certificate is added to a directory.
    cert.key = base64::decodeUrl(json::getString(object, "key"));
    cert.issuer = json::getString(object, "issuer");
    cert.issued = json::getInt(object, "issued");
    cert.certify = json::optBool(object, "certify").value_or(false);
    if (const auto sig = json::optString(object, "sig"))
        cert.sig = base64::decodeUrl(*sig);
    return cert;
}

Json ApprovalCertificate::body() const
{
    Json j = Json::object();
    j["v"] = 1;
    j["company"] = company;
    j["person"] = person;
    j["device"] = device;
    j["name"] = name;
    Json roleList = Json::array();
    for (const QString& role : roles)
        roleList.push_back(role);
    j["roles"] = std::move(roleList);
    j["key"] = base64::encodeUrl(key);
    j["issuer"] = issuer;
    j["issued"] = issued;
    // Written even when false, so a certificate read without "certify" has the same signing bytes
    // as one that states false. Leaving it out would break existing signatures.
    j["certify"] = certify;
    return j;
}

Json ApprovalCertificate::toJson() const
{
    Json j = body();
    if (sig)
        j["sig"] = base64::encodeUrl(*sig);
    return j;
}

QByteArray ApprovalCertificate::signingBytes() const
{
    // The label keeps a signature over an approval body from also holding for the same JSON used
    // for another purpose.
    return QByteArray(labels::approvalCertificate) + canonicalJsonBytes(body());
}

QCoro::Task<ApprovalCertificate> ApprovalCertificate::signedBy(std::shared_ptr<DeviceSigner> signer) const
{
    // Copied before the first suspension: the task must not depend on *this afterwards.
    ApprovalCertificate signedCopy = *this;
    const QByteArray bytes = signingBytes();
    QCoro::Task<QByteArray> signing = signer->sign(bytes);
    // The signed bytes leave "sig" out, so signing an already signed certificate simply replaces
    // the old signature.
    signedCopy.sig = co_await std::move(signing);
    co_return signedCopy;
}

ApprovalDirectory::ApprovalDirectory(TrustAnchor anchor, std::shared_ptr<const RevocationSource> revoked)
    : m_anchor(std::move(anchor)), m_revoked(std::move(revoked))
{
}

// The map is changed in the last step only, so a refused certificate leaves the stored one for its
// device in place.
void ApprovalDirectory::add(const ApprovalCertificate& certificate)
{
    if (certificate.company != m_anchor.company)
        rejectApproval(QStringLiteral("Another company"));
    if (!isValidP256Point(certificate.key))
        rejectApproval(QStringLiteral("Not a P-256 key"));
    // Without this check, a stored certificate that may certify could vouch for its own
    // replacement, with a new key or new roles.
    if (certificate.issuer == certificate.device)
        rejectApproval(QStringLiteral("A key can't certify itself"));

    QByteArray issuingKey;
    if (certificate.issuer == ApprovalCertificate::rootIssuer) {
        issuingKey = m_anchor.rootKey;
    } else {
        // The lookup goes through operator[], not the bare map, so an issuer that is revoked or
        // cut off from the root counts as absent.
        const std::optional<ApprovalCertificate> issuer = (*this)[certificate.issuer];
        if (!issuer || !issuer->certify)
            rejectApproval(certificate.issuer + QStringLiteral(" may not certify approvers"));
        issuingKey = issuer->key;
    }

    bool verified = false;
    if (certificate.sig) {
        try {
            verified = verifyP256(issuingKey, certificate.signingBytes(), *certificate.sig);
        } catch (const ArgumentError&) {
            // A body without a canonical form (an integer beyond the safe range) carries no
            // valid signature.
            verified = false;
        }
    }
    if (!verified)
        rejectApproval(QStringLiteral("The signature does not verify"));

    m_certificates.insert(certificate.device, certificate);
}

std::optional<ApprovalCertificate> ApprovalDirectory::operator[](const QString& deviceId) const
{
    const auto it = m_certificates.constFind(deviceId);
    if (it == m_certificates.constEnd())
        return std::nullopt;
    // Asked anew on each lookup, so a revocation takes effect at once for certificates accepted
    // earlier.
    const QSet<QString> revoked = m_revoked ? m_revoked->revokedDevices() : QSet<QString>();
    if (!isLive(*it, revoked))
        return std::nullopt;
    return *it;
}

// Follows issuer names only, without checking signatures again. For C issued by B and B issued by
// root, step 0 looks at C and step 1 at B, which ends the walk with true. A missing issuer ends it
// with false.
bool ApprovalDirectory::isLive(const ApprovalCertificate& certificate, const QSet<QString>& revoked) const
{
    const ApprovalCertificate* current = &certificate;
    for (int step = 0; step < maxWalk; ++step) {
        if (revoked.contains(current->device))
            return false;
        if (current->issuer == ApprovalCertificate::rootIssuer)
            return true;
        const auto next = m_certificates.constFind(current->issuer);
        if (next == m_certificates.constEnd())
            return false;
        current = &*next;
    }
    // Nine certificates were seen and none was issued by root. Replacements can also form a ring,
    // such as A renewed by B while B was issued by A; the step limit ends that walk here.
    return false;
}

} // namespace tarvo::sync

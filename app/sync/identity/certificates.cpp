/*
 * Checks device certificate chains, leaf first, up to the company root key and remembers their
 * certificates by device. verifyChain holds the trust rules: signatures, roles, branches, persons
 * and revocation. The directory runs it before storing anything, then rebuilds chains from the
 * stored certificates by following issuer ids. Those chains can therefore mix certificates that
 * arrived at different times, which is why resolve verifies the rebuilt chain once more.
 */
#include "sync/identity/certificates.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"

#include <array>

namespace tarvo::sync {

namespace {

// The role rules allow three at most, such as staff under head under owner. The limit also ends a
// walk through stored certificates whose issuers form a ring.
constexpr qsizetype maxChainLength = 4;

// Indexed by the numeric value of DeviceRole in both directions, so the order must follow the
// enum. The names are also part of the signed body, so renaming one would invalidate signatures.
const std::array<QString, 5> roleNames = {
    QStringLiteral("owner"), QStringLiteral("head"), QStringLiteral("admin"),
    QStringLiteral("staff"), QStringLiteral("member"),
};

// Whether an issuer of the given role (none for the company root key) may certify `role`.
bool mayCertify(std::optional<DeviceRole> issuer, DeviceRole role)
{
    // The root key certifies owners and heads only; other roles need an owner or a head in
    // between.
    if (!issuer)
        return role == DeviceRole::Owner || role == DeviceRole::Head;
    switch (*issuer) {
    case DeviceRole::Owner:
        return role == DeviceRole::Head || role == DeviceRole::Admin;
    case DeviceRole::Head:
        return role == DeviceRole::Staff || role == DeviceRole::Member;
    case DeviceRole::Admin:
    case DeviceRole::Staff:
    case DeviceRole::Member:
        return false;
    }
    return false;
}

// Members name a person; heads and staff name none; owners and admins may; nobody names
// an empty one.
bool personRuleHolds(const DeviceCertificate& cert)
{
    if (cert.person && cert.person->isEmpty())
        return false;
    switch (cert.role) {
    case DeviceRole::Member:
        return cert.person.has_value();
    case DeviceRole::Head:
    case DeviceRole::Staff:
        return !cert.person.has_value();
    case DeviceRole::Owner:
    case DeviceRole::Admin:
        return true;
    }
    return false;
}

// The signature check of one certificate. A body that has no canonical form (an integer
// beyond the safe range, say) cannot carry a valid signature.
bool signatureHolds(const DeviceCertificate& cert, const QByteArray& issuerKey)
{
    if (!cert.sig)
        return false;
    QByteArray bytes;
    try {
        bytes = cert.signingBytes();
    } catch (const ArgumentError&) {
        return false;
    }
    return verifyP256(issuerKey, bytes, *cert.sig);
}

[[noreturn]] void rejectCertificate(const QString& message)
{
    throw CertificateRejected(message);
}

} // namespace

// Takes up to eight characters after the first dash: "dev-0123456789" gives "01234567". With no
// dash, or a dash at the very start or end, the id itself is cut, so "abc-" stays "abc-".
QString shortDeviceId(const QString& id)
{
    const qsizetype dash = id.indexOf(QLatin1Char('-'));
    return (dash > 0 && dash + 1 < id.size() ? id.mid(dash + 1) : id).left(8);
}

QString deviceRoleName(DeviceRole role)
{
    return roleNames[std::size_t(role)];
}

std::optional<DeviceRole> deviceRoleFromName(QStringView name)
{
    for (std::size_t i = 0; i < roleNames.size(); ++i) {
        // The comparison is case-sensitive: "Head" is not a role.
        if (roleNames[i] == name)
            return DeviceRole(i);
    }
    return std::nullopt;
}

DeviceCertificate DeviceCertificate::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "certificate");
    const auto version = object.find("v");
    if (version == object.end() || !version->is_number_integer() || *version != 1)
        throw FormatError(QStringLiteral("Certificate version"),
                          version == object.end() ? QStringLiteral("null") : json::excerpt(*version));
    DeviceCertificate cert;
    cert.company = json::getString(object, "company");
    cert.device = json::getString(object, "device");
    const QString roleName = json::getString(object, "role");
    const auto role = deviceRoleFromName(roleName);
    if (!role)
        throw FormatError(QStringLiteral("Unknown device role"), roleName);
    cert.role = *role;
    cert.branch = json::optString(object, "branch");
    cert.person = json::optString(object, "person");
    cert.key = base64::decodeUrl(json::getString(object, "key"));
    cert.issuer = json::getString(object, "issuer");
    cert.issued = json::getInt(object, "issued");
    if (const auto sig = json::optString(object, "sig"))
        cert.sig = base64::decodeUrl(*sig);
    return cert;
}

Json DeviceCertificate::body() const
{
    Json j = Json::object();
    j["v"] = 1;
    j["company"] = company;
    j["device"] = device;
    j["role"] = deviceRoleName(role);
    // An absent branch is written as null, while an absent person leaves its key out. Both forms
    // go into the signed bytes, so treating the two alike would break existing signatures.
    j["branch"] = branch ? Json(*branch) : Json(nullptr);
    if (person)
        j["person"] = *person;
    j["key"] = base64::encodeUrl(key);
    j["issuer"] = issuer;
    j["issued"] = issued;
    return j;
}

Json DeviceCertificate::toJson() const
{
    Json j = body();
    if (sig)
        j["sig"] = base64::encodeUrl(*sig);
    return j;
}

QByteArray DeviceCertificate::signingBytes() const
{
    return canonicalJsonBytes(body());
}

QCoro::Task<DeviceCertificate> DeviceCertificate::signedBy(std::shared_ptr<DeviceSigner> signer) const
{
    // Copied before the first suspension: the task must not depend on *this afterwards.
    DeviceCertificate signedCopy = *this;
    const QByteArray bytes = signingBytes();
    auto signing = signer->sign(bytes);
    // The body holds no "sig", so a signature already on the certificate has no influence and is
    // replaced.
    signedCopy.sig = co_await std::move(signing);
    co_return signedCopy;
}

// Walks from the leaf to the root and throws at the first broken rule. Each certificate is checked
// with its neighbour's key and role, and the neighbour itself is checked one pass later, so
// nothing is proven until the loop has ended.
DeviceCertificate verifyChain(const CertificateChain& chain, const TrustAnchor& anchor, const QSet<QString>& revoked)
{
    if (chain.isEmpty() || chain.size() > maxChainLength)
        rejectCertificate(QStringLiteral("Chain length"));
    QSet<QString> seen;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        const DeviceCertificate& cert = chain[i];
        // Null marks the last certificate, whose issuer must be the root: the anchor's key and the
        // root's role rules then apply.
        const DeviceCertificate* next = i + 1 < chain.size() ? &chain[i + 1] : nullptr;
        if (cert.company != anchor.company)
            rejectCertificate(QStringLiteral("Another company"));
        if (seen.contains(cert.device))
            rejectCertificate(cert.device + QStringLiteral(" appears twice"));
        seen.insert(cert.device);
        if (revoked.contains(cert.device))
            rejectCertificate(cert.device + QStringLiteral(" is revoked"));
        if (!next && cert.issuer != DeviceCertificate::rootIssuer)
            rejectCertificate(QStringLiteral("Chain does not reach the root"));
        if (next && cert.issuer != next->device)
            rejectCertificate(cert.device + QStringLiteral(" not issued by the next"));
        if (!isValidP256Point(cert.key))
            rejectCertificate(cert.device + QStringLiteral(" has an invalid key"));
        if (!signatureHolds(cert, next ? next->key : anchor.rootKey))
            rejectCertificate(QStringLiteral("Bad signature on ") + cert.device);
        const std::optional<DeviceRole> issuerRole = next ? std::optional(next->role) : std::nullopt;
        if (!mayCertify(issuerRole, cert.role))
            rejectCertificate((next ? deviceRoleName(next->role) : DeviceCertificate::rootIssuer)
                              + QStringLiteral(" may not certify ") + deviceRoleName(cert.role));
        // An issuer bound to a branch can certify for that branch only: under a head of "north",
        // both "south" and no branch are refused. An issuer without a branch sets no limit.
        if (next && next->branch && cert.branch != next->branch)
            rejectCertificate(cert.device + QStringLiteral(" outside its issuer branch"));
        if (!personRuleHolds(cert))
            rejectCertificate(cert.device + QStringLiteral(": a ") + deviceRoleName(cert.role)
                              + (cert.role == DeviceRole::Member ? QStringLiteral(" needs") : QStringLiteral(" has no"))
                              + QStringLiteral(" person"));
    }
    return chain.first();
}

CertificateDirectory::CertificateDirectory(TrustAnchor anchor, std::shared_ptr<const RevocationSource> revoked)
    : m_anchor(std::move(anchor)), m_revoked(std::move(revoked))
{
}

DeviceCertificate CertificateDirectory::add(const CertificateChain& chain)
{
    // No revoked set is given, so chains with revoked devices are stored as well; certificateOf
    // and resolve apply revocation when they answer.
    const DeviceCertificate leaf = verifyChain(chain, m_anchor);
    for (const DeviceCertificate& cert : chain) {
        const auto known = m_certificates.constFind(cert.device);
        // The first key stored for a device stays, and an older certificate does not displace a
        // newer one. With a stored issue time of 200, one of 150 is skipped, while 200 or 250 with
        // the same key replaces it.
        if (known != m_certificates.constEnd() && (cert.issued < known->issued || cert.key != known->key))
            continue;
        m_certificates.insert(cert.device, cert);
    }
    // The leaf is returned even when its certificate was skipped above, so a caller that relies on
    // the stored key has to compare, as resolve does.
    return leaf;
}

CertificateChain CertificateDirectory::resolve(const CertificateChain& chain, const QSet<QString>& revoked)
{
    const DeviceCertificate leaf = add(chain);
    const std::optional<CertificateChain> known = knownChainOf(leaf.device);
    // The keys differ when the device was already stored with another one, because add then kept
    // the earlier certificate.
    if (!known || known->isEmpty() || known->first().key != leaf.key)
        rejectCertificate(leaf.device + QStringLiteral(" is bound to another key"));
    // The stored chain may hold newer certificates than the given one, with another role, branch
    // or issuer, so the links have to be proven again, now with revocation.
    verifyChain(*known, m_anchor, revoked);
    return *known;
}

// Collects certificates by issuer id until it meets the root id, checking neither signatures nor
// revocation. Asking for the root id itself gives an empty chain, not none, hence the isEmpty
// tests in the callers.
std::optional<CertificateChain> CertificateDirectory::knownChainOf(const QString& deviceId) const
{
    CertificateChain chain;
    QString id = deviceId;
    while (id != DeviceCertificate::rootIssuer) {
        // Tested before each lookup: four certificates pass if the fourth was issued by root, and
        // a fifth is not fetched.
        if (chain.size() == maxChainLength)
            return std::nullopt;
        const auto it = m_certificates.constFind(id);
        if (it == m_certificates.constEnd())
            return std::nullopt;
        chain.append(*it);
        id = it->issuer;
    }
    return chain;
}

std::optional<DeviceCertificate> CertificateDirectory::certificateOf(const QString& deviceId) const
{
    const QSet<QString> revoked = m_revoked ? m_revoked->revokedDevices() : QSet<QString>();
    const std::optional<CertificateChain> chain = knownChainOf(deviceId);
    if (!chain || chain->isEmpty())
        return std::nullopt;
    // One revoked issuer is enough to hide the device, so revoking a head also hides the staff it
    // certified.
    for (const DeviceCertificate& cert : *chain) {
        if (revoked.contains(cert.device))
            return std::nullopt;
    }
    return chain->first();
}

// Answers from the map alone, so a device that is revoked, or whose issuer is, is still found
// here.
std::optional<DeviceCertificate> CertificateDirectory::knownCertificateOf(const QString& deviceId) const
{
    const auto it = m_certificates.constFind(deviceId);
    if (it == m_certificates.constEnd())
        return std::nullopt;
    return *it;
}

// Ignores revocation too. As add does not swap a stored key for another, a renewed certificate
// leaves this answer unchanged.
std::optional<QByteArray> CertificateDirectory::publicKeyOf(const QString& deviceId) const
{
    const auto it = m_certificates.constFind(deviceId);
    if (it == m_certificates.constEnd())
        return std::nullopt;
    return it->key;
}

} // namespace tarvo::sync

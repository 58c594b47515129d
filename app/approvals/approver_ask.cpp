/*
 * Reads a device's ask to become an approver from JSON kept as it arrived, and turns it into an
 * unsigned certificate. Text entries are read leniently, a wrong form giving an empty text, so an
 * incomplete ask can still be listed. The key is read strictly: fingerprint() and certificate()
 * both take it from key(), so the fingerprint and the certified key come from the same checked
 * bytes.
 */
#include "approvals/approver_ask.h"

#include "approvals/approval_strings.h"
#include "core/base64.h"
#include "sync/crypto/signing.h"
#include "sync/identity/key_fingerprint.h"

namespace tarvo::approvals {

namespace {

// A missing key, a value of another type and a non-object all give the same empty text, so callers
// cannot tell them apart.
QString textAt(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? json::fromUtf8(it->get_ref<const std::string&>()) : QString();
}

} // namespace

std::vector<ApproverAsk> ApproverAsk::listFromJson(const Json& answer)
{
    std::vector<ApproverAsk> asks;
    for (const Json& ask : json::asArray(answer, "approval.asks"))
        asks.emplace_back(json::asObject(ask, "ask"));
    return asks;
}

QString ApproverAsk::name() const
{
    return textAt(m_ask, "name");
}

QString ApproverAsk::device() const
{
    return textAt(m_ask, "device");
}

QString ApproverAsk::person() const
{
    // An empty or malformed "person" counts as absent too.
    const QString person = textAt(m_ask, "person");
    return person.isEmpty() ? device() : person;
}

QByteArray ApproverAsk::key() const
{
    const QString text = textAt(m_ask, "key");
    QByteArray key;
    try {
        key = base64::decodeUrl(text);
    } catch (const FormatError&) {
        // Undecodable text becomes an empty key, so it ends in the same FormatError as a bad
        // point.
        key.clear();
    }
    if (!sync::isValidP256Point(key))
        throw FormatError(QStringLiteral("The ask carries no P-256 key"), text.left(120));
    return key;
}

std::optional<QString> ApproverAsk::fingerprint() const
{
    try {
        return sync::keyFingerprint(key());
    } catch (const Error&) {
        return std::nullopt;
    }
}

QString ApproverAsk::initialRoles() const
{
    const auto roles = m_ask.is_object() ? m_ask.find("roles") : m_ask.end();
    if (!m_ask.is_object() || roles == m_ask.end() || !roles->is_array())
        return QStringLiteral("admin");
    QStringList texts;
    // A role that is no text appears as its JSON, so 5 reads "5".
    for (const Json& role : *roles)
        texts.append(role.is_string() ? json::fromUtf8(role.get_ref<const std::string&>()) : QString::fromUtf8(json::dump(role)));
    return texts.join(QStringLiteral(", "));
}

QStringList ApproverAsk::splitRoles(const QString& text)
{
    QStringList roles;
    // For example "admin, ,kasir" gives admin and kasir; duplicates stay.
    for (const QString& piece : text.split(QLatin1Char(','))) {
        const QString role = piece.trimmed();
        if (!role.isEmpty())
            roles.append(role);
    }
    return roles;
}

sync::ApprovalCertificate ApproverAsk::certificate(const QString& companyId, const QString& issuer, qint64 issuedMs,
                                                   const QString& rolesText, bool certify) const
{
    sync::ApprovalCertificate c;
    c.company = companyId;
    c.person = person();
    c.device = device();
    c.name = name();
    c.roles = splitRoles(rolesText);
    c.key = key();
    c.issuer = issuer;
    c.issued = issuedMs;
    c.certify = certify;
    return c;
}

QString ApproverAsk::prompt() const
{
    return tApproval(QStringLiteral("approvers.prompt"), {name()});
}

} // namespace tarvo::approvals

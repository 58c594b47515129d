#pragma once

#include "core/json.h"
#include "sync/identity/approval_certificates.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvo::approvals {

// A device's ask to become an approver, as the head lists it ({"name", "device", "key" (base64url
// of its approval public key), "person" (optional), "roles" (optional list)}), kept as it came.
class ApproverAsk {
public:
    explicit ApproverAsk(Json ask) : m_ask(std::move(ask)) {}
    // The asks of an "approval.asks" answer: TypeError when it is no list or an ask is no map.
    static std::vector<ApproverAsk> listFromJson(const Json& answer);

    const Json& json() const { return m_ask; }
    // "name" and "device" as texts; empty when the head left one out or sent another form.
    QString name() const;
    QString device() const;
    // "person" when present, otherwise the asking device.
    QString person() const;

    // The asking device's approval key. FormatError "The ask carries no P-256 key" unless "key"
    // is base64url of a valid uncompressed P-256 point: nothing is ever signed for another value.
    QByteArray key() const;
    // The fingerprint of that key as this device works it out (never a value the head sent); none
    // when the key is not valid.
    std::optional<QString> fingerprint() const;

    // The roles to start the certify dialog with: the ask's "roles" as texts joined by ", ", or
    // "admin" when it names none.
    QString initialRoles() const;
    // The roles of a typed text: split at every ",", each piece trimmed, empty pieces left out.
    static QStringList splitRoles(const QString& text);

    // The certificate that makes the asking device an approver, unsigned: issued by `issuer`
    // (this device) at `issuedMs`. FormatError of key() for an ask without a valid key.
    sync::ApprovalCertificate certificate(const QString& companyId, const QString& issuer, qint64 issuedMs,
                                          const QString& rolesText, bool certify) const;
    // The key prompt: "Jadikan " name " penyetuju" / "Make " name " an approver".
    QString prompt() const;

private:
    Json m_ask;
};

} // namespace tarvo::approvals

#pragma once

#include "core/error.h"
#include "core/json.h"
#include "sync/identity/certificates.h"
#include "sync/crypto/signing.h"
#include "sync/identity/revocation_source.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::sync {

// A refused approval certificate.
TARVO_DECLARE_ERROR(ApprovalRejected, Error)

// Binds an approval key (separate from the device key) to a person, the device that holds
// it, a display name and roles. Signed by the company root key ("root") or by an approver
// whose own certificate allows certifying.
struct ApprovalCertificate {
    QString company;
    QString person;
    QString device;
    QString name;
    QStringList roles;
    QByteArray key; // 65 bytes
    QString issuer;
    qint64 issued = 0; // ms since the epoch
    bool certify = false;
    std::optional<QByteArray> sig; // 64 bytes

    static inline const QString rootIssuer = QStringLiteral("root");

    // FormatError "Approval certificate version" (source: the value found) unless "v" is the
    // integer 1; TypeError or FormatError for a missing or mistyped value. "certify" may be
    // absent or null (false), "sig" absent or null (unsigned).
    static ApprovalCertificate fromJson(const Json& json);
    // Every body key, always, plus "sig" when signed.
    Json toJson() const;
    // Everything but "sig".
    Json body() const;
    // The approval label followed by the canonical JSON of the body.
    QByteArray signingBytes() const;
    // A copy signed by `signer` (the issuing approver's approval key).
    [[nodiscard]] QCoro::Task<ApprovalCertificate> signedBy(std::shared_ptr<DeviceSigner> signer) const;

    bool operator==(const ApprovalCertificate&) const = default;
};

// The approval certificates a device has accepted, one per device, in their own trust tree
// under the company root key.
class ApprovalDirectory {
public:

    // At most this many certificates are walked from a certificate up to the root.
    static constexpr int maxWalk = 9;

    // `revoked` names the devices no longer trusted at the moment of asking (none when not given).
    explicit ApprovalDirectory(TrustAnchor anchor, std::shared_ptr<const RevocationSource> revoked = {});

    const TrustAnchor& anchor() const { return m_anchor; }

    // Checks and stores the certificate (replacing any stored for its device), or throws
    // ApprovalRejected with the first failing check.
    void add(const ApprovalCertificate& certificate);
    // The stored certificate of the device while it is live: its walk reaches the root within
    // nine certificates and nobody on the way is revoked.
    std::optional<ApprovalCertificate> operator[](const QString& deviceId) const;

private:
    bool isLive(const ApprovalCertificate& certificate, const QSet<QString>& revoked) const;

    TrustAnchor m_anchor;
    std::shared_ptr<const RevocationSource> m_revoked;
    QHash<QString, ApprovalCertificate> m_certificates;
};

} // namespace tarvo::sync

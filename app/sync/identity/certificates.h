#pragma once

#include "core/error.h"
#include "core/json.h"
#include "sync/crypto/signing.h"
#include "sync/identity/revocation_source.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tarvo::sync {

// A refused certificate chain.
TARVO_DECLARE_ERROR(CertificateRejected, Error)

// In this order; the wire value is the name.
enum class DeviceRole { Owner, Head, Admin, Staff, Member };

QString deviceRoleName(DeviceRole role);

// The short form of a device id that people read to tell two devices of one kind apart: the
// first eight characters after the role word ("c919af67" of "owner-c919af67-..."), or the first
// eight of an id without one.
QString shortDeviceId(const QString& id);
std::optional<DeviceRole> deviceRoleFromName(QStringView name);

// The company and its root key: the anchor every certificate chain ends at.
struct TrustAnchor {
    QString company;
    QByteArray rootKey; // 65 bytes
    bool operator==(const TrustAnchor&) const = default;
};

// Binds a device id, role, branch and person to the device's public key; signed by the
// company root key ("root") or by the issuing device.
struct DeviceCertificate {
    QString company;
    QString device;
    DeviceRole role = DeviceRole::Member;
    std::optional<QString> branch;
    std::optional<QString> person;
    QByteArray key; // 65 bytes
    QString issuer;
    qint64 issued = 0; // ms since the epoch
    std::optional<QByteArray> sig; // 64 bytes

    static inline const QString rootIssuer = QStringLiteral("root");

    // FormatError "Certificate version" when "v" is not the integer 1; format or type errors
    // for any missing or mistyped value.
    static DeviceCertificate fromJson(const Json& json);
    // The body plus "sig" when signed.
    Json toJson() const;
    // Everything but "sig": what the issuer signs.
    Json body() const;
    // The canonical JSON of the body.
    QByteArray signingBytes() const;
    // A copy signed by `signer`.
    [[nodiscard]] QCoro::Task<DeviceCertificate> signedBy(std::shared_ptr<DeviceSigner> signer) const;

    bool operator==(const DeviceCertificate&) const = default;
};

using CertificateChain = QList<DeviceCertificate>;

// Checks a chain (leaf first, each issued by the next, the last by the root key) and gives its
// leaf; CertificateRejected with the first failing check otherwise.
DeviceCertificate verifyChain(const CertificateChain& chain, const TrustAnchor& anchor,
                              const QSet<QString>& revoked = {});

// The certificates a device knows, newest accepted one per device. A device's key never
// changes once known here.
class CertificateDirectory final : public KeyDirectory {
public:

    // `revoked` names the devices no longer trusted at the moment of asking (none when not given).
    explicit CertificateDirectory(TrustAnchor anchor, std::shared_ptr<const RevocationSource> revoked = {});

    const TrustAnchor& anchor() const { return m_anchor; }

    // Verifies the chain without revocations and keeps its certificates; gives the leaf.
    DeviceCertificate add(const CertificateChain& chain);
    // Adds the chain, then gives this directory's own chain for the leaf's device, verified
    // against `revoked`. CertificateRejected when that device is known under another key.
    CertificateChain resolve(const CertificateChain& chain, const QSet<QString>& revoked);
    // The stored chain from the device up to the root (empty for "root"), or none.
    std::optional<CertificateChain> knownChainOf(const QString& deviceId) const;
    // The device's certificate when its stored chain reaches the root and nobody on it is revoked.
    std::optional<DeviceCertificate> certificateOf(const QString& deviceId) const;
    // The stored certificate, unchecked.
    std::optional<DeviceCertificate> knownCertificateOf(const QString& deviceId) const;
    std::optional<QByteArray> publicKeyOf(const QString& deviceId) const override;

private:
    TrustAnchor m_anchor;
    std::shared_ptr<const RevocationSource> m_revoked;
    QHash<QString, DeviceCertificate> m_certificates;
};

} // namespace tarvo::sync

#pragma once

#include "sync/identity/certificates.h"
#include "sync/identity/company_secret.h"
#include "sync/transport/secure_session.h"
#include "sync/crypto/signing.h"

#include <QString>

#include <memory>
#include <optional>

namespace tarvo::testing {

// A device of a test company: its software key and its certificate chain, leaf first.
struct TestDevice {
    std::shared_ptr<sync::P256SoftwareKey> key;
    sync::CertificateChain chain;

    const sync::DeviceCertificate& certificate() const { return chain.first(); }
    QString id() const { return key->deviceId(); }
    sync::SessionIdentity identity() const { return sync::SessionIdentity(chain, key); }
};

// A company for tests: a root key, a company secret and helpers that mint certificate chains
// (root -> owner or head -> the devices they certify).
class TestCompany {
public:
    static constexpr qint64 kIssued = 1735689600000; // 2025-01-01T00:00:00Z

    explicit TestCompany(QString id = QStringLiteral("acme"));

    const QString& id() const { return m_id; }
    sync::TrustAnchor anchor() const { return {m_id, m_root->publicKey()}; }
    const sync::P256SoftwareKey& rootKey() const { return *m_root; }
    // A fresh random secret of generation 0, the same for every call on this company.
    const sync::CompanySecret& secret() const { return m_secret; }

    // Certified by the root key.
    TestDevice owner(const QString& deviceId, std::optional<QString> person = std::nullopt) const;
    TestDevice head(const QString& deviceId, std::optional<QString> branch = std::nullopt) const;
    // Certified by `issuer`; the branch defaults to the issuer's.
    TestDevice issue(const TestDevice& issuer, const QString& deviceId, sync::DeviceRole role,
                     std::optional<QString> branch = std::nullopt, std::optional<QString> person = std::nullopt) const;
    // A person's device (role member) certified by a head.
    TestDevice member(const TestDevice& head, const QString& deviceId, const QString& person) const;
    // A till (role staff) certified by a head.
    TestDevice till(const TestDevice& head, const QString& deviceId) const;

    // The unsigned certificate of a new key; sign it with certify().
    sync::DeviceCertificate draft(const sync::P256SoftwareKey& key, sync::DeviceRole role, const QString& issuer,
                                  std::optional<QString> branch, std::optional<QString> person) const;
    // The certificate signed by `signer`.
    static sync::DeviceCertificate certify(sync::DeviceCertificate certificate, const sync::P256SoftwareKey& signer);

private:
    QString m_id;
    std::shared_ptr<sync::P256SoftwareKey> m_root;
    sync::CompanySecret m_secret;
};

} // namespace tarvo::testing

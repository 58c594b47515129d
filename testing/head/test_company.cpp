/*
 * Mints device certificates for tests, with a newly generated software key for each device. The
 * minting methods share one path: generate the key, fill an unsigned certificate with draft(),
 * sign it with certify(), and return the key with its chain. Owners and heads are signed by the
 * root key and have a chain of one; issue() signs with the issuer's key and appends the issuer's
 * chain.
 */
#include "testing/head/test_company.h"

#include "core/random.h"

namespace tarvo::testing {

using sync::DeviceCertificate;
using sync::DeviceRole;
using sync::P256SoftwareKey;

TestCompany::TestCompany(QString id)
    : m_id(std::move(id)),
      m_root(std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("root")))),
      m_secret(secureRandomBytes(sync::CompanySecret::kLength), 0)
{
}

DeviceCertificate TestCompany::draft(const P256SoftwareKey& key, DeviceRole role, const QString& issuer,
                                     std::optional<QString> branch, std::optional<QString> person) const
{
    DeviceCertificate cert;
    cert.company = m_id;
    cert.device = key.deviceId();
    cert.role = role;
    cert.branch = std::move(branch);
    cert.person = std::move(person);
    cert.key = key.publicKey();
    cert.issuer = issuer;
    cert.issued = kIssued;
    return cert;
}

// Takes the certificate by value, so the caller's draft stays unsigned. The signature covers the
// fields as they are now, so a test that alters one must do so before this call.
DeviceCertificate TestCompany::certify(DeviceCertificate certificate, const P256SoftwareKey& signer)
{
    certificate.sig = signer.signNow(certificate.signingBytes());
    return certificate;
}

TestDevice TestCompany::owner(const QString& deviceId, std::optional<QString> person) const
{
    auto key = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(deviceId));
    const auto cert = certify(draft(*key, DeviceRole::Owner, DeviceCertificate::rootIssuer, std::nullopt, std::move(person)),
                              *m_root);
    return {key, {cert}};
}

TestDevice TestCompany::head(const QString& deviceId, std::optional<QString> branch) const
{
    auto key = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(deviceId));
    const auto cert = certify(draft(*key, DeviceRole::Head, DeviceCertificate::rootIssuer, std::move(branch), std::nullopt),
                              *m_root);
    return {key, {cert}};
}

TestDevice TestCompany::issue(const TestDevice& issuer, const QString& deviceId, DeviceRole role,
                              std::optional<QString> branch, std::optional<QString> person) const
{
    auto key = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(deviceId));
    // An omitted branch is inherited: a head of branch "b1" gives its till "b1". Passing nullopt
    // therefore cannot ask for a device without a branch when the issuer has one.
    if (!branch)
        branch = issuer.certificate().branch;
    const auto cert = certify(draft(*key, role, issuer.id(), std::move(branch), std::move(person)), *issuer.key);
    // Leaf first, then its issuers: a till under a head gets {till, head}.
    sync::CertificateChain chain{cert};
    chain.append(issuer.chain);
    return {key, chain};
}

TestDevice TestCompany::member(const TestDevice& head, const QString& deviceId, const QString& person) const
{
    return issue(head, deviceId, DeviceRole::Member, std::nullopt, person);
}

TestDevice TestCompany::till(const TestDevice& head, const QString& deviceId) const
{
    return issue(head, deviceId, DeviceRole::Staff);
}

} // namespace tarvo::testing

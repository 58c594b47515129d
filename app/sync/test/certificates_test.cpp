/*
 * Tests device certificates: their JSON form, the rules a chain has to meet to reach a root key,
 * and a directory that stores verified chains. The fixture derives a fixed key from a device name
 * and signs each certificate with its issuer's key, so a test builds a chain by naming the links.
 * Chains are listed leaf first and end with a certificate issued by the root, which is not listed
 * itself. The directory tests extend that fixture and share a revocation set with the directory,
 * so lookups can be checked against revocations made after a chain was added.
 */
#include "sync/identity/certificates.h"
#include "sync/crypto/canonical_json.h"

#include "core/base64.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

// Goes into both the certificates and the trust anchor. They have to agree, because a chain from
// another company is refused before its signature is looked at.
const QString certificatesCompany = QStringLiteral("acme");

// Builds a 32-byte private scalar that differs only in its last byte. The fixed first byte keeps
// it nonzero and well below the P-256 group order, and equal seeds give equal keys, so no key
// material has to be stored with the tests.
QByteArray certificatesScalar(int seed)
{
    QByteArray s(32, '\0');
    s[0] = 0x11;
    s[31] = char(seed);
    return s;
}

class Certificates : public ::testing::Test {
protected:
    // Has to stay the first member: the anchor and the certificates below are initialised in
    // declaration order, and issue() signs with this key while the fixture is still being
    // constructed.
    P256SoftwareKey rootKey = P256SoftwareKey::fromPrivateScalar(QStringLiteral("root"), certificatesScalar(1));
    TrustAnchor anchor{certificatesCompany, rootKey.publicKey()};

    P256SoftwareKey keyOf(const QString& device) const
    {
        // The remainder is 0 to 199, so device seeds run from 2 to 201 and never hit seed 1, the
        // root's. The same name gives the same key on each call, which lets signAs() recreate an
        // issuer's key from its name alone.
        return P256SoftwareKey::fromPrivateScalar(device, certificatesScalar(2 + int(qHash(device) % 200)));
    }

    // The certificate of `device`, signed by `issuerKey` (the root key when issuer is "root").
    DeviceCertificate issue(const QString& device, DeviceRole role, const QString& issuer,
                            std::optional<QString> branch = std::nullopt, std::optional<QString> person = std::nullopt,
                            qint64 issued = 1000, std::optional<QByteArray> key = std::nullopt) const
    {
        DeviceCertificate cert;
        cert.company = certificatesCompany;
        cert.device = device;
        cert.role = role;
        cert.branch = std::move(branch);
        cert.person = std::move(person);
        // A caller passes its own key to put a malformed or a different public key under a correct
        // signature. Otherwise the device gets the key that keyOf() also uses when this device
        // signs for others.
        cert.key = key ? *key : keyOf(device).publicKey();
        cert.issuer = issuer;
        cert.issued = issued;
        return signAs(cert, issuer);
    }

    // Signs with the key belonging to `issuer` but leaves cert.issuer as it is. issue() passes the
    // same name for both; passing a different one yields a certificate that names one issuer and
    // is signed by another. The certificate is taken by value, so the caller's copy is not
    // touched.
    DeviceCertificate signAs(DeviceCertificate cert, const QString& issuer) const
    {
        auto signer = std::make_shared<P256SoftwareKey>(issuer == QStringLiteral("root") ? rootKey : keyOf(issuer));
        return tarvo::testing::runTask(cert.signedBy(signer));
    }

    // These five form the valid hierarchy that the tests start from: root certifies owner-1 and
    // head-1, owner-1 certifies head-b1 for branch b1, head-b1 certifies till-1 in that branch,
    // and head-1, which has no branch, certifies phone-1. All are issued at 1000, so a test picks
    // a larger or smaller value to make a newer or older one.
    const DeviceCertificate owner = issue(QStringLiteral("owner-1"), DeviceRole::Owner, QStringLiteral("root"),
                                          std::nullopt, QStringLiteral("person-o"));
    const DeviceCertificate head = issue(QStringLiteral("head-1"), DeviceRole::Head, QStringLiteral("root"));
    const DeviceCertificate branchHead = issue(QStringLiteral("head-b1"), DeviceRole::Head, QStringLiteral("owner-1"),
                                               QStringLiteral("b1"));
    const DeviceCertificate staff = issue(QStringLiteral("till-1"), DeviceRole::Staff, QStringLiteral("head-b1"),
                                          QStringLiteral("b1"));
    const DeviceCertificate member = issue(QStringLiteral("phone-1"), DeviceRole::Member, QStringLiteral("head-1"),
                                           std::nullopt, QStringLiteral("person-m"));
};

TEST_F(Certificates, JsonFormAndSignedBytes)
{
    // The head has neither branch nor person, and the two are written differently: the branch
    // stays as an explicit null while the person key is left out. Both choices are part of the
    // signed bytes, so changing either would invalidate existing signatures.
    const Json body = head.body();
    EXPECT_EQ(json::dump(body),
              QByteArray(R"({"v":1,"company":"acme","device":"head-1","role":"head","branch":null,"key":")")
                  + base64::encodeUrl(head.key).toUtf8() + R"(","issuer":"root","issued":1000})");
    EXPECT_EQ(head.signingBytes(), canonicalJsonBytes(body));
    EXPECT_FALSE(head.signingBytes().contains("\"sig\""));
    EXPECT_EQ(head.toJson()["sig"], base64::encodeUrl(*head.sig).toStdString());
    EXPECT_EQ(member.toJson()["person"], "person-m");

    // Through text too, where the parser reads "v" and "issued" as unsigned integers.
    for (const DeviceCertificate& cert : {owner, head, branchHead, staff, member}) {
        EXPECT_EQ(DeviceCertificate::fromJson(cert.toJson()), cert);
        const DeviceCertificate reread = DeviceCertificate::fromJson(json::parse(json::dump(cert.toJson())));
        EXPECT_EQ(reread, cert);
        EXPECT_EQ(reread.signingBytes(), cert.signingBytes());
    }

    // Another signature leaves the signed bytes alone; any body change breaks the signature.
    DeviceCertificate resigned = head;
    resigned.sig = QByteArray(64, '\x01');
    EXPECT_EQ(resigned.signingBytes(), head.signingBytes());
    EXPECT_NO_THROW(verifyChain({head}, anchor));
    // The copy keeps the signature made for issued 1000 while its body now says 1001.
    DeviceCertificate later = head;
    later.issued += 1;
    EXPECT_NE(later.signingBytes(), head.signingBytes());
    EXPECT_THROW(verifyChain({later}, anchor), CertificateRejected);
}

TEST_F(Certificates, ReadingRefusesMalformedJson)
{
    // Each call edits a fresh copy of a complete, signed member certificate, so the edited key is
    // the only thing wrong with the result.
    const auto with = [&](const char* key, Json value) {
        Json j = member.toJson();
        j[key] = std::move(value);
        return j;
    };
    const auto without = [&](const char* key) {
        Json j = member.toJson();
        j.erase(key);
        return j;
    };
    // A wrong number, a text, a fraction and a missing key all have to give the same version
    // error. An exception of another type is not caught here and fails the test.
    for (const Json& j : {with("v", 2), with("v", "1"), with("v", 1.5), without("v")}) {
        try {
            DeviceCertificate::fromJson(j);
            ADD_FAILURE() << j.dump();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Certificate version"));
        }
    }
    // Only Error is asked for, so these cases do not fix which kind is raised. The unpadded key
    // shows that the encoding is strict: the same bytes without their padding are refused.
    const std::vector<std::pair<const char*, Json>> bad = {
        {"missing device", without("device")},
        {"numeric company", with("company", 5)},
        {"unknown role", with("role", "boss")},
        {"bad key encoding", with("key", "***")},
        {"unpadded key", with("key", base64::encodeUrlUnpadded(member.key).toStdString())},
        {"float issued", with("issued", 1000.5)},
        {"numeric branch", with("branch", 3)},
        {"bad sig encoding", with("sig", "a")},
        {"not an object", Json::array()},
    };
    for (const auto& [name, j] : bad) {
        SCOPED_TRACE(name);
        EXPECT_THROW(DeviceCertificate::fromJson(j), Error);
    }
    // Absent or null optional values read as none.
    Json plain = head.toJson();
    // The explicit null is already covered by the round trip of head in the JSON test; here the
    // key is gone altogether.
    plain.erase("branch");
    plain.erase("sig");
    const DeviceCertificate read = DeviceCertificate::fromJson(plain);
    EXPECT_EQ(read.branch, std::nullopt);
    EXPECT_EQ(read.sig, std::nullopt);
}

TEST_F(Certificates, AcceptsValidChains)
{
    // On success verifyChain returns the leaf, the first certificate of the chain. One certificate
    // is enough when the root issued it directly.
    EXPECT_EQ(verifyChain({head}, anchor), head);
    EXPECT_EQ(verifyChain({owner}, anchor), owner);
    EXPECT_EQ(verifyChain({member, head}, anchor), member);
    // The longest chain accepted here: till-1 is vouched for by head-b1, that by owner-1, and that
    // by the root. Staff and issuing head are both in b1, as a head with a branch requires.
    EXPECT_EQ(verifyChain({staff, branchHead, owner}, anchor), staff);
    // A head without a branch may certify staff of any branch.
    const DeviceCertificate anywhere = issue(QStringLiteral("till-9"), DeviceRole::Staff, QStringLiteral("head-1"),
                                             QStringLiteral("b7"));
    EXPECT_EQ(verifyChain({anywhere, head}, anchor), anywhere);
}

TEST_F(Certificates, RefusesEveryBrokenRule)
{
    const QString root = QStringLiteral("root");
    // Editing a finished certificate leaves its old signature in place. This one and strayIssuer
    // therefore carry signatures that no longer match, yet the expected messages name the company
    // and the issuer, which shows that those checks come before the signature check.
    DeviceCertificate otherCompany = head;
    otherCompany.company = QStringLiteral("globex");
    DeviceCertificate strayIssuer = staff;
    strayIssuer.issuer = QStringLiteral("head-9");
    DeviceCertificate unsigned_ = head;
    unsigned_.sig.reset();
    // The key loses its first byte before signing, so the root's signature covers the shortened
    // key and is correct. Only the key itself is left to refuse.
    DeviceCertificate badKey = issue(QStringLiteral("head-2"), DeviceRole::Head, root, std::nullopt, std::nullopt,
                                     1000, keyOf(QStringLiteral("head-2")).publicKey().mid(1));
    // No message of its own exists for this value: it is expected to surface as a bad signature.
    DeviceCertificate unsafeIssued = head;
    unsafeIssued.issued = maxSafeInteger + 1;
    // The certificate names head-1 as issuer but carries the signature of owner-1, so the chain's
    // links match and only the signature is wrong.
    const DeviceCertificate wrongSigner =
        signAs(issue(QStringLiteral("till-2"), DeviceRole::Staff, QStringLiteral("head-1")), QStringLiteral("owner-1"));
    // head-1 certified by an owner that also calls itself head-1.
    const DeviceCertificate selfIssued = issue(QStringLiteral("head-1"), DeviceRole::Head, QStringLiteral("head-1"));
    // Both certificates named head-1 carry the same key, and an owner may certify a head, so
    // signatures and roles hold. The repeated device name is what refuses the chain.
    const DeviceCertificate ownerHead1 = issue(QStringLiteral("head-1"), DeviceRole::Owner, root);
    const DeviceCertificate admin = issue(QStringLiteral("admin-1"), DeviceRole::Admin, QStringLiteral("owner-1"));
    const DeviceCertificate branch2Head = issue(QStringLiteral("head-b2"), DeviceRole::Head, QStringLiteral("owner-1"),
                                                QStringLiteral("b2"));

    // Some chains break several rules at once, and the message then fixes which check comes first.
    // Five copies of the unsigned certificate also repeat a device and lack signatures, but have
    // to fail on their length.
    const struct {
        const char* name;
        // QString() in the person cases is a value that is present but empty. For a member it
        // counts as missing. An owner may have a person, as the fixture's owner does, or none at
        // all, but not an empty one. Under a head with a branch, staff without a branch are
        // refused just like staff of a different branch.
        CertificateChain chain;
        QSet<QString> revoked;
        QString message;
    } cases[] = {
        {"empty chain", {}, {}, QStringLiteral("Chain length")},
        {"five certificates, looked at before any signature", {unsigned_, unsigned_, unsigned_, unsigned_, unsigned_},
         {}, QStringLiteral("Chain length")},
        {"another company", {otherCompany}, {}, QStringLiteral("Another company")},
        {"device twice", {selfIssued, ownerHead1}, {}, QStringLiteral("head-1 appears twice")},
        {"leaf revoked", {member, head}, {QStringLiteral("phone-1")}, QStringLiteral("phone-1 is revoked")},
        {"issuer revoked", {member, head}, {QStringLiteral("head-1")}, QStringLiteral("head-1 is revoked")},
        {"last not issued by root", {staff, branchHead}, {}, QStringLiteral("Chain does not reach the root")},
        {"issuer is not the next", {strayIssuer, branchHead, owner}, {},
         QStringLiteral("till-1 not issued by the next")},
        {"invalid key", {badKey}, {}, QStringLiteral("head-2 has an invalid key")},
        {"no signature", {unsigned_}, {}, QStringLiteral("Bad signature on head-1")},
        {"signed by another key", {wrongSigner, head}, {}, QStringLiteral("Bad signature on till-2")},
        {"issued beyond the safe range", {unsafeIssued}, {}, QStringLiteral("Bad signature on head-1")},
        {"root certifies staff",
         {issue(QStringLiteral("till-3"), DeviceRole::Staff, root, QStringLiteral("b1"))}, {},
         QStringLiteral("root may not certify staff")},
        {"root certifies admin", {issue(QStringLiteral("admin-2"), DeviceRole::Admin, root)}, {},
         QStringLiteral("root may not certify admin")},
        {"admin certifies member",
         {issue(QStringLiteral("phone-2"), DeviceRole::Member, QStringLiteral("admin-1"), std::nullopt,
                QStringLiteral("p")),
          admin, owner},
         {}, QStringLiteral("admin may not certify member")},
        {"head certifies admin",
         {issue(QStringLiteral("admin-3"), DeviceRole::Admin, QStringLiteral("head-1")), head}, {},
         QStringLiteral("head may not certify admin")},
        {"owner certifies staff",
         {issue(QStringLiteral("till-4"), DeviceRole::Staff, QStringLiteral("owner-1")), owner}, {},
         QStringLiteral("owner may not certify staff")},
        {"staff outside its issuer's branch",
         {issue(QStringLiteral("till-5"), DeviceRole::Staff, QStringLiteral("head-b1"), QStringLiteral("b2")),
          branchHead, owner},
         {}, QStringLiteral("till-5 outside its issuer branch")},
        {"staff without a branch under a branch head",
         {issue(QStringLiteral("till-6"), DeviceRole::Staff, QStringLiteral("head-b2")), branch2Head, owner}, {},
         QStringLiteral("till-6 outside its issuer branch")},
        {"member without person", {issue(QStringLiteral("phone-3"), DeviceRole::Member, QStringLiteral("head-1")), head},
         {}, QStringLiteral("phone-3: a member needs person")},
        {"member with empty person",
         {issue(QStringLiteral("phone-4"), DeviceRole::Member, QStringLiteral("head-1"), std::nullopt, QString()),
          head},
         {}, QStringLiteral("phone-4: a member needs person")},
        {"staff with person",
         {issue(QStringLiteral("till-7"), DeviceRole::Staff, QStringLiteral("head-1"), std::nullopt,
                QStringLiteral("p")),
          head},
         {}, QStringLiteral("till-7: a staff has no person")},
        {"head with person",
         {issue(QStringLiteral("head-3"), DeviceRole::Head, root, std::nullopt, QStringLiteral("p"))}, {},
         QStringLiteral("head-3: a head has no person")},
        {"owner with empty person", {issue(QStringLiteral("owner-2"), DeviceRole::Owner, root, std::nullopt, QString())},
         {}, QStringLiteral("owner-2: a owner has no person")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            verifyChain(c.chain, anchor, c.revoked);
            ADD_FAILURE() << "accepted";
        } catch (const CertificateRejected& e) {
            // Comparing the whole text fixes the type name as well as the message, so a chain
            // refused for a different reason than intended fails the case.
            EXPECT_EQ(e.toString().toStdString(), (QStringLiteral("CertificateRejected: ") + c.message).toStdString());
        }
    }
    // Another anchor's root key refuses the signature.
    const TrustAnchor stranger{certificatesCompany, keyOf(QStringLiteral("stranger")).publicKey()};
    EXPECT_THROW(verifyChain({head}, stranger), CertificateRejected);
}

class Directory : public Certificates {
protected:
    // The test keeps a handle to the set the directory reads, and changes it through replace(). It
    // has to be declared before the directory, whose initialiser uses it. Each test gets a new
    // fixture and so starts with an empty directory.
    std::shared_ptr<RevokedDeviceSet> revokedNow = std::make_shared<RevokedDeviceSet>();
    CertificateDirectory directory{anchor, revokedNow};
};

TEST_F(Directory, StoresChainsAndWalksThem)
{
    // One add stores every certificate of the chain, not just the leaf: head-b1 and owner-1 can be
    // looked up below without having been added on their own.
    EXPECT_EQ(directory.add({staff, branchHead, owner}), staff);
    EXPECT_EQ(directory.knownChainOf(QStringLiteral("till-1")), CertificateChain({staff, branchHead, owner}));
    EXPECT_EQ(directory.knownChainOf(QStringLiteral("head-b1")), CertificateChain({branchHead, owner}));
    // The root is known but has no certificate, so its chain is empty. That differs from none,
    // which is the answer for an unknown device.
    EXPECT_EQ(directory.knownChainOf(QStringLiteral("root")), CertificateChain());
    EXPECT_EQ(directory.knownChainOf(QStringLiteral("nobody")), std::nullopt);
    EXPECT_EQ(directory.certificateOf(QStringLiteral("till-1")), staff);
    EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("owner-1")), owner);
    EXPECT_EQ(directory.publicKeyOf(QStringLiteral("till-1")), staff.key);
    EXPECT_EQ(directory.publicKeyOf(QStringLiteral("nobody")), std::nullopt);
    EXPECT_EQ(directory.certificateOf(QStringLiteral("nobody")), std::nullopt);

    // A refused chain stores nothing.
    EXPECT_THROW(directory.add({member}), CertificateRejected);
    EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("phone-1")), std::nullopt);
}

TEST_F(Directory, CertificateOfHonoursRevocationsAlongTheChain)
{
    directory.add({staff, branchHead, owner});
    for (const QString& revoked : {QStringLiteral("till-1"), QStringLiteral("head-b1"), QStringLiteral("owner-1")}) {
        SCOPED_TRACE(revoked.toStdString());
        // replace() drops the previous content, so in each pass exactly one device of the chain is
        // revoked. Revoking an issuer hides the leaf from certificateOf(), while
        // knownCertificateOf() ignores revocations.
        revokedNow->replace({revoked});
        EXPECT_EQ(directory.certificateOf(QStringLiteral("till-1")), std::nullopt);
        EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("till-1")), staff);
    }
    // Nothing was removed from the directory by the revocations: once the set no longer names a
    // device of the chain, the certificate is returned again without a new add.
    revokedNow->replace({QStringLiteral("someone-else")});
    EXPECT_EQ(directory.certificateOf(QStringLiteral("till-1")), staff);
}

TEST_F(Directory, PinsKeysAndKeepsTheNewestCertificate)
{
    directory.add({member, head});
    // A re-issued certificate with the same key replaces the stored one; an older one does not.
    const DeviceCertificate newer = issue(QStringLiteral("phone-1"), DeviceRole::Member, QStringLiteral("head-1"),
                                          std::nullopt, QStringLiteral("person-m2"), 2000);
    directory.add({newer, head});
    EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("phone-1")), newer);
    const DeviceCertificate older = issue(QStringLiteral("phone-1"), DeviceRole::Member, QStringLiteral("head-1"),
                                          std::nullopt, QStringLiteral("person-m0"), 500);
    // add() returns the leaf it verified even when it keeps another one. Here it returns the
    // certificate from 500 while the one from 2000 stays stored, so the result does not tell what
    // the directory now holds.
    EXPECT_EQ(directory.add({older, head}), older);
    EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("phone-1")), newer);

    // Another key for a known device leaves the known certificate in place, and resolving
    // such a chain fails.
    const DeviceCertificate rekeyed =
        issue(QStringLiteral("phone-1"), DeviceRole::Member, QStringLiteral("head-1"), std::nullopt,
              QStringLiteral("person-m"), 3000, keyOf(QStringLiteral("phone-new")).publicKey());
    // With 3000 this is the newest certificate and its signature is correct, so only the changed
    // key can keep it out. add() does not report that; resolve() below does.
    directory.add({rekeyed, head});
    EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("phone-1")), newer);
    try {
        directory.resolve({rekeyed, head}, {});
        FAIL() << "resolved";
    } catch (const CertificateRejected& e) {
        EXPECT_EQ(e.message(), QStringLiteral("phone-1 is bound to another key"));
    }
}

TEST_F(Directory, ResolveGivesTheDirectorysOwnChain)
{
    const DeviceCertificate newer = issue(QStringLiteral("phone-1"), DeviceRole::Member, QStringLiteral("head-1"),
                                          std::nullopt, QStringLiteral("person-m"), 2000);
    directory.add({newer, head});
    // The presented chain is older; the stored, newer one comes back.
    EXPECT_EQ(directory.resolve({member, head}, {}), CertificateChain({newer, head}));
    try {
        // The revocation comes from the argument, since the shared set is empty in this test, and
        // it names the issuer rather than the leaf.
        directory.resolve({member, head}, {QStringLiteral("head-1")});
        FAIL() << "resolved";
    } catch (const CertificateRejected& e) {
        EXPECT_EQ(e.message(), QStringLiteral("head-1 is revoked"));
    }
    // The head is already stored, but a presented chain has to reach the root on its own; the
    // directory does not fill in missing links.
    EXPECT_THROW(directory.resolve({member}, {}), CertificateRejected);
}

TEST_F(Directory, AWalkBeyondFourCertificatesGivesNone)
{
    // Two chains that each verify, stored so that A names B as issuer and B names A.
    const DeviceCertificate aByB = issue(QStringLiteral("A"), DeviceRole::Head, QStringLiteral("B"), std::nullopt,
                                         std::nullopt, 1000);
    const DeviceCertificate bByRoot = issue(QStringLiteral("B"), DeviceRole::Owner, QStringLiteral("root"),
                                            std::nullopt, std::nullopt, 1000);
    directory.add({aByB, bByRoot});
    const DeviceCertificate bByA = issue(QStringLiteral("B"), DeviceRole::Head, QStringLiteral("A"), std::nullopt,
                                         std::nullopt, 2000);
    const DeviceCertificate aByRoot = issue(QStringLiteral("A"), DeviceRole::Owner, QStringLiteral("root"),
                                            std::nullopt, std::nullopt, 500);
    // B from 2000 replaces the stored B from 1000, but A from 500 does not replace A from 1000.
    // The directory now holds A issued by B and B issued by A, although each chain was valid when
    // it was added.
    directory.add({bByA, aByRoot});
    EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("A")), aByB);
    EXPECT_EQ(directory.knownCertificateOf(QStringLiteral("B")), bByA);
    // Following issuers goes A, B, A, B and would never reach the root. The limit on the length
    // ends the walk, and the answer is none rather than an endless loop or an exception.
    EXPECT_EQ(directory.knownChainOf(QStringLiteral("A")), std::nullopt);
    EXPECT_EQ(directory.certificateOf(QStringLiteral("A")), std::nullopt);
}

TEST(DeviceRoles, NamesRoundTrip)
{
    for (DeviceRole role : {DeviceRole::Owner, DeviceRole::Head, DeviceRole::Admin, DeviceRole::Staff,
                            DeviceRole::Member})
        EXPECT_EQ(deviceRoleFromName(deviceRoleName(role)), role);
    EXPECT_EQ(deviceRoleName(DeviceRole::Staff), QStringLiteral("staff"));
    // Names are matched exactly, so a capital letter makes a role unknown.
    EXPECT_EQ(deviceRoleFromName(u"Owner"), std::nullopt);
}

} // namespace
} // namespace tarvo::sync

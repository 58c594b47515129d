/*
 * Checks the approval certificate from its JSON form and signed bytes to its place in a directory.
 * The fixture derives keys from device names, signs certificates with them and adds them to a
 * directory anchored at the root key, so an issuer must be added before those it certifies. Adding
 * checks a certificate once, while a lookup walks its issuers again and asks the shared revoked
 * set. That is why the later tests see stored certificates go out of use and come back.
 */
#include "sync/identity/approval_certificates.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/protocol_labels.h"

#include "core/base64.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

const QString approvalCertificatesCompany = QStringLiteral("acme");

// Spreads the seed over the last two bytes, because approvalKeyOf() uses seeds far above 255.
QByteArray approvalCertificatesScalar(int seed)
{
    QByteArray s(32, '\0');
    s[0] = 0x22;
    s[30] = char(seed >> 8);
    s[31] = char(seed);
    return s;
}

class ApprovalCertificates : public ::testing::Test {
protected:
    P256SoftwareKey rootKey = P256SoftwareKey::fromPrivateScalar(QStringLiteral("root"), approvalCertificatesScalar(1));
    TrustAnchor anchor{approvalCertificatesCompany, rootKey.publicKey()};
    std::shared_ptr<RevokedDeviceSet> revoked = std::make_shared<RevokedDeviceSet>();
    ApprovalDirectory directory{anchor, revoked};

    // The approval key held by `device`.
    static P256SoftwareKey approvalKeyOf(const QString& device)
    {
        // The key depends on the name alone, so any helper can derive it again instead of storing
        // it. The seeds run from 2 to 4001 and never meet the root's 1.
        return P256SoftwareKey::fromPrivateScalar(device, approvalCertificatesScalar(2 + int(qHash(device) % 4000)));
    }

    // A complete certificate without a signature. The key in it belongs to the device, not to the
    // issuer that is to sign it.
    static ApprovalCertificate unsigned_(const QString& device, const QString& issuer, bool certify = false,
                                         qint64 issued = 1000)
    {
        ApprovalCertificate cert;
        cert.company = approvalCertificatesCompany;
        cert.person = QStringLiteral("person-") + device;
        cert.device = device;
        cert.name = QStringLiteral("Approver ") + device;
        cert.roles = {QStringLiteral("owner"), QStringLiteral("finance")};
        cert.key = approvalKeyOf(device).publicKey();
        cert.issuer = issuer;
        cert.issued = issued;
        cert.certify = certify;
        return cert;
    }

    // The signing key is chosen apart from the issuer named in the certificate, so a test can sign
    // with the wrong one.
    ApprovalCertificate signAs(const ApprovalCertificate& cert, const QString& issuer) const
    {
        auto signer = std::make_shared<P256SoftwareKey>(issuer == QStringLiteral("root") ? rootKey : approvalKeyOf(issuer));
        return tarvo::testing::runTask(cert.signedBy(signer));
    }

    ApprovalCertificate issue(const QString& device, const QString& issuer, bool certify = false, qint64 issued = 1000)
    {
        return signAs(unsigned_(device, issuer, certify, issued), issuer);
    }

    // Gives the refusal as text, or "accepted". An accepted certificate stays in the directory,
    // and exceptions of other types pass through and fail the test.
    QString rejection(const ApprovalCertificate& cert)
    {
        try {
            directory.add(cert);
        } catch (const ApprovalRejected& e) {
            return e.toString();
        }
        return QStringLiteral("accepted");
    }
};

TEST_F(ApprovalCertificates, JsonFormAndSignedBytes)
{
    const ApprovalCertificate cert = issue(QStringLiteral("owner-1"), QStringLiteral("root"), true);
    // Fixes the order of the fields in the body, and that it holds no signature.
    EXPECT_EQ(json::dump(cert.body()),
              QByteArray(R"({"v":1,"company":"acme","person":"person-owner-1","device":"owner-1",)"
                         R"("name":"Approver owner-1","roles":["owner","finance"],"key":")")
                  + base64::encodeUrl(cert.key).toUtf8() + R"(","issuer":"root","issued":1000,"certify":true})");
    // The label in front ties a signature to this kind of document, and the canonical form makes
    // the bytes independent of how the JSON was laid out.
    EXPECT_EQ(cert.signingBytes(), QByteArray("tarvo/approval-certificate/v1") + canonicalJsonBytes(cert.body()));
    EXPECT_EQ(cert.toJson()["sig"], base64::encodeUrl(*cert.sig).toStdString());
    EXPECT_FALSE(unsigned_(QStringLiteral("x"), QStringLiteral("root")).toJson().contains("sig"));

    // Through text, where the parser reads integers as unsigned.
    EXPECT_EQ(ApprovalCertificate::fromJson(json::parse(json::dump(cert.toJson()))), cert);
    const ApprovalCertificate unsignedCert = unsigned_(QStringLiteral("x"), QStringLiteral("root"));
    EXPECT_EQ(ApprovalCertificate::fromJson(unsignedCert.toJson()), unsignedCert);

    // Changing a body field changes the signed bytes; changing the signature does not.
    ApprovalCertificate renamed = cert;
    renamed.name = QStringLiteral("Someone else");
    EXPECT_NE(renamed.signingBytes(), cert.signingBytes());
    ApprovalCertificate resigned = cert;
    resigned.sig = QByteArray(64, '\x01');
    EXPECT_EQ(resigned.signingBytes(), cert.signingBytes());
}

TEST_F(ApprovalCertificates, ReadingWithoutCertifyMeansFalseAndTheSignatureCoversIt)
{
    // certify is false here, so the signing bytes used below contain it although the JSON leaves
    // it out.
    ApprovalCertificate cert = unsigned_(QStringLiteral("owner-1"), QStringLiteral("root"));
    Json j = cert.body();
    j.erase("certify");
    // Signed over the body as written with "certify": false present.
    j["sig"] = base64::encodeUrl(rootKey.signNow(cert.signingBytes())).toStdString();
    // Reading puts the missing false back, so the bytes rebuilt for verification equal those that
    // were signed, and add() accepts the certificate.
    const ApprovalCertificate read = ApprovalCertificate::fromJson(j);
    EXPECT_FALSE(read.certify);
    EXPECT_EQ(read.toJson()["certify"], false);
    EXPECT_NO_THROW(directory.add(read));

    Json nullCertify = cert.body();
    nullCertify["certify"] = nullptr;
    EXPECT_FALSE(ApprovalCertificate::fromJson(nullCertify).certify);

    // A signature over the body without the key does not verify.
    Json withoutKey = cert.body();
    withoutKey.erase("certify");
    // Here the signer left the key out of the bytes. The reader still adds certify as false, so
    // the bytes it verifies are longer than the signed ones and the signature fails.
    const QByteArray bytesWithoutKey = QByteArray(labels::approvalCertificate) + canonicalJsonBytes(withoutKey);
    withoutKey["sig"] = base64::encodeUrl(rootKey.signNow(bytesWithoutKey)).toStdString();
    EXPECT_EQ(rejection(ApprovalCertificate::fromJson(withoutKey)),
              QStringLiteral("ApprovalRejected: The signature does not verify"));
}

TEST_F(ApprovalCertificates, ReadingRefusesWrongVersionsAndTypes)
{
    // The starting point for the changes below: one field is spoilt at a time, so a refusal can
    // only come from that field.
    const Json good = issue(QStringLiteral("owner-1"), QStringLiteral("root")).toJson();
    for (const Json& v : {Json(2), Json("1"), Json(nullptr)}) {
        Json j = good;
        j["v"] = v;
        try {
            ApprovalCertificate::fromJson(j);
            ADD_FAILURE() << "accepted v " << v.dump();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Approval certificate version"));
            // The error carries the offending value as JSON, so the text "1" keeps its quotes and
            // can be told from the number 1.
            EXPECT_EQ(e.source(), QString::fromStdString(v.dump()));
        }
    }
    Json noVersion = good;
    noVersion.erase("v");
    EXPECT_THROW(ApprovalCertificate::fromJson(noVersion), FormatError);

    // A value of the wrong type gives TypeError. A fractional time is refused, not rounded, and
    // one wrong entry is enough to refuse the list of roles.
    const std::vector<std::pair<std::string, Json>> mistyped = {
        {"company", 1}, {"person", nullptr}, {"device", Json::array()}, {"name", false},
        {"roles", "owner"}, {"roles", Json::array({"owner", 3})}, {"key", 7}, {"issuer", nullptr},
        {"issued", "1000"}, {"issued", 1.5}, {"certify", "yes"}, {"sig", 5},
    };
    for (const auto& [key, value] : mistyped) {
        Json j = good;
        j[key] = value;
        EXPECT_THROW(ApprovalCertificate::fromJson(j), TypeError) << key << " " << value.dump();
    }
    // certify and sig are not in this list because a certificate may lack them: certify then reads
    // as false, and the certificate as unsigned.
    for (const std::string key : {"company", "person", "device", "name", "roles", "key", "issuer", "issued"}) {
        Json j = good;
        j.erase(key);
        EXPECT_THROW(ApprovalCertificate::fromJson(j), TypeError) << key;
    }
    Json badKey = good;
    // The type is right but the content is not, so this is a FormatError and not a TypeError.
    badKey["key"] = "not base64!";
    EXPECT_THROW(ApprovalCertificate::fromJson(badKey), FormatError);
    EXPECT_THROW(ApprovalCertificate::fromJson(Json::array()), TypeError);
}

TEST_F(ApprovalCertificates, AddRefusesInTheOrderOfItsChecks)
{
    // Two stored approvers for the cases below: owner-1 may certify others, clerk-1 may not.
    directory.add(issue(QStringLiteral("owner-1"), QStringLiteral("root"), true));
    directory.add(issue(QStringLiteral("clerk-1"), QStringLiteral("owner-1"), false));

    ApprovalCertificate otherCompany = unsigned_(QStringLiteral("a"), QStringLiteral("root"));
    otherCompany.company = QStringLiteral("other");
    otherCompany.key = QByteArray(65, '\0'); // neither key nor signature is looked at

    ApprovalCertificate badKey = issue(QStringLiteral("b"), QStringLiteral("root"));
    // Changing one bit of the last coordinate byte takes the point off the curve. The signature no
    // longer fits either, but the key is checked first, so the message is about the key.
    badKey.key[64] = char(badKey.key[64] ^ 1);

    // A good signature does not save a certificate issued to its own device.
    ApprovalCertificate self = unsigned_(QStringLiteral("owner-1"), QStringLiteral("owner-1"));
    // owner-1 is stored and may certify, and the signature is good, so only the rule against
    // certifying oneself can refuse this one.
    self = signAs(self, QStringLiteral("owner-1"));

    ApprovalCertificate forged = issue(QStringLiteral("c"), QStringLiteral("root"));
    forged.name = QStringLiteral("Changed after signing");

    // The certificates of d and e are properly signed by the issuer they name, so their refusal
    // comes from the issuer's standing. An issuer without a certificate gets the same message as
    // one that may not certify. For g the named issuer is entitled, but the root's key signed, and
    // a signature by the anchor does not stand in for the issuer's.
    const struct {
        const char* what;
        ApprovalCertificate cert;
        QString expected;
    } cases[] = {
        {"another company", otherCompany, QStringLiteral("ApprovalRejected: Another company")},
        {"bad key", badKey, QStringLiteral("ApprovalRejected: Not a P-256 key")},
        {"self", self, QStringLiteral("ApprovalRejected: A key can't certify itself")},
        {"issuer may not certify", issue(QStringLiteral("d"), QStringLiteral("clerk-1")),
         QStringLiteral("ApprovalRejected: clerk-1 may not certify approvers")},
        {"issuer unknown", issue(QStringLiteral("e"), QStringLiteral("stranger")),
         QStringLiteral("ApprovalRejected: stranger may not certify approvers")},
        {"forged", forged, QStringLiteral("ApprovalRejected: The signature does not verify")},
        {"unsigned", unsigned_(QStringLiteral("f"), QStringLiteral("root")),
         QStringLiteral("ApprovalRejected: The signature does not verify")},
        {"signed by the wrong key", signAs(unsigned_(QStringLiteral("g"), QStringLiteral("owner-1")), QStringLiteral("root")),
         QStringLiteral("ApprovalRejected: The signature does not verify")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rejection(c.cert), c.expected) << c.what;
        // A refused certificate must not have been stored. Comparing contents is needed because
        // owner-1 still has its earlier, valid certificate in the directory when the self-issued
        // one is refused.
        EXPECT_FALSE(directory[c.cert.device] && directory[c.cert.device] == c.cert) << c.what;
    }

    // A revoked issuer is not live, so it may not certify either.
    revoked->replace({QStringLiteral("owner-1")});
    EXPECT_EQ(rejection(issue(QStringLiteral("h"), QStringLiteral("owner-1"))),
              QStringLiteral("ApprovalRejected: owner-1 may not certify approvers"));
}

// Builds one line of ten approvers, each certified by the one before. The walk from approver-9
// passes nine certificates to reach the root and is live; from approver-10 it would pass ten.
TEST_F(ApprovalCertificates, LivenessWalksAtMostNineCertificates)
{
    QString issuer = QStringLiteral("root");
    for (int i = 1; i <= 10; ++i) {
        const QString device = QStringLiteral("approver-%1").arg(i);
        // Adding asks whether the issuer is live, not the new certificate, so approver-10 is taken
        // in on the strength of approver-9.
        directory.add(issue(device, issuer, true));
        issuer = device;
    }
    EXPECT_TRUE(directory[QStringLiteral("approver-9")].has_value());
    EXPECT_EQ(directory[QStringLiteral("approver-9")]->issuer, QStringLiteral("approver-8"));
    // Stored (its issuer was live) but too deep to be live.
    EXPECT_FALSE(directory[QStringLiteral("approver-10")].has_value());
    // approver-10 may certify by its certificate, but it is not live, so the line can't grow
    // further.
    EXPECT_EQ(rejection(issue(QStringLiteral("approver-11"), QStringLiteral("approver-10"))),
              QStringLiteral("ApprovalRejected: approver-10 may not certify approvers"));
}

TEST_F(ApprovalCertificates, RevocationIsAskedOnEveryLookup)
{
    directory.add(issue(QStringLiteral("owner-1"), QStringLiteral("root"), true));
    directory.add(issue(QStringLiteral("deputy"), QStringLiteral("owner-1"), true));
    directory.add(issue(QStringLiteral("clerk"), QStringLiteral("deputy")));
    EXPECT_TRUE(directory[QStringLiteral("clerk")].has_value());

    // Revoking the top of the line takes the two below it out of use, without removing their
    // certificates from the directory.
    revoked->replace({QStringLiteral("owner-1")});
    EXPECT_FALSE(directory[QStringLiteral("clerk")].has_value());
    EXPECT_FALSE(directory[QStringLiteral("owner-1")].has_value());
    // replace() sets the whole list, so owner-1 is live again. Revocation works downwards only:
    // deputy, who issued clerk, is not affected.
    revoked->replace({QStringLiteral("clerk")});
    EXPECT_FALSE(directory[QStringLiteral("clerk")].has_value());
    EXPECT_TRUE(directory[QStringLiteral("deputy")].has_value());
    // With nobody revoked, clerk is found again without being added anew.
    revoked->replace({});
    EXPECT_TRUE(directory[QStringLiteral("clerk")].has_value());
    EXPECT_FALSE(directory[QStringLiteral("nobody")].has_value());

    // The default directory revokes nobody.
    ApprovalDirectory plain(anchor);
    plain.add(issue(QStringLiteral("owner-1"), QStringLiteral("root")));
    EXPECT_TRUE(plain[QStringLiteral("owner-1")].has_value());
}

TEST_F(ApprovalCertificates, ASecondCertificateReplacesTheFirstWhateverItsIssueTime)
{
    directory.add(issue(QStringLiteral("owner-1"), QStringLiteral("root"), true, 5000));
    // Issued at 10, long before the 5000 of the first, yet it wins because it was added later: the
    // directory does not compare issue times.
    ApprovalCertificate older = unsigned_(QStringLiteral("owner-1"), QStringLiteral("root"), false, 10);
    older.name = QStringLiteral("Renamed");
    // The name was changed after the certificate was built, so it is signed only now; a signature
    // made before the change would not verify.
    older = signAs(older, QStringLiteral("root"));
    directory.add(older);
    EXPECT_EQ(directory[QStringLiteral("owner-1")], older);
    // The replacement may not certify, so approvers below it can no longer be added.
    EXPECT_EQ(rejection(issue(QStringLiteral("clerk"), QStringLiteral("owner-1"))),
              QStringLiteral("ApprovalRejected: owner-1 may not certify approvers"));
}

} // namespace
} // namespace tarvo::sync

/*
 * Tests enrolment from the code a head issues to what the device ends up holding. The first tests
 * cover the code's JSON text, the link that carries it and the bytes signed to certify a head. The
 * Enrol fixture then runs whole enrolments over loopback TCP: the test head serves one connection
 * while enrolDevice plays the device, and EnrolRun collects how both sides ended. The head's
 * behaviour setting alters its replies and persists between runs of a test, so a later run needs
 * it reset or replaced.
 */
#include "sync/enrolment/enrolment.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/protocol_labels.h"

#include "core/base64.h"

#include "testing/enrol/enrol_head.h"
#include "testing/run_task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

using namespace std::chrono_literals;
using tarvo::testing::EnrolCompany;
using tarvo::testing::EnrolOffer;
using tarvo::testing::HeadBehaviour;
using tarvo::testing::HeadOutcome;
using tarvo::testing::TestEnrolHead;
using tarvo::testing::runTask;

QByteArray enrolmentBytes(char c, qsizetype n)
{
    return QByteArray(n, c);
}

// Builds a code with fixed contents. The root has the shape of an uncompressed P-256 point, 04 and
// 64 more bytes, the head is 64 hex digits and the token 32 bytes. With the default port the text
// carries no "sp" key.
EnrolmentQr sampleCode(qint64 sp = EnrolmentQr::defaultServicePort, DeviceRole role = DeviceRole::Member)
{
    return EnrolmentQr(QStringLiteral("acme"), QByteArray(1, '\x04') + enrolmentBytes('\x01', 64), QString(64, QLatin1Char('a')),
                       {QStringLiteral("192.168.1.5:7475"), QStringLiteral("[fe80::1]:7475")}, enrolmentBytes('\x07', 32),
                       role, sp);
}

// Hands back the error so that callers can compare its text. If parsing succeeds, the result is an
// error saying "parsed", which matches no expected message and so fails the caller's check. Other
// exception types are not caught here.
FormatError parseFailure(const QString& text)
{
    try {
        EnrolmentQr::parse(text);
    } catch (const FormatError& e) {
        return e;
    }
    return FormatError(QStringLiteral("parsed"));
}

TEST(EnrolmentQr, TextIsCanonicalAndReadsBack)
{
    const EnrolmentQr code = sampleCode();
    const QString text = code.toString();
    // The keys stand in alphabetical order without spaces, and "sp" is absent because the port is
    // the default. The exact text matters: a change of order or spacing would alter what is shown
    // and linked.
    EXPECT_EQ(text, QStringLiteral(R"({"addrs":["192.168.1.5:7475","[fe80::1]:7475"],"company":"acme","head":")")
                        + QString(64, QLatin1Char('a')) + QStringLiteral(R"(","role":"member","root":")")
                        + base64::encodeUrl(code.root()) + QStringLiteral(R"(","t":"enrol","token":")")
                        + base64::encodeUrl(code.token()) + QStringLiteral(R"(","v":1})"));
    EXPECT_EQ(EnrolmentQr::parse(text), code);
    EXPECT_EQ(code.anchor(), (TrustAnchor{QStringLiteral("acme"), code.root()}));

    const EnrolmentQr otherPort = sampleCode(8000, DeviceRole::Head);
    EXPECT_TRUE(otherPort.toString().contains(QStringLiteral(R"("sp":8000)")));
    EXPECT_EQ(EnrolmentQr::parse(otherPort.toString()), otherPort);
    EXPECT_EQ(EnrolmentQr::parse(otherPort.toString()).sp(), 8000);

    // Without "role" (or with one that is not a text) the role is staff; "sp" null is 7474.
    for (const Json& role : {Json(), Json(3)}) {
        // A null role in the loop means the key is removed, while 3 is stored as it is; both must
        // read as staff.
        Json j = code.toJson();
        if (role.is_null())
            j.erase("role");
        else
            j["role"] = role;
        j["sp"] = nullptr;
        const EnrolmentQr read = EnrolmentQr::fromJson(j);
        EXPECT_EQ(read.role(), DeviceRole::Staff);
        EXPECT_EQ(read.sp(), 7474);
    }

    try {
        // The constructor itself checks the token length, so a code built in memory meets the same
        // limit as a parsed one.
        EnrolmentQr(QStringLiteral("acme"), code.root(), code.head(), {}, enrolmentBytes('\x01', 31));
        ADD_FAILURE() << "a short token was accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A token is 32 bytes"));
    }
}

TEST(EnrolmentQr, ParsingRefusals)
{
    const Json good = sampleCode().toJson();
    // Each call starts from a fresh copy of the good code, so a row differs from it in a single
    // key.
    const auto with = [&](const char* key, const Json& value) {
        Json j = good;
        j[key] = value;
        return QString::fromUtf8(json::dump(j));
    };
    const auto without = [&](const char* key) {
        Json j = good;
        j.erase(key);
        return QString::fromUtf8(json::dump(j));
    };
    const QString notACode = QStringLiteral("Not an enrolment code");
    // The token is tried one byte below and one above 32, and the last two rows are valid JSON
    // that is not an object. An unknown role name is refused here, although a role that is not
    // text reads as staff. Likewise "sp" may be null, but not text or a fraction.
    const struct {
        QString text;
        QString message;
    } cases[] = {
        {with("token", base64::encodeUrl(enrolmentBytes('\x01', 31))), notACode},
        {with("token", base64::encodeUrl(enrolmentBytes('\x01', 33))), notACode},
        {with("v", 2), notACode},
        {with("v", "1"), notACode},
        {with("t", "join"), notACode},
        {without("t"), notACode},
        {with("role", "cashier"), notACode},
        {without("company"), notACode},
        {with("company", 5), notACode},
        {with("head", nullptr), notACode},
        {with("addrs", "127.0.0.1:7475"), notACode},
        {with("addrs", Json::array({"127.0.0.1:7475", 7})), notACode},
        {with("root", 12), notACode},
        {with("sp", "7474"), notACode},
        {with("sp", 74.5), notACode},
        {QStringLiteral("[1, 2]"), notACode},
        {QStringLiteral("\"enrol\""), notACode},
    };
    for (const auto& c : cases) {
        // The whole string is compared, so the error must not append the text it was given.
        const FormatError e = parseFailure(c.text);
        EXPECT_EQ(e.toString(), QStringLiteral("FormatError: ") + c.message) << c.text.toStdString();
    }

    // The decoders' own errors pass unchanged.
    EXPECT_TRUE(parseFailure(QStringLiteral("{not json")).message().startsWith(QStringLiteral("Malformed JSON")));
    EXPECT_TRUE(parseFailure(with("root", "@@@@")).message().startsWith(QStringLiteral("Invalid base64")));
    // Seven characters without the closing "=": the token inside a code must be padded, whereas
    // the fragment of a join link must not be.
    EXPECT_TRUE(parseFailure(with("token", "c2hvcnQ")).message().startsWith(QStringLiteral("Invalid base64")));
}

TEST(JoinLink, CarriesTheCodeTextInItsFragment)
{
    const QUrl base(QStringLiteral("https://join.example.com/join"));
    // 2 + 3n bytes: the unpadded base64url form would need padding.
    for (const QString& text : {sampleCode().toString(), QStringLiteral("{\"a\":1}"), QStringLiteral("{\"ab\":1}"),
                                QString::fromUtf8("{\"name\":\"Toko Mawar \u00e9\"}")}) {
        // The blanks and the newline around the text must be trimmed, because the fragment is
        // compared below with the encoding of the bare text.
        const QUrl link = joinLink(QStringLiteral("  ") + text + QStringLiteral("\n"), base);
        EXPECT_EQ(link.scheme(), QStringLiteral("https"));
        EXPECT_EQ(link.host(), QStringLiteral("join.example.com"));
        EXPECT_EQ(link.path(), QStringLiteral("/join"));
        // {"a":1} is 7 bytes and {"ab":1} is 8, so their padded forms would end in two and one "="
        // signs.
        EXPECT_FALSE(link.fragment().contains(QLatin1Char('=')));
        EXPECT_EQ(link.fragment(), base64::encodeUrlUnpadded(text.toUtf8()));
        EXPECT_EQ(joinCode(link, base), text);
        // Read back through its text form, as a link arrives.
        EXPECT_EQ(joinCode(QUrl(link.toString(QUrl::FullyEncoded)), base), text);
    }
    EXPECT_EQ(joinLink(QStringLiteral("x")).host(), defaultJoinLinkBase.host());
    EXPECT_EQ(joinCode(joinLink(QStringLiteral("x"))), QStringLiteral("x"));

    const QString fragment = base64::encodeUrlUnpadded(QByteArray("{\"a\":1}"));
    const auto linkTo = [](const QString& url) { return QUrl(url); };
    // This is well-formed base64url whose bytes are not UTF-8. It must give no code at all, not
    // text with replacement characters.
    const QString notUtf8 = base64::encodeUrlUnpadded(QByteArray("\xff\xfe\x80"));
    // The first three links differ from the base in host, path or scheme. The others keep the base
    // but have an empty or missing fragment, a character outside the alphabet, padding, a lone
    // character that is too short to encode a byte, or bytes that are not UTF-8.
    for (const QString& url : {
             QStringLiteral("https://other.example.com/join#") + fragment,
             QStringLiteral("https://join.example.com/enrol#") + fragment,
             QStringLiteral("http://join.example.com/join#") + fragment,
             QStringLiteral("https://join.example.com/join#"),
             QStringLiteral("https://join.example.com/join"),
             QStringLiteral("https://join.example.com/join#abc$def"),
             QStringLiteral("https://join.example.com/join#") + fragment + QStringLiteral("="),
             QStringLiteral("https://join.example.com/join#A"),
             QStringLiteral("https://join.example.com/join#") + notUtf8,
         }) {
        // A link that carries no usable code yields an empty optional and does not throw.
        EXPECT_EQ(joinCode(linkTo(url), base), std::nullopt) << url.toStdString();
    }
}

TEST(CertifyHeadMessage, IsTheLabelThenTheCertificatesSignedBytes)
{
    const EnrolCompany company;
    const DeviceCertificate& head = company.headChain().first();
    // The label is spelled out here, so changing its constant would fail the test. It is followed
    // directly by the canonical JSON of the certificate's body, with no separator.
    EXPECT_EQ(certifyHeadMessage(head), QByteArray("tarvo/head-certification/v1") + canonicalJsonBytes(head.body()));
}

// One enrolment over TCP: the test head on one side, enrolDevice on the other.
struct EnrolRun {
    // Empty when the device refused or the exchange broke off; error then holds the text of the
    // rejection.
    std::optional<Enrolment> enrolment;
    QString error;
    // Filled in on both paths, so a test can see why the head refused even though the device
    // learns only that the channel closed.
    HeadOutcome head;
    bool channelClosed = false;
    qint64 elapsedMs = 0;
};

// The code, signer and key are taken by value because the coroutine suspends, and its frame must
// own them until it resumes. The head is only pointed to and has to outlive the run.
QCoro::Task<EnrolRun> enrolOverTcp(TestEnrolHead* head, EnrolmentQr code, std::shared_ptr<DeviceSigner> signer,
                              std::optional<QByteArray> approvalKey, EnrolmentTimings timings)
{
    // A QCoro task starts running when it is called, so the head is already being served before
    // the device connects. Awaiting it here would wait for a connection that has not been opened
    // yet.
    QCoro::Task<HeadOutcome> headSide = head->serveNext();
    EnrolRun run;
    QElapsedTimer elapsed;
    elapsed.start();
    QCoro::Task<std::shared_ptr<SocketFrameChannel>> connecting =
        SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), head->port(), 5s);
    std::shared_ptr<SocketFrameChannel> channel = co_await std::move(connecting);
    // Only a rejection counts as an expected ending. Any other exception leaves the coroutine, so
    // an error that enrolDevice failed to wrap is not mistaken for a refusal.
    try {
        QCoro::Task<Enrolment> enrolling =
            enrolDevice(channel, approvalKey, signer, QStringLiteral("Front till"), code, timings);
        run.enrolment = co_await std::move(enrolling);
    } catch (const EnrolmentRejected& e) {
        run.error = e.toString();
    }
    // The time and the channel's state are taken before the head is awaited, so the head's
    // remaining work does not count towards the device's time limits.
    run.elapsedMs = elapsed.elapsed();
    run.channelClosed = channel->isDestroyed();
    // The head is awaited after a rejection as well, so its serving has ended before the next run
    // uses the same head.
    run.head = co_await std::move(headSide);
    co_return run;
}

class Enrol : public ::testing::Test {
protected:
    // The head keeps pointers to the company and the clock. Both are declared before it, so they
    // are built first and destroyed last.
    EnrolCompany company;
    FakeClock clock;
    TestEnrolHead head{&company, &clock};
    // Both keys carry the same device id. An approval certificate has to name this device but hold
    // the second key, so mixing up the two keys would be noticed.
    P256SoftwareKey device = P256SoftwareKey::generate(QStringLiteral("phone-1"));
    P256SoftwareKey approvalKey = P256SoftwareKey::generate(QStringLiteral("phone-1"));

    EnrolRun enrol(const EnrolmentQr& code, std::optional<QByteArray> approve = std::nullopt, EnrolmentTimings timings = {})
    {
        return runTask(enrolOverTcp(&head, code, std::make_shared<P256SoftwareKey>(device), std::move(approve), timings));
    }

    // The code with another head named in it (same token, so the head still finds its offer).
    static EnrolmentQr naming(const EnrolmentQr& code, const QString& headDigest)
    {
        return EnrolmentQr(code.company(), code.root(), headDigest, code.addrs(), code.token(), code.role(), code.sp());
    }
};

TEST_F(Enrol, EveryRoleGetsAChainThatVerifies)
{
    // The rows cover every combination the test cares about: owner, admin and member tied to a
    // person, staff to a branch, and a head both with and without a branch.
    const struct {
        DeviceRole role;
        std::optional<QString> branch;
        std::optional<QString> person;
    } offers[] = {
        {DeviceRole::Owner, std::nullopt, QStringLiteral("person-2")},
        {DeviceRole::Head, std::nullopt, std::nullopt},
        {DeviceRole::Head, QStringLiteral("branch-2"), std::nullopt},
        {DeviceRole::Admin, std::nullopt, QStringLiteral("person-3")},
        {DeviceRole::Staff, QStringLiteral("branch-1"), std::nullopt},
        {DeviceRole::Member, std::nullopt, QStringLiteral("person-4")},
    };
    for (const auto& o : offers) {
        SCOPED_TRACE(deviceRoleName(o.role).toStdString() + " " + o.branch.value_or(QString()).toStdString());
        EnrolOffer offer;
        offer.role = o.role;
        offer.branch = o.branch;
        offer.person = o.person;
        const EnrolmentQr code = head.issue(offer);
        const EnrolRun run = enrol(code);
        // A refusal by the head reaches the device only as a closed channel, so the message prints
        // both sides' reasons.
        ASSERT_TRUE(run.enrolment) << run.error.toStdString() << " / head: " << run.head.refusal.toStdString();
        EXPECT_TRUE(run.head.enrolled()) << run.head.refusal.toStdString();
        EXPECT_TRUE(run.channelClosed);
        const Enrolment& e = *run.enrolment;
        const DeviceCertificate leaf = verifyChain(e.chain, company.anchor());
        EXPECT_EQ(leaf.device, device.deviceId());
        EXPECT_EQ(leaf.key, device.publicKey());
        EXPECT_EQ(leaf.role, o.role);
        // The device must end up with exactly the chain the head recorded, besides one that
        // verifies.
        EXPECT_EQ(e.chain, run.head.chain);
        EXPECT_EQ(e.anchor, company.anchor());
        EXPECT_EQ(e.secret, company.secret());
        // The generation travels in its own key next to the secret's bytes and falls back to 0
        // when that key is missing; 2 shows that it really arrived.
        EXPECT_EQ(e.secret.generation(), 2);
        // This device offered no approval key and the offers name no relay, names or tokens, so
        // each of these must stay empty.
        EXPECT_FALSE(e.approval);
        EXPECT_FALSE(e.relay);
        EXPECT_FALSE(e.names);
        EXPECT_TRUE(e.tokens.empty());
        EXPECT_EQ(run.head.label, QStringLiteral("Front till"));
        EXPECT_FALSE(run.head.approveKey);
    }
}

TEST_F(Enrol, ApprovalCertificateNamesRelayAndTokens)
{
    EnrolOffer offer;
    offer.role = DeviceRole::Owner;
    offer.person = QStringLiteral("person-2");
    offer.approval = true;
    offer.relay = QStringLiteral("wss://relay.example.com/r/");
    offer.names = Json{{"company", "Toko Mawar"}, {"branch", "Cabang Dago"}};
    offer.tokens = {RelayToken(QStringLiteral("k1"), enrolmentBytes('m', 20), enrolmentBytes('s', 32)),
                    RelayToken(QStringLiteral("k2"), enrolmentBytes('n', 20), enrolmentBytes('t', 32))};
    // An approval certificate needs both halves: the offer allows one, and the device sends the
    // public key it should be made for.
    const EnrolRun run = enrol(head.issue(offer), approvalKey.publicKey());
    ASSERT_TRUE(run.enrolment) << run.error.toStdString();
    const Enrolment& e = *run.enrolment;
    ASSERT_TRUE(e.approval);
    EXPECT_EQ(e.approval->device, device.deviceId());
    EXPECT_EQ(e.approval->key, approvalKey.publicKey());
    // The head must have received the same key that the certificate now holds.
    EXPECT_EQ(run.head.approveKey, approvalKey.publicKey());
    EXPECT_EQ(e.relay, QUrl(QStringLiteral("wss://relay.example.com/r/")));
    EXPECT_EQ(e.names, (EnrolmentNames{QStringLiteral("Toko Mawar"), QStringLiteral("Cabang Dago")}));
    EXPECT_EQ(e.tokens, offer.tokens);

    // A device that offers an approval key but is given no certificate simply has none.
    const EnrolRun plain = enrol(head.issue(EnrolOffer{}), approvalKey.publicKey());
    ASSERT_TRUE(plain.enrolment) << plain.error.toStdString();
    EXPECT_FALSE(plain.enrolment->approval);
}

TEST_F(Enrol, OptionalPartsOfTheFinalMessage)
{
    // Each edit changes the content of the final message, which the device can still open, so
    // these rows test reading and not decryption. A missing or malformed optional part is treated
    // as absent and does not end the enrolment; a missing generation becomes 0. Unknown keys are
    // ignored, and the chain keeps its two certificates.
    const struct {
        const char* what;
        std::function<void(Json&)> edit;
        std::function<void(const Enrolment&)> check;
    } cases[] = {
        {"no secretGen", [](Json& j) { j.erase("secretGen"); },
         [](const Enrolment& e) { EXPECT_EQ(e.secret.generation(), 0); }},
        {"no tokens", [](Json& j) { j.erase("tokens"); }, [](const Enrolment& e) { EXPECT_TRUE(e.tokens.empty()); }},
        {"names without company", [](Json& j) { j["names"] = Json{{"branch", "Dago"}}; },
         [](const Enrolment& e) { EXPECT_FALSE(e.names); }},
        {"names with a company that is not a text", [](Json& j) { j["names"] = Json{{"company", 5}}; },
         [](const Enrolment& e) { EXPECT_FALSE(e.names); }},
        {"names without branch", [](Json& j) { j["names"] = Json{{"company", "Toko"}}; },
         [](const Enrolment& e) { EXPECT_EQ(e.names, (EnrolmentNames{QStringLiteral("Toko"), std::nullopt})); }},
        {"relay that is not a text", [](Json& j) { j["relay"] = 5; }, [](const Enrolment& e) { EXPECT_FALSE(e.relay); }},
        {"approval that is not a map", [](Json& j) { j["approval"] = "none"; },
         [](const Enrolment& e) { EXPECT_FALSE(e.approval); }},
        {"unknown keys", [](Json& j) { j["extra"] = Json::array({1, 2}); },
         [](const Enrolment& e) { EXPECT_EQ(e.chain.size(), 2); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        head.behaviour.editFinal = c.edit;
        // A new code is issued in each round, because a code works only once.
        const EnrolRun run = enrol(head.issue(EnrolOffer{}));
        ASSERT_TRUE(run.enrolment) << run.error.toStdString();
        c.check(*run.enrolment);
    }
}

TEST_F(Enrol, UsedAndExpiredCodesAreRefusedByTheHead)
{
    const EnrolmentQr code = head.issue(EnrolOffer{});
    ASSERT_TRUE(enrol(code).enrolment);
    const EnrolRun again = enrol(code);
    // The device sees nothing but a closed channel. The actual reason appears only in the head's
    // own outcome, which is why both are checked here and in the two cases below.
    EXPECT_EQ(again.error, QStringLiteral("EnrolmentRejected: Channel closed"));
    EXPECT_EQ(again.head.refusal, QStringLiteral("HeadRefusal: Code already used"));

    EnrolOffer expiring;
    expiring.expiresAtMs = clock.nowMs() + 60000;
    const EnrolmentQr soon = head.issue(expiring);
    // This brings the clock exactly to the expiry time, so a code is already expired at that
    // millisecond and not only after it.
    clock.advanceMs(60000);
    const EnrolRun late = enrol(soon);
    EXPECT_EQ(late.error, QStringLiteral("EnrolmentRejected: Channel closed"));
    EXPECT_EQ(late.head.refusal, QStringLiteral("HeadRefusal: Code expired"));

    // A code the head never issued.
    const EnrolmentQr unknown(company.id(), company.rootKey().publicKey(), company.headDigest(), code.addrs(),
                              enrolmentBytes('\x09', 32));
    const EnrolRun stranger = enrol(unknown);
    EXPECT_EQ(stranger.error, QStringLiteral("EnrolmentRejected: Channel closed"));
    EXPECT_EQ(stranger.head.refusal, QStringLiteral("HeadRefusal: Unknown code"));
}

TEST_F(Enrol, TheDeviceChecksTheHeadAndWhatItGives)
{
    // The id is the same but the root key is not, so comparing company ids cannot tell the two
    // companies apart.
    const EnrolCompany otherCompany(QStringLiteral("acme"));
    const P256SoftwareKey stranger = P256SoftwareKey::generate(QStringLiteral("phone-2"));
    const QString rightDigest = company.headDigest();
    QString oneDigitOff = rightDigest;
    // Changes the last of the 64 hex digits, to 1 if it was 0 and to 0 otherwise, so the result is
    // certain to differ from the right digest.
    oneDigitOff[63] = oneDigitOff[63] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');

    const auto chainJson = [](const CertificateChain& chain) {
        Json list = Json::array();
        for (const DeviceCertificate& c : chain)
            list.push_back(c.toJson());
        return list;
    };
    // The frame is well-formed JSON and the box, at 80 bytes, is longer than its 16-byte tag. The
    // failure therefore comes from authentication and not from a length check.
    const auto sealedRubbish = [] {
        Json frame = Json::object();
        frame["box"] = base64::encodeUrl(enrolmentBytes('\x42', 80));
        return json::dump(frame);
    };

    struct Case {
        const char* what;
        std::optional<QString> headDigest; // the code names this head instead
        HeadBehaviour behaviour;
        // Whether the device sends an approval key.
        bool offerApproval = false;
        // Whether the head's offer includes an approval certificate. The two flags are separate so
        // that a row can have one without the other.
        bool issueApproval = false;
        QString expected; // the whole message, or its start when it ends with "…"
    };
    std::vector<Case> cases;
    cases.push_back({"another head's key", oneDigitOff, {}, false, false,
                     QStringLiteral("Not the head the code names")});
    // The digest is compared as text with its case, so an upper-case form of the right one does
    // not match.
    cases.push_back({"the right key in upper case", rightDigest.toUpper(), {}, false, false,
                     QStringLiteral("Not the head the code names")});
    {
        HeadBehaviour b;
        b.editProof = [&](Json& proof) {
            // The signature is well formed, but it was made with the owner's key over unrelated
            // bytes.
            proof["sig"] = base64::encodeUrl(company.ownerKey().signNow(QByteArray("anything"))).toStdString();
        };
        cases.push_back({"bad head signature", std::nullopt, b, false, false, QStringLiteral("Bad head signature")});
    }
    {
        // A head of another company with the same id: its chain does not reach this root.
        HeadBehaviour b;
        // The ids agree, so only the signature on the head's certificate, checked against the root
        // in the code, gives this head away.
        b.editProof = [&](Json& proof) { proof["chain"] = chainJson(otherCompany.headChain()); };
        cases.push_back({"head of another root", std::nullopt, b, false, false,
                         QStringLiteral("Bad signature on head-1")});
    }
    {
        HeadBehaviour b;
        b.editFinal = [&](Json& final) {
            // The company really signed this chain, so it verifies. The device must still compare
            // the leaf with its own id and key.
            final["chain"] = chainJson(company.chainFor(stranger.deviceId(), stranger.publicKey(), DeviceRole::Staff));
        };
        cases.push_back({"certificate of another device", std::nullopt, b, false, false,
                         QStringLiteral("The certificate is not for this device")});
    }
    {
        HeadBehaviour b;
        b.editFinal = [&](Json& final) {
            // The id is now right and only the key is foreign; matching the id alone would let
            // this certificate through.
            final["chain"] = chainJson(company.chainFor(device.deviceId(), stranger.publicKey(), DeviceRole::Staff));
        };
        cases.push_back({"certificate of another key", std::nullopt, b, false, false,
                         QStringLiteral("The certificate is not for this device")});
    }
    {
        HeadBehaviour b;
        b.editFinal = [&](Json& final) {
            // The certificate is genuine and names this device, but the device never offered that
            // key, so it has to refuse it instead of storing it.
            final["approval"] = company.approvalFor(device.deviceId(), approvalKey.publicKey()).toJson();
        };
        cases.push_back({"approval certificate without an offered key", std::nullopt, b, false, false,
                         QStringLiteral("The approval certificate is not for this device")});
    }
    {
        HeadBehaviour b;
        b.editFinal = [&](Json& final) {
            // The device offers its own approval key, yet the certificate holds the stranger's. No
            // approval is issued by the offer, since the edit puts one in.
            final["approval"] = company.approvalFor(device.deviceId(), stranger.publicKey()).toJson();
        };
        cases.push_back({"approval certificate for another key", std::nullopt, b, true, false,
                         QStringLiteral("The approval certificate is not for this device")});
    }
    {
        HeadBehaviour b;
        // Both flags are set because a real certificate is needed first. Its name is then changed
        // after signing, so the ids and keys still match and only the signature fails.
        b.editFinal = [&](Json& final) { final["approval"]["name"] = "Changed"; };
        cases.push_back({"approval certificate that does not verify", std::nullopt, b, true, true,
                         QStringLiteral("Bad approval certificate: The signature does not verify")});
    }
    {
        HeadBehaviour b;
        b.editFinal = [&](Json& final) { final.erase("secret"); };
        cases.push_back({"no secret", std::nullopt, b, false, false, QStringLiteral("Enrolment failed: TypeError: …")});
    }
    {
        HeadBehaviour b;
        // 16 bytes decode without trouble, and the refusal comes from the company secret's own
        // length check, wrapped in the enrolment error.
        b.editFinal = [&](Json& final) { final["secret"] = base64::encodeUrl(enrolmentBytes('\x01', 16)).toStdString(); };
        cases.push_back({"short secret", std::nullopt, b, false, false,
                         QStringLiteral("Enrolment failed: ArgumentError: A company secret is 32 bytes")});
    }
    {
        HeadBehaviour b;
        // A company that is not text merely drops the names, but with a proper company a branch
        // that is not text ends the enrolment.
        b.editFinal = [&](Json& final) { final["names"] = Json{{"company", "Toko"}, {"branch", 5}}; };
        cases.push_back({"branch name that is not a text", std::nullopt, b, false, false,
                         QStringLiteral("Enrolment failed: TypeError: …")});
    }
    {
        HeadBehaviour b;
        b.editFinal = [&](Json& final) { final["chain"] = "none"; };
        cases.push_back({"chain that is not a list", std::nullopt, b, false, false,
                         QStringLiteral("Enrolment failed: TypeError: …")});
    }
    {
        HeadBehaviour b;
        // finalFrame replaces the whole frame, so here the device fails at the JSON, before there
        // is any box to open.
        b.finalFrame = QByteArray("not json");
        cases.push_back({"final frame not JSON", std::nullopt, b, false, false,
                         QStringLiteral("Enrolment failed: FormatError: …")});
    }
    {
        HeadBehaviour b;
        // The key is "boxes" and not "box", so the frame parses but the value the device looks for
        // is missing.
        b.finalFrame = QByteArray(R"({"boxes":"AAAA"})");
        cases.push_back({"final frame without a box", std::nullopt, b, false, false,
                         QStringLiteral("Enrolment failed: TypeError: …")});
    }
    {
        HeadBehaviour b;
        b.finalFrame = sealedRubbish();
        cases.push_back({"final box that does not open", std::nullopt, b, false, false,
                         QStringLiteral("Enrolment failed: AeadAuthenticationFailed: …")});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole behaviour is replaced, so no edit from the previous case carries over.
        head.behaviour = c.behaviour;
        EnrolOffer offer;
        offer.approval = c.issueApproval;
        // The code is issued first and renamed afterwards. The token stays the same, so the head
        // accepts it and it is the device that must notice the wrong digest.
        EnrolmentQr code = head.issue(offer);
        if (c.headDigest)
            code = naming(code, *c.headDigest);
        const EnrolRun run = enrol(code, c.offerApproval ? std::optional(approvalKey.publicKey()) : std::nullopt);
        EXPECT_FALSE(run.enrolment);
        // 0x2026 is the "…" that ends some expected texts. It is cut off and only the start is
        // compared: "Enrolment failed: TypeError: …" fixes the kind of error and leaves its
        // details open.
        if (c.expected.endsWith(QChar(0x2026)))
            EXPECT_TRUE(run.error.startsWith(QStringLiteral("EnrolmentRejected: ") + c.expected.chopped(1)))
                << run.error.toStdString();
        else
            EXPECT_EQ(run.error, QStringLiteral("EnrolmentRejected: ") + c.expected);
        // A rejected enrolment must not leave the channel open.
        EXPECT_TRUE(run.channelClosed);
        // The head has to notice promptly that the device is gone. A timeout in its refusal would
        // mean that it was left waiting.
        EXPECT_FALSE(run.head.refusal.contains(QStringLiteral("TimeoutError"))) << run.head.refusal.toStdString();
    }
}

TEST_F(Enrol, TimeLimitsAndTheLongerWaitOfAHeadCode)
{
    // 150 ms is the ordinary limit and 600 ms the longer wait that only a code for a head gets.
    // Both are short, so the test can run them out in real time.
    const EnrolmentTimings timings{150ms, 600ms};

    head.behaviour.silentAfterHello = true;
    const EnrolRun silent = enrol(head.issue(EnrolOffer{}), std::nullopt, timings);
    EXPECT_EQ(silent.error, QStringLiteral("EnrolmentRejected: Enrolment timeout"));
    EXPECT_TRUE(silent.channelClosed);
    // The setting would otherwise stay in force and silence the head in the runs that follow.
    head.behaviour.silentAfterHello = false;

    // An answer later than the ordinary limit is still awaited for a head code...
    head.behaviour.finalDelay = 400ms;
    // The final answer is delayed by 400 ms, which is past the 150 ms limit but within the 600 ms
    // one. The role in the code therefore decides whether the device is still waiting when it
    // arrives.
    EnrolOffer headOffer;
    headOffer.role = DeviceRole::Head;
    const EnrolRun slowHead = enrol(head.issue(headOffer), std::nullopt, timings);
    EXPECT_TRUE(slowHead.enrolment) << slowHead.error.toStdString();
    // ... but not for any other.
    const EnrolRun slowStaff = enrol(head.issue(EnrolOffer{}), std::nullopt, timings);
    // The delay is still 400 ms here, but a default code does not ask for the head role, so the
    // device stops at the ordinary limit.
    EXPECT_EQ(slowStaff.error, QStringLiteral("EnrolmentRejected: Enrolment timeout"));

    // A head code gives up once the longer limit has passed.
    head.behaviour.finalDelay = 0ms;
    // The head answers up to the final message and then stays silent, so the longer wait is what
    // runs out, unlike the first case, where it fell silent after the hello.
    head.behaviour.silentBeforeFinal = true;
    const EnrolRun neverHead = enrol(head.issue(headOffer), std::nullopt, timings);
    EXPECT_EQ(neverHead.error, QStringLiteral("EnrolmentRejected: Enrolment timeout"));
    // The two limits together make 750 ms, and 5% less is 712.5 ms, so 700 leaves room for early
    // timers. The longer limit alone, 600 ms, would not reach it, which shows that it is added to
    // the ordinary one.
    EXPECT_GE(neverHead.elapsedMs, 700); // timers may fire up to 5% early
}

} // namespace
} // namespace tarvo::sync

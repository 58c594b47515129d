/*
 * Runs a device's join by short code against a scripted head that waits at a fake relay. Both
 * sides derive the join point from the code, prove to each other that they know it through a
 * SPAKE2 exchange, and the head then sends the enrolment code in a sealed box. joinOverRelay()
 * drives both ends together and collects what each saw, while the head's behaviour settings tell
 * it where to deviate. A successful join hands back its channel, on which the device goes on to
 * enrol, read or close. For silence and hang-ups joinAgainstScript() uses the bare host end in
 * place of the test head.
 */
#include "sync/enrolment/short_code_join.h"
#include "sync/crypto/spake2.h"

#include "core/base64.h"

#include "testing/enrol/enrol_head.h"
#include "testing/relay/fake_relay.h"
#include "testing/run_task.h"

#include <QCoroTimer>
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

using namespace std::chrono_literals;
using tarvo::testing::EnrolCompany;
using tarvo::testing::EnrolOffer;
using tarvo::testing::FakeRelay;
using tarvo::testing::HeadBehaviour;
using tarvo::testing::HeadOutcome;
using tarvo::testing::RelayHostEnd;
using tarvo::testing::TestEnrolHead;
using tarvo::testing::runTask;

const RelayTimings shortCodeJoinFast{5000ms, 5000ms, 30000ms, 500ms};

// Either code or error is filled, depending on whether the join succeeded. The enrolment fields
// are touched only with After::Enrol and earlyFrame only with After::ReadOneFrame; head is set in
// both outcomes.
struct JoinRun {
    std::optional<EnrolmentQr> code;
    QString error;
    std::optional<Enrolment> enrolment;
    QString enrolError;
    std::optional<QByteArray> earlyFrame;
    HeadOutcome head;
};

// Chooses what the device does with the channel after a successful join; a refused join never gets
// that far.
enum class After { Enrol, Close, ReadOneFrame };

// The device joins at the relay with `deviceCode` while the test head waits there with `headCode`.
QCoro::Task<JoinRun> joinOverRelay(FakeRelay* relay, TestEnrolHead* head, JoinCode headCode, JoinCode deviceCode,
                                   std::shared_ptr<DeviceSigner> signer, After after, std::chrono::milliseconds frameTimeout)
{
    // The host end is registered and the head is serving before the device dials, so the device
    // cannot reach an empty join point.
    std::shared_ptr<RelayHostEnd> hostEnd = relay->host(headCode.joinPoint());
    QCoro::Task<HeadOutcome> headSide = head->serveJoin(hostEnd, headCode);
    JoinRun run;
    QCoro::Task<std::shared_ptr<RelayChannel>> dialling = joinAtRelay(relay->baseUrl(), deviceCode.joinPoint(), shortCodeJoinFast);
    // Dialling stays outside the try block, so a failure to reach the relay is not recorded as a
    // refused join.
    std::shared_ptr<RelayChannel> channel = co_await std::move(dialling);
    try {
        // Gives the channel away. From here on it is reachable only through joined.channel, and
        // after a refusal closing it is up to joinWithCode().
        QCoro::Task<JoinedHead> joining = joinWithCode(std::move(channel), deviceCode, frameTimeout);
        JoinedHead joined = co_await std::move(joining);
        run.code = joined.code;
        if (after == After::Enrol) {
            // A nested try keeps a failed enrolment apart from a failed join: code stays set and
            // only enrolError is filled.
            try {
                QCoro::Task<Enrolment> enrolling =
                    enrolDevice(joined.channel, std::nullopt, signer, QStringLiteral("Phone"), joined.code);
                run.enrolment = co_await std::move(enrolling);
            } catch (const EnrolmentRejected& e) {
                run.enrolError = e.toString();
            }
        } else {
            if (after == After::ReadOneFrame) {
                // Let the frame arrive before anyone listens.
                QCoro::Task<void> pausing = QCoro::sleepFor(100ms);
                co_await std::move(pausing);
                QCoro::Task<std::optional<QByteArray>> reading = joined.channel->incoming().next(2000ms);
                run.earlyFrame = co_await std::move(reading);
            }
            // Both After::Close and After::ReadOneFrame end here, so the head sees the device
            // leave and its task can finish.
            QCoro::Task<void> closing = joined.channel->close();
            co_await std::move(closing);
        }
    } catch (const JoinRefused& e) {
        run.error = e.toString();
    }
    // Placed after the try block so that the head is awaited after a refusal too; its outcome
    // shows whether the device really let go of the channel.
    run.head = co_await std::move(headSide);
    co_return run;
}

class ShortCodeJoin : public ::testing::Test {
protected:
    FakeRelay relay;
    EnrolCompany company;
    // Keeps a pointer to company, which therefore has to be declared before it and outlive it.
    TestEnrolHead head{&company};
    std::shared_ptr<P256SoftwareKey> device = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("phone-1")));
    // Calls issueMember(), which uses head, and the join code below needs this value in turn. The
    // order of these members must not change.
    EnrolmentQr memberCode = issueMember();
    JoinCode code = head.issueJoinCode(QStringLiteral("K7QM-4XPZ"), memberCode);

    EnrolmentQr issueMember()
    {
        EnrolOffer offer;
        offer.role = DeviceRole::Member;
        offer.person = QStringLiteral("person-9");
        return head.issue(offer);
    }

    // Without a deviceCode both sides use the same code; passing one lets the device hold a
    // different code from the head.
    JoinRun join(After after = After::Close, std::optional<JoinCode> deviceCode = std::nullopt,
                 std::chrono::milliseconds frameTimeout = 5000ms)
    {
        return runTask(joinOverRelay(&relay, &head, code, deviceCode.value_or(code), device, after, frameTimeout));
    }
};

TEST_F(ShortCodeJoin, AMemberJoinsAndEnrolsOverTheSameChannel)
{
    const JoinRun run = join(After::Enrol);
    ASSERT_TRUE(run.code) << run.error.toStdString();
    EXPECT_EQ(*run.code, memberCode);
    ASSERT_TRUE(run.enrolment) << run.enrolError.toStdString() << " / head: " << run.head.refusal.toStdString();
    EXPECT_TRUE(run.head.enrolled()) << run.head.refusal.toStdString();
    // Verifying against the company's anchor proves that the chain was really issued by this
    // company; the returned leaf is then checked against the device's key and the offer.
    const DeviceCertificate leaf = verifyChain(run.enrolment->chain, company.anchor());
    EXPECT_EQ(leaf.device, device->deviceId());
    EXPECT_EQ(leaf.role, DeviceRole::Member);
    EXPECT_EQ(leaf.person, QStringLiteral("person-9"));
    EXPECT_EQ(run.enrolment->secret, company.secret());

    // The relay saw the join point, never the code.
    ASSERT_FALSE(relay.requests.isEmpty());
    EXPECT_TRUE(relay.requests.last().path.endsWith(QStringLiteral("/v1/join/") + code.joinPoint()));
    EXPECT_FALSE(relay.requests.last().path.contains(QStringLiteral("K7QM")));
}

TEST_F(ShortCodeJoin, AFrameBehindTheOfferWaitsForTheCarriedOnChannel)
{
    // Makes the head send one more frame right behind the offer, while the device may still be
    // busy with the join. It must be kept for the channel's next reader.
    head.behaviour.afterOffer = QByteArray("early");
    const JoinRun run = join(After::ReadOneFrame);
    ASSERT_TRUE(run.code) << run.error.toStdString();
    EXPECT_EQ(run.earlyFrame, QByteArray("early"));
}

TEST_F(ShortCodeJoin, AWrongCodeAtTheSameJoinPointFails)
{
    const JoinCode wrong = JoinCode::parse(QStringLiteral("K7QA-AAAA"));
    // A precondition of the test. The codes "K7QM-4XPZ" and "K7QA-AAAA" differ from the fourth
    // character on but must share a join point, or the device would never meet the head and would
    // fail for another reason.
    ASSERT_EQ(wrong.joinPoint(), code.joinPoint());
    const JoinRun run = join(After::Close, wrong);
    EXPECT_EQ(run.error, QStringLiteral("JoinRefused: Wrong code"));
    // The device closed the channel, so the head did not wait for its confirmation in vain.
    EXPECT_EQ(run.head.refusal, QStringLiteral("HeadRefusal: The device left"));
}

// Multiplies a P-256 point by a big-endian scalar and returns the uncompressed form: the byte 0x04
// followed by two 32-byte coordinates, 65 bytes in all.
QByteArray pointTimesScalar(const QByteArray& point, const QByteArray& scalar)
{
    const Botan::EC_Group group("secp256r1");
    const Botan::PointGFp p = group.OS2ECP(reinterpret_cast<const uint8_t*>(point.constData()), std::size_t(point.size()));
    const Botan::BigInt k = Botan::BigInt::decode(reinterpret_cast<const uint8_t*>(scalar.constData()), std::size_t(scalar.size()));
    const std::vector<uint8_t> out = (p * k).encode(Botan::PointGFp::UNCOMPRESSED);
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

TEST_F(ShortCodeJoin, RefusalsOfTheDevice)
{
    // The closures run long after this block, so they hold value by copy. The key is kept as a
    // bare pointer, which works because string literals are passed.
    const auto setKey = [](const char* key, const QByteArray& value) {
        return [key, value](Json& j) { j[key] = base64::encodeUrl(value).toStdString(); };
    };
    const auto eraseKey = [](const char* key) { return [key](Json& j) { j.erase(key); }; };
    const auto boxFrame = [](const QByteArray& box) {
        Json frame = Json::object();
        frame["box"] = base64::encodeUrl(box);
        return json::dump(frame);
    };
    // In SPAKE2 the device subtracts w times N from the head's share. A share that is exactly w
    // times N leaves the point at infinity, from which no key may be derived.
    const QByteArray wN = pointTimesScalar(spake2PointN(), code.passwordScalar());

    struct Case {
        const char* what;
        HeadBehaviour behaviour;
        // An ending "…" keeps the cases independent of details that come from the crypto or JSON
        // library.
        QString expected; // the whole message, or its start when it ends with "…"
    };
    std::vector<Case> cases;
    {
        HeadBehaviour b;
        b.wrongConfirmation = true;
        cases.push_back({"wrong confirmation", b, QStringLiteral("Wrong code")});
    }
    {
        HeadBehaviour b;
        b.editJoinReply = [&](Json& j) {
            // The first 33 of the 65 bytes are the prefix and the x coordinate. With the prefix
            // set to 0x02 they have the shape of a compressed point, which must be refused for its
            // form.
            QByteArray compressed = base64::decodeUrl(QString::fromStdString(j["pB"].get<std::string>())).left(33);
            compressed[0] = '\x02';
            j["pB"] = base64::encodeUrl(compressed).toStdString();
        };
        cases.push_back({"compressed share", b, QStringLiteral("Not a P-256 point")});
    }
    {
        HeadBehaviour b;
        // Has the right length, 65 bytes, and the right prefix, so only a check of the curve
        // equation can reject it.
        QByteArray offCurve = QByteArray(1, '\x04') + QByteArray(64, '\x01');
        b.editJoinReply = setKey("pB", offCurve);
        cases.push_back({"share off the curve", b, QStringLiteral("Not a P-256 point")});
    }
    {
        HeadBehaviour b;
        b.editJoinReply = setKey("pB", wN);
        cases.push_back({"share w times N", b, QStringLiteral("No shared key")});
    }
    {
        HeadBehaviour b;
        b.editJoinReply = eraseKey("pB");
        cases.push_back({"no pB", b, QStringLiteral("No pB")});
    }
    {
        HeadBehaviour b;
        b.editJoinReply = [](Json& j) { j["cB"] = 12; };
        cases.push_back({"cB not a text", b, QStringLiteral("No cB")});
    }
    {
        HeadBehaviour b;
        b.offerFrame = QByteArray(R"({"sealed":"AAAA"})");
        cases.push_back({"no box", b, QStringLiteral("No box")});
    }
    // Three valid JSON values that are not objects: null, an array and a text. Each gets a case of
    // its own, and the closure copies the value because the loop variable is gone when the case
    // runs.
    for (const Json& offer : {Json(nullptr), Json::array({1}), Json("offer")}) {
        HeadBehaviour b;
        b.editOffer = [offer](Json& j) { j["offer"] = offer; };
        cases.push_back({"offer not an object", b, QStringLiteral("No offer")});
    }
    {
        HeadBehaviour b;
        b.editOffer = [](Json& j) { j.erase("offer"); };
        cases.push_back({"offer missing", b, QStringLiteral("No offer")});
    }
    {
        HeadBehaviour b;
        // The box opens and the offer is an object, so the refusal comes from reading the
        // enrolment code. Its FormatError must reach the caller wrapped in JoinRefused.
        b.editOffer = [](Json& j) { j["offer"]["v"] = 2; };
        cases.push_back({"offer not an enrolment code", b, QStringLiteral("FormatError: Not an enrolment code")});
    }
    {
        HeadBehaviour b;
        // 64 bytes are more than a tag needs, so the box gets past a length check and fails at
        // authentication.
        b.offerFrame = boxFrame(QByteArray(64, '\x42'));
        cases.push_back({"box that does not open", b, QStringLiteral("AeadAuthenticationFailed: …")});
    }
    {
        HeadBehaviour b;
        b.offerFrame = QByteArray("[1,2]");
        cases.push_back({"message not an object", b, QStringLiteral("FormatError: …")});
    }
    {
        HeadBehaviour b;
        b.offerFrame = QByteArray("{\"box\":");
        cases.push_back({"message not JSON", b, QStringLiteral("FormatError: Malformed JSON…")});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole behaviour, so nothing set for one case leaks into the next although
        // relay and head are shared.
        head.behaviour = c.behaviour;
        const JoinRun run = join();
        EXPECT_FALSE(run.code);
        // 0x2026 is the "…" mark. For "FormatError: …" chopped(1) drops it, and the error must
        // start with "JoinRefused: FormatError: ".
        if (c.expected.endsWith(QChar(0x2026)))
            EXPECT_TRUE(run.error.startsWith(QStringLiteral("JoinRefused: ") + c.expected.chopped(1)))
                << run.error.toStdString();
        else
            EXPECT_EQ(run.error, QStringLiteral("JoinRefused: ") + c.expected);
        // The relay channel was closed: the head saw the device go rather than waiting out its limit.
        EXPECT_FALSE(run.head.refusal.contains(QStringLiteral("TimeoutError"))) << run.head.refusal.toStdString();
    }
}

QCoro::Task<QString> joinAgainstScript(FakeRelay* relay, JoinCode code, bool closeAfterHello)
{
    std::shared_ptr<RelayHostEnd> hostEnd = relay->host(code.joinPoint());
    QCoro::Task<std::shared_ptr<RelayChannel>> dialling = joinAtRelay(relay->baseUrl(), code.joinPoint(), shortCodeJoinFast);
    std::shared_ptr<RelayChannel> channel = co_await std::move(dialling);
    // Started but not awaited: the join sends its hello and then waits for a reply, while the
    // lines below read that hello at the host end. The short limit of 300ms is what ends the
    // silent case.
    QCoro::Task<JoinedHead> joining = joinWithCode(std::move(channel), code, 300ms);
    QCoro::Task<std::optional<QByteArray>> reading = hostEnd->incoming().next(2000ms);
    const std::optional<QByteArray> hello = co_await std::move(reading);
    // A hello that never came is read as an empty object, so the checks below fail with a message
    // instead of reading an empty optional.
    const Json message = json::parse(hello.value_or(QByteArray("{}")));
    EXPECT_EQ(message.value("t", ""), "join");
    EXPECT_EQ(message.value("v", 0), 1);
    // The device's share is an uncompressed P-256 point, one prefix byte and twice 32 bytes.
    EXPECT_EQ(base64::decodeUrl(QString::fromStdString(message.value("pA", ""))).size(), 65);
    // When this is skipped, hostEnd stays open until the coroutine returns, so the device meets
    // silence and not a closed channel.
    if (closeAfterHello) {
        QCoro::Task<void> closing = hostEnd->close();
        co_await std::move(closing);
    }
    QString error;
    try {
        // The result is dropped on purpose: a join that succeeded would leave error empty and fail
        // the caller's comparison.
        co_await std::move(joining);
    } catch (const JoinRefused& e) {
        error = e.toString();
    }
    co_return error;
}

TEST_F(ShortCodeJoin, SilenceAndAnEndedChannel)
{
    // The two runs use the same relay and join point one after the other, and differ only in
    // whether the host end hangs up after the hello.
    EXPECT_EQ(runTask(joinAgainstScript(&relay, code, false)), QStringLiteral("JoinRefused: Join timeout"));
    EXPECT_EQ(runTask(joinAgainstScript(&relay, code, true)), QStringLiteral("JoinRefused: Channel closed"));
}

} // namespace
} // namespace tarvo::sync

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"
#include "sync/transport/relay_channel.h"
#include "sync/transport/secure_session.h"

#include "testing/relay/fake_relay.h"
#include "testing/run_task.h"
#include "testing/head/test_company.h"
#include "testing/head/test_head.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::sync;
using namespace std::chrono_literals;
using tarvo::testing::DeviceSetup;
using tarvo::testing::HandshakeFault;
using tarvo::testing::HeadSetup;
using tarvo::testing::HeadSession;
using tarvo::testing::runTask;
using tarvo::testing::SessionPair;
using tarvo::testing::TestCompany;
using tarvo::testing::TestDevice;

namespace {

// A company with its head and one member's device, and a head listening on loopback TCP.
class SessionTest : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers of head and device below issue their
    // certificates from it, and members are initialised in order of declaration.
    TestCompany company;
    TestDevice head = company.head(QStringLiteral("head-1"));
    // Takes the head as well as the company, so the head has to be initialised before it.
    TestDevice device = company.member(head, QStringLiteral("phone-1"), QStringLiteral("person-1"));
    tarvo::testing::TestHeadListener listener;

    // Runs before the fixture's members are destroyed, so pending events are handled while the
    // listener and the company still exist.
    void TearDown() override { tarvo::testing::processEvents(); }

    // Only the device, secret and anchor are set. The directory, revoked set and handshake timeout
    // keep their defaults until a test changes them.
    DeviceSetup deviceSetup() const { return {device, company.secret(), company.anchor()}; }
    HeadSetup headSetup(HandshakeFault fault = HandshakeFault::None) const
    {
        return {head, company.secret(), company.anchor(), {}, fault};
    }

    // A refusal by the device leaves here as SessionRejected, which refusal() depends on. A
    // refusal by the head does not throw: the pair comes back with an empty head and the reason in
    // headRefusal.
    SessionPair open(DeviceSetup d, HeadSetup h)
    {
        return runTask(tarvo::testing::openSessionPairOverTcp(&listener, std::move(d), std::move(h)));
    }
    SessionPair open() { return open(deviceSetup(), headSetup()); }

    // The device's refusal, or "<opened>".
    QString refusal(DeviceSetup d, HeadSetup h)
    {
        // Only SessionRejected counts as a refusal. An error of another type passes through and
        // fails the test, so it cannot be mistaken for the expected message.
        try {
            SessionPair pair = open(std::move(d), std::move(h));
            runTask(pair.device->close());
            return QStringLiteral("<opened>");
        } catch (const SessionRejected& e) {
            return e.message();
        }
    }
};

// Collects the frames the head receives until next() gives no value. An empty frame still counts
// as a frame, and the loop ends normally only once the device has closed, so a caller has to bring
// that about first.
QCoro::Task<QList<QByteArray>> readHead(HeadSession* head)
{
    QList<QByteArray> frames;
    while (true) {
        QCoro::Task<std::optional<QByteArray>> next = head->next();
        const std::optional<QByteArray> frame = co_await std::move(next);
        if (!frame)
            break;
        frames << *frame;
    }
    co_return frames;
}

// What the device's incoming stream gives until it ends: the frames, then "end" or the failure.
QCoro::Task<QStringList> drain(SecureSession* session)
{
    // Filled as frames come in, so frames delivered before a failure stay in the result. The
    // failure is added as toString(), which puts the error's type name in front of its message.
    QStringList seen;
    try {
        while (true) {
            QCoro::Task<std::optional<QByteArray>> next = session->incoming().next(5s);
            const std::optional<QByteArray> frame = co_await std::move(next);
            if (!frame)
                break;
            seen << QString::fromUtf8(*frame);
        }
        seen << QStringLiteral("end");
    } catch (const Error& e) {
        seen << e.toString();
    }
    co_return seen;
}

// A stand-in head that answers the device's hello with fixed bytes, then waits for the end.
QCoro::Task<void> answerWith(std::shared_ptr<FrameChannel> channel, QByteArray reply)
{
    // The hello is awaited so that the reply cannot overtake it, but its content is ignored. The
    // channel and the reply are taken by value, which keeps both alive while this coroutine is
    // suspended.
    QCoro::Task<std::optional<QByteArray>> hello = channel->incoming().next(5s);
    co_await std::move(hello);
    channel->send(reply);
    // Reading on until the stream ends ties the completion of this task to the device closing the
    // channel.
    while (true) {
        QCoro::Task<std::optional<QByteArray>> next = channel->incoming().next(5s);
        const std::optional<QByteArray> frame = co_await std::move(next);
        if (!frame)
            break;
    }
}

// Runs the device's half of the handshake against answerWith() and returns the refusal message, or
// "<opened>". Only the anchor, identity and secret of the setup are used; its directory, revoked
// set and timeout are not passed on.
QCoro::Task<QString> initiateAgainst(tarvo::testing::TestHeadListener* listener, DeviceSetup d, QByteArray reply)
{
    // Accepting starts before connecting and is awaited afterwards, since neither side could
    // finish if one were awaited before the other had begun.
    QCoro::Task<std::shared_ptr<FrameChannel>> accepted = listener->accept();
    std::shared_ptr<FrameChannel> channel =
        co_await SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), listener->port(), 5s);
    std::shared_ptr<FrameChannel> headChannel = co_await std::move(accepted);
    QCoro::Task<void> headSide = answerWith(headChannel, reply);
    QString outcome = QStringLiteral("<opened>");
    try {
        auto session = co_await initiateSession(channel, d.anchor, nullptr, d.device.identity(), nullptr, d.secret);
    } catch (const SessionRejected& e) {
        outcome = e.message();
    }
    co_await std::move(headSide);
    co_return outcome;
}

} // namespace

TEST(SessionIdentity, RequiresTheChainToCertifyTheSigner)
{
    TestCompany company;
    const TestDevice head = company.head(QStringLiteral("head-1"));
    const TestDevice phone = company.member(head, QStringLiteral("phone-1"), QStringLiteral("p"));
    // Has the same device id as the phone but a freshly generated key, so a check that compared
    // ids alone would accept it.
    auto sameIdOtherKey = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("phone-1")));
    const struct {
        const char* name;
        CertificateChain chain;
        std::shared_ptr<DeviceSigner> signer;
    } refused[] = {
        {"empty chain", {}, phone.key},
        {"another key under the same id", phone.chain, sameIdOtherKey},
        {"the chain of another device", head.chain, phone.key},
        {"no signer", phone.chain, nullptr},
    };
    // Each pairing must fail in the constructor with the same message. That includes the null
    // signer, which has to be refused and not dereferenced.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            SessionIdentity(c.chain, c.signer);
            FAIL() << "accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The chain does not certify this signer"));
        }
    }
    // The matching pair must be accepted, or a constructor that refused everything would pass the
    // loop above.
    EXPECT_EQ(SessionIdentity(phone.chain, phone.key).chain(), phone.chain);
}

TEST(SessionPurpose, RecordNamesThePurpose)
{
    // Canonical JSON sorts the keys and leaves out whitespace, so "for" comes before "t" and the
    // bytes can be compared exactly.
    EXPECT_EQ(canonicalJsonBytes(purposeRecord(SessionPurpose::Calls)), QByteArray(R"({"for":"calls","t":"open"})"));
    EXPECT_EQ(canonicalJsonBytes(purposeRecord(SessionPurpose::Sync)), QByteArray(R"({"for":"sync","t":"open"})"));
}

TEST_F(SessionTest, HandshakeOpensASessionBothWays)
{
    SessionPair pair = open();
    // Stops the test when the head refused, because pair.head is dereferenced below; the reason is
    // printed with the failure.
    ASSERT_TRUE(pair.head) << pair.headRefusal.toStdString();
    // Each side must end up with the certificate the other really holds, and the device also with
    // the head's whole chain.
    EXPECT_EQ(pair.device->peer(), head.certificate());
    EXPECT_EQ(pair.device->peerChain(), head.chain);
    EXPECT_EQ(pair.head->device(), device.certificate());

    // The head opens the device's first frame with nonce 0 and the second with nonce 1.
    runTask(pair.device->send("one"));
    runTask(pair.device->send("two"));
    EXPECT_EQ(runTask(pair.head->next()), QByteArray("one"));
    EXPECT_EQ(runTask(pair.head->next()), QByteArray("two"));
    EXPECT_EQ(pair.head->receivedCount(), 2u);

    pair.head->send("three");
    // An empty frame is an ordinary message. It must arrive as "" between its neighbours and not
    // be taken for the end of the stream.
    pair.head->send("");
    pair.head->send("four");
    // The head closes before the device has read anything, so the three frames must outlive the
    // close and come out ahead of "end".
    runTask(pair.head->close());
    EXPECT_EQ(runTask(drain(pair.device.get())), (QStringList{"three", "", "four", "end"}));
    EXPECT_TRUE(pair.device->isClosed());
    // Once the incoming stream has ended the session is closed for sending as well, and a late
    // send fails instead of being dropped.
    EXPECT_THROW(runTask(pair.device->send("late")), SessionRejected);
}

TEST_F(SessionTest, CloseDeliversEveryQueuedSendFirst)
{
    SessionPair pair = open();
    ASSERT_TRUE(pair.head);
    // None of the three sends is awaited before close() is called, so they may still be queued at
    // that moment. Close has to wait for them, and their own tasks must then finish without an
    // error.
    QCoro::Task<void> a = pair.device->send("a");
    QCoro::Task<void> b = pair.device->send("b");
    QCoro::Task<void> c = pair.device->send("c");
    runTask(pair.device->close());
    runTask(std::move(a));
    runTask(std::move(b));
    runTask(std::move(c));
    // Order matters as well as completeness. Reading to the end works here because the device has
    // already closed.
    EXPECT_EQ(runTask(readHead(pair.head.get())), (QList<QByteArray>{"a", "b", "c"}));
    // A second close finds nothing left to do.
    runTask(pair.device->close());
}

TEST_F(SessionTest, ReplayedOrTamperedFrameEndsTheSession)
{
    // Each round opens its own session, because a bad frame ends the one it arrives on.
    for (const bool tamper : {false, true}) {
        SCOPED_TRACE(tamper ? "tampered" : "replayed");
        SessionPair pair = open();
        ASSERT_TRUE(pair.head);
        pair.head->send("first");
        if (tamper)
            pair.head->sendTampered("second");
        else
            pair.head->replayLast();
        // Sent after the bad frame to prove that reading stops there: the device may see "first"
        // and the failure, and nothing of this one.
        pair.head->send("never read");
        const QStringList seen = runTask(drain(pair.device.get()));
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0], QStringLiteral("first"));
        // Only the start is compared, since the rest of the message depends on what failed.
        EXPECT_TRUE(seen[1].startsWith(QStringLiteral("SessionRejected: Bad frame: "))) << seen[1].toStdString();
        EXPECT_TRUE(pair.device->isClosed());
        // The device closed the channel.
        EXPECT_EQ(runTask(readHead(pair.head.get())), QList<QByteArray>{});
    }
}

TEST_F(SessionTest, FailureOfTheChannelEndsTheSessionAsABadFrame)
{
    SessionPair pair = open();
    ASSERT_TRUE(pair.head);
    // A good frame goes first, to show that what arrived before the failure is still delivered.
    pair.head->send("first");
    // Above the channel's limit for received frames.
    pair.head->sendRaw(QByteArray(SocketFrameChannel::kMaxFrame + 1, 'z'));
    // The limit is 16777216 bytes and the frame has one more, 16777217. The channel's own
    // StateError is not passed on as such but wrapped in SessionRejected, so a reader has one
    // error type to handle.
    EXPECT_EQ(runTask(drain(pair.device.get())),
              (QStringList{"first", "SessionRejected: Bad frame: StateError: Frame of 16777217 bytes exceeds 16777216"}));
    EXPECT_TRUE(pair.device->isClosed());
    EXPECT_THROW(runTask(pair.device->send("late")), SessionRejected);
}

TEST_F(SessionTest, HeadThatRefusesTheDeviceShowsInTheIncomingStream)
{
    TestCompany other(QStringLiteral("other"));
    const TestDevice otherHead = other.head(QStringLiteral("head-9"));
    DeviceSetup d = deviceSetup();
    // Only the device's certificates come from the other company. The secret is still ours, so the
    // handshake gets as far as the head checking who the device is.
    d.device = other.member(otherHead, QStringLiteral("phone-9"), QStringLiteral("p"));
    d.anchor = company.anchor(); // the device trusts our head
    SessionPair pair = open(d, headSetup());
    EXPECT_FALSE(pair.head);
    EXPECT_EQ(pair.headRefusal, QStringLiteral("Another company"));
    // The device's half of the handshake had already succeeded, so it holds a session. It learns
    // of the refusal only as a stream that ends without a frame, and the reason stays with the
    // head.
    EXPECT_EQ(runTask(drain(pair.device.get())), QStringList{"end"});
}

TEST_F(SessionTest, RefusesEveryFaultyHandshake)
{
    TestCompany other(QStringLiteral("other"));
    HeadSetup foreignHead = headSetup();
    // Uses the same device id and our company's secret, so what gives this head away is its
    // certificate chain and not its name or its box.
    foreignHead.head = other.head(QStringLiteral("head-1"));
    DeviceSetup revoking = deviceSetup();
    // Holds the id of the genuine head, whose certificate and signature are otherwise valid.
    revoking.revoked = std::make_shared<RevokedDeviceSet>(QSet<QString>{QStringLiteral("head-1")});
    DeviceSetup impatient = deviceSetup();
    // Shortens the wait for the silent head, which would otherwise last for the default timeout.
    impatient.handshakeTimeout = 200ms;

    // Apart from the silent head, each row spoils one side and leaves the other valid, so the
    // message points to a single check. The texts are compared whole.
    const struct {
        const char* name;
        DeviceSetup device;
        HeadSetup head;
        QString message;
    } cases[] = {
        {"hello of version 2", deviceSetup(), headSetup(HandshakeFault::HelloVersion2), "Expected hello"},
        {"hello typed auth", deviceSetup(), headSetup(HandshakeFault::HelloAuth), "Expected hello"},
        {"ephemeral key of 31 bytes", deviceSetup(), headSetup(HandshakeFault::ShortEphemeral), "Bad e length"},
        {"no box", deviceSetup(), headSetup(HandshakeFault::MissingBox), "Missing box"},
        {"another company secret", deviceSetup(), headSetup(HandshakeFault::WrongSecret),
         "Peer does not hold the company secret"},
        {"low-order ephemeral key", deviceSetup(), headSetup(HandshakeFault::LowOrderKey), "Degenerate key exchange"},
        {"signed with another key", deviceSetup(), headSetup(HandshakeFault::BadSignature), "Bad handshake signature"},
        {"signed under another label", deviceSetup(), headSetup(HandshakeFault::WrongLabel), "Bad handshake signature"},
        {"head of another company", deviceSetup(), foreignHead, "Another company"},
        {"revoked head", revoking, headSetup(), "head-1 is revoked"},
        {"channel closed", deviceSetup(), headSetup(HandshakeFault::CloseEarly), "Channel closed"},
        {"no answer in time", impatient, headSetup(HandshakeFault::Silence), "Handshake timeout"},
    };
    // All cases share the fixture's listener, each over a connection of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The head's side only finishes once the device has closed the channel.
        EXPECT_EQ(refusal(c.device, c.head), c.message);
    }
}

TEST_F(SessionTest, MalformedHelloIsRefusedAsMalformed)
{
    // Encodes 32 bytes, the length wanted for both e and n, so the rows can reuse it for either
    // field and spoil just one thing.
    const QByteArray e = base64::encodeUrl(QByteArray(32, 'e')).toUtf8();
    // The box "AAAA" decodes to 3 bytes, too few for a tag, while 40 bytes of 'b' pass that check
    // and fail only when opened. The rows with a bad e or n carry an empty box and are still
    // refused for e or n, so those fields are checked before the box. A version of 1.0 is not
    // accepted as the integer 1.
    const struct {
        const char* name;
        QByteArray reply;
        // Compared as a prefix, because several messages go on with details from the parser.
        QString prefix;
    } cases[] = {
        {"not JSON", "hello?", "Malformed handshake: FormatError: "},
        {"not an object", "[1,2]", "Malformed handshake: FormatError: The responder's hello is not a JSON object"},
        {"bad base64", R"({"t":"hello","v":1,"e":"*)" + e + R"(","n":")" + e + R"(","box":"AAAA"})",
         "Malformed handshake: FormatError: "},
        {"box shorter than a tag", R"({"t":"hello","v":1,"e":")" + e + R"(","n":")" + e + R"(","box":"AAAA"})",
         "Malformed handshake: ArgumentError: Box shorter than its tag"},
        {"box that does not open", R"({"t":"hello","v":1,"e":")" + e + R"(","n":")" + e + R"(","box":")"
                                         + base64::encodeUrl(QByteArray(40, 'b')).toUtf8() + R"("})",
         "Peer does not hold the company secret"},
        {"e not a text", R"({"t":"hello","v":1,"e":5,"n":")" + e + R"(","box":""})", "Missing e"},
        {"n of 33 bytes", R"({"t":"hello","v":1,"e":")" + e + R"(","n":")" + base64::encodeUrl(QByteArray(33, 'n')).toUtf8()
                               + R"(","box":""})",
         "Bad n length"},
        {"v a float", R"({"t":"hello","v":1.0,"e":")" + e + R"(","n":")" + e + R"(","box":""})", "Expected hello"},
        // A hundred thousand levels: refused before anything copies or encodes the hello.
        {"nested deeper than the limit",
         R"({"t":"hello","v":1,"e":")" + e + R"(","n":")" + e + R"(","box":"","x":)" + QByteArray(100000, '[')
             + QByteArray(100000, ']') + "}",
         "Malformed handshake: FormatError: Malformed JSON: nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = runTask(initiateAgainst(&listener, deviceSetup(), c.reply));
        EXPECT_TRUE(message.startsWith(c.prefix)) << message.toStdString();
    }
}

TEST_F(SessionTest, DirectoryGivesThePeerChain)
{
    // Shared between this test and the sessions it opens, so what a handshake records can be
    // inspected here and still applies to the next one.
    auto directory = std::make_shared<CertificateDirectory>(company.anchor());
    DeviceSetup d = deviceSetup();
    d.directory = directory;
    SessionPair pair = open(d, headSetup());
    ASSERT_TRUE(pair.head);
    EXPECT_EQ(pair.device->peerChain(), head.chain);
    // The directory started with the anchor alone; the handshake is what taught it the head's
    // certificate.
    EXPECT_EQ(directory->knownCertificateOf(QStringLiteral("head-1")), head.certificate());
    runTask(pair.device->close());

    // A directory that knows the head under another key refuses it.
    HeadSetup impostor = headSetup();
    // Issued by the same company under the same id but with a new key. Its chain and signature are
    // valid, so only the binding remembered from the first session can expose it.
    impostor.head = company.head(QStringLiteral("head-1"));
    // Reuses d and with it the directory filled above; with a fresh directory this head would
    // pass.
    EXPECT_EQ(refusal(d, impostor), QStringLiteral("head-1 is bound to another key"));
}

TEST_F(SessionTest, FailedSendFailsOnlyItsOwnCall)
{
    // A channel that refuses the fourth frame handed to it (hello and auth are the first two).
    class RefusingChannel final : public FrameChannel {
    public:
        explicit RefusingChannel(std::shared_ptr<FrameChannel> inner) : m_inner(std::move(inner)) {}
        AsyncQueue<QByteArray>& incoming() override { return m_inner->incoming(); }
        void send(const QByteArray& frame) override
        {
            // Counts hello as 1, auth as 2, "a" as 3 and "b" as 4. The test is for equality, so
            // "c", the fifth, goes through again.
            if (++m_sends == 4)
                throw SocketError(QStringLiteral("refused"));
            m_inner->send(frame);
        }
        QCoro::Task<void> close() override { return m_inner->close(); }

    private:
        std::shared_ptr<FrameChannel> m_inner;
        int m_sends = 0;
    };
    QCoro::Task<std::shared_ptr<FrameChannel>> accepted = listener.accept();
    std::shared_ptr<FrameChannel> tcp = runTask(SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), listener.port(), 5s));
    std::shared_ptr<FrameChannel> headChannel = runTask(std::move(accepted));
    // Only the device's end is wrapped. The head talks to the plain channel, so the count covers
    // the device's frames alone.
    SessionPair pair = runTask(tarvo::testing::openSessionPair(std::make_shared<RefusingChannel>(tcp), headChannel,
                                                               deviceSetup(), headSetup()));
    ASSERT_TRUE(pair.head);
    // All three are started before any is awaited, so "c" is already requested when "b" fails.
    QCoro::Task<void> a = pair.device->send("a");
    QCoro::Task<void> b = pair.device->send("b");
    QCoro::Task<void> c = pair.device->send("c");
    EXPECT_NO_THROW(runTask(std::move(a)));
    // The channel's own error reaches the caller of this send unchanged, and the session stays
    // usable for the one after it.
    EXPECT_THROW(runTask(std::move(b)), SocketError);
    EXPECT_NO_THROW(runTask(std::move(c)));
    EXPECT_EQ(runTask(pair.head->next()), QByteArray("a"));
    runTask(pair.device->close());
}

TEST(SessionOverRelay, HandshakeAndFramesThroughTheRelay)
{
    TestCompany company;
    const TestDevice head = company.head(QStringLiteral("head-1"));
    const TestDevice phone = company.member(head, QStringLiteral("phone-1"), QStringLiteral("person-1"));
    tarvo::testing::FakeRelay relay;
    // Derived from the secret and the current time, so it is computed once and used for both ends;
    // two separate calls could fall on either side of a change.
    const QString point = company.secret().meetingPoint(QDateTime::currentDateTimeUtc());
    // The head's end is registered first, so the dialling device finds someone waiting.
    std::shared_ptr<FrameChannel> hostEnd = relay.host(point);
    std::shared_ptr<FrameChannel> channel = runTask(dialRelay(relay.baseUrl(), point, std::nullopt));
    SessionPair pair = runTask(tarvo::testing::openSessionPair(
        channel, hostEnd, DeviceSetup{phone, company.secret(), company.anchor()},
        HeadSetup{head, company.secret(), company.anchor()}));
    ASSERT_TRUE(pair.head) << pair.headRefusal.toStdString();
    runTask(pair.device->send("ping"));
    EXPECT_EQ(runTask(pair.head->next()), QByteArray("ping"));
    pair.head->send("pong");
    auto answer = runTask(pair.device->incoming().next(5s));
    EXPECT_EQ(answer, QByteArray("pong"));
    runTask(pair.device->close());
    // The device's close must travel through the relay and show as the end of the stream at the
    // other end.
    EXPECT_EQ(runTask(pair.head->next()), std::nullopt);
    // This test does not use the fixture, so it has to run the pending events itself.
    tarvo::testing::processEvents();
}

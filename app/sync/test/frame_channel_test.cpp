/*
 * Drives two frame transports from their far ends: a raw loopback socket reads and writes the TCP
 * channel's bytes, and a fake relay pairs with the relay channel or turns it away. Coroutine
 * helpers reduce what a channel does to plain values, such as a list of frames, an error text or a
 * RelayOutcome, and runTask gives those to the test to compare. A read that yields no value means
 * that the stream has ended, while a failure arrives as an exception, and the helpers keep the two
 * apart. The relay tests also look at the requests the relay recorded.
 */
#include "sync/transport/frame_channel.h"
#include "sync/transport/relay_channel.h"

#include "testing/relay/fake_relay.h"
#include "testing/run_task.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::sync;
using namespace std::chrono_literals;
using tarvo::testing::runTask;

namespace {

// One TCP connection on loopback: our channel on one side, a raw socket on the other.
struct TcpPair {
    QTcpServer server;
    std::unique_ptr<SocketFrameChannel> channel;
    // Owned by server, as Qt makes a pending connection a child of its server. The server
    // therefore has to live as long as peer is used.
    QTcpSocket* peer = nullptr;

    explicit TcpPair(std::chrono::milliseconds flushLimit = SocketFrameChannel::kCloseFlushLimit)
    {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide;
        // serverPort() then tells which one it was.
        server.listen(QHostAddress::LocalHost, 0);
        auto* client = new QTcpSocket;
        client->connectToHost(QHostAddress::LocalHost, server.serverPort());
        EXPECT_TRUE(client->waitForConnected(5000));
        EXPECT_TRUE(server.waitForNewConnection(5000));
        // The two blocking waits above complete the connection without an event loop. Without them
        // there might be no pending connection yet, and this would return null.
        peer = server.nextPendingConnection();
        channel = std::make_unique<SocketFrameChannel>(client, flushLimit);
    }

    void peerWrite(const QByteArray& bytes)
    {
        peer->write(bytes);
        // Hands the bytes to the system now instead of at the next turn of the event loop.
        peer->flush();
    }
};

// The length as four bytes, most significant first: 3 gives 00 00 00 03, and 16777217 gives 01 00
// 00 01.
QByteArray prefix(quint32 n)
{
    const char b[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    // The explicit size matters, since small lengths begin with zero bytes and a C string would
    // stop at the first.
    return QByteArray(b, 4);
}

// Stops early when the stream ends, so a list shorter than count tells the test that the channel
// closed first. Errors are not caught here.
QCoro::Task<QList<QByteArray>> readFrames(FrameChannel* channel, int count)
{
    QList<QByteArray> out;
    while (out.size() < count) {
        auto next = channel->incoming().next(5s);
        auto frame = co_await std::move(next);
        if (!frame)
            break;
        out << *frame;
    }
    co_return out;
}

// Throws away frames until the channel fails and returns the error's text. A normal end gives
// "<ended>" instead, which no expected error text equals.
QCoro::Task<QString> readFailure(FrameChannel* channel)
{
    try {
        for (;;) {
            auto next = channel->incoming().next(5s);
            if (!co_await std::move(next))
                break;
        }
        co_return QStringLiteral("<ended>");
    } catch (const Error& e) {
        co_return e.toString();
    }
}

} // namespace

TEST(SocketFrameChannel, ReassemblesFramesSplitAnywhere)
{
    TcpPair pair;
    // Two whole frames and the first two bytes of a third's prefix in one chunk.
    pair.peerWrite(prefix(3) + "abc" + prefix(0) + prefix(5).left(2));
    // The empty frame arrives as an empty array, which is different from the missing value that
    // marks the end. The two stray prefix bytes have to survive inside the channel until the next
    // read.
    EXPECT_EQ(runTask(readFrames(pair.channel.get(), 2)), (QList<QByteArray>{"abc", ""}));
    // The rest of that prefix byte by byte, then the body in two parts.
    for (char c : prefix(5).mid(2)) {
        // prefix(5) is 00 00 00 05, so the bytes sent here are 00 and 05. Running the events
        // between writes lets the channel meet each one separately; otherwise they could be read
        // as one chunk.
        pair.peerWrite(QByteArray(1, c));
        tarvo::testing::processEvents();
    }
    pair.peerWrite("he");
    tarvo::testing::processEvents();
    pair.peerWrite("llo");
    EXPECT_EQ(runTask(readFrames(pair.channel.get(), 1)), (QList<QByteArray>{"hello"}));
}

TEST(SocketFrameChannel, SendsLengthThenBody)
{
    TcpPair pair;
    pair.channel->send("xyz");
    pair.channel->send(QByteArray());
    QByteArray got;
    // 11 bytes are due: 4 + 3 for "xyz" and 4 + 0 for the empty frame. With waits of 10 ms the
    // loop gives up after roughly two seconds.
    for (int i = 0; i < 200 && got.size() < 11; ++i) {
        tarvo::testing::processEvents(); // lets the channel's socket write
        pair.peer->waitForReadyRead(10);
        got += pair.peer->readAll();
    }
    EXPECT_EQ(got, prefix(3) + "xyz" + prefix(0));
}

TEST(SocketFrameChannel, RefusesAFrameAboveTheLimitAndDestroysTheSocket)
{
    {
        TcpPair pair;
        // Only four bytes follow a prefix that promises 16777217, so the refusal has to come from
        // the prefix alone, without waiting for the body.
        pair.peerWrite(prefix(SocketFrameChannel::kMaxFrame + 1) + "junk");
        EXPECT_EQ(runTask(readFailure(pair.channel.get())), QStringLiteral("StateError: Frame of 16777217 bytes exceeds 16777216"));
        EXPECT_TRUE(pair.channel->isDestroyed());
    }
    {
        // Exactly the limit is accepted.
        TcpPair pair;
        const QByteArray big(SocketFrameChannel::kMaxFrame, 'x');
        pair.peerWrite(prefix(SocketFrameChannel::kMaxFrame) + big);
        const auto frames = runTask(readFrames(pair.channel.get(), 1));
        ASSERT_EQ(frames.size(), 1);
        EXPECT_EQ(frames[0].size(), qsizetype(SocketFrameChannel::kMaxFrame));
    }
}

TEST(SocketFrameChannel, EndOfInputEndsTheStream)
{
    TcpPair pair;
    pair.peerWrite(prefix(1) + "z");
    // Qt sends what is still buffered before it closes the connection, so the frame is not lost.
    pair.peer->disconnectFromHost();
    // Five frames are asked for and one comes: the end of the stream breaks the loop, and the end
    // is not an error.
    EXPECT_EQ(runTask(readFrames(pair.channel.get(), 5)), (QList<QByteArray>{"z"}));
}

TEST(SocketFrameChannel, CloseGivesUpFlushingAfterTheLimit)
{
    TcpPair pair(200ms);
    pair.peer->setReadBufferSize(1); // the peer stops reading
    const QByteArray chunk(4 << 20, 'q');
    // 16 chunks of 4 MiB make 64 MiB, each chunk below the frame limit. With the peer not reading,
    // that is more than socket buffers normally take, so data is still unsent when close() begins.
    for (int i = 0; i < 16; ++i)
        pair.channel->send(chunk);
    QElapsedTimer elapsed;
    elapsed.start();
    runTask(pair.channel->close());
    // The limit is 200 ms; the rest is slack for a slow machine.
    EXPECT_LT(elapsed.elapsed(), 3000);
    EXPECT_TRUE(pair.channel->isDestroyed());
}

TEST(SocketFrameChannel, ConnectFailsWithTheSocketsError)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Taken before the server closes, because a closed server reports port 0.
    const quint16 port = server.serverPort();
    server.close(); // nobody listens there now
    EXPECT_THROW(runTask(SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), port, 2s)), SocketError);

    QTcpServer live;
    live.listen(QHostAddress::LocalHost, 0);
    // The test never takes the pending connection: a listening socket is enough for the connect to
    // succeed.
    auto channel = runTask(SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), live.serverPort(), 2s));
    ASSERT_TRUE(channel);
    runTask(channel->close());
}

TEST(RelayUri, ExtendsTheBasePath)
{
    struct Case {
        const char* base;
        const char* expected;
    };
    // A base with or without a trailing slash gives the same address, and the port stays. In the
    // last case the path grows from /r to /r/v1/dial/abc while the query x=1 stays behind it.
    const std::vector<Case> cases = {
        {"wss://relay.example/base", "wss://relay.example/base/v1/dial/abc"},
        {"wss://relay.example/base/", "wss://relay.example/base/v1/dial/abc"},
        {"wss://relay.example", "wss://relay.example/v1/dial/abc"},
        {"wss://relay.example:8443/r?x=1", "wss://relay.example:8443/r/v1/dial/abc?x=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relayUri(QUrl(QString::fromLatin1(c.base)), QStringLiteral("v1/dial/abc")).toString(),
                  QString::fromLatin1(c.expected));
}

namespace {

RelayTimings fast()
{
    RelayTimings t;
    t.open = 3s;
    // Bounds the case in which the relay stays silent, so that it costs about 300 ms.
    t.pairing = 300ms;
    t.closeWait = 1s;
    return t;
}

// The parts of a RelayUnavailable that the tests compare. Both flags start false, so an outcome
// built from a message alone claims neither.
struct RelayOutcome {
    QString message;
    bool reached = false;
    bool retryable = false;
};

// The arguments are taken by value so that they live in the coroutine across its suspensions.
// Exceptions other than RelayUnavailable pass through to the test.
QCoro::Task<RelayOutcome> dialExpectingRefusal(QUrl base, std::optional<RelayToken> token)
{
    try {
        auto dialing = dialRelay(base, QStringLiteral("meet"), token, fast());
        auto channel = co_await std::move(dialing);
        // An unexpected success is still closed in order before it is reported as "<paired>", a
        // text that matches no refusal.
        auto closing = channel->close();
        co_await std::move(closing);
        co_return RelayOutcome{QStringLiteral("<paired>")};
    } catch (const RelayUnavailable& e) {
        co_return RelayOutcome{e.message(), e.reached(), e.retryable()};
    }
}

// Sends "ping" before reading anything, so frames that came with the pairing must wait in the
// channel and still come out ahead of the reply.
QCoro::Task<QList<QByteArray>> dialAndTalk(QUrl base, std::shared_ptr<tarvo::testing::RelayHostEnd> host)
{
    auto dialing = dialRelay(base, QStringLiteral("meet"), RelayToken(QStringLiteral("k1"), "m", "s"), fast());
    auto channel = co_await std::move(dialing);
    channel->send("ping");
    auto receiving = host->incoming().next(5s);
    auto atHost = co_await std::move(receiving);
    host->send(*atHost + "-pong");
    QList<QByteArray> frames;
    // Three frames are due: the two early ones and the host's answer.
    while (frames.size() < 3) {
        auto next = channel->incoming().next(5s);
        auto f = co_await std::move(next);
        if (!f)
            break;
        frames << *f;
    }
    auto closing = channel->close();
    co_await std::move(closing);
    co_return frames;
}

} // namespace

TEST(RelayChannel, PairsAndCarriesBinaryFramesIncludingThoseThatCameWithPairing)
{
    tarvo::testing::FakeRelay relay;
    // Set before dialling, since the relay delivers these along with the pairing.
    relay.framesWithPaired = {"early-1", "early-2"};
    auto host = relay.host(QStringLiteral("meet"));
    const auto frames = runTask(dialAndTalk(relay.baseUrl(QStringLiteral("/base")), host));
    EXPECT_EQ(frames, (QList<QByteArray>{"early-1", "early-2", "ping-pong"}));
    ASSERT_EQ(relay.requests.size(), 1);
    EXPECT_EQ(relay.requests[0].path, QStringLiteral("/base/v1/dial/meet"));
    // The key name goes in as it is, and the other two parts in base64: "m" becomes bQ== and "s"
    // becomes cw==.
    EXPECT_EQ(relay.requests[0].authorization, QByteArray("TarvoRelayToken k1.bQ==.cw=="));
}

TEST(RelayChannel, RefusalsBeforePairing)
{
    using U = tarvo::testing::FakeRelay::Unpaired;
    struct Case {
        U unpaired;
        const char* message;
    };
    // Two of the closes have a message of their own; whatever else happens instead of a pairing,
    // silence included, ends as "Not paired".
    const std::vector<Case> cases = {
        {U::CloseNoHost, "No head at the meeting point"},
        {U::CloseOtherHead, "Another head hosts this join point"},
        {U::CloseNormal, "Not paired"},
        {U::SendText, "Not paired"},
        {U::SendBinary, "Not paired"},
        {U::Wait, "Not paired"},
    };
    for (const auto& c : cases) {
        tarvo::testing::FakeRelay relay;
        relay.unpaired = c.unpaired;
        const auto outcome = runTask(dialExpectingRefusal(relay.baseUrl(), std::nullopt));
        EXPECT_EQ(outcome.message, QString::fromLatin1(c.message)) << int(c.unpaired);
        EXPECT_TRUE(outcome.reached);
        EXPECT_FALSE(outcome.retryable);
        // One request shows that dialling did not try again by itself.
        ASSERT_EQ(relay.requests.size(), 1);
        EXPECT_TRUE(relay.requests[0].authorization.isEmpty());
    }
}

TEST(RelayChannel, RefusedUpgradesAndUnreachableRelays)
{
    struct Case {
        int status;
        bool retryable;
    };
    // A refused upgrade still counts as reached. Of these, 503 and 429 may be tried again and 403
    // may not, and the message names the status in each case.
    for (const Case& c : {Case{503, true}, Case{429, true}, Case{403, false}}) {
        tarvo::testing::RefusingServer server(c.status);
        const auto outcome = runTask(dialExpectingRefusal(server.baseUrl(), std::nullopt));
        EXPECT_TRUE(outcome.reached) << c.status;
        EXPECT_EQ(outcome.retryable, c.retryable) << c.status;
        EXPECT_TRUE(outcome.message.contains(QString::number(c.status))) << outcome.message.toStdString();
    }
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const QUrl nowhere(QStringLiteral("ws://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    const auto outcome = runTask(dialExpectingRefusal(nowhere, std::nullopt));
    EXPECT_FALSE(outcome.reached);
    EXPECT_FALSE(outcome.retryable);
}

TEST(RelayChannel, RefusesARelayThatIsNotWssBeforeSendingAToken)
{
    // A private network address is refused just like a public name.
    for (const char* base : {"ws://relay.example/base", "http://relay.example", "ws://10.0.0.8:9000"}) {
        const auto outcome = runTask(dialExpectingRefusal(QUrl(QString::fromLatin1(base)), RelayToken(QStringLiteral("k"), "m", "s")));
        EXPECT_TRUE(outcome.message.startsWith(QStringLiteral("The relay address must use wss://"))) << base;
        EXPECT_FALSE(outcome.reached); // the token is not spent
    }
}

TEST(RelayChannel, JoinUsesTheJoinPathWithoutAToken)
{
    tarvo::testing::FakeRelay relay;
    auto host = relay.host(QStringLiteral("JP"));
    auto channel = runTask(joinAtRelay(relay.baseUrl(QStringLiteral("/r/")), QStringLiteral("JP"), fast()));
    ASSERT_EQ(relay.requests.size(), 1);
    // The base ends in a slash, yet the path has a single one before v1.
    EXPECT_EQ(relay.requests[0].path, QStringLiteral("/r/v1/join/JP"));
    EXPECT_TRUE(relay.requests[0].authorization.isEmpty());
    host->closeWith(1000);
    EXPECT_FALSE(runTask(channel->incoming().next(5s)).has_value()); // the host's close ends the stream
    runTask(channel->close());
}

namespace {

// Every frame the channel gives until it ends, then how it ended.
QCoro::Task<std::pair<QList<qsizetype>, QString>> readUntilEnd(FrameChannel* channel)
{
    // Declared outside the try block so that the sizes gathered before a failure are still
    // returned with it. Sizes also keep a mismatch readable where frames are 16 MiB long.
    QList<qsizetype> sizes;
    try {
        for (;;) {
            auto next = channel->incoming().next(10s);
            const std::optional<QByteArray> frame = co_await std::move(next);
            if (!frame)
                co_return std::pair(sizes, QStringLiteral("<ended>"));
            sizes << frame->size();
        }
    } catch (const Error& e) {
        co_return std::pair(sizes, e.toString());
    }
}

} // namespace

// The relay holds frames to the TCP channel's limit: a longer one fails the channel, whether it
// came with the pairing or after it, and nothing behind it is read.
TEST(RelayChannel, RefusesAFrameAboveTheLimitAsTheTcpChannelDoes)
{
    const QByteArray atLimit(qsizetype(kMaxReceivedFrame), 'x');
    const QByteArray tooLong(qsizetype(kMaxReceivedFrame) + 1, 'y');
    const QString failure = QStringLiteral("StateError: Frame of 16777217 bytes exceeds 16777216");
    struct Case {
        const char* name;
        bool withPairing;
        QList<QByteArray> frames;
        // Sizes due before the failure. "small" gives 5; if "behind" were read as well, a 6 would
        // show up here.
        QList<qsizetype> arrive;
    };
    // The frame at the limit goes through the same check on either path; it is sent once.
    const Case cases[] = {
        {"with the pairing", true, {"small", tooLong, "behind"}, {5}},
        {"after the pairing", false, {"small", atLimit, tooLong, "behind"}, {5, qsizetype(kMaxReceivedFrame)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tarvo::testing::FakeRelay relay;
        auto host = relay.host(QStringLiteral("meet"));
        if (c.withPairing)
            relay.framesWithPaired = c.frames;
        // Frames of 16 MiB take their time on a loaded machine: the waits here are a safety net only.
        RelayTimings patient = fast();
        patient.open = 60s;
        patient.pairing = 60s;
        auto channel = runTask(dialRelay(relay.baseUrl(), QStringLiteral("meet"), std::nullopt, patient));
        if (!c.withPairing) {
            // Sent only after dialling has returned, so these frames take the path for an already
            // paired channel.
            for (const QByteArray& frame : c.frames)
                host->send(frame);
        }
        const auto [sizes, ending] = runTask(readUntilEnd(channel.get()), 60s);
        EXPECT_EQ(sizes, c.arrive);
        EXPECT_EQ(ending, failure);
        runTask(channel->close());
    }
}

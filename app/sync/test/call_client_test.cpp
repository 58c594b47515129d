/*
 * Exercises CallClient over a real SecureSession, with a scripted server at the other end that
 * shows each received call and sends whatever frame the test chooses. A test starts a call as a
 * pending task, takes it from the server with nextCall(), answers by id, then turns the task into
 * one comparable string with outcome(). Tasks and signals advance only while the event loop runs,
 * which runTask() and waitUntil() see to. The fixture builds a fresh client and server for each
 * test, and a test needing another time-out, signer or channel closes the client and attaches a
 * new pair.
 */
#include "core/base64.h"
#include "sync/transport/call_client.h"
#include "sync/transport/relay_channel.h"

#include "testing/relay/fake_relay.h"
#include "testing/run_task.h"
#include "testing/head/test_call_server.h"
#include "testing/head/test_company.h"
#include "testing/head/test_head.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::sync;
using namespace std::chrono_literals;
using tarvo::testing::DeviceSetup;
using tarvo::testing::HeadSetup;
using tarvo::testing::ReceivedCall;
using tarvo::testing::runTask;
using tarvo::testing::SessionPair;
using tarvo::testing::TestCallServer;
using tarvo::testing::TestCompany;
using tarvo::testing::TestDevice;

namespace {

// Runs the event loop until `done` holds, for at most five seconds.
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any event. The limit is looked at only between rounds, so a slow event handler can
    // stretch the wait beyond it.
    while (!done()) {
        if (elapsed.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// "ok: <r>" or the failure's text form.
QCoro::Task<QString> outcomeOf(QCoro::Task<Json> task)
{
    try {
        const Json r = co_await std::move(task);
        co_return QStringLiteral("ok: ") + QString::fromUtf8(json::dump(r));
    } catch (const Error& e) {
        // Only Error becomes text. Another exception type passes through the task and fails the
        // test, so a surprise can't be mistaken for an expected outcome.
        co_return e.toString();
    }
}

// Takes the task over and runs the event loop until it finishes, so a caller must have sent or
// arranged whatever ends the call first, or else wait for its time-out.
QString outcome(QCoro::Task<Json> task)
{
    return runTask(outcomeOf(std::move(task)));
}

Json object(std::initializer_list<std::pair<const char*, Json>> items)
{
    // Starting from an explicit object makes an empty list give {}. If a key is repeated, the last
    // value wins.
    Json j = Json::object();
    for (const auto& [key, value] : items)
        j[key] = value;
    return j;
}

// A signer the user declines.
class DecliningSigner final : public DeviceSigner {
public:
    // Id and public key are those of the wrapped key, so the client sees an ordinary signer until
    // it asks for a signature.
    explicit DecliningSigner(const P256SoftwareKey& key) : m_key(key) {}
    QString deviceId() const override { return m_key.deviceId(); }
    QByteArray publicKey() const override { return m_key.publicKey(); }
    QCoro::Task<QByteArray> sign(QByteArray) override
    {
        // The co_return below is not reached, but it makes this function a coroutine: the
        // exception is kept in the task and appears where the client awaits it, not at the call to
        // sign().
        throw StateError(QStringLiteral("The user declined"));
        co_return QByteArray();
    }

private:
    P256SoftwareKey m_key;
};

// The order of the members matters. The company comes first because it issues both devices, and
// the head comes before the member it admits. The listener and the clock are declared before the
// client and server, so they are destroyed after them; the client holds a pointer to the clock.
class CallTest : public ::testing::Test {
protected:
    TestCompany company;
    TestDevice head = company.head(QStringLiteral("head-1"));
    TestDevice device = company.member(head, QStringLiteral("phone-1"), QStringLiteral("person-1"));
    tarvo::testing::TestHeadListener listener;
    // The time stands still unless a test moves it, so the time stamp in a signed command can be
    // compared exactly.
    FakeClock clock{QDateTime::fromMSecsSinceEpoch(1735690000123, Qt::UTC)};
    std::unique_ptr<CallClient> client;
    std::unique_ptr<TestCallServer> server;
    // Filled in order of arrival. Neither this nor the count of endings is cleared when a new
    // client is attached, so a test that reconnects resets what it compares.
    QList<QSet<QString>> notices;
    int endings = 0;

    void SetUp() override { start(); }

    // A null signer means the device's own key. The session is opened with that key in either
    // case; the signer given here serves only the client's commands.
    void start(std::chrono::milliseconds callTimeout = 5s, std::shared_ptr<DeviceSigner> signer = nullptr)
    {
        SessionPair pair = runTask(tarvo::testing::openSessionPairOverTcp(
            &listener, DeviceSetup{device, company.secret(), company.anchor()},
            HeadSetup{head, company.secret(), company.anchor()}));
        // A failed assertion returns from here before attach(), so in SetUp the client stays null.
        // TearDown allows for that.
        ASSERT_TRUE(pair.head) << pair.headRefusal.toStdString();
        attach(std::move(pair), callTimeout, signer ? signer : device.key);
    }

    // Kept apart from start() so that a pair opened over another channel gets the same client,
    // signal handlers and server.
    void attach(SessionPair pair, std::chrono::milliseconds callTimeout, std::shared_ptr<DeviceSigner> signer)
    {
        client = std::make_unique<CallClient>(std::shared_ptr<SecureSession>(std::move(pair.device)), signer,
                                              callTimeout, &clock);
        // The handlers are connected before control returns to the event loop. They belong to this
        // client's connections and go when it is destroyed, so a replaced client can't add to the
        // lists.
        QObject::connect(client.get(), &CallClient::changes, [this](const QSet<QString>& t) { notices << t; });
        QObject::connect(client.get(), &CallClient::ended, [this] { ++endings; });
        server = std::make_unique<TestCallServer>(std::move(pair.head));
    }

    void TearDown() override
    {
        // The client is null when a test has already destroyed it. Closing comes first, while both
        // ends still exist, and the last round of events runs while the fixture's members are
        // still alive.
        if (client)
            runTask(client->close());
        client.reset();
        server.reset();
        tarvo::testing::processEvents();
    }

    ReceivedCall nextCall()
    {
        auto call = runTask(server->nextCall());
        EXPECT_TRUE(call.has_value());
        // An ended session is recorded as a failure, and an empty call is returned so the test can
        // go on without reading an empty optional. Tests that expect the end ask the server
        // directly.
        return call.value_or(ReceivedCall{});
    }
};

} // namespace

TEST(CallFailed, TextFormCarriesTheCode)
{
    const CallFailed failed(QStringLiteral("forbidden"), QStringLiteral("Owners only"));
    EXPECT_EQ(failed.toString(), QStringLiteral("CallFailed(forbidden): Owners only"));
    EXPECT_EQ(failed.code(), QStringLiteral("forbidden"));
    EXPECT_EQ(failed.message(), QStringLiteral("Owners only"));
}

TEST(CommandSigningBytes, LabelThenCanonicalBody)
{
    const Json args = object({{"z", 1}, {"a", "x"}});
    // Keys are sorted at both levels: the arguments go in as z, a and come out as a, z, inside a
    // body ordered a, at, company, device, m, n. The label stands directly before the opening
    // brace, with no separator.
    EXPECT_EQ(commandSigningBytes(QStringLiteral("people.save"), args, 1735690000123, QStringLiteral("acme"),
                                  QStringLiteral("phone-1"), QStringLiteral("bm9uY2U=")),
              QByteArray("tarvo/command/v1"
                         R"({"a":{"a":"x","z":1},"at":1735690000123,"company":"acme","device":"phone-1",)"
                         R"("m":"people.save","n":"bm9uY2U="})"));
}

TEST_F(CallTest, CallsAreAnsweredByIdInAnyOrder)
{
    // Both calls are started before either is awaited, so they are pending together and take ids 0
    // and 1 in the order they were made.
    QCoro::Task<Json> first = client->call(QStringLiteral("pos.listProducts"), object({{"branch", "b1"}}));
    QCoro::Task<Json> second = client->call(QStringLiteral("head.status"));
    const ReceivedCall a = nextCall();
    const ReceivedCall b = nextCall();
    EXPECT_EQ(server->purpose(), object({{"for", "calls"}, {"t", "open"}}));
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(a.method, QStringLiteral("pos.listProducts"));
    EXPECT_EQ(a.arguments, object({{"branch", "b1"}}));
    EXPECT_FALSE(a.isCommand);
    EXPECT_EQ(b.id, 1);
    // A call made without arguments still sends an object, an empty one.
    EXPECT_EQ(b.arguments, Json::object());

    // The second call is answered first. A client that matched answers by arrival would hand
    // {"up":true} to the first call.
    server->answer(b.id, object({{"up", true}}));
    server->answer(a.id, Json::array({1, 2}));
    EXPECT_EQ(outcome(std::move(second)), QStringLiteral(R"(ok: {"up":true})"));
    EXPECT_EQ(outcome(std::move(first)), QStringLiteral("ok: [1,2]"));
}

TEST_F(CallTest, ResultsAndErrorAnswers)
{
    struct Case {
        const char* name;
        Json answer; // "id" is added
        QString expected;
    };
    // These cases fix the defaults: a missing r reads as null, a missing code as "failed" and a
    // missing message as empty text.
    const Case cases[] = {
        {"result without r", object({{"t", "result"}}), "ok: null"},
        {"error without code or message", object({{"t", "error"}}), "CallFailed(failed): "},
        {"error with the head's code", object({{"t", "error"}, {"code", "forbidden"}, {"msg", "Owners only"}}),
         "CallFailed(forbidden): Owners only"},
        {"error with a message only", object({{"t", "error"}, {"msg", "Disk full"}}), "CallFailed(failed): Disk full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QCoro::Task<Json> pending = client->call(QStringLiteral("leave.list"));
        const ReceivedCall call = nextCall();
        Json answer = c.answer;
        // An answer to an id nobody waits for is ignored.
        answer["id"] = call.id + 100;
        // Frames keep their order, so the stray answer arrives while the call is still pending.
        // With call id 0 it carries id 100, and the session must survive it for the real answer to
        // count.
        server->session().sendJson(answer);
        answer["id"] = call.id;
        server->session().sendJson(answer);
        EXPECT_EQ(outcome(std::move(pending)), c.expected);
    }
    // An unknown kind of frame is ignored too.
    QCoro::Task<Json> last = client->call(QStringLiteral("leave.list"));
    const ReceivedCall call = nextCall();
    // The frame carries the pending call's own id, so it has to be dropped for its kind. Taken as
    // an answer, it would end the call before the 7 arrives.
    server->session().sendJson(object({{"t", "hint"}, {"id", call.id}}));
    server->answer(call.id, 7);
    EXPECT_EQ(outcome(std::move(last)), QStringLiteral("ok: 7"));
}

TEST_F(CallTest, SignedCommandVerifiesAtTheHead)
{
    const Json args = object({{"name", "Ana"}, {"role", "staff"}});
    QCoro::Task<Json> first = client->command(QStringLiteral("people.save"), args);
    QCoro::Task<Json> plain = client->call(QStringLiteral("people.list"));
    QCoro::Task<Json> second = client->command(QStringLiteral("people.save"), args);
    const ReceivedCall a = nextCall();
    const ReceivedCall p = nextCall();
    const ReceivedCall b = nextCall();
    // Calls and commands share one run of ids.
    EXPECT_EQ((QList<qint64>{a.id, p.id, b.id}), (QList<qint64>{0, 1, 2}));
    for (const ReceivedCall* c : {&a, &b}) {
        EXPECT_TRUE(c->isCommand);
        EXPECT_TRUE(c->signatureValid);
        // The client reads the time from the fixture's clock, not from the system.
        EXPECT_EQ(c->at, clock.nowMs());
        EXPECT_EQ(c->nonce.size(), 24);
        // Sixteen bytes are five groups of three and one byte over, which gives six groups of four
        // characters with padding: the 24 checked above.
        EXPECT_EQ(base64::decodeUrl(c->nonce).size(), 16);
        EXPECT_EQ(c->arguments, args);
    }
    EXPECT_FALSE(p.isCommand);
    // The same arguments twice: a fresh nonce, so another signature.
    EXPECT_NE(a.nonce, b.nonce);
    // Time, arguments, method and device are equal in both commands, so the nonce is the only part
    // of the signed bytes that differs.
    EXPECT_NE(a.signature, b.signature);
    server->answer(b.id, "b");
    server->answer(p.id, "p");
    server->answer(a.id, "a");
    EXPECT_EQ(outcome(std::move(first)), QStringLiteral(R"(ok: "a")"));
    EXPECT_EQ(outcome(std::move(plain)), QStringLiteral(R"(ok: "p")"));
    EXPECT_EQ(outcome(std::move(second)), QStringLiteral(R"(ok: "b")"));
}

TEST_F(CallTest, CommandSignedByAnotherKeyFailsAtTheHead)
{
    runTask(client->close());
    // The new key carries the device's own id, and the session is still opened with the real key.
    // The connection therefore succeeds and only the command's signature is wrong.
    auto stranger = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(device.id()));
    start(5s, stranger);
    QCoro::Task<Json> pending = client->command(QStringLiteral("people.save"), Json::object());
    const ReceivedCall call = nextCall();
    EXPECT_TRUE(call.isCommand);
    EXPECT_FALSE(call.signatureValid);
    // The server double only reports the invalid signature; the test sends the refusal itself. The
    // client's part is to pass the code and message on unchanged.
    server->answerError(call.id, QStringLiteral("forbidden"), QStringLiteral("Bad command signature"));
    EXPECT_EQ(outcome(std::move(pending)), QStringLiteral("CallFailed(forbidden): Bad command signature"));
}

TEST_F(CallTest, DeclinedSignatureSendsNothing)
{
    runTask(client->close());
    start(5s, std::make_shared<DecliningSigner>(*device.key));
    // The signer's own error reaches the caller as it is, not wrapped in a CallFailed, and the
    // session stays usable for the call below.
    EXPECT_EQ(outcome(client->command(QStringLiteral("people.save"), Json::object())),
              QStringLiteral("StateError: The user declined"));
    // No id was taken: the next call is call 0.
    QCoro::Task<Json> pending = client->call(QStringLiteral("people.list"));
    EXPECT_EQ(nextCall().id, 0);
    server->answer(0, nullptr);
    EXPECT_EQ(outcome(std::move(pending)), QStringLiteral("ok: null"));
}

TEST_F(CallTest, ChangeNoticesCarryTheirTopics)
{
    server->pushChanged({QStringLiteral("sales"), QStringLiteral("stock")});
    // A notice is signalled even when its topics can't be used. A missing or non-list value gives
    // an empty set, and in a list the entries that aren't text are skipped, so [1, "sales", null]
    // gives just "sales".
    server->session().sendJson(object({{"t", "changed"}}));
    server->session().sendJson(object({{"t", "changed"}, {"topics", Json::array({1, "sales", nullptr})}}));
    server->session().sendJson(object({{"t", "changed"}, {"topics", "sales"}}));
    // A leading U+FEFF is part of a text: it names another topic, and another message type.
    const QString feffSales = QString(QChar(0xFEFF)) + QStringLiteral("sales");
    server->session().sendJson(object({{"t", QString(QChar(0xFEFF)) + QStringLiteral("changed")}, {"topics", Json::array({"sales"})}}));
    server->session().sendJson(object({{"t", "changed"}, {"topics", Json::array({feffSales, "sales"})}}));
    // Six frames were sent but five notices are expected, because the one with the altered type
    // makes none. It was sent before the last frame, so finding that frame's topics at index 4
    // shows it was passed over.
    ASSERT_TRUE(waitUntil([this] { return notices.size() == 5; }));
    EXPECT_EQ(notices[0], (QSet<QString>{"sales", "stock"}));
    EXPECT_EQ(notices[1], QSet<QString>{});
    EXPECT_EQ(notices[2], QSet<QString>{"sales"});
    EXPECT_EQ(notices[3], QSet<QString>{});
    EXPECT_EQ(notices[4], (QSet<QString>{feffSales, QStringLiteral("sales")}));
    EXPECT_EQ(endings, 0);
}

TEST_F(CallTest, UnansweredCallTimesOutAndItsLateAnswerIsIgnored)
{
    runTask(client->close());
    start(100ms);
    QCoro::Task<Json> pending = client->call(QStringLiteral("backup.latest"));
    // The call is taken before the time-out is awaited, so its id is known for the late answer.
    const ReceivedCall call = nextCall();
    EXPECT_EQ(outcome(std::move(pending)), QStringLiteral("CallFailed(failed): backup.latest timed out"));
    server->answer(call.id, "late");
    QCoro::Task<Json> next = client->call(QStringLiteral("head.status"));
    const ReceivedCall second = nextCall();
    // The timed-out call's id 0 is not given out again, so the late answer can't be taken for this
    // call's.
    EXPECT_EQ(second.id, 1);
    server->answer(second.id, "fresh");
    EXPECT_EQ(outcome(std::move(next)), QStringLiteral(R"(ok: "fresh")"));
    EXPECT_FALSE(client->isClosed());
}

// Calls share one timer: a call made while another waits gets its own full time-out, one call's
// time-out takes no other with it, and calls made later still time out.
TEST_F(CallTest, EachCallWaitsItsOwnTimeOutBesideOtherCalls)
{
    runTask(client->close());
    start(1000ms);
    QElapsedTimer since;
    // Started just before the first call. Roughly, the first call expires at 1000 ms, the second,
    // made at 500 ms, at 1500 ms, and the third, made after 1000 ms, at 2000 ms.
    since.start();
    QCoro::Task<Json> first = client->call(QStringLiteral("a.first"));
    nextCall();
    ASSERT_TRUE(waitUntil([&] { return since.elapsed() >= 500; }));
    QCoro::Task<Json> second = client->call(QStringLiteral("a.second"));
    const ReceivedCall secondCall = nextCall();
    EXPECT_EQ(outcome(std::move(first)), QStringLiteral("CallFailed(failed): a.first timed out"));
    // Half a second of the second call's time-out is left.
    server->answer(secondCall.id, "in time");
    EXPECT_EQ(outcome(std::move(second)), QStringLiteral(R"(ok: "in time")"));
    // By now one call has expired and the other is answered, so none is pending. This call times
    // out only if the shared timer is started again.
    QCoro::Task<Json> third = client->call(QStringLiteral("a.third"));
    nextCall();
    EXPECT_EQ(outcome(std::move(third)), QStringLiteral("CallFailed(failed): a.third timed out"));
    EXPECT_FALSE(client->isClosed());
}

TEST_F(CallTest, EndOfTheSessionFailsPendingCallsAsClosed)
{
    const QString closed = QStringLiteral("CallFailed(closed): The session has ended");
    enum class End { NotJson, Tampered, HeadCloses, ClientCloses };
    for (End end : {End::NotJson, End::Tampered, End::HeadCloses, End::ClientCloses}) {
        SCOPED_TRACE(int(end));
        // The first case uses the session from SetUp. Later cases find a client that has already
        // ended, so close() must accept being called again.
        if (end != End::NotJson) {
            runTask(client->close());
            start();
        }
        // Cleared after the reconnect, since the case before left the count at one.
        endings = 0;
        // Two calls wait, to show that the end fails all that are pending and not just the oldest.
        QCoro::Task<Json> first = client->call(QStringLiteral("a.one"));
        QCoro::Task<Json> second = client->call(QStringLiteral("a.two"));
        nextCall();
        nextCall();
        switch (end) {
        case End::NotJson:
            server->session().send("{not json");
            break;
        case End::Tampered:
            // The text is a valid result for call 0. If the client accepted the frame, the first
            // outcome would be "ok: 1", so only the tampering can explain the failure.
            server->session().sendTampered(R"({"t":"result","id":0,"r":1})");
            break;
        case End::HeadCloses:
            runTask(server->close());
            break;
        case End::ClientCloses:
            runTask(client->close());
            break;
        }
        EXPECT_EQ(outcome(std::move(first)), closed);
        EXPECT_EQ(outcome(std::move(second)), closed);
        // The signal is expected in all four cases, also when the client itself did the closing.
        ASSERT_TRUE(waitUntil([this] { return endings == 1; }));
        EXPECT_TRUE(client->isClosed());
        // Later calls fail at once.
        EXPECT_EQ(outcome(client->call(QStringLiteral("a.three"))), closed);
        EXPECT_EQ(outcome(client->command(QStringLiteral("a.four"), Json::object())), closed);
        // The device closed the session.
        EXPECT_EQ(runTask(server->nextCall()), std::nullopt);
    }
}

TEST_F(CallTest, DestroyingTheClientEndsItsSession)
{
    QCoro::Task<Json> pending = client->call(QStringLiteral("a.one"));
    nextCall();
    // The task outlives its client, so the destructor has to finish the waiting call; otherwise
    // the outcome below would not arrive.
    client.reset();
    EXPECT_EQ(outcome(std::move(pending)), QStringLiteral("CallFailed(closed): The session has ended"));
    EXPECT_EQ(runTask(server->nextCall()), std::nullopt);
    EXPECT_EQ(endings, 0); // nobody is left to tell
}

TEST_F(CallTest, ArgumentsMustBeAnObject)
{
    // The task is run inside the check, so the error counts whether it is thrown by the call
    // itself or on awaiting the task.
    EXPECT_THROW(runTask(client->call(QStringLiteral("a.b"), Json::array())), ArgumentError);
    EXPECT_THROW(runTask(client->command(QStringLiteral("a.b"), 5)), ArgumentError);
    // Being an object is not enough: a fraction inside is refused as well, even though a plain
    // call is not signed.
    EXPECT_THROW(runTask(client->call(QStringLiteral("a.b"), object({{"x", 1.5}}))), ArgumentError);
    // Nothing was sent and no id was taken.
    QCoro::Task<Json> pending = client->call(QStringLiteral("a.c"));
    EXPECT_EQ(nextCall().id, 0);
    server->answer(0, 1);
    EXPECT_EQ(outcome(std::move(pending)), QStringLiteral("ok: 1"));
}

TEST_F(CallTest, CallsAndNoticesThroughTheRelay)
{
    runTask(client->close());
    tarvo::testing::FakeRelay relay;
    // Both ends must use the same point, so it is worked out once. The host is registered there
    // before the device dials.
    const QString point = company.secret().meetingPoint(clock.now());
    std::shared_ptr<FrameChannel> hostEnd = relay.host(point);
    std::shared_ptr<FrameChannel> channel = runTask(dialRelay(relay.baseUrl(), point, std::nullopt));
    SessionPair pair = runTask(tarvo::testing::openSessionPair(channel, hostEnd,
                                                               DeviceSetup{device, company.secret(), company.anchor()},
                                                               HeadSetup{head, company.secret(), company.anchor()}));
    ASSERT_TRUE(pair.head);
    attach(std::move(pair), 5s, device.key);
    QCoro::Task<Json> pending = client->command(QStringLiteral("attendance.punch"), object({{"kind", "in"}}));
    const ReceivedCall call = nextCall();
    EXPECT_TRUE(call.signatureValid);
    // The notice is sent while the command is still waiting, so one session carries both and
    // neither may be taken for the other.
    server->pushChanged({QStringLiteral("attendance")});
    server->answer(call.id, "recorded");
    EXPECT_EQ(outcome(std::move(pending)), QStringLiteral(R"(ok: "recorded")"));
    ASSERT_TRUE(waitUntil([this] { return notices.size() == 1; }));
    EXPECT_EQ(notices[0], QSet<QString>{"attendance"});
    // The relay is local to this test and is destroyed before TearDown runs, so both ends are
    // taken down here while it still exists.
    runTask(client->close());
    client.reset();
    server.reset();
    tarvo::testing::processEvents();
}

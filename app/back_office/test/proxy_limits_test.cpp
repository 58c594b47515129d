// What the proxy lets a local client hold, over raw sockets: how many connections, how long a
// request's head may take, how much of a refused body is read; the change streams' own limit; a
// head's interim answer; a later HTTP/1 minor version.
#include "proxy_fixture.h"

#include "core/json.h"
#include "testing/qt_printers.h"

#include <QTest>

using namespace tarvo;
using namespace tarvo::back_office;
using namespace tarvo::back_office::test;

namespace {

// Limits short enough to be reached in a test.
ShellProxyOptions shortLimits()
{
    ShellProxyOptions options;
    options.server.connections = 2;
    options.server.headWait = std::chrono::milliseconds(300);
    options.server.drainBytes = 1000;
    options.server.drainWait = std::chrono::milliseconds(300);
    options.streamLimit = 2;
    return options;
}

} // namespace

TEST_F(ProxyTest, ConnectionsBeyondTheCapAreClosedAtOnceAndStreamsDoNotCount)
{
    ShellProxyOptions options;
    options.server.connections = 2;
    startProxy(options);

    // Two connections that send nothing yet fill the cap: a third is closed unanswered.
    RawHttpClient first(proxy->port());
    RawHttpClient second(proxy->port());
    ASSERT_TRUE(waitUntil([&] { return proxy->openConnections() == 2; }));
    {
        RawHttpClient third(proxy->port());
        third.send(request("GET", "/head/third"));
        EXPECT_TRUE(third.waitClosed());
        EXPECT_FALSE(third.response(false, 0));
    }
    // A place that frees is taken again.
    first.close();
    ASSERT_TRUE(waitUntil([&] { return proxy->openConnections() == 1; }));
    {
        RawHttpClient fourth(proxy->port());
        fourth.send(request("GET", "/head/fourth"));
        const auto answer = fourth.response();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "GET /head/fourth?");
    }
    second.close();
    ASSERT_TRUE(waitUntil([&] { return proxy->openConnections() == 0; }));

    // Two change streams are open, and two requests are still with the head at the same time.
    std::vector<std::unique_ptr<RawHttpClient>> streams;
    for (int i = 0; i < 2; ++i) {
        streams.push_back(std::make_unique<RawHttpClient>(proxy->port()));
        streams.back()->send(request("GET", "/head/api/changes"));
        ASSERT_TRUE(streams.back()->streamHead());
    }
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 2; }));
    head.heldPath = QStringLiteral("/head/held");
    std::vector<std::unique_ptr<RawHttpClient>> held;
    for (int i = 0; i < 2; ++i) {
        held.push_back(std::make_unique<RawHttpClient>(proxy->port()));
        held.back()->send(request("GET", "/head/held"));
    }
    ASSERT_TRUE(waitUntil([&] { return head.requests.size() == 2; }));
    RawHttpClient beyond(proxy->port());
    EXPECT_TRUE(beyond.waitClosed());
    head.released.set();
    for (const auto& client : held)
        EXPECT_TRUE(client->response());
}

TEST_F(ProxyTest, TheChangeStreamsHaveTheirOwnLimit)
{
    startProxy(shortLimits());
    RawHttpClient first(proxy->port());
    first.send(request("GET", "/head/api/changes"));
    ASSERT_TRUE(first.streamHead());
    RawHttpClient second(proxy->port());
    second.send(request("GET", "/head/api/changes"));
    ASSERT_TRUE(second.streamHead());
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 2; }));

    RawHttpClient third(proxy->port());
    third.send(request("GET", "/head/api/changes"));
    const auto refused = third.response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->body, "Too many streams");
    EXPECT_EQ(proxy->openStreams(), 2);

    // A stream that ends makes room; the open ones outlast the wait for a request's head.
    first.close();
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 1; }));
    RawHttpClient fourth(proxy->port());
    fourth.send(request("GET", "/head/api/changes"));
    ASSERT_TRUE(fourth.streamHead());
    QTest::qWait(3 * 300);
    feed->push({QStringLiteral("leave")});
    EXPECT_TRUE(second.streamUntil("leave").contains("leave"));
    EXPECT_TRUE(fourth.streamUntil("leave").contains("leave"));
    EXPECT_EQ(head.requests.size(), 0);
}

TEST_F(ProxyTest, AConnectionMustSendARequestsWholeHeadInTime)
{
    startProxy(shortLimits());
    // Nothing sent: closed without a word.
    {
        RawHttpClient silent(proxy->port());
        EXPECT_TRUE(silent.waitClosed());
        EXPECT_FALSE(silent.response(false, 0));
    }
    // Part of a head: 408 and closed.
    {
        RawHttpClient partial(proxy->port());
        partial.send("GET /head/x HTTP/1.1\r\nHost: " + host() + "\r\n");
        const auto answer = partial.response();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 408);
        EXPECT_EQ(answer->header("connection"), "close");
        EXPECT_TRUE(partial.waitClosed());
    }
    // A head a byte at a time, each byte well within the wait: the wait is for the whole head.
    {
        RawHttpClient trickle(proxy->port());
        const QByteArray head = "GET /head/x HTTP/1.1\r\nX-Long: " + QByteArray(4000, 'a') + "\r\n\r\n";
        qsizetype sent = 0;
        while (trickle.isConnected() && sent < head.size()) {
            trickle.send(head.mid(sent++, 1));
            QTest::qWait(20);
        }
        EXPECT_LT(sent, head.size());
        const auto answer = trickle.response();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 408);
    }
    // A kept connection idle after its answer: closed without a word.
    {
        RawHttpClient kept(proxy->port());
        kept.send(request("GET", "/head/first"));
        const auto answer = kept.response();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "GET /head/first?");
        EXPECT_EQ(answer->header("connection"), std::nullopt);
        EXPECT_TRUE(kept.waitClosed());
        EXPECT_FALSE(kept.response(false, 0));
    }
    // The wait is for the head only: a request that is with the head for longer is answered.
    {
        head.heldPath = QStringLiteral("/head/slow");
        RawHttpClient slow(proxy->port());
        slow.send(request("POST", "/head/slow", {}, "body"));
        ASSERT_TRUE(waitUntil([&] { return !head.requests.isEmpty() && head.requests.back().path == "/head/slow"; }));
        QTest::qWait(3 * 300);
        EXPECT_TRUE(slow.isConnected());
        head.released.set();
        const auto answer = slow.response();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "POST /head/slow?");
    }
}

TEST_F(ProxyTest, ARefusedBodyIsDrainedOnlyWithinItsBounds)
{
    startProxy(shortLimits());
    const QByteArray wrongCookie = "Cookie: tarvo_shell=wrong";
    const auto refusedPost = [&](const QByteArray& body, const QList<QByteArray>& extra, bool declare) {
        QByteArray bytes = "POST /head/x HTTP/1.1\r\nHost: " + host() + "\r\n" + wrongCookie + "\r\n";
        for (const QByteArray& line : extra)
            bytes += line + "\r\n";
        if (declare)
            bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return bytes + "\r\n" + body;
    };
    const auto chunked = [](const QByteArray& body) {
        QByteArray bytes;
        for (qsizetype pos = 0; pos < body.size(); pos += 100)
            bytes += QByteArray::number(qMin<qsizetype>(100, body.size() - pos), 16) + "\r\n" + body.mid(pos, 100) + "\r\n";
        return bytes + "0\r\n\r\n";
    };
    const struct {
        const char* name;
        QByteArray bytes;
        bool kept; // the connection goes on to the next request
    } cases[] = {
        {"declared, within the bound", refusedPost(QByteArray(1000, 'b'), {}, true), true},
        {"chunked, within the bound", refusedPost(chunked(QByteArray(1000, 'b')), {"Transfer-Encoding: chunked"}, false), true},
        {"declared beyond the bound", refusedPost(QByteArray(1001, 'b'), {}, true), false},
        {"chunked beyond the bound", refusedPost(chunked(QByteArray(5000, 'b')), {"Transfer-Encoding: chunked"}, false), false},
        // Declared but never sent whole: reading stops when the wait has passed.
        {"declared, sent in part", refusedPost(QByteArray(500, 'b'), {}, true).chopped(490), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpClient client(proxy->port());
        client.send(c.bytes + request("GET", "/head/next"));
        const auto refused = client.response();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
        if (c.kept) {
            EXPECT_EQ(refused->header("connection"), std::nullopt);
            const auto next = client.response();
            ASSERT_TRUE(next);
            EXPECT_EQ(next->body, "GET /head/next?");
        } else {
            EXPECT_EQ(refused->header("connection"), "close");
            EXPECT_TRUE(client.waitClosed());
        }
    }
    // A body declared beyond what a request may carry is not read before its 413 either.
    RawHttpClient large(proxy->port());
    large.send(request("POST", "/head/up", {"Content-Length: 7000000"}, {}, false) + QByteArray(2000, 'b'));
    const auto tooLarge = large.response();
    ASSERT_TRUE(tooLarge);
    EXPECT_EQ(tooLarge->status, 413);
    EXPECT_EQ(tooLarge->header("connection"), "close");
    EXPECT_TRUE(large.waitClosed());
    // Only the "next" requests of the kept connections reached the head.
    EXPECT_EQ(head.requests.size(), 2);
}

TEST_F(ProxyTest, AHeadsInterimAnswerIsNotWrittenAsTheAnswer)
{
    for (const int status : {100, 101, 103, 199, 200, 204, 404, 599}) {
        SCOPED_TRACE(status);
        head.answer = [status](const ConsoleRequest&) {
            ConsoleResponse response;
            response.status = status;
            response.headers = {{QStringLiteral("content-type"), QStringLiteral("text/plain")}};
            response.body = status == 204 ? QByteArray() : QByteArray("from the head");
            return response;
        };
        for (const char* path : {"/head/page", "/head/api/items"}) {
            RawHttpClient client(proxy->port());
            client.send(request("GET", path) + request("GET", "/head/after"));
            const auto answer = client.response();
            ASSERT_TRUE(answer);
            if (status >= 200) {
                EXPECT_EQ(answer->status, status);
                continue;
            }
            // Refused like an answer that does not parse, and the connection goes on.
            EXPECT_EQ(answer->status, 503);
            if (QByteArrayView(path).startsWith("/head/api/")) {
                EXPECT_EQ(json::parse(answer->body)["error"]["code"], "HEAD_UNAVAILABLE");
                EXPECT_TRUE(answer->body.contains("described failed"));
            } else {
                EXPECT_EQ(answer->header("content-type"), "text/html; charset=utf-8");
            }
            const auto after = client.response();
            ASSERT_TRUE(after);
            EXPECT_EQ(after->status, 503);
        }
    }
}

TEST_F(ProxyTest, ALaterMinorVersionOfHttp1IsServedAs11)
{
    RawHttpClient client(proxy->port());
    client.send("GET /head/x HTTP/1.2\r\nHost: " + host() + "\r\nCookie: " + cookie() + "\r\n\r\n" + request("GET", "/head/y"));
    const auto first = client.response();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_TRUE(first->head.startsWith("HTTP/1.1 200"));
    // Kept open as 1.1 is.
    const auto second = client.response();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body, "GET /head/y?");

    RawHttpClient other(proxy->port());
    other.send("GET /head/x HTTP/2.0\r\nHost: " + host() + "\r\n\r\n");
    const auto refused = other.response();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 505);
}

TEST_F(ProxyTest, ARedirectToAnotherServerOnThisDeviceIsNotPassedOn)
{
    const QByteArray own = QByteArray::number(proxy->port());
    const QByteArray other = QByteArray::number(proxy->port() == 65535 ? 1 : proxy->port() + 1);
    const struct {
        QByteArray location;
        std::optional<QByteArray> passed; // none: no Location reaches the browser
    } cases[] = {
        // Another port or another name of this device, absolute or without a scheme.
        {"http://127.0.0.1:" + other + "/picture.png", std::nullopt},
        {"http://127.0.0.1/picture.png", std::nullopt},
        {"//127.0.0.1:" + other + "/picture.png", std::nullopt},
        {"http://localhost:" + own + "/picture.png", std::nullopt},
        {"http://[::1]:" + other + "/x", std::nullopt},
        {"http://127.9.9.9:" + other + "/x", std::nullopt},
        {"http://0.0.0.0:" + other + "/x", std::nullopt},
        {"ws://127.0.0.1:" + own + "/x", std::nullopt},
        // The proxy itself, made local or not; somewhere else; relative.
        {"http://127.0.0.1:" + own + "/outside", "http://127.0.0.1:" + own + "/outside"},
        {"http://127.0.0.1:" + other + "/head/x?y=1", "/head/x?y=1"},
        {"https://example.com/picture.png", "https://example.com/picture.png"},
        {"/head/next", "/head/next"},
        {"relative", "relative"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        head.answer = [&c](const ConsoleRequest&) {
            ConsoleResponse response;
            response.status = 302;
            response.headers = {{QStringLiteral("location"), QString::fromLatin1(c.location)}};
            return response;
        };
        const RawHttpResponse response = fetch(request("GET", "/head/picture"));
        EXPECT_EQ(response.status, 302);
        EXPECT_EQ(response.header("location"), c.passed);
    }
}

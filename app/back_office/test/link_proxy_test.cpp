// The proxy over a real shell link to a head on loopback: one "console.fetch" call per request,
// the head's answers (and their size limit), its change notices, and a link that is down.
#include "proxy_fixture.h"

#include "back_office/back_office_strings.h"
#include "core/base64.h"
#include "testing/back_office/linked_head.h"

using namespace tarvo;
using namespace tarvo::back_office;
using namespace tarvo::back_office::test;
using tarvo::testing::ReceivedCall;

namespace {

// The value with its objects' keys in no particular order.
nlohmann::json unordered(const Json& value)
{
    // A plain nlohmann::json object keeps its keys sorted, so two values put through this compare
    // equal whatever order their keys were written in.
    return nlohmann::json::parse(json::dump(value).toStdString());
}

class LinkProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language is shared beyond this fixture, so it is saved here and put back in
        // TearDown. The tests compare English text.
        languageBefore = currentLanguage();
        setLanguage(Language::English);
        // The handler is in place before the proxy starts, so the first call over the link already
        // finds it.
        linked.head().setHandler([this](const ReceivedCall& call) { return answer(call); });
        ShellProxyOptions options;
        options.timers = timers.factory();
        // Requests and change notices use the same link, which is why closing that one link
        // affects both pages and streams.
        proxy = ShellProxy::start(carrierOver(linked.link()), changeFeedOf(linked.link()), describeConsoleFailure,
                                  tBackOffice(QStringLiteral("page.tryAgain")), options);
    }
    void TearDown() override
    {
        // The proxy is closed while the link and the timers it was given still exist, and settle()
        // runs before the language is put back.
        tarvo::testing::runTask(proxy->close());
        proxy.reset();
        settle();
        setLanguage(languageBefore);
    }

    Json answer(const ReceivedCall& call)
    {
        // Other calls are answered with null and not recorded, so the size of `fetches` counts
        // console requests alone.
        if (call.method != QLatin1String("console.fetch"))
            return nullptr;
        fetches.append(call.arguments);
        const QString path = json::asString(call.arguments.at("path"));
        if (path == QLatin1String("/head/api/size"))
            return Json{{"status", 200}, {"body", base64::encode(QByteArray(bodySize, 'z'))}};
        // The failure travels back over the link with its code, and the proxy turns "unknown" into
        // a 404.
        if (path == QLatin1String("/head/missing"))
            throw sync::CallFailed(QStringLiteral("unknown"), QStringLiteral("No such page"));
        // The cookie is here to be dropped: the test checks that the browser gets the content type
        // without it.
        return Json{{"status", 201},
                    {"headers", Json{{"content-type", "text/html"}, {"set-cookie", "sid=1"}}},
                    {"body", base64::encode("<p>page</p>")}};
    }

    QByteArray request(const QByteArray& method, const QByteArray& target, const QByteArray& body = {}) const
    {
        // The Host line carries the port and the cookie carries the proxy's secret. Without
        // either, the proxy answers 403 and nothing crosses the link.
        QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(proxy->port()) +
            "\r\nCookie: tarvo_shell=" + proxy->secret().toUtf8() + "\r\nAccept: text/html\r\n";
        if (!body.isEmpty())
            bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        return bytes + "\r\n" + body;
    }

    RawHttpResponse fetch(const QByteArray& bytes, int timeoutMs = 20000)
    {
        RawHttpClient client(proxy->port());
        client.send(bytes);
        // With no answer in time this gives a default response, so the caller's status check fails
        // instead of an empty optional being read.
        return client.response(false, timeoutMs).value_or(RawHttpResponse{});
    }

    Language languageBefore = Language::English;
    tarvo::testing::LinkedHead linked;
    FakeTimers timers;
    std::shared_ptr<ShellProxy> proxy;
    QList<Json> fetches;
    qsizetype bodySize = 0;
};

} // namespace

TEST_F(LinkProxyTest, CarriesEachRequestAsOneConsoleFetch)
{
    const RawHttpResponse page = fetch(request("POST", "/head/items?sort=name", "a=1&b=2"));
    EXPECT_EQ(page.status, 201);
    EXPECT_EQ(page.body, "<p>page</p>");
    EXPECT_EQ(page.header("content-type"), "text/html");
    EXPECT_FALSE(page.header("set-cookie"));
    ASSERT_EQ(fetches.size(), 1);
    // The query is split from the path without its question mark, and the body travels as base64:
    // seven bytes become twelve characters with padding. Host, Cookie and Content-Length are not
    // passed on.
    EXPECT_EQ(unordered(fetches[0]), unordered(Json{{"method", "POST"},
                                                    {"path", "/head/items"},
                                                    {"query", "sort=name"},
                                                    {"headers", Json{{"accept", "text/html"}}},
                                                    {"body", "YT0xJmI9Mg=="}}));

    // No query and no body: neither is sent.
    fetch(request("GET", "/head/"));
    ASSERT_EQ(fetches.size(), 2);
    EXPECT_EQ(unordered(fetches[1]),
              unordered(Json{{"method", "GET"}, {"path", "/head/"}, {"headers", Json{{"accept", "text/html"}}}}));

    const RawHttpResponse missing = fetch(request("GET", "/head/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.body.contains("This head doesn&#39;t serve a back office."));
    // Only a 503 page reloads itself. A missing back office would still be missing ten seconds
    // later.
    EXPECT_FALSE(missing.body.contains("refresh"));
}

// The head's answer is never taken beyond 8 MiB: a bigger body is refused as an answer that does
// not parse, before it is decoded.
TEST_F(LinkProxyTest, AnswersUpTo8MiBPassAndBiggerOnesFail)
{
    bodySize = 8 * 1024 * 1024;
    // Megabytes through the session take a while in the sanitizer build.
    constexpr int kLargeMs = 180000;
    // The answer holds the body as base64, so 8388608 bytes cross the link as 11184812 characters,
    // and the limit applies to the size after decoding.
    const RawHttpResponse whole = fetch(request("GET", "/head/api/size"), kLargeMs);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), bodySize);

    // One byte over the limit also encodes to 11184812 characters, but without the "=" that ends
    // the encoding of 8388608 bytes. A check made before decoding must therefore count the
    // padding, not just the length.
    for (const qsizetype size : {qsizetype(8 * 1024 * 1024 + 1), qsizetype(9 * 1024 * 1024)}) {
        bodySize = size;
        const RawHttpResponse refused = fetch(request("GET", "/head/api/size"), kLargeMs);
        EXPECT_EQ(refused.status, 503) << size;
        // The message is built with the same describe function and an empty detail, so the check
        // does not depend on its wording.
        EXPECT_EQ(refused.body, json::dump(Json{{"error", Json{{"kind", "Infrastructure"},
                                                                {"code", "HEAD_UNAVAILABLE"},
                                                                {"message", describeConsoleFailure(sync::CallFailed(
                                                                                QStringLiteral("failed"), QString()))}}}}));
    }
}

TEST_F(LinkProxyTest, TheHeadsChangeNoticesReachTheStream)
{
    // A first call opens the session the notices come on.
    fetch(request("GET", "/head/"));
    RawHttpClient client(proxy->port());
    client.send(request("GET", "/head/api/changes"));
    ASSERT_TRUE(client.streamHead());
    // The stream must be open before the notice is pushed, since a new stream is not sent earlier
    // changes.
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 1; }));
    linked.head().pushChanged({QStringLiteral("notices"), QStringLiteral("approval")});
    // The topics arrive sorted, so "notices" comes last although it was pushed first.
    EXPECT_TRUE(client.streamUntil("notices").contains("event: changed\ndata: {\"topics\":[\"approval\",\"notices\"]}\n\n"));
}

TEST_F(LinkProxyTest, ALinkThatIsDownGivesAPageThatRefreshesItself)
{
    linked.closeLink();
    const RawHttpResponse page = fetch(request("GET", "/head/"));
    EXPECT_EQ(page.status, 503);
    EXPECT_TRUE(page.body.contains("<meta http-equiv=\"refresh\" content=\"10\">"));
    EXPECT_TRUE(page.body.contains("Can&#39;t reach the head."));
    EXPECT_TRUE(page.body.contains(">Try again</a>"));
    // The link went with its changes: a stream now ends at once.
    RawHttpClient client(proxy->port());
    client.send(request("GET", "/head/api/changes"));
    ASSERT_TRUE(client.streamHead());
    // No event contains this word, so the call reads on until the stream ends.
    client.streamUntil("never");
    EXPECT_TRUE(client.streamEnded());
}

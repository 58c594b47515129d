// The proxy over raw sockets: what it lets in, what it carries to the head and how it answers.
#include "proxy_fixture.h"

#include "back_office/back_office_strings.h"
#include "core/json.h"
#include "sync/transport/frame_channel.h"
#include "testing/qt_printers.h"

#include <QRegularExpression>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>

using namespace tarvo;
using namespace tarvo::back_office;
using namespace tarvo::back_office::test;

// Each case sends a POST with its own Host and Cookie lines, then a correct GET on the same
// connection. The second answer shows that the first request, admitted or refused, was read to its
// exact end.
TEST_F(ProxyTest, LetsInOnlyItsOwnHostWithItsCookie)
{
    const QByteArray port = QByteArray::number(proxy->port());
    const QByteArray secret = proxy->secret().toUtf8();
    QByteArray wrongLast = secret;
    // The replacement is itself a possible character of a secret and differs from the old one, so
    // only the comparison of the last byte can refuse it.
    wrongLast.back() = wrongLast.back() == 'A' ? 'B' : 'A';
    const struct {
        const char* name;
        // One header line is sent per entry, so an empty list leaves the header out and two
        // entries repeat it.
        QList<QByteArray> hosts;
        QList<QByteArray> cookies;
        int status;
    } cases[] = {
        {"right host and cookie", {"127.0.0.1:" + port}, {"tarvo_shell=" + secret}, 200},
        {"localhost", {"localhost:" + port}, {"tarvo_shell=" + secret}, 403},
        {"no port", {"127.0.0.1"}, {"tarvo_shell=" + secret}, 403},
        {"another port", {"127.0.0.1:" + QByteArray::number(proxy->port() + 1)}, {"tarvo_shell=" + secret}, 403},
        {"IPv6 loopback", {"[::1]:" + port}, {"tarvo_shell=" + secret}, 403},
        {"another form of the address", {"127.0.0.01:" + port}, {"tarvo_shell=" + secret}, 403},
        {"two hosts", {"127.0.0.1:" + port, "127.0.0.1:" + port}, {"tarvo_shell=" + secret}, 403},
        {"no host", {}, {"tarvo_shell=" + secret}, 403},
        {"no cookie", {"127.0.0.1:" + port}, {}, 403},
        {"last character differs", {"127.0.0.1:" + port}, {"tarvo_shell=" + wrongLast}, 403},
        {"secret cut short", {"127.0.0.1:" + port}, {"tarvo_shell=" + secret.chopped(1)}, 403},
        {"secret under another name", {"127.0.0.1:" + port}, {"tarvo=" + secret}, 403},
        {"among other cookies", {"127.0.0.1:" + port}, {"a=1; tarvo_shell=" + secret + "; b=2"}, 200},
        {"two of the name, one right", {"127.0.0.1:" + port}, {"tarvo_shell=" + wrongLast + "; tarvo_shell=" + secret}, 200},
        {"in a second Cookie line", {"127.0.0.1:" + port}, {"a=1", "tarvo_shell=" + secret}, 200},
        {"quoted", {"127.0.0.1:" + port}, {"tarvo_shell=\"" + secret + "\""}, 200},
        {"header that does not parse", {"127.0.0.1:" + port}, {"tarvo_shell=" + secret + "; broken"}, 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request is put together by hand because request() would add the right Host and
        // cookie.
        QByteArray bytes = "POST /head/x HTTP/1.1\r\nContent-Length: 5\r\n";
        for (const QByteArray& h : c.hosts)
            bytes += "Host: " + h + "\r\n";
        for (const QByteArray& k : c.cookies)
            bytes += "Cookie: " + k + "\r\n";
        // A refused request on a kept connection: its body is drained, so the next one is read.
        RawHttpClient client(proxy->port());
        // The five bytes of "hello" match the Content-Length above. If a refusal left them unread,
        // they would be taken as the start of the GET.
        client.send(bytes + "\r\nhello" + request("GET", "/head/next"));
        const auto first = client.response();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(first->body, "Forbidden");
            EXPECT_EQ(first->header("content-type"), "text/plain; charset=utf-8");
        }
        const auto second = client.response();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->body, "GET /head/next?");
    }
    // Refused requests never reach the head: it saw each "next" and the admitted requests.
    const auto admitted = std::count_if(std::begin(cases), std::end(cases), [](const auto& c) { return c.status == 200; });
    // Every case adds its "next" request and each admitted case adds its POST: 17 cases with 5
    // admitted make 22 requests.
    EXPECT_EQ(head.requests.size(), qsizetype(std::size(cases)) + admitted);
}

TEST_F(ProxyTest, TakesOnlyConsolePathsAsSent)
{
    // The prefix "/head/" is 6 characters long, so 2043 letters bring the target to 2049.
    const QByteArray long2049 = "/head/" + QByteArray(2049 - 6, 'a');
    const struct {
        QByteArray target;
        int status;
        // Both expected values are null for a 404 and are read only when the status is 200.
        const char* path; // what reaches the head
        const char* query;
    } cases[] = {
        {"/head", 200, "/head", ""},
        {"/head/", 200, "/head/", ""},
        {"/head/requests?id=1&x=%2F", 200, "/head/requests", "id=1&x=%2F"},
        {"/head/a%20b", 200, "/head/a%20b", ""},
        {"/headx", 404, nullptr, nullptr},
        {"/other", 404, nullptr, nullptr},
        {"/", 404, nullptr, nullptr},
        {"/head/../x", 404, nullptr, nullptr},
        {"/head/%2e%2e/x", 404, nullptr, nullptr},
        {"/head/./x", 404, nullptr, nullptr},
        {"/head/a%2Fb", 404, nullptr, nullptr},
        {"/head/a%5Cb", 404, nullptr, nullptr},
        {"/head/%ZZ", 404, nullptr, nullptr},
        {long2049, 404, nullptr, nullptr},
        {"http://127.0.0.1/head/x", 404, nullptr, nullptr},
        {"*", 404, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target.left(60).toStdString());
        // The record is emptied for each target, so the checks below see only what this one sent.
        head.requests.clear();
        const RawHttpResponse response = fetch(request("GET", c.target));
        EXPECT_EQ(response.status, c.status);
        if (c.status == 404) {
            EXPECT_EQ(response.body, "Not found");
            EXPECT_TRUE(head.requests.isEmpty());
        } else {
            ASSERT_EQ(head.requests.size(), 1);
            // Path and query reach the head with their percent escapes as they were sent: "%20" is
            // not turned into a space, nor "%2F" in a query into a slash. An escaped slash,
            // backslash or dot segment in the path is refused instead.
            EXPECT_EQ(head.requests[0].path, QString::fromLatin1(c.path));
            EXPECT_EQ(head.requests[0].query, QString::fromLatin1(c.query));
        }
    }
}

TEST_F(ProxyTest, CarriesTheSevenMethodsAndRefusesOthers)
{
    for (const char* method : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"}) {
        head.requests.clear();
        // An answer to HEAD has a length but no body. The client has to be told, or it would wait
        // for bytes that do not come.
        const bool isHead = QByteArrayView(method) == "HEAD";
        const RawHttpResponse response = fetch(request(method, "/head/x", {}, isHead ? QByteArray() : "b"), isHead);
        EXPECT_EQ(response.status, 200) << method;
        ASSERT_EQ(head.requests.size(), 1) << method;
        EXPECT_EQ(head.requests[0].method, QString::fromLatin1(method));
    }
    // Method names are case-sensitive, so "get" is refused like an unknown method. These requests
    // carry the right Host and cookie, which leaves the method as the only reason for the refusal.
    for (const char* method : {"TRACE", "CONNECT", "PROPFIND", "get"}) {
        head.requests.clear();
        const RawHttpResponse response = fetch(request(method, "/head/x", {}, "body"));
        EXPECT_EQ(response.status, 405) << method;
        EXPECT_EQ(response.body, "Method not allowed");
        EXPECT_TRUE(head.requests.isEmpty());
    }
}

TEST_F(ProxyTest, AQueryOfMoreThan8192CharactersIsTooLong)
{
    // The two characters of "q=" and 8190 more make exactly 8192. The question mark is not
    // counted.
    const QByteArray query8192 = "q=" + QByteArray(8190, 'x');
    EXPECT_EQ(fetch(request("GET", "/head/x?" + query8192)).status, 200);
    ASSERT_EQ(head.requests.size(), 1);
    EXPECT_EQ(head.requests[0].query.size(), 8192);

    const RawHttpResponse tooLong = fetch(request("GET", "/head/x?" + query8192 + "x"));
    EXPECT_EQ(tooLong.status, 414);
    EXPECT_EQ(tooLong.body, "Too long");
    // The count is still one, so the query that was too long did not reach the head.
    EXPECT_EQ(head.requests.size(), 1);
}

TEST_F(ProxyTest, BodiesUpTo6MiBPassAndOneByteMoreIsTooLarge)
{
    const QByteArray limit(int(ShellProxy::kBodyLimit), 'b');
    // Splits a body into chunks, each led by its size in hexadecimal and closed by an empty chunk
    // of size 0. A body of 250000 bytes becomes chunks of 186a0, 186a0 and c350.
    const auto chunked = [](const QByteArray& body) {
        QByteArray bytes;
        for (qsizetype pos = 0; pos < body.size(); pos += 100000) {
            const QByteArray piece = body.mid(pos, 100000);
            bytes += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        return bytes + "0\r\n\r\n";
    };
    const QList<QByteArray> chunkedHeader{"Transfer-Encoding: chunked"};

    // Exactly the limit, declared and chunked: carried whole.
    EXPECT_EQ(fetch(request("POST", "/head/up", {}, limit)).status, 200);
    // The last argument leaves out Content-Length, because the body's length is given by its
    // chunks here.
    EXPECT_EQ(fetch(request("POST", "/head/up", chunkedHeader, chunked(limit), false)).status, 200);
    ASSERT_EQ(head.requests.size(), 2);
    EXPECT_EQ(head.requests[0].body, limit);
    EXPECT_EQ(head.requests[1].body, limit);

    // One byte more, declared: the body is drained, then refused, and the connection goes on.
    {
        RawHttpClient client(proxy->port());
        // The second request follows directly on the large body, so its answer proves that the
        // body was drained to the last byte.
        client.send(request("POST", "/head/up", {}, limit + "b") + request("GET", "/head/after"));
        const auto refused = client.response();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 413);
        EXPECT_EQ(refused->body, "Too large");
        const auto after = client.response();
        ASSERT_TRUE(after);
        EXPECT_EQ(after->body, "GET /head/after?");
    }
    // One byte more, chunked (no declared length): reading stops at the limit, the answer is 413
    // and the connection ends after it.
    {
        RawHttpClient client(proxy->port());
        // With no declared length the proxy can't tell how much is still to come, so it can't find
        // the start of a next request and has to end the connection.
        client.send(request("POST", "/head/up", chunkedHeader, chunked(limit + "b"), false));
        const auto refused = client.response();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 413);
        EXPECT_EQ(refused->header("connection"), "close");
        EXPECT_TRUE(client.waitClosed());
    }
    // The three are the two bodies at the limit and the request after the declared one. Neither
    // oversized body was carried.
    EXPECT_EQ(head.requests.size(), 3);
}

TEST_F(ProxyTest, AnswersAClientThatSendsOneByteAtATime)
{
    RawHttpClient client(proxy->port());
    // The request line, the headers and the body all arrive in pieces, so the proxy has to keep
    // what it has read until each part is complete.
    client.sendSlowly(request("POST", "/head/slow", {"X-Note: slowly"}, "one byte at a time"));
    const auto response = client.response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    ASSERT_EQ(head.requests.size(), 1);
    EXPECT_EQ(head.requests[0].body, "one byte at a time");
}

TEST_F(ProxyTest, AnswersPipelinedRequestsInTheirOrder)
{
    // The first waits for the head; the others are read only after it has its answer.
    head.heldPath = QStringLiteral("/head/first");
    // The three requests are sent in one go. The middle one has a body, so the proxy must also
    // find where that body ends before it reads the third.
    RawHttpClient client(proxy->port());
    client.send(request("GET", "/head/first") + request("POST", "/head/second", {}, "2") + request("GET", "/head/third"));
    ASSERT_TRUE(waitUntil([&] { return head.requests.size() == 1; }));
    // Work that is already pending gets its chance to run, so a second request read too early
    // would show up in the count below.
    settle();
    EXPECT_EQ(head.requests.size(), 1);
    head.released.set();
    QStringList bodies;
    for (int i = 0; i < 3; ++i) {
        const auto response = client.response();
        ASSERT_TRUE(response);
        bodies << QString::fromUtf8(response->body);
    }
    EXPECT_EQ(bodies, (QStringList{"GET /head/first?", "POST /head/second?", "GET /head/third?"}));
}

TEST_F(ProxyTest, ServesManyConnectionsAtOnce)
{
    // Requests to this path stay with the head until the event is set, so the proxy can reach
    // forty at once only by serving its connections independently.
    head.heldPath = QStringLiteral("/head/wait");
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 40; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(proxy->port()));
        // The number in the query comes back in the echoed body, which ties each answer to the
        // connection that asked.
        clients.back()->send(request("GET", "/head/wait?n=" + QByteArray::number(i)));
    }
    // All forty are with the head at the same time.
    ASSERT_TRUE(waitUntil([&] { return head.requests.size() == 40; }));
    head.released.set();
    for (int i = 0; i < 40; ++i) {
        const auto response = clients[std::size_t(i)]->response();
        ASSERT_TRUE(response);
        // An answer written to the wrong connection would carry another number.
        EXPECT_EQ(response->body, "GET /head/wait?n=" + QByteArray::number(i));
    }
}

TEST_F(ProxyTest, AnswersHeadWithTheLengthAndNoBody)
{
    // The same answer serves both methods. Its body is 12 bytes long, which is the length the HEAD
    // answer must still announce.
    head.answer = [](const ConsoleRequest&) {
        ConsoleResponse response;
        response.status = 200;
        response.body = "twelve bytes";
        return response;
    };
    RawHttpClient client(proxy->port());
    client.send(request("HEAD", "/head/page") + request("GET", "/head/page"));
    // The argument says that no body follows. Any body bytes sent by mistake would be left in
    // front of the next answer and spoil it.
    const auto headAnswer = client.response(true);
    ASSERT_TRUE(headAnswer);
    EXPECT_EQ(headAnswer->header("content-length"), "12");
    // The next answer starts right after the head: no body bytes came between.
    const auto getAnswer = client.response();
    ASSERT_TRUE(getAnswer);
    EXPECT_EQ(getAnswer->body, "twelve bytes");
    EXPECT_EQ(head.requests[0].method, QStringLiteral("HEAD"));
}

TEST_F(ProxyTest, FiltersHeadersBothWays)
{
    head.answer = [](const ConsoleRequest&) {
        ConsoleResponse response;
        response.status = 302;
        // The location names another server but has a console path, so the browser gets only its
        // path and query and stays on the proxy.
        response.headers = {{QStringLiteral("location"), QStringLiteral("https://elsewhere:9/head/x?y=1")},
                            {QStringLiteral("set-cookie"), QStringLiteral("sid=1")},
                            {QStringLiteral("x-head-secret"), QStringLiteral("1")},
                            {QStringLiteral("content-type"), QStringLiteral("text/html")}};
        return response;
    };
    // The two Accept lines differ in case and are joined into one value. X-Drop goes because the
    // Connection header names it, the device header and Authorization are withheld, and the blanks
    // before "value" are trimmed.
    const RawHttpResponse response = fetch(request(
        "GET", "/head/x",
        {"Accept: text/html", "accept: application/json", "X-Head-Device: me", "Connection: x-drop", "X-Drop: 1",
         "Authorization: Basic x", "X-Kept: \tvalue"}));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("location"), "/head/x?y=1");
    EXPECT_FALSE(response.header("set-cookie"));
    EXPECT_FALSE(response.header("x-head-secret"));
    // The head sent no cache-control here, so the proxy adds its own.
    EXPECT_EQ(response.header("cache-control"), "no-store");
    EXPECT_EQ(response.header("content-type"), "text/html");

    ASSERT_EQ(head.requests.size(), 1);
    const head_link::ConsoleHeaders expected{{QStringLiteral("accept"), QStringLiteral("text/html, application/json")},
                                             {QStringLiteral("x-kept"), QStringLiteral("value")}};
    // The whole list is compared, so a Host, Cookie or Connection header that slipped through
    // would fail the test too.
    EXPECT_EQ(head.requests[0].headers, expected);

    // The head's own cache-control replaces "no-store".
    head.answer = [](const ConsoleRequest&) {
        ConsoleResponse response;
        response.status = 200;
        response.headers = {{QStringLiteral("cache-control"), QStringLiteral("max-age=60")}};
        return response;
    };
    const RawHttpResponse cached = fetch(request("GET", "/head/x"));
    EXPECT_EQ(cached.header("cache-control"), "max-age=60");
    // Looking up the value alone would not reveal a second cache-control line, so the lines are
    // counted as well.
    EXPECT_EQ(cached.count("cache-control"), 1);
}

// A refusal with the code "unknown", "forbidden" or "invalid" gets its own status, and the other
// failures in the table become 503. An answer that does not parse is described under the code
// "failed", and a missing head under "closed" with the error's type before its message.
TEST_F(ProxyTest, TurnsFailuresOfTheHeadIntoPagesAndJsonErrors)
{
    const struct {
        const char* name;
        std::exception_ptr failure;
        // The path decides the form of the error: JSON under "/head/api/" and an HTML page
        // elsewhere.
        QByteArray path;
        int status;
        const char* kind;
        const char* code;
        // The text that describeForTest makes from the failure's code and message.
        const char* described;
    } cases[] = {
        {"unknown page", std::make_exception_ptr(sync::CallFailed("unknown", "No such page")), "/head/x", 404,
         "NotFound", "NOT_FOUND", "described unknown: No such page"},
        {"unknown api", std::make_exception_ptr(sync::CallFailed("unknown", "No such page")), "/head/api/x", 404,
         "NotFound", "NOT_FOUND", "described unknown: No such page"},
        {"forbidden", std::make_exception_ptr(sync::CallFailed("forbidden", "Owners only")), "/head/api/x", 403,
         "Forbidden", "FORBIDDEN", "described forbidden: Owners only"},
        {"invalid", std::make_exception_ptr(sync::CallFailed("invalid", "Bad")), "/head/api/x", 400, "Validation",
         "INVALID", "described invalid: Bad"},
        {"link down", std::make_exception_ptr(sync::CallFailed("closed", "The link is closed")), "/head/x", 503,
         "Infrastructure", "HEAD_UNAVAILABLE", "described closed: The link is closed"},
        {"conflict", std::make_exception_ptr(sync::CallFailed("conflict", "Taken")), "/head/api/x", 503,
         "Infrastructure", "HEAD_UNAVAILABLE", "described conflict: Taken"},
        {"answer does not parse", std::make_exception_ptr(FormatError("Not an answer from the console")),
         "/head/api/x", 503, "Infrastructure", "HEAD_UNAVAILABLE", "described failed: Not an answer from the console"},
        {"no head found", std::make_exception_ptr(sync::SocketError("No head found")), "/head/api/x", 503,
         "Infrastructure", "HEAD_UNAVAILABLE", "described closed: SocketError: No head found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The carrier rethrows this in place of answering, so the error passes through the proxy
        // as a real failure of the head would.
        head.failure = c.failure;
        const RawHttpResponse response = fetch(request("GET", c.path));
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("cache-control"), "no-store");
        if (c.path.startsWith("/head/api/")) {
            EXPECT_EQ(response.header("content-type"), "application/json; charset=utf-8");
            const Json expected{{"error", Json{{"kind", c.kind}, {"code", c.code}, {"message", c.described}}}};
            // The body is compared as text, so the order of the keys counts too.
            EXPECT_EQ(response.body, json::dump(expected));
        } else {
            EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8");
            EXPECT_FALSE(response.body.contains('\n'));
            EXPECT_TRUE(response.body.startsWith("<!doctype html>"));
            // Only a 503 can pass by itself, so only that page reloads. A refusal such as the 404
            // stays until the user acts.
            EXPECT_EQ(response.body.contains("<meta http-equiv=\"refresh\" content=\"10\">"), c.status == 503);
            // The description may hold the head's own words, so it is expected in escaped form.
            EXPECT_TRUE(response.body.contains("<p>" + htmlEscaped(QString::fromUtf8(c.described)).toUtf8() + "</p>"));
            // The retry label is escaped too.
            EXPECT_TRUE(response.body.contains("<a href=\"\" style=\"font-weight:600\">Try &lt;again&gt;</a>"));
        }
    }
}

TEST_F(ProxyTest, AnErrorPageTakesTheColoursOfTheAppsThemeAtTheTime)
{
    ErrorPageColours colours{QStringLiteral("#131416"), QStringLiteral("#f5f5f5"), QStringLiteral("#8ab4ff")};
    ShellProxyOptions options;
    // The function captures the colours by reference, so the proxy sees a later change without a
    // restart. It has to ask again for each page and not keep the first result.
    options.errorPageColours = [&colours] { return colours; };
    startProxy(options);
    head.failure = std::make_exception_ptr(sync::CallFailed("closed", "The link is closed"));
    RawHttpResponse response = fetch(request("GET", "/head/x"));
    EXPECT_TRUE(response.body.contains("<body style=\"background:#131416;color:#f5f5f5;font-family:sans-serif;"));
    EXPECT_TRUE(response.body.contains("<a href=\"\" style=\"color:#8ab4ff;font-weight:600\">"));
    // The desktop switched to light meanwhile: the next page (its own refresh) follows.
    colours = {QStringLiteral("#fafafa"), QStringLiteral("#18181b"), QStringLiteral("#2563eb")};
    // The same proxy and the same failure give the new colours, which rules out a page stored from
    // the first request.
    response = fetch(request("GET", "/head/x"));
    EXPECT_TRUE(response.body.contains("background:#fafafa;color:#18181b;"));
}

TEST_F(ProxyTest, AHeadMessageIsEscapedOnTheErrorPage)
{
    // The page's own describe, as the back-office page gives it.
    const Language before = currentLanguage();
    setLanguage(Language::English);
    proxy.reset();
    // The proxy is started directly because startProxy() always passes the test's own describe
    // function. It runs without the fake timers, which matter only to change streams.
    proxy = ShellProxy::start(head.carrier(), feed, describeConsoleFailure, QStringLiteral("Try again"));
    // The message holds every character that htmlEscaped() replaces. Left as it is, it would
    // become markup on the page.
    head.failure = std::make_exception_ptr(sync::CallFailed("forbidden", "<script>alert('x')</script> & \"y\""));
    const RawHttpResponse response = fetch(request("GET", "/head/x"));
    EXPECT_EQ(response.status, 403);
    EXPECT_TRUE(response.body.contains(
        "The head refused: &lt;script&gt;alert(&#39;x&#39;)&lt;&#47;script&gt; &amp; &quot;y&quot;"));
    EXPECT_FALSE(response.body.contains("<script>"));
    // Only EXPECT checks stand between the change of language and this line. They do not leave the
    // test early, so the old language is put back even when one fails.
    setLanguage(before);
}

TEST_F(ProxyTest, AFailureWhileServingIsAnsweredWithFailed)
{
    // The return type has to be written out: a lambda that only throws would otherwise return void
    // and not fit the answer's type.
    head.answer = [](const ConsoleRequest&) -> ConsoleResponse { throw std::runtime_error("boom"); };
    // Any failure of the carrier is a link failure ("closed")...
    EXPECT_EQ(fetch(request("GET", "/head/x")).status, 503);
    // ...and a malformed chunked body is answered without reaching the head.
    const RawHttpResponse bad = fetch(request("POST", "/head/x", {"Transfer-Encoding: chunked"}, "zz\r\n", false));
    EXPECT_EQ(bad.status, 400);
    // The one request is the first. The second had "zz" where a hexadecimal chunk size belongs, so
    // its body could not be read and nothing was passed on.
    EXPECT_EQ(head.requests.size(), 1);
}

TEST_F(ProxyTest, AMalformedRequestIsRefusedAndTheConnectionEnds)
{
    RawHttpClient client(proxy->port());
    // The third line has no colon and so is not a header. The request has no cookie either, yet
    // the answer is 400 and not 403, because it must parse before its cookie can be checked.
    client.send("GET /head HTTP/1.1\r\nHost: " + host() + "\r\nBad Header\r\n\r\n");
    const auto response = client.response();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 400);
    // After a request that does not parse there is no telling where the next would begin, so the
    // connection cannot be kept.
    EXPECT_TRUE(client.waitClosed());
}

TEST(ShellProxyTest, EachProxyHasItsOwnPortAndSecret)
{
    // 43 characters of this alphabet are what 32 bytes take in base64url without padding.
    const QRegularExpression base64url(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    // No request is made in this test, so an empty carrier, a null feed and an empty describe
    // function are enough. Both proxies run at the same time, which is why their ports must
    // differ.
    auto first = ShellProxy::start({}, nullptr, {}, QString());
    auto second = ShellProxy::start({}, nullptr, {}, QString());
    EXPECT_TRUE(base64url.match(first->secret()).hasMatch()) << first->secret().toStdString();
    EXPECT_NE(first->secret(), second->secret());
    EXPECT_NE(first->port(), second->port());
    EXPECT_EQ(first->origin(), QStringLiteral("http://127.0.0.1:%1").arg(first->port()));
    tarvo::testing::runTask(first->close());
    tarvo::testing::runTask(second->close());
}

TEST_F(ProxyTest, MakesPagesAndKeepsTheViewOnItsOrigin)
{
    const QString origin = proxy->origin();
    EXPECT_EQ(proxy->page(QStringLiteral("/head/requests?id=1")), origin + QStringLiteral("/head/requests?id=1"));
    EXPECT_EQ(proxy->page(QStringLiteral("/head/")), origin + QStringLiteral("/head/"));
    // The path must begin with a single slash, lie under "/head" and have no dot segments or
    // fragment. A full address is refused even when it names this device.
    for (const char* bad : {"http://127.0.0.1/head/x", "//127.0.0.1/head/x", "/head/x#top", "/other", "/head/../x",
                            "javascript:alert(1)", "head/x"}) {
        try {
            (void)proxy->page(QString::fromLatin1(bad));
            ADD_FAILURE() << bad << " was taken";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a console page")) << bad;
            // The error also names the argument at fault, apart from its message.
            EXPECT_EQ(e.name(), QStringLiteral("path"));
        }
    }

    const QString port = QString::number(proxy->port());
    // The own origin may load in any frame and on any path, since paths are checked when the
    // request arrives. A different scheme, host name or port is another origin. The two "about:"
    // pages may load only inside a frame, not in place of the whole view.
    const struct {
        QString url;
        bool mainFrame;
        bool may;
    } navigations[] = {
        {origin + QStringLiteral("/head/x"), true, true},
        {origin + QStringLiteral("/anything"), true, true},
        {origin + QStringLiteral("/head/x"), false, true},
        {QStringLiteral("http://127.0.0.1:1/head/x"), true, false},
        {QStringLiteral("https://127.0.0.1:") + port + QStringLiteral("/head/x"), true, false},
        {QStringLiteral("http://localhost:") + port + QStringLiteral("/head/x"), true, false},
        {QStringLiteral("https://example.com/"), true, false},
        {QStringLiteral("https://example.com/"), false, false},
        {QStringLiteral("about:blank"), true, false},
        {QStringLiteral("about:blank"), false, true},
        {QStringLiteral("about:srcdoc"), false, true},
        {QStringLiteral(""), true, false},
    };
    for (const auto& n : navigations)
        EXPECT_EQ(proxy->mayLoad(n.url, n.mainFrame), n.may) << n.url.toStdString() << " main " << n.mainFrame;
    // A null URL has no origin to compare and must not count as the proxy's own.
    EXPECT_FALSE(proxy->isOwn(QUrl()));
}

TEST(ShellProxyTest, MakesLocationsLocal)
{
    // The scheme and host do not matter here: an absolute address with a console path is cut to
    // path and query, so even the "ftp" one becomes local. Other paths, and those with dot
    // segments, keep the whole address. A value that is already relative stays as it is.
    const struct {
        const char* value;
        const char* local;
    } cases[] = {
        {"https://head.example:8443/head/x?y=1", "/head/x?y=1"},
        {"ftp://anything/head/x", "/head/x"},
        {"http://127.0.0.1:1/head", "/head"},
        {"https://head.example/other?y=1", "https://head.example/other?y=1"},
        {"https://head.example/head/../x", "https://head.example/head/../x"},
        {"/head/relative", "/head/relative"},
        {"relative", "relative"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localLocation(QString::fromLatin1(c.value)), QString::fromLatin1(c.local)) << c.value;
    // Each replaced character appears once. The ampersands of the new entities are not escaped a
    // second time, as they would be if "&" were replaced after the others.
    EXPECT_EQ(htmlEscaped(QStringLiteral("a&b<c>d\"e'f/g")), QStringLiteral("a&amp;b&lt;c&gt;d&quot;e&#39;f&#47;g"));
}

TEST(ShellProxyTest, ComparesSecretsByteForByte)
{
    EXPECT_TRUE(sameBytes("abc", "abc"));
    EXPECT_FALSE(sameBytes("abc", "abd"));
    // A correct beginning is not enough: values of different lengths are unequal, while two empty
    // ones are equal.
    EXPECT_FALSE(sameBytes("abc", "ab"));
    EXPECT_FALSE(sameBytes("", "a"));
    EXPECT_TRUE(sameBytes("", ""));
}

// The change stream.

namespace {

// The events of a stream's text: "name data" per event.
QStringList eventsOf(const QByteArray& stream)
{
    QStringList events;
    // The text is split into lines, not whole events. An "event: " line starts an entry and the
    // "data: " line after it is added to that entry, so data must not come first. The blank lines
    // between events are skipped: "event: ping" followed by "data: {}" gives "ping {}".
    for (const QByteArray& block : stream.split('\n')) {
        if (block.startsWith("event: "))
            events << QString::fromUtf8(block.sliced(7));
        else if (block.startsWith("data: "))
            events.back() += QLatin1Char(' ') + QString::fromUtf8(block.sliced(6));
    }
    return events;
}

} // namespace

TEST_F(ProxyTest, TheChangeStreamSendsChangesAndPingsInOrder)
{
    RawHttpClient client(proxy->port());
    client.send(request("GET", "/head/api/changes"));
    const auto start = client.streamHead();
    ASSERT_TRUE(start);
    EXPECT_EQ(start->status, 200);
    EXPECT_EQ(start->header("content-type"), "text/event-stream");
    EXPECT_EQ(start->header("cache-control"), "no-cache");
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 1; }));
    // The stream owns one ping timer, made by the fixture's factory, so pings come only when the
    // test fires it.
    ASSERT_EQ(timers.live().size(), 1u);
    EXPECT_EQ(timers.live().front()->interval, std::chrono::milliseconds(25000));

    // Nothing is sent at the start.
    settle();
    // Nothing is expected, so a short wait of 50 ms replaces the usual one.
    EXPECT_TRUE(client.streamUntil("event", 50).isEmpty());

    feed->push({QStringLiteral("notices"), QStringLiteral("approval")});
    // The ping is fired between two changes to show that both kinds of event go out in the order
    // in which they occurred.
    timers.fire();
    // A change without topics is still sent, with an empty list.
    feed->push({});
    feed->push({QStringLiteral("leave")});
    // Only the last change contains this word, so reading up to it collects all four events.
    const QByteArray text = client.streamUntil("leave");
    EXPECT_EQ(eventsOf(text), (QStringList{R"(changed {"topics":["approval","notices"]})", "ping {}",
                                           R"(changed {"topics":[]})", R"(changed {"topics":["leave"]})"}));
    EXPECT_TRUE(text.startsWith("event: changed\ndata: {\"topics\":[\"approval\",\"notices\"]}\n\n"));
    // The head was never asked.
    EXPECT_TRUE(head.requests.isEmpty());
}

TEST_F(ProxyTest, TheChangeStreamEndsWhenTheClientGoes)
{
    {
        RawHttpClient client(proxy->port());
        client.send(request("GET", "/head/api/changes"));
        ASSERT_TRUE(client.streamHead());
        ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 1; }));
        // The client closes without a word to the proxy, which has to notice the lost connection
        // by itself.
        client.close();
    }
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 0; }));
    // A timer takes itself off this list when it is destroyed, so an empty list means the stream
    // released its timer.
    EXPECT_TRUE(timers.live().empty());
    // Changes after that go nowhere.
    feed->push({QStringLiteral("x")});
    settle();
    EXPECT_TRUE(waitUntil([&] { return proxy->openConnections() == 0; }));
}

TEST_F(ProxyTest, TheChangeStreamEndsWithTheFeedAndTheConnectionGoesOn)
{
    RawHttpClient client(proxy->port());
    client.send(request("GET", "/head/api/changes"));
    ASSERT_TRUE(client.streamHead());
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 1; }));
    feed->push({QStringLiteral("a")});
    feed->end();
    // No event contains this word, so the call returns when the stream ends, after the change
    // pushed before end() has been read.
    client.streamUntil("never");
    EXPECT_TRUE(client.streamEnded());
    EXPECT_EQ(proxy->openStreams(), 0);

    // The same client is used again: the end of the stream ends one answer, not the connection
    // under it.
    client.send(request("GET", "/head/after"));
    const auto after = client.response();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "GET /head/after?");
}

TEST_F(ProxyTest, OnlyAGetOfTheChangesPathIsAStream)
{
    // A HEAD of this path goes to the head like any other request, since a stream would have no
    // body to send its events in.
    const RawHttpResponse tunnelled = fetch(request("HEAD", "/head/api/changes"), true);
    EXPECT_EQ(tunnelled.status, 200);
    ASSERT_EQ(head.requests.size(), 1);
    EXPECT_EQ(head.requests[0].method, QStringLiteral("HEAD"));
    EXPECT_EQ(proxy->openStreams(), 0);
}

TEST_F(ProxyTest, ClosingEndsTheStreamsThenTheConnections)
{
    RawHttpClient streaming(proxy->port());
    streaming.send(request("GET", "/head/api/changes"));
    ASSERT_TRUE(streaming.streamHead());
    RawHttpClient idle(proxy->port());
    idle.send(request("GET", "/head/x"));
    ASSERT_TRUE(idle.response());
    // The stream has to be counted as open before closing begins, or the test would not show that
    // close() ends it.
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 1; }));

    // The port is read before closing, because it is needed afterwards to show that nothing
    // answers there.
    const quint16 port = proxy->port();
    tarvo::testing::runTask(proxy->close());
    EXPECT_EQ(proxy->openStreams(), 0);
    streaming.streamUntil("never");
    // The stream gets its proper end before the connection drops, so the client sees a finished
    // answer and not one cut off.
    EXPECT_TRUE(streaming.streamEnded());
    EXPECT_TRUE(streaming.waitClosed());
    // This connection had its answer and was kept open for another request. Closing must not leave
    // it waiting.
    EXPECT_TRUE(idle.waitClosed());

    // Nothing listens any more.
    QTcpSocket late;
    late.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    EXPECT_FALSE(late.waitForConnected(2000));
}

TEST_F(ProxyTest, ClosingDoesNotWaitLongForAStreamWhoseClientReadsNothing)
{
    QTcpSocket stalled;
    // With a one-byte buffer the socket stops taking data from the system, so what the proxy
    // writes soon has nowhere to go.
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QHostAddress(QHostAddress::LocalHost), proxy->port());
    ASSERT_TRUE(stalled.waitForConnected(5000));
    stalled.write(request("GET", "/head/api/changes"));
    ASSERT_TRUE(waitUntil([&] { return proxy->openStreams() == 1; }));
    // Changes pile up until the system holds no more of them for the client.
    const QString topic(64 * 1024, QLatin1Char('t'));
    for (int i = 0; i < 400; ++i)
        feed->push({topic + QString::number(i)});
    // The event loop has to run for the proxy to write at all. This wait lets it fill the system's
    // buffers, so that closing meets a write that cannot finish.
    QTest::qWait(3000);

    QElapsedTimer closing;
    closing.start();
    // The task may take up to 60 seconds, well beyond the 20 allowed below, so a slow close is
    // reported with its measured time.
    tarvo::testing::runTask(proxy->close(), std::chrono::seconds(60));
    EXPECT_LT(closing.elapsed(), 20000);
    // Its stream ends with the dropped connection.
    EXPECT_TRUE(waitUntil([&] { return proxy->openStreams() == 0 && proxy->openConnections() == 0; }));
}

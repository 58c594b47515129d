/*
 * Checks the filters a console request and its answer go through: which paths are accepted, which
 * headers pass in each direction, how a request becomes JSON arguments and how a JSON result is
 * read back. The tests work on plain values, without a network or a task. Header tests compare
 * names in order as well as single values, because the filter promises both. Response tests feed
 * parsed JSON to the reader and expect either a filled response or a FormatError.
 */
#include "core/base64.h"
#include "head_link/console.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_link;

namespace {

struct PathCase {
    QString path;
    bool console;
};

// A missing name gives a visible marker instead of an empty string, so a dropped header can be
// told from one that passed with an empty value. The match is case-sensitive; callers ask in lower
// case, the form in which the filter returns names.
QString header(const ConsoleHeaders& headers, const QString& name)
{
    for (const auto& [n, v] : headers) {
        if (n == name)
            return v;
    }
    return QStringLiteral("<absent>");
}

// Keeps the order of the list, so comparing the result also checks the place of each header.
QStringList names(const ConsoleHeaders& headers)
{
    QStringList result;
    for (const auto& entry : headers)
        result.append(entry.first);
    return result;
}

} // namespace

TEST(ConsolePath, Table)
{
    // "/head/" is 6 characters, so 2042 letters bring the path to exactly 2048. The longer path
    // adds one more letter of the same kind, so only its length can make it fail.
    const QString allowed2048 = QStringLiteral("/head/") + QString(2048 - 6, QLatin1Char('a'));
    const QString long2049 = allowed2048 + QLatin1Char('a');
    // The rules hold for the decoded text too: %2e%2e is refused like a plain "..", and %2F
    // because it would put a slash inside a segment. "/heads" shares the prefix but does not end
    // the segment there.
    const std::vector<PathCase> cases{
        {QStringLiteral("/head"), true},
        {QStringLiteral("/head/"), true},
        {QStringLiteral("/head/api/items"), true},
        {QStringLiteral("/head/a%20b/%C3%A9t%C3%A9"), true},
        {QStringLiteral("/head/a+b"), true},
        {QStringLiteral("/heads"), false},
        {QStringLiteral("/head?x"), false},
        {QStringLiteral("/head#x"), false},
        {QStringLiteral("/head/../x"), false},
        {QStringLiteral("/head/./x"), false},
        {QStringLiteral("/head/%2e%2e/x"), false},
        {QStringLiteral("/head/%2E/x"), false},
        {QStringLiteral("/head/a%2Fb"), false},
        {QStringLiteral("/head/a%5Cb"), false},
        {QStringLiteral("/head/a\\b"), false},
        {QStringLiteral("/head/%zz"), false},
        {QStringLiteral("/head/%4"), false},
        {QStringLiteral("/head/%"), false},
        {QStringLiteral("/head/a b"), false},
        {QStringLiteral("/head/\"x\""), false},
        {QStringLiteral("/head/<x>"), false},
        {QStringLiteral("/head/caf\u00e9"), false},
        // Bad UTF-8: a lone continuation byte, an overlong slash, a cut sequence, a surrogate.
        {QStringLiteral("/head/%80"), false},
        {QStringLiteral("/head/%C0%AF"), false},
        {QStringLiteral("/head/%E2%82"), false},
        {QStringLiteral("/head/%ED%A0%80"), false},
        // Control characters once decoded.
        {QStringLiteral("/head/a%00b"), false},
        {QStringLiteral("/head/a%0Ab"), false},
        {QStringLiteral("/head/a%7F"), false},
        {QStringLiteral("/head/a%C2%85"), false},
        {QStringLiteral("/"), false},
        {QString(), false},
        {allowed2048, true},
        {long2049, false},
    };
    // The cut to 80 characters keeps the failure message readable for the two very long paths.
    for (const auto& c : cases)
        EXPECT_EQ(isConsolePath(c.path), c.console) << c.path.left(80).toStdString();
}

TEST(ConsolePath, SegmentDecoding)
{
    EXPECT_EQ(percentDecodeSegment(u"a%20b"), QStringLiteral("a b"));
    // C3 A9 is one character in UTF-8, so the escaped bytes have to be joined before they are read
    // as text.
    EXPECT_EQ(percentDecodeSegment(u"%C3%A9"), QStringLiteral("\u00e9"));
    // A plus sign stays a plus sign; turning it into a space belongs to form data, not to paths.
    EXPECT_EQ(percentDecodeSegment(u"a+b"), QStringLiteral("a+b"));
    // An empty segment is a valid result holding an empty string, which differs from the failures
    // below.
    EXPECT_EQ(percentDecodeSegment(u""), QString());
    // Failure is a result that tests false. The four inputs are a digit that is not hex, an escape
    // cut short, a control character and a byte that never occurs in UTF-8.
    EXPECT_FALSE(percentDecodeSegment(u"%g0"));
    EXPECT_FALSE(percentDecodeSegment(u"%0"));
    EXPECT_FALSE(percentDecodeSegment(u"%00"));
    EXPECT_FALSE(percentDecodeSegment(u"%FF"));
}

TEST(ConsoleHeaders, RequestSide)
{
    // Connection names X-Trace, so that header is dropped along with Connection itself. X-Long and
    // X-Max lie on either side of the value limit: 8193 characters are dropped, 8192 pass. A tab
    // in a value is allowed, while a newline or DEL drops the header.
    const RawHeaders headers{
        {QStringLiteral("Connection"), {QStringLiteral("keep-alive, X-Trace")}},
        {QStringLiteral("X-Trace"), {QStringLiteral("1")}},
        {QStringLiteral("Cookie"), {QStringLiteral("a=b")}},
        {QStringLiteral("Host"), {QStringLiteral("localhost")}},
        {QStringLiteral("Authorization"), {QStringLiteral("Bearer x")}},
        {QStringLiteral("Content-Length"), {QStringLiteral("3")}},
        {QStringLiteral("X-Head-Device"), {QStringLiteral("forged")}},
        {QStringLiteral("Transfer-Encoding"), {QStringLiteral("chunked")}},
        {QStringLiteral("Accept"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("X-Tab"), {QStringLiteral("a\tb")}},
        {QStringLiteral("X-Newline"), {QStringLiteral("a\nb")}},
        {QStringLiteral("X-Del"), {QStringLiteral("a\x7f")}},
        {QStringLiteral("X-Long"), {QString(8193, QLatin1Char('v'))}},
        {QStringLiteral("X-Max"), {QString(8192, QLatin1Char('v'))}},
        {QStringLiteral("Bad Name"), {QStringLiteral("x")}},
        {QStringLiteral("Bad:Name"), {QStringLiteral("x")}},
        {QString(), {QStringLiteral("x")}},
        {QString(129, QLatin1Char('n')), {QStringLiteral("x")}},
        {QStringLiteral("x-odd!#$%&'*+-.^_|~`"), {QStringLiteral("ok")}},
        {QStringLiteral("ACCEPT"), {QStringLiteral("c")}},
    };
    // True selects the request side, where Cookie and Host are dropped although the answer side
    // lets them through. Of the twenty entries, four names are left, all in lower case.
    const ConsoleHeaders passed = passableHeaders(headers, true);
    EXPECT_EQ(names(passed), (QStringList{QStringLiteral("accept"), QStringLiteral("x-tab"), QStringLiteral("x-max"),
                                          QStringLiteral("x-odd!#$%&'*+-.^_|~`")}));
    // A later header of the same name replaces the value in its first place.
    EXPECT_EQ(header(passed, QStringLiteral("accept")), QStringLiteral("c"));
    EXPECT_EQ(header(passed, QStringLiteral("x-tab")), QStringLiteral("a\tb"));
}

TEST(ConsoleHeaders, JoinsValuesAndKeepsTheAnswerSidesOwnSet)
{
    // The answer side drops both Set-Cookie forms, the length and the X-Head- name.
    const RawHeaders headers{
        {QStringLiteral("Accept"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("Set-Cookie"), {QStringLiteral("s=1")}},
        {QStringLiteral("Set-Cookie2"), {QStringLiteral("s=1")}},
        {QStringLiteral("Cookie"), {QStringLiteral("c=1")}},
        {QStringLiteral("Host"), {QStringLiteral("h")}},
        {QStringLiteral("Content-Length"), {QStringLiteral("1")}},
        {QStringLiteral("X-Head-Secret"), {QStringLiteral("x")}},
    };
    const ConsoleHeaders passed = passableHeaders(headers, false);
    EXPECT_EQ(names(passed), (QStringList{QStringLiteral("accept"), QStringLiteral("cookie"), QStringLiteral("host")}));
    // Values within one entry are joined with a comma and a space. Separate entries of the same
    // name are not joined: there the later one replaces the earlier.
    EXPECT_EQ(header(passed, QStringLiteral("accept")), QStringLiteral("a, b"));
}

TEST(ConsoleHeaders, KeepsTheFirst64)
{
    RawHeaders headers;
    // Seventy distinct names, so nothing is lost to replacement and the numbers 0 to 63 are the
    // ones that must survive.
    for (int i = 0; i < 70; ++i)
        headers.append({QStringLiteral("X-H%1").arg(i), {QString::number(i)}});
    const ConsoleHeaders passed = passableHeaders(headers, true);
    // A fatal check, because first() and last() below need a list that is not empty.
    ASSERT_EQ(passed.size(), 64);
    EXPECT_EQ(passed.first().first, QStringLiteral("x-h0"));
    EXPECT_EQ(passed.last().first, QStringLiteral("x-h63"));
}

TEST(ConsoleRequest, Arguments)
{
    // The bytes FB FF encode to "+/8=", which shows both characters that differ in the URL
    // alphabet as well as the padding. The explicit length sets how many bytes are taken.
    ConsoleRequest request{QStringLiteral("POST"), QStringLiteral("/head/api"), QStringLiteral("a=1"),
                           {{QStringLiteral("accept"), QStringLiteral("text/html")}}, QByteArray("\xfb\xff", 2)};
    // Comparing the dumped text fixes the order of the keys too.
    EXPECT_EQ(json::dump(request.toArgs()),
              QByteArray(R"({"method":"POST","path":"/head/api","query":"a=1","headers":{"accept":"text/html"},"body":"+/8="})"));
    // An empty query or body is left out altogether, but headers stay as an empty object.
    request.query.clear();
    request.body.clear();
    request.headers.clear();
    EXPECT_EQ(json::dump(request.toArgs()), QByteArray(R"({"method":"POST","path":"/head/api","headers":{}})"));
}

TEST(ConsoleResponse, ReadsAnswers)
{
    const ConsoleResponse empty = ConsoleResponse::fromResult(json::parse(QByteArray(R"({"status":204})")));
    EXPECT_EQ(empty.status, 204);
    EXPECT_TRUE(empty.headers.isEmpty());
    EXPECT_TRUE(empty.body.isEmpty());

    // X-Count is dropped because its value is a number and not a string, Set-Cookie because of the
    // answer-side filter. The body is base64: "aGk=" is "hi".
    const ConsoleResponse full = ConsoleResponse::fromResult(json::parse(QByteArray(
        R"({"status":200,"headers":{"Content-Type":"text/plain","X-Count":3,"Set-Cookie":"a=b","Cookie":"c"},"body":"aGk="})")));
    EXPECT_EQ(full.status, 200);
    EXPECT_EQ(names(full.headers), (QStringList{QStringLiteral("content-type"), QStringLiteral("cookie")}));
    EXPECT_EQ(full.body, QByteArray("hi"));
}

TEST(ConsoleResponse, RefusesMalformedAnswers)
{
    // 99 and 600 lie just outside the accepted status range. 18446744073709551615 is the largest
    // unsigned 64-bit number, which a signed 64-bit integer can't hold, so it must be refused and
    // not wrap to -1.
    const std::vector<std::pair<QByteArray, QString>> cases{
        {R"([])", QStringLiteral("Not an answer from the console")},
        {R"({})", QStringLiteral("Not an answer from the console")},
        {R"({"status":99})", QStringLiteral("Not an answer from the console")},
        {R"({"status":600})", QStringLiteral("Not an answer from the console")},
        {R"({"status":-200})", QStringLiteral("Not an answer from the console")},
        {R"({"status":200.5})", QStringLiteral("Not an answer from the console")},
        {R"({"status":"200"})", QStringLiteral("Not an answer from the console")},
        {R"({"status":18446744073709551615})", QStringLiteral("Not an answer from the console")},
        {R"({"status":200,"headers":[]})", QStringLiteral("Expected headers")},
        {R"({"status":200,"body":5})", QStringLiteral("Expected a body")},
    };
    for (const auto& [text, message] : cases) {
        try {
            ConsoleResponse::fromResult(json::parse(text));
            // Reached only when nothing was thrown; without it a malformed answer that is accepted
            // would pass unnoticed.
            ADD_FAILURE() << text.toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), message) << text.toStdString();
        }
    }
    // "-" and "_" belong to the URL alphabet, while a body has to use the standard one.
    EXPECT_THROW(ConsoleResponse::fromResult(json::parse(QByteArray(R"({"status":200,"body":"a-b_"})"))), FormatError);
}

TEST(ConsoleResponse, BodyLimit)
{
    const auto answer = [](const QString& body) {
        Json j = Json::object();
        j["status"] = 200;
        j["body"] = body;
        return j;
    };
    // The limit counts decoded bytes. The base64 text is about a third longer than the limit and
    // still passes, whereas one more decoded byte is refused.
    const QByteArray atLimit(kConsoleBodyLimit, 'x');
    EXPECT_EQ(ConsoleResponse::fromResult(answer(base64::encode(atLimit))).body.size(), kConsoleBodyLimit);
    const QString over = base64::encode(atLimit + "x");
    try {
        ConsoleResponse::fromResult(answer(over));
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The body is too large"));
    }
}

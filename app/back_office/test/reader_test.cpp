// The request reader on its own: bytes in, events out, however the bytes are split.
#include "back_office/http_request_reader.h"
#include "testing/qt_printers.h"

#include <QRandomGenerator>
#include <QStringList>

#include <gtest/gtest.h>

using namespace tarvo::back_office;
using Event = HttpRequestReader::Event;

namespace {

// What the reader makes of the pieces: one line per request head, body (pieces joined), end
// and failure.
QStringList readAll(const QList<QByteArray>& pieces, HttpRequestReader::Limits limits = {})
{
    // Each call gets its own reader, so neither a refusal nor leftover bytes can carry over from
    // one case to the next.
    HttpRequestReader reader(limits);
    QStringList log;
    QByteArray body;
    // Where body pieces break depends on how the bytes were fed, so they are joined into one line
    // before logging. Without this the same request would give different logs for different
    // splits. An empty body leaves no line, which is why "zero length" expects just a head and an
    // end.
    const auto flushBody = [&] {
        if (!body.isEmpty())
            log << QStringLiteral("body ") + QString::fromLatin1(body);
        body.clear();
    };
    for (const QByteArray& piece : pieces) {
        reader.feed(piece);
        // One piece may hold several events, such as two pipelined requests, so the reader is
        // drained until it asks for more before the next piece is fed.
        while (true) {
            // The argument caps the size of one body piece. With 7, the 11 bytes of "hello world"
            // take at least two body events even when the request arrives whole.
            const Event event = reader.next(7);
            if (event == Event::needMore)
                break;
            if (event == Event::body) {
                body += reader.takeBody();
                continue;
            }
            // Anything but a body event closes the run of body pieces, so the body line lands
            // before the "end" or "failed" line that follows it.
            flushBody();
            if (event == Event::head) {
                const HttpRequestHead& head = reader.head();
                const char* kind = head.body == HttpRequestHead::Body::none ? "none"
                    : head.body == HttpRequestHead::Body::length             ? "length"
                                                                            : "chunked";
                log << QStringLiteral("head ") + QString::fromLatin1(head.method) + QLatin1Char(' ') +
                        QString::fromLatin1(head.target) + QStringLiteral(" 1.") + QString::number(head.minorVersion) +
                        QLatin1Char(' ') + QString::fromLatin1(kind) +
                        (head.keepAlive ? QStringLiteral(" keep") : QStringLiteral(" close"));
            } else if (event == Event::end) {
                log << QStringLiteral("end");
            } else {
                log << QStringLiteral("failed %1").arg(reader.failureStatus());
                // A failure ends the log and the remaining pieces are not fed. The expected lists
                // therefore have "failed" as their last entry.
                return log;
            }
        }
    }
    // Input that stops in the middle of a body gives no closing event, so what was read so far is
    // logged here.
    flushBody();
    return log;
}

QStringList readWhole(const QByteArray& bytes)
{
    return readAll({bytes});
}

// The hardest split: every boundary falls between two pieces, including the one between CR and LF
// and those inside a chunk size or a header name.
QList<QByteArray> bytewise(const QByteArray& bytes)
{
    QList<QByteArray> pieces;
    for (const char c : bytes)
        pieces.append(QByteArray(1, c));
    return pieces;
}

// One input with the log readAll should give for it. The bytes are mostly built from C string
// literals, which end at the first NUL, so a case containing a zero byte would need an explicit
// length.
struct ReaderCase {
    const char* name;
    QByteArray bytes;
    QStringList expected;
};

// Shared by the split test and the damage test. Both draw from a seeded generator, so adding or
// moving a case changes the random splits and damage that other cases get.
std::vector<ReaderCase> cases()
{
    // A refusal can come after a head was already reported: "bad chunk size" logs the head first
    // because the fault lies in the body. In "pipelined", Content-Length 1 takes just the "x", and
    // the next request starts at the very next byte.
    return {
        {"plain GET", "GET /head/x?a=1 HTTP/1.1\r\nHost: h\r\n\r\n",
         {"head GET /head/x?a=1 1.1 none keep", "end"}},
        {"target stays encoded", "GET /head/a%2Fb/%2e%2e HTTP/1.1\r\n\r\n",
         {"head GET /head/a%2Fb/%2e%2e 1.1 none keep", "end"}},
        {"empty lines before a request", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", {"head GET / 1.1 none keep", "end"}},
        {"content length", "POST /p HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello world",
         {"head POST /p 1.1 length keep", "body hello world", "end"}},
        {"zero length", "POST /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n", {"head POST /p 1.1 length keep", "end"}},
        {"same length twice", "POST /p HTTP/1.1\r\nContent-Length: 2, 2\r\ncontent-length: 2\r\n\r\nab",
         {"head POST /p 1.1 length keep", "body ab", "end"}},
        {"chunked with extension and trailer",
         "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nT: v\r\n\r\n",
         {"head POST /p 1.1 chunked keep", "body hello world", "end"}},
        {"pipelined", "GET /a HTTP/1.1\r\n\r\nPOST /b HTTP/1.1\r\nContent-Length: 1\r\n\r\nxGET /c HTTP/1.0\r\n\r\n",
         {"head GET /a 1.1 none keep", "end", "head POST /b 1.1 length keep", "body x", "end",
          "head GET /c 1.0 none close", "end"}},
        {"connection close", "GET / HTTP/1.1\r\nConnection: Keep-Alive, close\r\n\r\n", {"head GET / 1.1 none close", "end"}},
        {"keep-alive on 1.0", "GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", {"head GET / 1.0 none keep", "end"}},
        {"header value blanks trimmed", "GET / HTTP/1.1\r\nX:  \t v \t\r\n\r\n", {"head GET / 1.1 none keep", "end"}},
        // Refused.
        {"lone LF", "GET / HTTP/1.1\nHost: h\n\n", {"failed 400"}},
        {"CR inside a line", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", {"failed 400"}},
        {"two blanks", "GET  / HTTP/1.1\r\n\r\n", {"failed 400"}},
        {"blank in target", "GET /a b HTTP/1.1\r\n\r\n", {"failed 400"}},
        {"non-ASCII target", "GET /\xC3\xA9 HTTP/1.1\r\n\r\n", {"failed 400"}},
        {"bad method", "G(T / HTTP/1.1\r\n\r\n", {"failed 400"}},
        // A later minor version of 1 is read as 1.1; another major version is not served.
        {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", {"head GET / 1.1 none keep", "end"}},
        {"HTTP/1.9 with a body", "POST / HTTP/1.9\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n0\r\n\r\n",
         {"head POST / 1.1 chunked keep", "body a", "end"}},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", {"failed 505"}},
        {"HTTP/0.9", "GET / HTTP/0.9\r\n\r\n", {"failed 505"}},
        {"HTTP/9.1", "GET / HTTP/9.1\r\n\r\n", {"failed 505"}},
        {"two minor digits", "GET / HTTP/1.10\r\n\r\n", {"failed 400"}},
        {"no minor version", "GET / HTTP/1\r\n\r\n", {"failed 400"}},
        {"minor not a digit", "GET / HTTP/1.x\r\n\r\n", {"failed 400"}},
        {"name in lower case", "GET / http/1.1\r\n\r\n", {"failed 400"}},
        {"not HTTP", "GET / FTP/1.1\r\n\r\n", {"failed 400"}},
        {"folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", {"failed 400"}},
        {"blank before colon", "GET / HTTP/1.1\r\nX : a\r\n\r\n", {"failed 400"}},
        {"control in value", "GET / HTTP/1.1\r\nX: a\x01\r\n\r\n", {"failed 400"}},
        {"length and chunked", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", {"failed 400"}},
        {"lengths differ", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", {"failed 400"}},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", {"failed 400"}},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 9999999999999999999\r\n\r\n", {"failed 400"}},
        {"gzip coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", {"failed 400"}},
        {"chunked in 1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", {"failed 400"}},
        {"bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", {"head POST / 1.1 chunked keep", "failed 400"}},
        {"chunk without CRLF", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\naXX",
         {"head POST / 1.1 chunked keep", "body a", "failed 400"}},
    };
}

} // namespace

// Each case runs whole, byte by byte and in 20 random splits, all held against the same expected
// log.
TEST(HttpRequestReader, ReadsTheSameEventsHoweverTheBytesAreSplit)
{
    // The fixed seed makes the splits the same on each run, so a failure can be repeated.
    QRandomGenerator random(41);
    for (const ReaderCase& c : cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readWhole(c.bytes), c.expected);
        EXPECT_EQ(readAll(bytewise(c.bytes)), c.expected);
        for (int round = 0; round < 20; ++round) {
            QList<QByteArray> pieces;
            for (qsizetype pos = 0; pos < c.bytes.size();) {
                // Gives 1 to 9 bytes, or fewer near the end: with 3 bytes left, bounded(3) yields
                // 0 to 2 and the size is 1 to 3. The 1 guarantees progress, and the cap keeps
                // sliced() within the array.
                const qsizetype size = 1 + random.bounded(int(qMin<qsizetype>(c.bytes.size() - pos, 9)));
                pieces.append(c.bytes.sliced(pos, size));
                pos += size;
            }
            EXPECT_EQ(readAll(pieces), c.expected);
        }
    }
}

TEST(HttpRequestReader, KeepsTheHeadersAsSentAndFindsThemWithoutCase)
{
    HttpRequestReader reader;
    reader.feed("GET / HTTP/1.1\r\nHost: 127.0.0.1:80\r\nCookie: a=1\r\ncookie: b=2\r\n\r\n");
    ASSERT_EQ(reader.next(), Event::head);
    const HttpRequestHead& head = reader.head();
    // An assertion that stops the test, since the next line indexes into the list.
    ASSERT_EQ(head.headers.size(), 3);
    EXPECT_EQ(head.headers[0].first, "Host");
    // Both spellings are found, in the order sent. The outer parentheses keep the macro from
    // splitting its arguments at the comma inside the braces.
    EXPECT_EQ(head.values("COOKIE"), (QList<QByteArray>{"a=1", "b=2"}));
    EXPECT_EQ(reader.next(), Event::end);
    // With the input used up after a complete request, the reader waits for more and counts as
    // being between requests.
    EXPECT_EQ(reader.next(), Event::needMore);
    EXPECT_TRUE(reader.betweenRequests());
}

TEST(HttpRequestReader, RefusesWhatGoesBeyondItsLimits)
{
    HttpRequestReader::Limits limits;
    // The line is counted without its CRLF: "GET /" is 5 bytes, 18 letters follow and " HTTP/1.1"
    // adds 9, making exactly 32. One more letter gives 33 and a 414.
    limits.requestLine = 32;
    limits.headerSection = 64;
    // The three short headers of "too many headers" stay well below the 64 bytes of the header
    // section, so it is the count that refuses them.
    limits.headerCount = 2;
    limits.chunkLine = 8;
    limits.trailerSection = 16;
    const std::vector<ReaderCase> over{
        {"request line at the limit", "GET /" + QByteArray(18, 'a') + " HTTP/1.1\r\n\r\n",
         {"head GET /" + QString(18, QLatin1Char('a')) + " 1.1 none keep", "end"}},
        {"request line beyond", "GET /" + QByteArray(19, 'a') + " HTTP/1.1\r\n\r\n", {"failed 414"}},
        // Noticed before the line ends: the client cannot make the reader hold more.
        {"endless request line", "GET /" + QByteArray(100, 'a'), {"failed 414"}},
        {"header section beyond", "GET / HTTP/1.1\r\nA: " + QByteArray(70, 'a') + "\r\n\r\n", {"failed 431"}},
        {"too many headers", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\n\r\n", {"failed 431"}},
        {"long chunk line", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;aaaaaaaaaa\r\n",
         {"head POST / 1.1 chunked keep", "failed 400"}},
        {"long trailers", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + QByteArray(20, 'a') + "\r\n\r\n",
         {"head POST / 1.1 chunked keep", "failed 431"}},
    };
    for (const ReaderCase& c : over) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll({c.bytes}, limits), c.expected);
        // Fed byte by byte, the limits must hold on a line that is still growing, with the same
        // status as when it arrives at once.
        EXPECT_EQ(readAll(bytewise(c.bytes), limits), c.expected);
    }
}

TEST(HttpRequestReader, ABodyComesInPiecesAndIsNeverReadIntoTheNextRequest)
{
    HttpRequestReader reader;
    const QByteArray body(100000, 'b');
    // The next request follows the body directly in the same feed, so a reader that took one byte
    // too many would damage its request line.
    reader.feed("POST / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + body + "GET /next HTTP/1.1\r\n\r\n");
    ASSERT_EQ(reader.next(), Event::head);
    QByteArray read;
    int pieces = 0;
    Event event;
    // The loop ends on whatever is not a body piece, a failure or needMore included, so the event
    // is checked afterwards.
    while ((event = reader.next(4096)) == Event::body) {
        const QByteArray piece = reader.takeBody();
        EXPECT_LE(piece.size(), 4096);
        read += piece;
        ++pieces;
    }
    EXPECT_EQ(event, Event::end);
    EXPECT_EQ(read, body);
    // 24 full pieces of 4096 make 98304 bytes and the last one holds the remaining 1696. The count
    // also shows that pieces are filled up when the bytes are already there.
    EXPECT_EQ(pieces, 25);
    ASSERT_EQ(reader.next(), Event::head);
    EXPECT_EQ(reader.head().target, "/next");
}

// Random bytes and damaged requests: the reader never crashes or loops, and a stream it refused
// stays refused.
TEST(HttpRequestReader, SurvivesRandomAndDamagedInput)
{
    QRandomGenerator random(4141);
    const std::vector<ReaderCase> valid = cases();
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        // A third of the rounds use pure noise of 0 to 199 bytes. The others start from a known
        // case, which gets further into the parser than noise would.
        if (round % 3 == 0) {
            bytes.resize(random.bounded(200));
            for (char& c : bytes)
                c = char(random.bounded(256));
        } else {
            bytes = valid[std::size_t(random.bounded(int(valid.size())))].bytes;
            // Overwrites 1 to 3 bytes. The same position may be hit twice or get its old value
            // back, so the result can still be a valid request, and no particular outcome is
            // expected.
            for (int damage = random.bounded(1, 4); damage > 0 && !bytes.isEmpty(); --damage)
                bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        }
        HttpRequestReader reader;
        qsizetype pos = 0;
        int steps = 0;
        bool failed = false;
        while (pos < bytes.size() && !failed) {
            const qsizetype size = 1 + random.bounded(int(qMin<qsizetype>(bytes.size() - pos, 17)));
            reader.feed(QByteArrayView(bytes).sliced(pos, size));
            pos += size;
            Event event;
            while ((event = reader.next(5)) != Event::needMore) {
                // Counts events over the whole input, not per piece. Inputs here are under 200
                // bytes, so reaching 10000 means the reader reports events without consuming
                // anything.
                ASSERT_LT(++steps, 10000);
                if (event == Event::body) {
                    // A body event has to bring at least one byte; an empty piece would be an
                    // event without progress.
                    EXPECT_FALSE(reader.takeBody().isEmpty());
                }
                if (event == Event::failed) {
                    EXPECT_GE(reader.failureStatus(), 400);
                    // The break leaves just the inner loop; the flag stops the feeding as well.
                    failed = true;
                    break;
                }
            }
        }
        if (failed) {
            // A perfectly valid request is fed after the refusal, so a reader that started afresh
            // would report a head here instead of failing again.
            reader.feed("GET / HTTP/1.1\r\n\r\n");
            EXPECT_EQ(reader.next(), Event::failed);
        }
    }
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tarvo::back_office {

// One header line as sent: the name with its case, the value without the blanks around it.
using HttpHeaderLines = QList<std::pair<QByteArray, QByteArray>>;

// The start of one HTTP/1.x request: request line and header section.
struct HttpRequestHead {
    enum class Body { none, length, chunked };

    QByteArray method;
    // The request target exactly as sent (still percent-encoded).
    QByteArray target;
    int minorVersion = 1;
    HttpHeaderLines headers;
    Body body = Body::none;
    // The declared length, when body is Body::length.
    qint64 contentLength = 0;
    // Whether the client keeps the connection for another request after this one.
    bool keepAlive = true;

    // Every value of a header (names compared without case), in the order sent.
    QList<QByteArray> values(QByteArrayView name) const;
};

// Reads HTTP/1.x requests from a byte stream, one step at a time, with no socket of its own: the
// connection feeds it what arrives and pulls events. Requests follow one another on the stream
// (pipelining); the body of each is framed by Content-Length or chunked transfer coding, and
// nothing is taken from the next request before the previous one has ended.
//
// Refuses, with a status for the answer and the stream left unusable: a malformed request line,
// header line or chunk, a request line or header section beyond its limit, a header folded onto
// several lines, conflicting or malformed Content-Length, a transfer coding other than chunked,
// and Content-Length together with Transfer-Encoding (one request read two ways is the start of
// request smuggling).
class HttpRequestReader {
public:
    struct Limits {
        qsizetype requestLine = 16 * 1024;
        qsizetype headerSection = 64 * 1024;
        int headerCount = 256;
        // A chunk-size line with its extensions, and the trailer section after the last chunk.
        qsizetype chunkLine = 4 * 1024;
        qsizetype trailerSection = 16 * 1024;
    };

    enum class Event {
        needMore, // feed more bytes (or wait for them)
        head,     // head() holds a new request
        body,     // takeBody() holds the next bytes of its body
        end,      // the request's body is complete (also right after a request without one)
        failed,   // the stream cannot be read any further: failureStatus() and failureText() say why
    };

    HttpRequestReader() = default;
    explicit HttpRequestReader(Limits limits) : m_limits(limits) {}

    // Appends bytes that arrived.
    void feed(QByteArrayView bytes);
    // The next event the bytes fed so far allow. Body bytes come in pieces of at most
    // `maxBody` bytes.
    Event next(qsizetype maxBody = 256 * 1024);

    const HttpRequestHead& head() const { return m_head; }
    // The bytes of the last Event::body.
    QByteArray takeBody() { return std::exchange(m_bodyPiece, {}); }

    // Bytes fed and not yet read (the rest of this request and what follows it).
    qsizetype buffered() const { return m_buffer.size() - m_pos; }
    // True between a request's head and its end.
    bool inRequest() const { return m_state != State::requestLine && m_state != State::failed; }
    // True while nothing of a next request has been read yet (before any byte of its line).
    bool betweenRequests() const { return m_state == State::requestLine && buffered() == 0; }

    int failureStatus() const { return m_failureStatus; }
    const QString& failureText() const { return m_failureText; }

private:
    enum class State { requestLine, headers, lengthBody, chunkSize, chunkData, chunkEnd, trailers, done, failed };

    Event fail(int status, QString text);
    // The next line ending in CRLF, without it; none while it is incomplete. `limit` bounds its
    // length; a longer line (or a lone CR or LF) fails the stream.
    std::optional<QByteArrayView> takeLine(qsizetype limit, bool& tooLong, bool& malformed);
    // Each gives the event to report, or nothing when it read a line and the reading goes on.
    std::optional<Event> readRequestLine();
    Event readHeaderLine();
    Event finishHead();
    std::optional<Event> readChunkSize();
    std::optional<Event> readTrailerLine();
    void compact();

    Limits m_limits;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // How far the current line has been searched for its end.
    qsizetype m_scan = 0;
    State m_state = State::requestLine;
    HttpRequestHead m_head;
    qsizetype m_headerBytes = 0;
    qint64 m_remaining = 0;
    QByteArray m_bodyPiece;
    int m_failureStatus = 0;
    QString m_failureText;
};

} // namespace tarvo::back_office

/*
 * Cuts a byte stream into HTTP/1.x requests with a state machine over one buffer. `feed` appends
 * bytes, and `next` runs the current state until it has an event to report: request line, headers,
 * then a body by length or by chunks, then the end, after which the next request line may follow.
 * `m_pos` marks what has been consumed and `m_scan` how far the search for a line end has come;
 * they move together whenever something is taken. A failure is final: it empties the buffer and
 * later bytes are dropped.
 */
#include "back_office/http_request_reader.h"

#include "head_link/console.h"

namespace tarvo::back_office {

namespace {

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!head_link::isHttpTokenChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Strips only spaces and tabs, and returns a view into the same bytes, so it lives no longer than
// they do.
QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// Field values may hold any byte but the controls (tab allowed).
bool isFieldValue(QByteArrayView value)
{
    for (const char c : value) {
        if (!head_link::isHttpFieldChar(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// The comma-separated elements of every value, blanks trimmed, empty elements left out.
QList<QByteArray> listElements(const QList<QByteArray>& values)
{
    // "a, ,b" gives "a" and "b", and "," gives nothing at all, so an empty result does not mean
    // that the header was absent.
    QList<QByteArray> elements;
    for (const QByteArray& value : values) {
        for (const QByteArray& part : value.split(',')) {
            const QByteArrayView trimmed = trimmedBlanks(part);
            if (!trimmed.isEmpty())
                elements.append(trimmed.toByteArray());
        }
    }
    return elements;
}

constexpr qsizetype kCompactAfter = 64 * 1024;
// Content-Length and chunk sizes are read up to these many digits, far beyond any body taken.
constexpr int kLengthDigits = 18;
// 18 decimal digits stay below 10^18 and 15 hex digits below 2^60, so both lengths fit a qint64
// and the sums need no overflow check.
constexpr int kChunkSizeDigits = 15;

} // namespace

QList<QByteArray> HttpRequestHead::values(QByteArrayView name) const
{
    QList<QByteArray> found;
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            found.append(v);
    }
    return found;
}

void HttpRequestReader::feed(QByteArrayView bytes)
{
    if (m_state == State::failed || bytes.isEmpty())
        return;
    // Moves or reallocates the buffer's bytes, as the append may too, so no view from takeLine may
    // be kept across a feed.
    compact();
    m_buffer.append(bytes);
}

void HttpRequestReader::compact()
{
    // Consumed bytes are removed only when they outweigh the rest, which keeps the copying cheap.
    // With 70,000 of 100,000 bytes read, 30,000 are moved to the front; with 70,000 of 200,000
    // nothing happens yet.
    if (m_pos > kCompactAfter && m_pos * 2 > m_buffer.size()) {
        m_buffer.remove(0, m_pos);
        m_scan -= m_pos;
        m_pos = 0;
    }
}

HttpRequestReader::Event HttpRequestReader::fail(int status, QString text)
{
    m_state = State::failed;
    m_failureStatus = status;
    m_failureText = std::move(text);
    // Views into the buffer are dead from here on, so callers return straight after failing.
    m_buffer.clear();
    m_pos = 0;
    m_scan = 0;
    return Event::failed;
}

// An empty result with neither flag set means that the line is incomplete, so callers test both
// flags before they ask for more bytes. The view returned points into the buffer and holds until
// the next feed or failure.
std::optional<QByteArrayView> HttpRequestReader::takeLine(qsizetype limit, bool& tooLong, bool& malformed)
{
    tooLong = false;
    malformed = false;
    if (m_scan < m_pos)
        m_scan = m_pos;
    // The search resumes where the last one stopped, so a line that arrives in many small pieces
    // is not searched from its start each time.
    const qsizetype end = m_buffer.indexOf('\n', m_scan);
    if (end < 0) {
        m_scan = m_buffer.size();
        // The CR of a CRLF still to come does not count.
        qsizetype length = m_buffer.size() - m_pos;
        if (length > 0 && m_buffer.back() == '\r')
            --length;
        // An unfinished line is refused as soon as it passes the limit; otherwise a line without
        // an end could grow the buffer without bound.
        tooLong = length > limit;
        return std::nullopt;
    }
    // When the LF is the first unread byte, the byte before it belongs to the previous line or
    // does not exist, so that case is tested first.
    if (end == m_pos || m_buffer.at(end - 1) != '\r') {
        malformed = true; // a line ended by a lone LF
        return std::nullopt;
    }
    // For "abc\r\n" at position 0, `end` is 4, the line is the 3 bytes before the CR, and reading
    // goes on at 5.
    const QByteArrayView line = QByteArrayView(m_buffer).sliced(m_pos, end - 1 - m_pos);
    if (line.size() > limit) {
        tooLong = true;
        return std::nullopt;
    }
    if (line.contains('\r')) {
        malformed = true; // a CR that ends no line
        return std::nullopt;
    }
    m_pos = end + 1;
    m_scan = m_pos;
    return line;
}

HttpRequestReader::Event HttpRequestReader::next(qsizetype maxBody)
{
    // A state that only moves the machine on breaks out of the switch and the loop runs the next
    // state; the others return their event.
    while (true) {
        switch (m_state) {
        case State::failed:
            return Event::failed;
        case State::requestLine: {
            if (const std::optional<Event> event = readRequestLine())
                return *event;
            break; // a request line was read: the header lines follow
        }
        case State::headers:
            return readHeaderLine();
        case State::done:
            // The end is an event of its own, given by the call after the head or the last body
            // piece. Until then inRequest() stays true.
            m_state = State::requestLine;
            return Event::end;
        case State::lengthBody:
        case State::chunkData: {
            const qsizetype available = m_buffer.size() - m_pos;
            if (available == 0)
                return Event::needMore;
            // The smallest of three bounds: with 1,000 bytes remaining, 300 buffered and the
            // default maxBody, the piece is 300 bytes and 700 remain. `maxBody` must be positive,
            // or the pieces would be empty and the reading would stand still.
            const qsizetype take = qsizetype(std::min<qint64>({m_remaining, qint64(available), qint64(maxBody)}));
            // A copy of its own, so later compaction cannot touch it. The next body event
            // overwrites a piece that was not taken.
            m_bodyPiece = m_buffer.sliced(m_pos, take);
            m_pos += take;
            m_scan = m_pos;
            m_remaining -= take;
            // Chunk data is followed by its own CRLF, which a body framed by length does not have.
            if (m_remaining == 0)
                m_state = m_state == State::lengthBody ? State::done : State::chunkEnd;
            return Event::body;
        }
        case State::chunkSize: {
            if (const std::optional<Event> event = readChunkSize())
                return *event;
            break; // the size is known: the data (or the trailers) follow
        }
        case State::chunkEnd: {
            // Waits for both bytes, as the CR and the LF may arrive in separate feeds.
            if (m_buffer.size() - m_pos < 2)
                return Event::needMore;
            if (m_buffer.at(m_pos) != '\r' || m_buffer.at(m_pos + 1) != '\n')
                return fail(400, QStringLiteral("A chunk does not end with CRLF"));
            m_pos += 2;
            m_scan = m_pos;
            m_state = State::chunkSize;
            break;
        }
        case State::trailers: {
            if (const std::optional<Event> event = readTrailerLine())
                return *event;
            break;
        }
        }
    }
}

std::optional<HttpRequestReader::Event> HttpRequestReader::readRequestLine()
{
    while (true) {
        bool tooLong = false;
        bool malformed = false;
        const std::optional<QByteArrayView> line = takeLine(m_limits.requestLine, tooLong, malformed);
        if (tooLong)
            return fail(414, QStringLiteral("The request line is too long"));
        if (malformed)
            return fail(400, QStringLiteral("The request line is malformed"));
        if (!line)
            return Event::needMore;
        if (line->isEmpty())
            continue; // empty lines before a request are ignored

        const qsizetype first = line->indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line->indexOf(' ', first + 1);
        // Exactly two spaces are allowed: "GET /a HTTP/1.1" has them at 3 and 6, while "GET /a b
        // HTTP/1.1" has a third and is refused. `first <= 0` covers both a missing space and an
        // empty method.
        if (first <= 0 || second < 0 || line->indexOf(' ', second + 1) >= 0)
            return fail(400, QStringLiteral("The request line is malformed"));
        const QByteArrayView method = line->first(first);
        const QByteArrayView target = line->sliced(first + 1, second - first - 1);
        const QByteArrayView version = line->sliced(second + 1);
        if (!isToken(method) || target.isEmpty())
            return fail(400, QStringLiteral("The request line is malformed"));
        for (const char c : target) {
            const auto u = static_cast<unsigned char>(c);
            // Only visible ASCII passes; other bytes have to arrive percent-encoded.
            if (u <= 0x20 || u >= 0x7F)
                return fail(400, QStringLiteral("The request target is malformed"));
        }
        // HTTP-version is "HTTP/" DIGIT "." DIGIT. A later minor version of 1 is read as 1.1, the
        // highest this server speaks (RFC 9110, 2.5); another major version is not served.
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        if (version.size() != 8 || !version.startsWith("HTTP/") || !isDigit(version[5]) || version[6] != '.' ||
            !isDigit(version[7]))
            return fail(400, QStringLiteral("The request line is malformed"));
        // Tested after the form of the version, so "HTTP/2.0" gets 505 while a garbled version
        // gets 400.
        if (version[5] != '1')
            return fail(505, QStringLiteral("Only HTTP/1.x is served"));
        const int minor = version[7] == '0' ? 0 : 1;

        // A fresh head, so no header or body framing of the previous request carries over. head()
        // therefore keeps the old request until this point, even after its end event.
        m_head = HttpRequestHead();
        m_head.method = method.toByteArray();
        m_head.target = target.toByteArray();
        m_head.minorVersion = minor;
        m_headerBytes = 0;
        m_state = State::headers;
        return std::nullopt;
    }
}

HttpRequestReader::Event HttpRequestReader::readHeaderLine()
{
    while (true) {
        bool tooLong = false;
        bool malformed = false;
        // What is left of the section's budget, which every line uses up with its CRLF. It can
        // drop to -2 when a line fills it exactly; takeLine then reports even an empty line as too
        // long, since 0 > -2.
        const qsizetype left = m_limits.headerSection - m_headerBytes;
        const std::optional<QByteArrayView> line = takeLine(left, tooLong, malformed);
        if (tooLong)
            return fail(431, QStringLiteral("The header section is too large"));
        if (malformed)
            return fail(400, QStringLiteral("A header line is malformed"));
        if (!line)
            return Event::needMore;
        m_headerBytes += line->size() + 2;
        if (line->isEmpty())
            return finishHead();
        // Tested before the colon, so that a folded header gets its own message.
        if (isBlank(line->front()))
            return fail(400, QStringLiteral("A header is folded onto several lines"));
        const qsizetype colon = line->indexOf(':');
        // The name runs right up to the colon, so "Host : a" is refused because a blank is no
        // token character.
        if (colon <= 0 || !isToken(line->first(colon)))
            return fail(400, QStringLiteral("A header line is malformed"));
        const QByteArrayView value = trimmedBlanks(line->sliced(colon + 1));
        if (!isFieldValue(value))
            return fail(400, QStringLiteral("A header value holds a control character"));
        if (m_head.headers.size() >= m_limits.headerCount)
            return fail(431, QStringLiteral("The request has too many headers"));
        m_head.headers.append({line->first(colon).toByteArray(), value.toByteArray()});
    }
}

HttpRequestReader::Event HttpRequestReader::finishHead()
{
    const QList<QByteArray> codings = listElements(m_head.values("transfer-encoding"));
    const QList<QByteArray> lengths = listElements(m_head.values("content-length"));
    // Presence is asked separately from the elements: "Content-Length: ," has no elements, yet
    // must be refused and not read as a request without a body.
    const bool hasCodings = !m_head.values("transfer-encoding").isEmpty();
    const bool hasLength = !m_head.values("content-length").isEmpty();

    if (hasCodings) {
        if (hasLength)
            return fail(400, QStringLiteral("Content-Length and Transfer-Encoding together"));
        if (m_head.minorVersion == 0)
            return fail(400, QStringLiteral("Transfer-Encoding in an HTTP/1.0 request"));
        // "gzip, chunked" gives two codings and is refused, as is "chunked" sent twice.
        if (codings.size() != 1 || codings.front().compare("chunked", Qt::CaseInsensitive) != 0)
            return fail(400, QStringLiteral("Only the chunked transfer coding is taken"));
        m_head.body = HttpRequestHead::Body::chunked;
    } else if (hasLength) {
        if (lengths.isEmpty())
            return fail(400, QStringLiteral("Content-Length is malformed"));
        // -1 means that no value has been seen yet. Repeated lengths are accepted if they agree as
        // numbers: "5, 5" gives 5, and "5, 6" is refused.
        qint64 length = -1;
        for (const QByteArray& text : lengths) {
            if (text.size() > kLengthDigits)
                return fail(400, QStringLiteral("Content-Length is malformed"));
            qint64 value = 0;
            for (const char c : text) {
                if (c < '0' || c > '9')
                    return fail(400, QStringLiteral("Content-Length is malformed"));
                value = value * 10 + (c - '0');
            }
            if (length >= 0 && value != length)
                return fail(400, QStringLiteral("Content-Length values differ"));
            length = value;
        }
        m_head.body = HttpRequestHead::Body::length;
        m_head.contentLength = length;
    }

    bool close = false;
    bool keepAlive = false;
    for (const QByteArray& option : listElements(m_head.values("connection"))) {
        if (option.compare("close", Qt::CaseInsensitive) == 0)
            close = true;
        else if (option.compare("keep-alive", Qt::CaseInsensitive) == 0)
            keepAlive = true;
    }
    // "close" wins over "keep-alive". Without either, HTTP/1.1 keeps the connection and HTTP/1.0
    // does not.
    m_head.keepAlive = !close && (m_head.minorVersion == 1 || keepAlive);

    switch (m_head.body) {
    case HttpRequestHead::Body::none:
        m_state = State::done;
        break;
    case HttpRequestHead::Body::length:
        m_remaining = m_head.contentLength;
        // A zero length skips the body state, which would otherwise wait for bytes that never come
        // or report an empty piece.
        m_state = m_remaining == 0 ? State::done : State::lengthBody;
        break;
    case HttpRequestHead::Body::chunked:
        m_state = State::chunkSize;
        break;
    }
    return Event::head;
}

std::optional<HttpRequestReader::Event> HttpRequestReader::readChunkSize()
{
    bool tooLong = false;
    bool malformed = false;
    const std::optional<QByteArrayView> line = takeLine(m_limits.chunkLine, tooLong, malformed);
    if (tooLong || malformed)
        return fail(400, QStringLiteral("A chunk size line is malformed"));
    if (!line)
        return Event::needMore;
    qint64 size = 0;
    int digits = 0;
    qsizetype i = 0;
    // Reads hex digits up to the first other character: "1A;x" gives 1, then 1 * 16 + 10 = 26, and
    // stops at the semicolon. Leading zeros count towards the digit limit.
    for (; i < line->size(); ++i) {
        const int digit = head_link::hexDigitValue(static_cast<unsigned char>(line->at(i)));
        if (digit < 0)
            break;
        if (++digits > kChunkSizeDigits)
            return fail(400, QStringLiteral("A chunk size is malformed"));
        size = size * 16 + digit;
    }
    if (digits == 0)
        return fail(400, QStringLiteral("A chunk size is malformed"));
    const QByteArrayView rest = trimmedBlanks(line->sliced(i));
    // Blanks after the size are allowed, and an extension is accepted from its semicolon on but
    // its content is ignored.
    if (!rest.isEmpty() && rest.front() != ';')
        return fail(400, QStringLiteral("A chunk size is malformed"));
    if (size == 0) {
        // The size 0 marks the last chunk. The header counter is free again by now and is reused
        // for the trailers' own budget.
        m_headerBytes = 0;
        m_state = State::trailers;
    } else {
        m_remaining = size;
        m_state = State::chunkData;
    }
    return std::nullopt;
}

// Trailers are read and thrown away.
std::optional<HttpRequestReader::Event> HttpRequestReader::readTrailerLine()
{
    bool tooLong = false;
    bool malformed = false;
    const std::optional<QByteArrayView> line = takeLine(m_limits.trailerSection - m_headerBytes, tooLong, malformed);
    if (tooLong)
        return fail(431, QStringLiteral("The trailer section is too large"));
    if (malformed)
        return fail(400, QStringLiteral("A trailer line is malformed"));
    if (!line)
        return Event::needMore;
    m_headerBytes += line->size() + 2;
    if (line->isEmpty()) {
        // Goes straight to the next request line and not through `done`, because the end is
        // reported right here.
        m_state = State::requestLine;
        return Event::end;
    }
    const qsizetype colon = line->indexOf(':');
    // A folded trailer fails here too, since its name would begin with a blank.
    if (colon <= 0 || !isToken(line->first(colon)) || !isFieldValue(line->sliced(colon + 1)))
        return fail(400, QStringLiteral("A trailer line is malformed"));
    // One line per call; the loop in `next` comes back for the following one.
    return std::nullopt;
}

} // namespace tarvo::back_office

/*
 * Gathers the bytes a socket delivers into one buffer and cuts HTTP answers off its front. The
 * socket's signals fill the buffer while waitUntil() runs, and the waiting methods try to parse it
 * again on each check. Whole answers go through response(); a stream starts with streamHead(),
 * which leaves the bytes after the head for streamUntil() to decode.
 */
#include "testing/back_office/raw_http_client.h"

#include "testing/run_task.h"

#include <QCoreApplication>
#include <functional>
#include <QHostAddress>

namespace tarvo::testing {

namespace {

// Parses one answer from the front of `buffer`; none while it is incomplete.
std::optional<RawHttpResponse> parseResponse(QByteArray& buffer, bool toHead, bool closed)
{
    // Nothing is taken from the buffer until an answer is whole, so a later call can start again
    // from the same first byte.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return std::nullopt;
    RawHttpResponse response;
    response.head = buffer.first(end + 4);
    const QList<QByteArray> lines = buffer.first(end).split('\n');
    const QList<QByteArray> status = lines.front().trimmed().split(' ');
    if (status.size() < 2)
        return std::nullopt;
    response.status = status[1].toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            response.headers.append({line.first(colon).trimmed().toLower(), line.sliced(colon + 1).trimmed()});
    }
    qsizetype pos = end + 4;
    // This has to come before the length check: an answer to HEAD may state the Content-Length of
    // a body that is never sent, and waiting for those bytes would use up the whole timeout.
    const bool noBody = toHead || response.status == 204 || response.status == 304 ||
        (response.status >= 100 && response.status < 200);
    if (noBody) {
        buffer.remove(0, pos);
        return response;
    }
    if (const auto length = response.header("content-length")) {
        const qsizetype size = length->toLongLong();
        // With a head of 40 bytes and a Content-Length of 5, a buffer of 43 bytes holds 3 of the
        // body, so the answer waits for 2 more.
        if (buffer.size() - pos < size)
            return std::nullopt;
        response.body = buffer.sliced(pos, size);
        buffer.remove(0, pos + size);
        return response;
    }
    if (response.header("transfer-encoding").value_or(QByteArray()).toLower() == "chunked") {
        QByteArray body;
        while (true) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return std::nullopt;
            // Chunk sizes are hexadecimal: "1a" means 26 bytes. The two bytes added below are the
            // line break that follows the data.
            const qsizetype size = buffer.sliced(pos, lineEnd - pos).toLongLong(nullptr, 16);
            pos = lineEnd + 2;
            if (buffer.size() - pos < size + 2)
                return std::nullopt;
            if (size == 0) {
                pos += 2;
                break;
            }
            body += buffer.sliced(pos, size);
            pos += size + 2;
        }
        response.body = body;
        buffer.remove(0, pos);
        return response;
    }
    // With neither a length nor chunks, only the end of the connection marks the end of the body.
    if (!closed)
        return std::nullopt;
    response.body = buffer.sliced(pos);
    buffer.clear();
    return response;
}

} // namespace

std::optional<QByteArray> RawHttpResponse::header(QByteArrayView name) const
{
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return std::nullopt;
}

int RawHttpResponse::count(QByteArrayView name) const
{
    int found = 0;
    for (const auto& entry : headers)
        found += entry.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return found;
}

RawHttpClient::RawHttpClient(quint16 port)
{
    QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { readAvailable(); });
    QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] {
        // The last bytes are read before m_closed is set, because parseResponse() takes the buffer
        // as the complete body once the connection counts as closed.
        readAvailable();
        m_closed = true;
    });
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState || m_closed; }, std::chrono::milliseconds(20000));
}

void RawHttpClient::readAvailable()
{
    if (m_socket.isOpen())
        m_buffer += m_socket.readAll();
}

void RawHttpClient::send(const QByteArray& bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

void RawHttpClient::sendSlowly(const QByteArray& bytes)
{
    for (const char c : bytes) {
        m_socket.write(&c, 1);
        m_socket.flush();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

std::optional<RawHttpResponse> RawHttpClient::response(bool toHead, int timeoutMs)
{
    std::optional<RawHttpResponse> found;
    waitUntil([&] {
        // A successful parse removes the answer from the buffer, so the wait must end on that same
        // check; another pass would parse the next answer over it.
        found = parseResponse(m_buffer, toHead, m_closed);
        return found.has_value() || (m_closed && m_buffer.isEmpty());
    }, std::chrono::milliseconds(timeoutMs));
    return found;
}

std::optional<RawHttpResponse> RawHttpClient::streamHead(int timeoutMs)
{
    std::optional<RawHttpResponse> found;
    waitUntil([&] {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return m_closed;
        QByteArray head = m_buffer.first(end + 4);
        // Whatever came in behind the head stays buffered as the first bytes of the stream.
        m_buffer.remove(0, end + 4);
        // Parsed as a body-less answer: the stream follows.
        found = parseResponse(head, true, false);
        return true;
    }, std::chrono::milliseconds(timeoutMs));
    return found;
}

void RawHttpClient::decodeChunks()
{
    while (!m_streamEnded) {
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0)
            return;
        const qsizetype size = m_buffer.first(lineEnd).toLongLong(nullptr, 16);
        // For "5\r\nhello\r\n" the size line ends at 1, so 1 + 2 + 5 + 2 = 10 bytes must be there
        // before the chunk is taken.
        if (m_buffer.size() < lineEnd + 2 + size + 2)
            return;
        m_stream += m_buffer.sliced(lineEnd + 2, size);
        m_buffer.remove(0, lineEnd + 2 + size + 2);
        if (size == 0)
            m_streamEnded = true;
    }
}

QByteArray RawHttpClient::streamUntil(QByteArrayView marker, int timeoutMs)
{
    waitUntil([&] {
        decodeChunks();
        // m_stream keeps everything decoded since the start, so a marker that an earlier call
        // already saw matches at once.
        return m_stream.contains(marker) || m_streamEnded || m_closed;
    }, std::chrono::milliseconds(timeoutMs));
    decodeChunks();
    return m_stream;
}

bool RawHttpClient::waitClosed(int timeoutMs)
{
    return waitUntil([this] { return m_closed; }, std::chrono::milliseconds(timeoutMs));
}

} // namespace tarvo::testing

#include "back_office/http_server.h"

#include "back_office/back_office_log.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <chrono>

namespace tarvo::back_office {

namespace {

// What the socket may hold unread, and how far the reader reads ahead of the request it is in:
// beyond these the connection stops reading and TCP holds the client back.
constexpr qint64 kSocketReadBuffer = 256 * 1024;
constexpr qsizetype kReadAhead = 1024 * 1024;
// A body is handed on in pieces of at most this size.
constexpr qsizetype kBodyPiece = 256 * 1024;
// How long a closing connection waits for its last answer to leave and for the client to stop
// sending, before it is dropped.
constexpr std::chrono::milliseconds kLinger{3000};

void shutdownWrites(QTcpSocket* socket)
{
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor == -1)
        return;
#ifdef Q_OS_WIN
    ::shutdown(SOCKET(descriptor), SD_SEND);
#else
    ::shutdown(int(descriptor), SHUT_WR);
#endif
}

bool carriesNoBody(int status)
{
    return (status >= 100 && status < 200) || status == 204 || status == 304;
}

} // namespace

namespace detail {

struct HttpConnectionState {
    QPointer<QTcpSocket> socket;
    HttpRequestReader reader;
    HttpServerLimits limits;
    // Set (and replaced) whenever something happens on the socket.
    AsyncEvent wake;
    // Set once the client has gone or the connection was dropped.
    AsyncEvent goneEvent;
    bool peerClosed = false;
    bool dropped = false;
    // The connection ends after the answer being written.
    bool mustClose = false;
    // An answer of unknown length is being written (startStream to endStream).
    bool streaming = false;

    bool gone() const { return peerClosed || dropped || !socket; }

    void notify()
    {
        AsyncEvent woken = std::exchange(wake, AsyncEvent());
        woken.set();
    }

    // Moves what the socket holds into the reader, up to the read-ahead.
    void pump()
    {
        if (!socket)
            return;
        while (socket->isOpen() && reader.buffered() < kReadAhead && socket->bytesAvailable() > 0) {
            const QByteArray bytes = socket->read(qMin<qint64>(socket->bytesAvailable(), 64 * 1024));
            if (bytes.isEmpty())
                break;
            reader.feed(bytes);
        }
    }

    void markGone()
    {
        peerClosed = true;
        goneEvent.set();
        notify();
    }

    void drop()
    {
        if (dropped)
            return;
        dropped = true;
        if (socket) {
            socket->abort();
            socket->deleteLater();
            socket.clear();
        }
        goneEvent.set();
        notify();
    }
};

} // namespace detail

namespace {

using detail::HttpConnectionState;

QCoro::Task<void> activity(std::shared_ptr<HttpConnectionState> connection)
{
    AsyncEvent woken = connection->wake;
    co_await woken.wait();
}

// A time limit on the waits of one connection: once it has passed, the connection is woken and
// the waits under the limit end.
class WaitLimit {
public:
    WaitLimit(const std::shared_ptr<HttpConnectionState>& connection, std::chrono::milliseconds limit)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this, weak = std::weak_ptr<HttpConnectionState>(connection)] {
            m_expired = true;
            if (auto c = weak.lock())
                c->notify();
        });
        m_timer.start(limit);
    }
    WaitLimit(const WaitLimit&) = delete;
    WaitLimit& operator=(const WaitLimit&) = delete;

    bool expired() const { return m_expired; }

private:
    QTimer m_timer;
    bool m_expired = false;
};

// The next event of the reader, waiting for bytes as needed; nothing when the client has gone, or
// when `limit` (if given) has passed first.
QCoro::Task<std::optional<HttpRequestReader::Event>> nextEvent(std::shared_ptr<HttpConnectionState> connection,
                                                               const WaitLimit* limit = nullptr)
{
    while (true) {
        connection->pump();
        const HttpRequestReader::Event event = connection->reader.next(kBodyPiece);
        if (event != HttpRequestReader::Event::needMore)
            co_return event;
        if (connection->gone())
            co_return std::nullopt;
        if (limit && limit->expired()) {
            // What had arrived by the time the limit passed still counts, even when the event loop
            // was too busy to hear of it first.
            if (connection->socket && connection->socket->waitForReadyRead(0)) {
                connection->pump();
                const HttpRequestReader::Event last = connection->reader.next(kBodyPiece);
                if (last != HttpRequestReader::Event::needMore)
                    co_return last;
            }
            co_return std::nullopt;
        }
        auto waiting = activity(connection);
        co_await std::move(waiting);
    }
}

// Hands the bytes to the socket and waits until the system has taken them all.
QCoro::Task<void> writeAll(std::shared_ptr<HttpConnectionState> connection, QByteArray bytes)
{
    if (connection->dropped || !connection->socket)
        throw HttpClientGone(QStringLiteral("The connection is closed"));
    if (connection->socket->write(bytes) != bytes.size())
        throw HttpClientGone(QStringLiteral("The client has gone"));
    while (connection->socket && connection->socket->bytesToWrite() > 0) {
        if (connection->gone())
            throw HttpClientGone(QStringLiteral("The client has gone"));
        auto waiting = activity(connection);
        co_await std::move(waiting);
    }
    if (!connection->socket)
        throw HttpClientGone(QStringLiteral("The connection is closed"));
}

// Ends the connection without losing the last answer: waits (a while) for it to leave, closes the
// sending side, throws away what the client still sends until it closes too, then drops the socket.
// Closing at once while the client is still sending would reset the connection, and the client
// could lose the answer.
QCoro::Task<void> closeGracefully(std::shared_ptr<HttpConnectionState> connection)
{
    if (connection->dropped || !connection->socket) {
        connection->drop();
        co_return;
    }
    bool expired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&expired, weak = std::weak_ptr<HttpConnectionState>(connection)] {
        expired = true;
        if (auto c = weak.lock())
            c->notify();
    });
    timer.start(kLinger);
    while (connection->socket && connection->socket->bytesToWrite() > 0 && !connection->gone() && !expired) {
        auto waiting = activity(connection);
        co_await std::move(waiting);
    }
    if (connection->socket && !connection->gone() && !expired) {
        shutdownWrites(connection->socket);
        while (!connection->gone() && !expired) {
            if (connection->socket && connection->socket->isOpen())
                connection->socket->readAll();
            auto waiting = activity(connection);
            co_await std::move(waiting);
        }
    }
    connection->drop();
}

QCoro::Task<void> answerPlain(std::shared_ptr<HttpConnectionState> connection, int status, QString text)
{
    const QByteArray body = text.toUtf8();
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    bytes += "content-type: text/plain; charset=utf-8\r\ncontent-length: " + QByteArray::number(body.size()) +
        "\r\nconnection: close\r\n\r\n" + body;
    auto writing = writeAll(connection, bytes);
    co_await std::move(writing);
}

QCoro::Task<void> runHandler(HttpServer::Handler handler, std::shared_ptr<HttpExchange> exchange)
{
    try {
        auto handling = handler(exchange);
        co_await std::move(handling);
    } catch (const std::exception& e) {
        qCWarning(lcBackOffice).noquote() << "A request failed:" << e.what();
    }
}

QCoro::Task<void> serveConnection(std::shared_ptr<HttpConnectionState> connection, HttpServer::Handler handler)
{
    try {
        while (!connection->gone()) {
            // The whole head of the next request must come within the wait; a connection that
            // sends nothing, or a head a byte at a time, is not kept for ever.
            std::optional<HttpRequestReader::Event> event;
            bool expired = false;
            {
                const WaitLimit limit(connection, connection->limits.headWait);
                auto reading = nextEvent(connection, &limit);
                event = co_await std::move(reading);
                expired = !event && limit.expired() && !connection->gone();
            }
            if (expired) {
                connection->mustClose = true;
                if (connection->reader.betweenRequests())
                    break;
                qCInfo(lcBackOffice) << "A connection was closed: its request's head did not come in time";
                auto answering = answerPlain(connection, 408, QString::fromUtf8(reasonPhrase(408)));
                co_await std::move(answering);
                break;
            }
            if (!event)
                break;
            if (*event == HttpRequestReader::Event::failed) {
                connection->mustClose = true;
                // The text is the reader's own, which names no outside input.
                qCInfo(lcBackOffice).noquote() << "A request could not be read:" << connection->reader.failureText();
                auto answering = answerPlain(connection, connection->reader.failureStatus(),
                                             QString::fromUtf8(reasonPhrase(connection->reader.failureStatus())));
                co_await std::move(answering);
                break;
            }
            if (*event != HttpRequestReader::Event::head)
                continue; // never after a drained request; kept for safety

            auto exchange = std::make_shared<HttpExchange>(connection, connection->reader.head());
            if (!exchange->request().keepAlive)
                connection->mustClose = true;
            auto handling = runHandler(handler, exchange);
            co_await std::move(handling);
            if (connection->gone())
                break;
            if (!exchange->answered()) {
                auto answering = exchange->respond(500, {{"content-type", "text/plain; charset=utf-8"}}, "Failed");
                co_await std::move(answering);
            }
            if (!connection->mustClose) {
                auto draining = exchange->drain();
                co_await std::move(draining);
            }
            if (connection->mustClose)
                break;
        }
    } catch (const std::exception&) {
        // The client went away while its answer was written.
    }
    auto closing = closeGracefully(connection);
    co_await std::move(closing);
}

} // namespace

HttpExchange::HttpExchange(std::shared_ptr<detail::HttpConnectionState> connection, HttpRequestHead head)
    : m_connection(std::move(connection)), m_head(std::move(head))
{
}

bool HttpExchange::clientGone() const
{
    return m_connection->gone();
}

AsyncEvent HttpExchange::gone() const
{
    return m_connection->goneEvent;
}

QCoro::Task<HttpExchange::Body> HttpExchange::readBodyOf(std::shared_ptr<detail::HttpConnectionState> connection,
                                                         HttpExchange* exchange, qint64 limit)
{
    Body body;
    if (exchange->m_bodyDone)
        co_return body;
    if (exchange->m_head.body == HttpRequestHead::Body::length && exchange->m_head.contentLength <= limit)
        body.bytes.reserve(qsizetype(exchange->m_head.contentLength));
    qint64 received = 0;
    while (true) {
        auto reading = nextEvent(connection);
        const std::optional<HttpRequestReader::Event> event = co_await std::move(reading);
        if (!event) {
            connection->mustClose = true;
            throw HttpClientGone(QStringLiteral("The client left before its request's body was read"));
        }
        switch (*event) {
        case HttpRequestReader::Event::body: {
            const QByteArray piece = connection->reader.takeBody();
            received += piece.size();
            if (received > limit) {
                // Reading stops here: the rest of the body is never read, so the connection ends
                // after the answer.
                exchange->m_bodyDone = true;
                connection->mustClose = true;
                body.bytes = QByteArray();
                body.tooLarge = true;
                co_return body;
            }
            body.bytes.append(piece);
            break;
        }
        case HttpRequestReader::Event::end:
            exchange->m_bodyDone = true;
            co_return body;
        case HttpRequestReader::Event::failed:
            exchange->m_bodyDone = true;
            connection->mustClose = true;
            throw HttpBadRequest(connection->reader.failureText());
        case HttpRequestReader::Event::head:
        case HttpRequestReader::Event::needMore:
            exchange->m_bodyDone = true;
            connection->mustClose = true;
            throw HttpBadRequest(QStringLiteral("The request's body did not end"));
        }
    }
}

QCoro::Task<HttpExchange::Body> HttpExchange::readBody(qint64 limit)
{
    return readBodyOf(m_connection, this, limit);
}

QCoro::Task<void> HttpExchange::drainOf(std::shared_ptr<detail::HttpConnectionState> connection, HttpExchange* exchange)
{
    if (exchange->m_bodyDone)
        co_return;
    const HttpServerLimits& limits = connection->limits;
    // A body declared beyond the bound is not read at all.
    if (exchange->m_head.body == HttpRequestHead::Body::length && exchange->m_head.contentLength > limits.drainBytes) {
        exchange->m_bodyDone = true;
        connection->mustClose = true;
        co_return;
    }
    const WaitLimit limit(connection, limits.drainWait);
    qint64 received = 0;
    while (true) {
        auto reading = nextEvent(connection, &limit);
        const std::optional<HttpRequestReader::Event> event = co_await std::move(reading);
        if (!event) {
            // The client left, or took too long: nothing more is read from it.
            exchange->m_bodyDone = true;
            connection->mustClose = true;
            co_return;
        }
        switch (*event) {
        case HttpRequestReader::Event::body:
            received += connection->reader.takeBody().size();
            if (received > limits.drainBytes) {
                exchange->m_bodyDone = true;
                connection->mustClose = true;
                co_return;
            }
            break;
        case HttpRequestReader::Event::end:
            exchange->m_bodyDone = true;
            co_return;
        case HttpRequestReader::Event::failed:
        case HttpRequestReader::Event::head:
        case HttpRequestReader::Event::needMore:
            // Errors are ignored: the connection ends after the answer.
            exchange->m_bodyDone = true;
            connection->mustClose = true;
            co_return;
        }
    }
}

QCoro::Task<void> HttpExchange::drain()
{
    return drainOf(m_connection, this);
}

QByteArray HttpExchange::headBytes(int status, const HttpHeaderLines& headers, std::optional<qint64> length) const
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        bytes += name + ": " + value + "\r\n";
    if (length)
        bytes += "content-length: " + QByteArray::number(*length) + "\r\n";
    if (m_connection->mustClose)
        bytes += "connection: close\r\n";
    bytes += "\r\n";
    return bytes;
}

QCoro::Task<void> HttpExchange::respond(int status, HttpHeaderLines headers, QByteArray body)
{
    if (m_answered)
        throw StateError(QStringLiteral("The request has its answer already"));
    if (status < 200 || status > 599)
        throw ArgumentError(QStringLiteral("A final answer's status is 200 to 599"), QStringLiteral("status"), QString::number(status));
    m_answered = true;
    const bool noBody = carriesNoBody(status);
    QByteArray bytes = headBytes(status, headers, noBody ? std::nullopt : std::optional<qint64>(body.size()));
    if (!noBody && m_head.method != "HEAD")
        bytes += body;
    return writeAll(m_connection, std::move(bytes));
}

QCoro::Task<void> HttpExchange::startStream(int status, HttpHeaderLines headers)
{
    if (m_answered)
        throw StateError(QStringLiteral("The request has its answer already"));
    if (status < 200 || status > 599)
        throw ArgumentError(QStringLiteral("A final answer's status is 200 to 599"), QStringLiteral("status"), QString::number(status));
    m_answered = true;
    m_streaming = true;
    m_connection->streaming = true;
    m_chunked = m_head.minorVersion >= 1;
    if (m_chunked)
        headers.emplaceBack("transfer-encoding", "chunked");
    else
        m_connection->mustClose = true;
    return writeAll(m_connection, headBytes(status, headers, std::nullopt));
}

QCoro::Task<void> HttpExchange::writePiece(QByteArray bytes)
{
    if (!m_streaming)
        throw StateError(QStringLiteral("No stream is open"));
    if (bytes.isEmpty())
        return writeAll(m_connection, {});
    if (m_chunked)
        bytes = QByteArray::number(bytes.size(), 16) + "\r\n" + bytes + "\r\n";
    return writeAll(m_connection, std::move(bytes));
}

QCoro::Task<void> HttpExchange::endStream()
{
    if (!m_streaming)
        throw StateError(QStringLiteral("No stream is open"));
    m_streaming = false;
    m_connection->streaming = false;
    return writeAll(m_connection, m_chunked ? QByteArray("0\r\n\r\n") : QByteArray());
}

HttpServer::HttpServer(Handler handler, HttpServerLimits limits, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)), m_limits(limits)
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

HttpServer::~HttpServer()
{
    close();
}

bool HttpServer::listen(const QHostAddress& address, quint16 port)
{
    return m_server.listen(address, port);
}

void HttpServer::accept()
{
    std::erase_if(m_connections, [](const auto& weak) { return weak.expired(); });
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(nullptr);
        if (connectionCount() - streamingCount() >= m_limits.connections) {
            qCInfo(lcBackOffice) << "A connection was refused: the back office has" << m_limits.connections
                                 << "open already";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setReadBufferSize(kSocketReadBuffer);
        auto connection = std::make_shared<HttpConnectionState>();
        connection->socket = socket;
        connection->limits = m_limits;
        std::weak_ptr<HttpConnectionState> weak = connection;
        connect(socket, &QTcpSocket::readyRead, socket, [weak] {
            if (auto c = weak.lock()) {
                c->pump();
                c->notify();
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, socket, [weak] {
            if (auto c = weak.lock())
                c->notify();
        });
        connect(socket, &QTcpSocket::disconnected, socket, [weak] {
            if (auto c = weak.lock())
                c->markGone();
        });
        connect(socket, &QTcpSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError error) {
            // A wait that ran out (the last look for bytes when a time limit passes) is no fault.
            if (error == QAbstractSocket::SocketTimeoutError)
                return;
            if (auto c = weak.lock())
                c->markGone();
        });
        m_connections.push_back(connection);
        fireAndForget(serveConnection(connection, m_handler), QStringLiteral("Serving a connection"));
    }
}

void HttpServer::close()
{
    m_server.close();
    const auto connections = std::exchange(m_connections, {});
    for (const auto& weak : connections) {
        if (auto connection = weak.lock())
            connection->drop();
    }
}

int HttpServer::connectionCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& weak) {
        auto c = weak.lock();
        return c && !c->gone();
    }));
}

int HttpServer::streamingCount() const
{
    return int(std::count_if(m_connections.begin(), m_connections.end(), [](const auto& weak) {
        auto c = weak.lock();
        return c && !c->gone() && c->streaming;
    }));
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return "";
    }
}

} // namespace tarvo::back_office

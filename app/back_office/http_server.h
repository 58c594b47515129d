#pragma once

#include "back_office/http_request_reader.h"
#include "core/async.h"
#include "core/error.h"

#include <QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace tarvo::back_office {

// The client of a request went away (or the server dropped it) before its answer was done.
TARVO_DECLARE_ERROR(HttpClientGone, Error)
// The request's body is not framed as HTTP says; the connection cannot go on.
TARVO_DECLARE_ERROR(HttpBadRequest, Error)

namespace detail {
struct HttpConnectionState;
}

// What one server lets its clients hold. Every local process can connect, so none of it is left
// open-ended: how many connections, how long a connection may take to send a request's head, and
// how much of a refused request's body is read and thrown away.
struct HttpServerLimits {
    // Connections open at once, not counting those that carry a stream (startStream): one more is
    // closed as soon as it is accepted, without a word.
    int connections = 64;
    // How long a connection may take, from when it is accepted or its last answer was written, to
    // send the whole head of its next request. Past it the connection is closed: quietly when
    // nothing of a request had come, after a 408 answer otherwise.
    std::chrono::milliseconds headWait{20000};
    // How much of a body drain() reads and throws away, and for how long. A body declared longer
    // is not read at all; past either bound reading stops, and the connection ends after the answer.
    // 8 MiB: a body a little beyond what a request may carry is still drained, so its answer reaches
    // a browser that is still sending it.
    qint64 drainBytes = 8 * 1024 * 1024;
    std::chrono::milliseconds drainWait{10000};
};

// One request of a connection and its answer. The handler reads or drains the body, then
// answers once: a whole answer (respond) or a stream (startStream, writePiece, endStream).
class HttpExchange {
public:
    HttpExchange(std::shared_ptr<detail::HttpConnectionState> connection, HttpRequestHead head);
    HttpExchange(const HttpExchange&) = delete;
    HttpExchange& operator=(const HttpExchange&) = delete;

    const HttpRequestHead& request() const { return m_head; }

    struct Body {
        QByteArray bytes;
        // More than the limit arrived: nothing is kept, reading stopped, and the connection ends
        // after the answer.
        bool tooLarge = false;
    };
    // Reads the whole body (empty without one), as it arrives. HttpBadRequest for a malformed
    // chunk, HttpClientGone when the client leaves first.
    [[nodiscard]] QCoro::Task<Body> readBody(qint64 limit);
    // Reads the body and throws it away, within the server's drain bounds; failures are ignored.
    // A malformed body, or one beyond the bounds, ends the connection after the answer.
    [[nodiscard]] QCoro::Task<void> drain();

    // The whole answer: the server adds content-length (and connection: close when the
    // connection ends after it); the body is left out for HEAD and for statuses that carry none.
    // HttpClientGone when the client has gone. ArgumentError for a status outside 200 to 599: an
    // interim (1xx) answer would leave the client waiting for the final one.
    [[nodiscard]] QCoro::Task<void> respond(int status, HttpHeaderLines headers, QByteArray body);

    // An answer of unknown length, written piece by piece: chunked over HTTP/1.1, ended by closing
    // the connection over HTTP/1.0. Each call returns once its bytes are handed to the system.
    [[nodiscard]] QCoro::Task<void> startStream(int status, HttpHeaderLines headers);
    [[nodiscard]] QCoro::Task<void> writePiece(QByteArray bytes);
    [[nodiscard]] QCoro::Task<void> endStream();

    bool answered() const { return m_answered; }
    bool clientGone() const;
    // Set once the client has gone or the server has dropped the connection.
    AsyncEvent gone() const;

private:
    friend struct detail::HttpConnectionState;
    [[nodiscard]] static QCoro::Task<Body> readBodyOf(std::shared_ptr<detail::HttpConnectionState> connection,
                                                      HttpExchange* exchange, qint64 limit);
    [[nodiscard]] static QCoro::Task<void> drainOf(std::shared_ptr<detail::HttpConnectionState> connection,
                                                   HttpExchange* exchange);
    QByteArray headBytes(int status, const HttpHeaderLines& headers, std::optional<qint64> length) const;

    std::shared_ptr<detail::HttpConnectionState> m_connection;
    HttpRequestHead m_head;
    bool m_bodyDone = false;
    bool m_answered = false;
    bool m_streaming = false;
    bool m_chunked = false;
};

// A small HTTP/1.1 server on one local address. Each connection is served by a task of its own
// on this thread; its requests are answered one after another, in the order they came
// (pipelining). The handler gets each request as an HttpExchange.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<void>(std::shared_ptr<HttpExchange>)>;

    explicit HttpServer(Handler handler, HttpServerLimits limits = {}, QObject* parent = nullptr);
    ~HttpServer() override;

    // Listens on `address` at `port` (0: a port the system picks); false when it cannot.
    bool listen(const QHostAddress& address, quint16 port = 0);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

    // Stops listening and drops every connection at once; their handlers see the client gone.
    void close();
    // Connections open now, and those of them that carry a stream.
    int connectionCount() const;
    int streamingCount() const;

private:
    void accept();

    Handler m_handler;
    HttpServerLimits m_limits;
    QTcpServer m_server;
    std::vector<std::weak_ptr<detail::HttpConnectionState>> m_connections;
};

// The reason phrase of a status ("" for one without a common phrase).
QByteArray reasonPhrase(int status);

} // namespace tarvo::back_office

#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpSocket>

#include <optional>
#include <utility>

namespace tarvo::testing {

// One HTTP answer as it came over the wire.
struct RawHttpResponse {
    int status = 0;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The bytes of the head, for checks on framing.
    QByteArray head;

    // The value of the header (name without case), or none.
    std::optional<QByteArray> header(QByteArrayView name) const;
    int count(QByteArrayView name) const;
};

// A client that writes raw bytes to a local HTTP server and reads its answers, without the
// normalising of a browser or QNetworkAccessManager (paths, Host and framing stay as written).
// Waits run the event loop, so a server on the same thread keeps serving.
class RawHttpClient {
public:
    explicit RawHttpClient(quint16 port);

    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes);
    // Writes the bytes one at a time, letting the event loop run between them.
    void sendSlowly(const QByteArray& bytes);

    // The next answer; none when none came whole within `timeoutMs` (or the server closed first).
    // `toHead`: the answer of a HEAD request, which carries no body.
    std::optional<RawHttpResponse> response(bool toHead = false, int timeoutMs = 20000);
    // The head of a streamed (chunked) answer; its body is then read with streamed().
    std::optional<RawHttpResponse> streamHead(int timeoutMs = 20000);
    // Waits until the decoded stream holds `marker` (or it ends); gives everything decoded so far.
    QByteArray streamUntil(QByteArrayView marker, int timeoutMs = 20000);
    // True once the stream's last chunk came.
    bool streamEnded() const { return m_streamEnded; }
    // Waits until the server closes the connection.
    bool waitClosed(int timeoutMs = 20000);
    void close() { m_socket.abort(); }

private:
    void readAvailable();
    // Decodes whole chunks of the stream buffered so far.
    void decodeChunks();

    QTcpSocket m_socket;
    QByteArray m_buffer;
    bool m_closed = false;
    QByteArray m_stream;
    bool m_streamEnded = false;
};

} // namespace tarvo::testing

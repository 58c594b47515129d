#pragma once

#include "core/async.h"
#include "core/error.h"

#include <QByteArray>
#include <QList>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;
class QWebSocket;
class QTimer;

namespace tarvo::sync {

class RelayToken;

// Whole messages ("frames") over one transport.
//
// incoming() has one reader at a time: next() gives each frame in order, nothing once the
// channel has ended, and rethrows the channel's one failure (if any) before that.
// send() hands a frame to the transport and never throws; failures arrive on incoming().
class FrameChannel {
public:
    virtual ~FrameChannel() = default;
    virtual AsyncQueue<QByteArray>& incoming() = 0;
    virtual void send(const QByteArray& frame) = 0;
    virtual QCoro::Task<void> close() = 0;
};

// A failure of the platform's socket (connect refused, reset, timed out...).
TARVO_DECLARE_ERROR(SocketError, Error)

// Frames over TCP: a 4-byte big-endian length, then that many bytes.
class SocketFrameChannel final : public QObject, public FrameChannel {
    Q_OBJECT
public:
    static constexpr quint32 kMaxFrame = 16777216; // 16 MiB, received frames only
    static constexpr std::chrono::milliseconds kCloseFlushLimit{5000};

    // Takes ownership of a connected socket.
    explicit SocketFrameChannel(QTcpSocket* socket, std::chrono::milliseconds closeFlushLimit = kCloseFlushLimit);
    ~SocketFrameChannel() override;

    // A channel over a new TCP connection; raises SocketError when the connection fails or
    // is not made within `timeout`.
    static QCoro::Task<std::unique_ptr<SocketFrameChannel>> connect(QString host, quint16 port,
                                                                     std::chrono::milliseconds timeout);

    AsyncQueue<QByteArray>& incoming() override { return m_incoming; }
    void send(const QByteArray& frame) override;
    // Flushes what is queued for at most the flush limit (errors ignored), then shuts the socket.
    QCoro::Task<void> close() override;

    bool isDestroyed() const { return m_destroyed; }

private:
    void onData();
    void fail(std::exception_ptr error);
    void destroySocket();

    QPointer<QTcpSocket> m_socket;
    std::chrono::milliseconds m_closeFlushLimit;
    AsyncQueue<QByteArray> m_incoming;
    QByteArray m_prefix;
    QByteArray m_body;
    std::optional<quint32> m_expected; // body length while a body is being read
    bool m_destroyed = false;
};

// The relay could not be reached, or paired nobody with us.
// reached: the relay answered (refused the upgrade with an HTTP status, or connected but
// paired nobody). retryable: only for HTTP 429 and 503.
class RelayUnavailable : public Error {
public:
    RelayUnavailable(QString message, bool reached, bool retryable)
        : Error(std::move(message)), m_reached(reached), m_retryable(retryable)
    {
    }
    bool reached() const { return m_reached; }
    bool retryable() const { return m_retryable; }
    QString typeName() const override { return QStringLiteral("RelayUnavailable"); }

private:
    bool m_reached;
    bool m_retryable;
};

// Time limits of the relay connection; tests shorten them.
struct RelayTimings {
    std::chrono::milliseconds open{15000};
    std::chrono::milliseconds pairing{15000};
    std::chrono::milliseconds ping{30000};
    std::chrono::milliseconds closeWait{5000};
};

// Frames as binary WebSocket messages through the relay, after it said "paired".
class RelayChannel final : public QObject, public FrameChannel {
    Q_OBJECT
public:
    // Takes ownership of an open, paired WebSocket; `early` holds frames that arrived with the
    // pairing, `ended` tells that the connection already ended.
    RelayChannel(QWebSocket* socket, RelayTimings timings, const QList<QByteArray>& early = {}, bool ended = false);
    ~RelayChannel() override;

    AsyncQueue<QByteArray>& incoming() override { return m_incoming; }
    void send(const QByteArray& frame) override;
    QCoro::Task<void> close() override;

private:
    QPointer<QWebSocket> m_socket;
    RelayTimings m_timings;
    AsyncQueue<QByteArray> m_incoming;
    QTimer* m_ping;
};

// The base address with its path extended: the base path, "/" unless it ends in one, then `path`.
QUrl relayUri(const QUrl& base, const QString& path);

// Opens a relay channel at "v1/dial/<meetingPoint>", authorised by `token` when given.
// The relay must be a wss:// address (ws:// only on the loopback interface); any other is
// refused as RelayUnavailable without reaching out.
QCoro::Task<std::unique_ptr<RelayChannel>> dialRelay(QUrl base, QString meetingPoint,
                                                     std::optional<RelayToken> token, RelayTimings timings = {});
// Opens a relay channel at "v1/join/<joinPoint>", without a token.
QCoro::Task<std::unique_ptr<RelayChannel>> joinAtRelay(QUrl base, QString joinPoint, RelayTimings timings = {});

} // namespace tarvo::sync

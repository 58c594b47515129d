#pragma once

#include "core/async.h"
#include "core/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QTcpSocket;

namespace tarvo::sync {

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
    [[nodiscard]] virtual QCoro::Task<void> close() = 0;
};

// The largest frame a channel takes from its peer: 16 MiB. A longer one fails the channel with
// the StateError frameTooLarge gives.
inline constexpr quint32 kMaxReceivedFrame = 16777216;
StateError frameTooLarge(qint64 length);

// A failure of the platform's socket (connect refused, reset, timed out...).
TARVO_DECLARE_ERROR(SocketError, Error)

// Frames over TCP: a 4-byte big-endian length, then that many bytes.
class SocketFrameChannel final : public QObject, public FrameChannel {
    Q_OBJECT
public:
    static constexpr quint32 kMaxFrame = kMaxReceivedFrame;
    static constexpr std::chrono::milliseconds kCloseFlushLimit{5000};

    // Takes ownership of a connected socket.
    explicit SocketFrameChannel(QTcpSocket* socket, std::chrono::milliseconds closeFlushLimit = kCloseFlushLimit);
    ~SocketFrameChannel() override;

    // A channel over a new TCP connection; raises SocketError when the connection fails or
    // is not made within `timeout`.
    [[nodiscard]] static QCoro::Task<std::shared_ptr<SocketFrameChannel>> connect(QString host, quint16 port,
                                                                                   std::chrono::milliseconds timeout);

    AsyncQueue<QByteArray>& incoming() override { return m_incoming; }
    void send(const QByteArray& frame) override;
    // Flushes what is queued for at most the flush limit (errors ignored), then shuts the socket.
    [[nodiscard]] QCoro::Task<void> close() override;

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

} // namespace tarvo::sync

#pragma once

#include "sync/transport/frame_channel.h"
#include "sync/transport/relay.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QWebSocket;
class QTimer;

namespace tarvo::sync {

// Time limits of the relay connection; tests shorten them.
struct RelayTimings {
    std::chrono::milliseconds open{15000};
    std::chrono::milliseconds pairing{15000};
    std::chrono::milliseconds ping{30000};
    std::chrono::milliseconds closeWait{5000};
};

// Frames as binary WebSocket messages through the relay, after it said "paired". A frame longer
// than kMaxReceivedFrame fails the channel, as it does a TCP channel.
class RelayChannel final : public QObject, public FrameChannel {
    Q_OBJECT
public:
    // Takes ownership of an open, paired WebSocket; `early` holds frames that arrived with the
    // pairing, `ended` tells that the connection already ended.
    RelayChannel(QWebSocket* socket, RelayTimings timings, const QList<QByteArray>& early = {}, bool ended = false);
    ~RelayChannel() override;

    AsyncQueue<QByteArray>& incoming() override { return m_incoming; }
    void send(const QByteArray& frame) override;
    [[nodiscard]] QCoro::Task<void> close() override;

private:
    // Queues a received frame; fails the channel instead when it is too long. False once failed.
    bool take(const QByteArray& frame);

    QPointer<QWebSocket> m_socket;
    RelayTimings m_timings;
    AsyncQueue<QByteArray> m_incoming;
    QTimer* m_ping;
    bool m_failed = false;
};

// The base address with its path extended: the base path, "/" unless it ends in one, then `path`.
QUrl relayUri(const QUrl& base, const QString& path);

// Opens a relay channel at "v1/dial/<meetingPoint>", authorised by `token` when given.
// The relay must be a wss:// address (ws:// only on the loopback interface); any other is
// refused as RelayUnavailable without reaching out.
[[nodiscard]] QCoro::Task<std::shared_ptr<RelayChannel>> dialRelay(QUrl base, QString meetingPoint,
                                                                   std::optional<RelayToken> token,
                                                                   RelayTimings timings = {});
// Opens a relay channel at "v1/join/<joinPoint>", without a token.
[[nodiscard]] QCoro::Task<std::shared_ptr<RelayChannel>> joinAtRelay(QUrl base, QString joinPoint,
                                                                     RelayTimings timings = {});

} // namespace tarvo::sync

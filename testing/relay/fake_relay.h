#pragma once

#include "sync/transport/relay_channel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>

namespace tarvo::testing {

// The far end a test holds at a relay point: what the device sends arrives on incoming(),
// send() reaches the device.
class RelayHostEnd final : public QObject, public sync::FrameChannel {
public:
    AsyncQueue<QByteArray>& incoming() override { return m_incoming; }
    void send(const QByteArray& frame) override;
    [[nodiscard]] QCoro::Task<void> close() override;
    // Ends the device's connection with a WebSocket close code.
    void closeWith(int code);
    bool isPaired() const { return !m_device.isNull(); }

private:
    friend class FakeRelay;
    QPointer<QWebSocket> m_device;
    AsyncQueue<QByteArray> m_incoming;
};

// A relay service on loopback for tests. A device that dials or joins a point where the test
// placed a host is told "paired" and then talks to that host; elsewhere the relay does what
// `unpaired` says.
class FakeRelay : public QObject {
    Q_OBJECT
public:
    enum class Unpaired { Wait, CloseNoHost, CloseOtherHead, CloseNormal, SendText, SendBinary };

    // Listens on 127.0.0.1 at `port` (0: a free port).
    explicit FakeRelay(quint16 port = 0);
    bool isListening() const { return m_server.isListening(); }
    ~FakeRelay() override;

    // ws://127.0.0.1:<port> followed by `path`.
    QUrl baseUrl(const QString& path = {}) const;
    // Waits at `point` (the last segment of the device's path) for the next device.
    std::shared_ptr<RelayHostEnd> host(const QString& point);
    // Ends every host's wait: what reads a host's frames sees the channel close. The relay's
    // destructor does it too.
    void closeHosts();

    Unpaired unpaired = Unpaired::CloseNoHost;
    // Frames the relay sends to the device right behind "paired" (as a fast host would).
    QList<QByteArray> framesWithPaired;

    struct Request {
        QString path;
        QByteArray authorization;
    };
    QList<Request> requests;

private:
    void onConnection();
    QWebSocketServer m_server;
    QHash<QString, std::shared_ptr<RelayHostEnd>> m_hosts;
    QList<QPointer<QWebSocket>> m_sockets;
};

// A server that refuses every WebSocket upgrade with one HTTP status.
class RefusingServer : public QObject {
public:
    explicit RefusingServer(int status);
    QUrl baseUrl() const;

private:
    QTcpServer m_server;
    int m_status;
};

} // namespace tarvo::testing

#include "testing/relay/fake_relay.h"

#include <QCoroSignal>
#include <QTcpSocket>

namespace tarvo::testing {

void RelayHostEnd::send(const QByteArray& frame)
{
    if (m_device)
        m_device->sendBinaryMessage(frame);
}

QCoro::Task<void> RelayHostEnd::close()
{
    closeWith(QWebSocketProtocol::CloseCodeNormal);
    co_return;
}

void RelayHostEnd::closeWith(int code)
{
    if (m_device)
        m_device->close(QWebSocketProtocol::CloseCode(code));
    m_incoming.close();
}

FakeRelay::FakeRelay(quint16 port) : m_server(QStringLiteral("fake-relay"), QWebSocketServer::NonSecureMode)
{
    m_server.listen(QHostAddress::LocalHost, port);
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeRelay::onConnection);
}

FakeRelay::~FakeRelay()
{
    closeHosts();
    for (const auto& s : m_sockets) {
        if (s)
            s->abort();
    }
    m_server.close();
}

QUrl FakeRelay::baseUrl(const QString& path) const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

std::shared_ptr<RelayHostEnd> FakeRelay::host(const QString& point)
{
    auto end = std::make_shared<RelayHostEnd>();
    m_hosts.insert(point, end);
    return end;
}

void FakeRelay::closeHosts()
{
    for (const auto& end : std::as_const(m_hosts))
        end->incoming().close();
}

void FakeRelay::onConnection()
{
    while (QWebSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        m_sockets << socket;
        const QString path = socket->requestUrl().path();
        requests << Request{path, socket->request().rawHeader("authorization")};
        const QString point = path.section(QLatin1Char('/'), -1);
        if (auto end = m_hosts.take(point)) {
            end->m_device = socket;
            socket->sendTextMessage(QStringLiteral("paired"));
            for (const auto& f : framesWithPaired)
                socket->sendBinaryMessage(f);
            RelayHostEnd* raw = end.get();
            connect(socket, &QWebSocket::binaryMessageReceived, raw, [raw](const QByteArray& f) { raw->m_incoming.push(f); });
            connect(socket, &QWebSocket::disconnected, raw, [raw] { raw->m_incoming.close(); });
            // The relay keeps the host end alive as long as the device is connected.
            connect(socket, &QObject::destroyed, this, [end] {});
            continue;
        }
        switch (unpaired) {
        case Unpaired::Wait:
            break;
        case Unpaired::CloseNoHost:
            socket->close(QWebSocketProtocol::CloseCode(4404));
            break;
        case Unpaired::CloseOtherHead:
            socket->close(QWebSocketProtocol::CloseCode(4409));
            break;
        case Unpaired::CloseNormal:
            socket->close(QWebSocketProtocol::CloseCodeNormal);
            break;
        case Unpaired::SendText:
            socket->sendTextMessage(QStringLiteral("hello"));
            break;
        case Unpaired::SendBinary:
            socket->sendBinaryMessage(QByteArray("paired"));
            break;
        }
    }
}

RefusingServer::RefusingServer(int status) : m_status(status)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                if (!s->readAll().contains("\r\n\r\n") || s->property("answered").toBool())
                    return;
                s->setProperty("answered", true);
                s->write(QStringLiteral("HTTP/1.1 %1 Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                             .arg(m_status)
                             .toLatin1());
                s->disconnectFromHost();
            });
        }
    });
}

QUrl RefusingServer::baseUrl() const
{
    return QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_server.serverPort()));
}

} // namespace tarvo::testing

#include "moc_fake_relay.cpp"

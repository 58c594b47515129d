/*
 * Relays TCP between devices and the head so that a test can break the link at will. Each
 * connection accepted while the link is up gets its own socket to the head's port, and signal
 * handlers copy bytes between the two until one side ends. A cut drops the pairs and sets a flag
 * that makes newcomers be refused. Restoring only clears that flag, so devices have to connect
 * again themselves.
 */
#include "testing/soak/link_relay.h"

namespace tarvo::testing::soak {

LinkRelay::LinkRelay(QString name, quint16 headPort, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_headPort(headPort)
{
    // Port 0 lets the system pick a free port, so several relays can run side by side; port()
    // reports the one chosen.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &LinkRelay::accept);
}

LinkRelay::~LinkRelay()
{
    m_server.close();
    dropAll();
}

void LinkRelay::cut()
{
    if (m_cut)
        return;
    m_cut = true;
    ++m_cuts;
    m_dropped += int(m_pairs.size());
    dropAll();
}

void LinkRelay::restore()
{
    m_cut = false;
}

void LinkRelay::dropAll()
{
    // The list is emptied first and each socket is detached from this object before abort(),
    // because abort() emits disconnected and would otherwise run the handler from accept() that
    // edits m_pairs.
    const QList<Pair> pairs = std::exchange(m_pairs, {});
    for (const Pair& pair : pairs) {
        for (QTcpSocket* socket : {pair.device.data(), pair.head.data()}) {
            if (!socket)
                continue;
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
    }
}

void LinkRelay::accept()
{
    while (QTcpSocket* device = m_server.nextPendingConnection()) {
        if (m_cut) {
            device->abort();
            device->deleteLater();
            continue;
        }
        auto* head = new QTcpSocket(this);
        device->setParent(this);
        m_pairs.append(Pair{device, head});
        // Bytes from the device wait in its socket until the head's side is connected.
        auto pass = [this, device](QTcpSocket* from, QTcpSocket* to) {
            if (to->state() != QAbstractSocket::ConnectedState)
                return;
            const QByteArray bytes = from->readAll();
            if (from == device)
                m_bytesToHead += bytes.size();
            to->write(bytes);
        };
        connect(device, &QTcpSocket::readyRead, this, [device, head, pass] { pass(device, head); });
        connect(head, &QTcpSocket::readyRead, this, [device, head, pass] { pass(head, device); });
        // Bytes that came before the head's side was connected are already buffered and readyRead
        // is not repeated for them, so connecting starts a pass of its own.
        connect(head, &QTcpSocket::connected, this, [device, head, pass] { pass(device, head); });
        // One side gone: the other is closed once what it was sent has been passed on.
        auto end = [this, device, head] {
            m_pairs.removeIf([device](const Pair& pair) { return pair.device == device; });
            for (QTcpSocket* socket : {device, head}) {
                socket->disconnect(this);
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0)
                    socket->disconnectFromHost();
                else
                    socket->abort();
                socket->deleteLater();
            }
        };
        connect(device, &QTcpSocket::disconnected, this, end);
        connect(head, &QTcpSocket::disconnected, this, end);
        connect(head, &QTcpSocket::errorOccurred, this, end);
        head->connectToHost(QHostAddress::LocalHost, m_headPort);
    }
}

} // namespace tarvo::testing::soak

#include "moc_link_relay.cpp"

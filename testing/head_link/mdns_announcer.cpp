/*
 * Builds multicast DNS responses byte by byte and sends them through one UDP socket on the
 * loopback interface. The constructor binds the socket, joins the group and connects onReadyRead,
 * which checks each waiting datagram and answers a matching query by way of announce, response and
 * send. A goodbye takes the same path from response on and differs only in its time to live of 0.
 * Answers go to the whole group, not to the asker alone.
 */
#include "testing/head_link/mdns_announcer.h"

#include <QNetworkDatagram>
#include <QNetworkInterface>

namespace tarvo::testing {

namespace {

const QHostAddress kGroup(QStringLiteral("224.0.0.251"));

// Returns an invalid interface when none has the loopback flag.
QNetworkInterface loopback()
{
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags() & QNetworkInterface::IsLoopBack)
            return iface;
    }
    return {};
}

// High byte first, as DNS wants it: 0x8400 goes out as 0x84, 0x00.
void putU16(QByteArray& out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void putU32(QByteArray& out, quint32 v)
{
    putU16(out, quint16(v >> 16));
    putU16(out, quint16(v & 0xFFFF));
}

// Labels split at "."; the instance's own label is given whole.
QByteArray name(const QStringList& labels)
{
    QByteArray out;
    for (const QString& label : labels) {
        const QByteArray bytes = label.toUtf8();
        // The length counts UTF-8 bytes, not characters, and DNS allows a label at most 63.
        // "a.local" becomes 1, a, 5, local, 0: nine bytes.
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    return out;
}

QStringList labels(const QString& dotted)
{
    return dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts);
}

void putRecord(QByteArray& out, const QByteArray& owner, quint16 type, quint32 ttl, const QByteArray& data)
{
    out.append(owner);
    putU16(out, type);
    putU16(out, 0x8001); // class IN, cache flush
    putU32(out, ttl);
    putU16(out, quint16(data.size()));
    out.append(data);
}

} // namespace

MdnsAnnouncer::MdnsAnnouncer(QString serviceType, QString instance, QString host, quint16 servicePort,
                             QList<QHostAddress> addresses, quint16 mdnsPort)
    : m_serviceType(std::move(serviceType)), m_instance(std::move(instance)), m_host(std::move(host)),
      m_servicePort(servicePort), m_addresses(std::move(addresses)), m_mdnsPort(mdnsPort)
{
    // Sharing lets other responders on this machine hold the same port. The bind comes first
    // because Qt joins a group only on a bound socket.
    m_socket.bind(QHostAddress::AnyIPv4, m_mdnsPort, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    m_socket.joinMulticastGroup(kGroup, loopback());
    m_socket.setMulticastInterface(loopback());
    QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { onReadyRead(); });
}

MdnsAnnouncer::~MdnsAnnouncer()
{
    m_socket.close();
}

QByteArray MdnsAnnouncer::response(quint32 ttl) const
{
    const QStringList typeLabels = labels(m_serviceType + QStringLiteral(".local"));
    const QByteArray typeName = name(typeLabels);
    // The instance stays one label, so a dot in its name does not split it.
    const QByteArray instanceName = name(QStringList{m_instance} + typeLabels);
    const QByteArray hostName = name(labels(m_host));

    QByteArray records;
    int count = 0;
    putRecord(records, typeName, 12, ttl, instanceName);
    ++count;
    // A goodbye carries the PTR record alone, so its count stays 1. With two addresses an
    // announcement counts 4.
    if (ttl > 0) {
        QByteArray srv;
        // Priority and weight, both 0, come before the port and the host name.
        putU16(srv, 0);
        putU16(srv, 0);
        putU16(srv, m_servicePort);
        srv.append(hostName);
        putRecord(records, instanceName, 33, ttl, srv);
        ++count;
        for (const QHostAddress& address : m_addresses) {
            QByteArray data;
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                putU32(data, address.toIPv4Address());
                putRecord(records, hostName, 1, ttl, data);
            } else {
                const Q_IPV6ADDR v6 = address.toIPv6Address();
                data.append(reinterpret_cast<const char*>(v6.c), 16);
                putRecord(records, hostName, 28, ttl, data);
            }
            ++count;
        }
    }
    QByteArray out;
    putU16(out, 0);
    putU16(out, 0x8400); // a response, authoritative
    putU16(out, 0);
    putU16(out, quint16(count));
    putU16(out, 0);
    putU16(out, 0);
    return out + records;
}

void MdnsAnnouncer::send(const QByteArray& datagram)
{
    m_socket.writeDatagram(datagram, kGroup, m_mdnsPort);
}

void MdnsAnnouncer::announce()
{
    send(response(120));
}

void MdnsAnnouncer::goodbye()
{
    send(response(0));
}

void MdnsAnnouncer::onReadyRead()
{
    const QByteArray wanted = name(labels(m_serviceType + QStringLiteral(".local")));
    while (m_socket.hasPendingDatagrams()) {
        // The response bit test also skips this announcer's own messages if the group loops them
        // back.
        const QByteArray data = m_socket.receiveDatagram().data();
        // A query (flags without the response bit) whose first question names the service type.
        if (data.size() < 12 + wanted.size() || (quint8(data.at(2)) & 0x80) != 0)
            continue;
        // The first question starts after the 12-byte header. The wanted name ends in its zero
        // byte, so a longer name that starts alike does not match.
        if (data.mid(12, wanted.size()).toLower() != wanted.toLower())
            continue;
        // Counted even while silent.
        ++m_queries;
        if (answering)
            announce();
    }
}

} // namespace tarvo::testing

#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUdpSocket>

namespace tarvo::testing {

// A multicast DNS responder on the loopback interface for one service instance: it answers
// queries for its service type with PTR, SRV and address records, and can announce itself and
// say goodbye unasked. Writes its messages without name compression, as a plain responder may.
class MdnsAnnouncer {
public:
    MdnsAnnouncer(QString serviceType, QString instance, QString host, quint16 servicePort,
                  QList<QHostAddress> addresses, quint16 mdnsPort = 5353);
    ~MdnsAnnouncer();

    bool isListening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    // Sends the records unasked.
    void announce();
    // Sends the PTR record with a time to live of 0: the instance is gone.
    void goodbye();
    // Queries seen for the service type.
    int queries() const { return m_queries; }
    // Answer queries (true) or stay silent.
    bool answering = true;

private:
    QByteArray response(quint32 ttl) const;
    void send(const QByteArray& datagram);
    void onReadyRead();

    QString m_serviceType;
    QString m_instance;
    QString m_host;
    quint16 m_servicePort;
    QList<QHostAddress> m_addresses;
    quint16 m_mdnsPort;
    QUdpSocket m_socket;
    int m_queries = 0;
};

} // namespace tarvo::testing

#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUdpSocket>

#include <chrono>
#include <optional>

namespace tarvo::head_link {

// The parts of DNS messages (RFC 1035) that service discovery over multicast DNS (RFC 6762,
// RFC 6763) needs: questions, and PTR, SRV, A and AAAA records. Names are texts with their labels
// joined by "."; a "." or "\" inside a label is written "\." or "\\".
namespace dns {

enum RecordType : quint16 { A = 1, Ptr = 12, Txt = 16, Aaaa = 28, Srv = 33, Any = 255 };

struct Record {
    QString name;
    quint16 type = 0;
    quint32 ttl = 0;
    QString target;       // PTR: the name pointed to; SRV: the host
    quint16 port = 0;     // SRV
    QHostAddress address; // A and AAAA
};

struct Message {
    bool response = false;
    QList<Record> records; // answers, authority and additional records together
};

// A query (id 0, as multicast DNS asks) for the name and type of each question.
QByteArray query(const QList<std::pair<QString, quint16>>& questions);
// The name's wire form; none for a label longer than 63 bytes or a name longer than 255.
std::optional<QByteArray> encodeName(const QString& name);
// The message, or none when it is malformed (truncated, a bad label or compression pointer).
// Records of other types are skipped.
std::optional<Message> parse(const QByteArray& datagram);

} // namespace dns

// Browses multicast DNS for the instances of one service type on every IPv4 interface that can
// take multicast (the loopback interface included), and resolves instances on request. Queries
// are repeated at growing intervals while the browser runs, and unsolicited announcements are
// taken as they come.
class DnsSdBrowser : public QObject {
    Q_OBJECT
public:
    static inline const QHostAddress kGroup{QStringLiteral("224.0.0.251")};
    static constexpr quint16 kPort = 5353;

    explicit DnsSdBrowser(QString serviceType, quint16 port = kPort, QObject* parent = nullptr);
    ~DnsSdBrowser() override;

    // Binds the multicast DNS port, joins the group and sends the first query. False when the
    // socket cannot be bound or no interface joins the group.
    bool start();
    // Asks for the host, port and addresses of an instance; resolved() follows once they are known.
    void resolve(const QString& instance);
    // Leaves the group and releases the socket.
    void stop();
    bool isRunning() const { return m_socket != nullptr; }

    // The full DNS name of the browsed type ("_x._tcp.local").
    const QString& domain() const { return m_domain; }

Q_SIGNALS:
    void found(const QString& instance);
    void resolved(const QString& instance, const QStringList& addresses, quint16 port);
    void lost(const QString& instance);

private:
    struct Service {
        QString host;
        quint16 port = 0;
        bool wanted = false;
        QStringList lastResolved;
    };

    void onReadyRead();
    void handle(const dns::Message& message);
    void resolveKnown();
    void send(const QByteArray& datagram);
    void sendBrowseQuery();

    QString m_domain;
    quint16 m_port;
    QUdpSocket* m_socket = nullptr;
    QList<QNetworkInterface> m_interfaces;
    QTimer m_requery;
    std::chrono::milliseconds m_interval{1000};
    QHash<QString, Service> m_services;        // by lower-case instance name
    QHash<QString, QString> m_instanceNames;   // lower-case to the name as announced
    QHash<QString, QStringList> m_addresses;   // by lower-case host name
};

} // namespace tarvo::head_link

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace tarvo::testing::soak {

// One device's link to the head as the soak controls it: a TCP relay on 127.0.0.1 that passes
// bytes both ways between the device and the head's port. Cutting it drops every connection at
// once (mid-exchange too) and refuses new ones until it is restored.
class LinkRelay : public QObject {
    Q_OBJECT
public:
    LinkRelay(QString name, quint16 headPort, QObject* parent = nullptr);
    ~LinkRelay() override;

    const QString& name() const { return m_name; }
    quint16 port() const { return m_server.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    bool isCut() const { return m_cut; }
    // Connections dropped by cuts so far.
    int droppedConnections() const { return m_dropped; }
    int cuts() const { return m_cuts; }
    // Bytes passed from the device to the head so far.
    qint64 bytesToHead() const { return m_bytesToHead; }

    void cut();
    void restore();

private:
    struct Pair {
        QPointer<QTcpSocket> device;
        QPointer<QTcpSocket> head;
    };
    void accept();
    void dropAll();

    QString m_name;
    quint16 m_headPort;
    QTcpServer m_server;
    QList<Pair> m_pairs;
    bool m_cut = false;
    int m_dropped = 0;
    int m_cuts = 0;
    qint64 m_bytesToHead = 0;
};

} // namespace tarvo::testing::soak

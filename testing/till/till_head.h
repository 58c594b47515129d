#pragma once

#include "sync/identity/certificates.h"
#include "sync/replication/replica.h"
#include "testing/enrol/enrol_head.h"
#include "testing/exchange/head_exchange.h"
#include "testing/head/test_head.h"
#include "testing/replica/test_replica.h"

#include <QList>
#include <QStringList>
#include <QTcpServer>

#include <memory>

namespace tarvo::testing {

// The head a till enrols with and syncs against, over loopback: a company, the enrolment
// service, and the exchange service over the head's own replica of the branch's scopes. The
// exchange service can be stopped (its port closed) and started again on the same port, and it
// can refuse the till's batches.
class TillHead {
public:
    TillHead(const QString& folder, QString branch = QStringLiteral("b1"));
    ~TillHead();
    TillHead(const TillHead&) = delete;
    TillHead& operator=(const TillHead&) = delete;

    const EnrolCompany& company() const { return m_company; }
    TestEnrolHead& enrolment() { return m_enrol; }
    const QString& branch() const { return m_branch; }
    const std::shared_ptr<sync::P256SoftwareKey>& key() const { return m_key; }
    sync::Replica& replica() const { return m_replica->replica(); }
    TestReplica& store() const { return *m_replica; }
    std::shared_ptr<sync::CertificateDirectory> directory() const { return m_directory; }

    // A one-time code of `role` for the branch whose service port is the exchange port.
    QString issueCode(sync::DeviceRole role = sync::DeviceRole::Staff);

    quint16 port() const { return m_port; }
    bool isRunning() const { return m_server.isListening(); }
    // Listens again on the same port.
    void start();
    // Closes the port: connections are refused until start().
    void stop();
    // Refuses every batch that is not the head's own.
    void setRefuseBatches(bool refuse);
    // Refuses every session: closes each connection instead of answering the device's hello.
    void setRefuseSessions(bool refuse) { m_refuseSessions = refuse; }
    // Instead of an exchange, answers the first frame of each session with the same bytes and
    // closes it: one call, for measuring what a session costs.
    void setEcho(bool echo) { m_echo = echo; }

    // Exchanges that ran to their end, with what the head saw.
    const QList<HeadExchangeResult>& exchanges() const { return m_exchanges; }
    int sessions() const { return m_sessions; }

    // Writes rows in a scope as the head.
    void write(const sync::SyncScope& scope, QList<sync::LocalWrite> writes);
    // What the tills' tests sell from: a catalogue of one item (tea, "item-tea", 5000 rupiah)
    // with 50 in stock at the branch, and one cashier of the branch, Ana ("c-ana", person
    // "person-ana"), whose PIN is "1111".
    void seedShop();
    // The number of rows of a table in the head's database.
    qint64 count(const QString& table) const;

private:
    struct Policy;
    void onConnection();

    EnrolCompany m_company;
    TestEnrolHead m_enrol;
    QString m_branch;
    std::shared_ptr<sync::P256SoftwareKey> m_key;
    std::shared_ptr<sync::CertificateDirectory> m_directory;
    std::shared_ptr<Policy> m_policy;
    std::unique_ptr<TestReplica> m_replica;
    QTcpServer m_server;
    quint16 m_port = 0;
    QList<HeadExchangeResult> m_exchanges;
    int m_sessions = 0;
    bool m_echo = false;
    bool m_refuseSessions = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvo::testing

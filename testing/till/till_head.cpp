#include "testing/till/till_head.h"

#include "core/async.h"
#include "pos_till/till_schema.h"
#include "sync/data/access_rules.h"
#include "sync/transport/frame_channel.h"
#include "testing/run_task.h"
#include "testing/till/test_till.h"

#include <QTcpSocket>

namespace tarvo::testing {

struct TillHead::Policy final : public sync::BatchPolicy {
    QString head;
    bool refuse = false;

    void check(const sync::ChangeBatch& batch, const sync::SyncManifest&) const override
    {
        if (refuse && batch.author() != head)
            throw sync::BatchRejected(QStringLiteral("The head refuses batches of %1").arg(batch.author()));
    }
    void checkSnapshot(const sync::Snapshot&) const override {}
};

TillHead::TillHead(const QString& folder, QString branch)
    : m_enrol(&m_company),
      m_branch(std::move(branch)),
      m_key(std::make_shared<sync::P256SoftwareKey>(m_company.headKey())),
      m_directory(std::make_shared<sync::CertificateDirectory>(m_company.anchor())),
      m_policy(std::make_shared<Policy>())
{
    m_directory->add(m_company.headChain());
    m_policy->head = m_key->deviceId();
    TestReplicaOptions options;
    options.company = m_company.id();
    options.scopes = till::tillScopes(m_branch);
    options.schema = till::tillSchema();
    options.manifest = till::tillManifest();
    options.keys = m_directory;
    options.policy = m_policy;
    m_replica = openTestReplica(folder + QStringLiteral("/head.db"), m_key, options);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { onConnection(); });
    start();
}

TillHead::~TillHead()
{
    *m_alive = false;
    m_server.close();
}

QString TillHead::issueCode(sync::DeviceRole role)
{
    EnrolOffer offer;
    offer.role = role;
    if (role == sync::DeviceRole::Staff)
        offer.branch = m_branch;
    if (role == sync::DeviceRole::Member)
        offer.person = QStringLiteral("person-1");
    const sync::EnrolmentQr issued = m_enrol.issue(std::move(offer));
    const sync::EnrolmentQr code(issued.company(), issued.root(), issued.head(), issued.addrs(), issued.token(),
                                 issued.role(), m_port);
    return code.toString();
}

void TillHead::start()
{
    if (!m_server.isListening())
        m_server.listen(QHostAddress::LocalHost, m_port);
    m_port = m_server.serverPort();
}

void TillHead::stop()
{
    m_server.close();
}

void TillHead::setRefuseBatches(bool refuse)
{
    m_policy->refuse = refuse;
}

void TillHead::write(const sync::SyncScope& scope, QList<sync::LocalWrite> writes)
{
    runTask(m_replica->replica().write(scope, std::move(writes)));
}

void TillHead::seedShop()
{
    using sync::LocalWrite;
    using sync::SyncScope;
    write(SyncScope::company(), {LocalWrite{QStringLiteral("catalog_items"), QStringLiteral("item-tea"),
                                            sync::ChangeOp::Insert, Json{{"name", "Teh"}, {"price", 5000}, {"is_active", 1}}}});
    write(SyncScope::branch(m_branch),
          {LocalWrite{QStringLiteral("catalog_stock_movements"), QStringLiteral("stock-1"), sync::ChangeOp::Insert,
                      Json{{"branch_id", m_branch},
                           {"item_id", "item-tea"},
                           {"variant_id", "item-tea"},
                           {"delta", 50},
                           {"reason", "opening"},
                           {"created_at", "2025-01-01T00:00:00.000Z"}}}});
    write(SyncScope::kiosk(m_branch),
          {LocalWrite{QStringLiteral("pos_cashiers"), QStringLiteral("c-ana"), sync::ChangeOp::Insert,
                      Json{{"person_id", "person-ana"},
                           {"branch_id", m_branch},
                           {"name", "Ana"},
                           {"role", "cashier"},
                           {"is_active", 1},
                           {"pin_hash", TestTill::pinHash(QStringLiteral("1111"))}}}});
}

qint64 TillHead::count(const QString& table) const
{
    sync::SqliteStatement query = m_replica->database().prepare(QStringLiteral("SELECT COUNT(*) FROM ") + table);
    query.step();
    return query.columnInt(0);
}

void TillHead::onConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto channel = std::make_shared<sync::SocketFrameChannel>(socket, kTestHeadCloseFlush);
        HeadSetup setup{TestDevice{m_key, m_company.headChain()}, m_company.secret(), m_company.anchor()};
        if (m_refuseSessions)
            setup.fault = HandshakeFault::CloseEarly;
        fireAndForget(
            [](TillHead* self, std::shared_ptr<bool> alive, std::shared_ptr<sync::FrameChannel> channel,
               HeadSetup setup) -> QCoro::Task<void> {
                std::shared_ptr<HeadSession> session;
                try {
                    auto responding = respondToSession(channel, std::move(setup));
                    session = co_await std::move(responding);
                } catch (const HeadRefused&) {
                    co_return;
                }
                if (!*alive)
                    co_return;
                ++self->m_sessions;
                if (self->m_echo) {
                    auto reading = session->next();
                    const std::optional<QByteArray> frame = co_await std::move(reading);
                    if (frame)
                        session->send(*frame);
                    auto closing = session->close();
                    co_await std::move(closing);
                    co_return;
                }
                auto exchanging = runHeadExchange(session, self->m_directory, self->m_replica->shared());
                HeadExchangeResult result = co_await std::move(exchanging);
                if (*alive)
                    self->m_exchanges.append(std::move(result));
            }(this, m_alive, std::move(channel), std::move(setup)),
            QStringLiteral("till head"));
    }
}

} // namespace tarvo::testing

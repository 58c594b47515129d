#include "testing/replica/test_replica.h"

#include "pos_till/till_schema.h"
#include "testing/run_task.h"

namespace tarvo::testing {

using namespace tarvo::sync;

QByteArray testDatabaseKey()
{
    return QByteArray::fromHex("5f0e7a1c9b3d42e6a8f17c05d2b94e3a61c8f0d7e2a5b9c34f1d6e8a0b7c2d95");
}

namespace {

// A table of the tests alone, for the rule on required columns (no till table has one).
const SyncManifest& notesManifest()
{
    static const SyncManifest manifest{
        {QStringLiteral("branch_notes"),
         TableSpec{MergeKind::Record, ScopeLevel::Branch, {QStringLiteral("title")}, std::nullopt, {}}},
    };
    return manifest;
}

} // namespace

const SyncManifest& replicaTestManifest()
{
    static const SyncManifest manifest = SyncManifest::merge({till::tillManifest(), notesManifest()});
    return manifest;
}

const QString& replicaTestSchema()
{
    static const QString schema =
        till::tillSchema() + QStringLiteral(";CREATE TABLE IF NOT EXISTS branch_notes (id TEXT PRIMARY KEY, title TEXT, body TEXT)");
    return schema;
}

TestReplica::TestReplica(const QString& path, std::shared_ptr<DeviceSigner> signer, TestReplicaOptions options)
{
    m_db = std::make_unique<SqliteDatabase>(SqliteDatabase::open(path));
    hardenDatabase(*m_db, testDatabaseKey());
    m_db->execute(options.schema ? *options.schema : replicaTestSchema());
    const SyncManifest manifest = options.manifest ? *options.manifest : replicaTestManifest();
    m_clock = std::make_shared<HlcClock>(signer->deviceId(), options.clock ? *options.clock : Clock::system());
    m_store = std::make_shared<SqliteSyncStore>(*m_db, manifest);
    std::shared_ptr<const KeyDirectory> keys =
        options.keys ? options.keys : std::make_shared<MapKeyDirectory>(QHash<QString, QByteArray>{});
    std::shared_ptr<const BatchPolicy> policy =
        options.policy ? options.policy : std::make_shared<AllowAllPolicy>();
    m_replica = std::make_shared<Replica>(m_clock, options.company, keys, manifest, policy, options.scopes,
                                          std::move(signer), m_store, options.revocations);
}

TestReplica::~TestReplica()
{
    m_replica.reset();
    m_store.reset();
    m_db.reset();
}

QStringList TestReplica::tableRows(const QString& table) const
{
    SqliteStatement query =
        m_db->prepare(QStringLiteral("SELECT * FROM ") + SqliteSyncStore::quote(table) + QStringLiteral(" ORDER BY id"));
    QStringList rows;
    while (query.step()) {
        QStringList cells;
        for (int i = 0; i < query.columnCount(); ++i)
            cells << (query.isNull(i) ? QStringLiteral("NULL") : query.columnText(i));
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

std::unique_ptr<TestReplica> openTestReplica(const QString& path, std::shared_ptr<DeviceSigner> signer,
                                             TestReplicaOptions options)
{
    auto replica = std::make_unique<TestReplica>(path, std::move(signer), std::move(options));
    runTask((*replica)->load(), std::chrono::minutes(5));
    return replica;
}

std::shared_ptr<const KeyDirectory> keysOf(const QList<std::shared_ptr<P256SoftwareKey>>& devices)
{
    QHash<QString, QByteArray> keys;
    for (const auto& device : devices)
        keys.insert(device->deviceId(), device->publicKey());
    return std::make_shared<MapKeyDirectory>(keys);
}

} // namespace tarvo::testing

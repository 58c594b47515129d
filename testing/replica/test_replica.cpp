#include "testing/replica/test_replica.h"

#include "testing/run_task.h"

namespace tarvo::testing {

using namespace tarvo::sync;

QByteArray testDatabaseKey()
{
    return QByteArray::fromHex("5f0e7a1c9b3d42e6a8f17c05d2b94e3a61c8f0d7e2a5b9c34f1d6e8a0b7c2d95");
}

const SyncManifest& replicaTestManifest()
{
    static const SyncManifest manifest{
        {QStringLiteral("catalog_items"), TableSpec{MergeKind::Record, ScopeLevel::Company, {}, std::nullopt, {}}},
        {QStringLiteral("pos_terminals"),
         TableSpec{MergeKind::Record, ScopeLevel::Branch, {}, std::nullopt, {DeviceRole::Staff}}},
        {QStringLiteral("pos_shifts"), TableSpec{MergeKind::Record, ScopeLevel::Branch, {}, std::nullopt, {}}},
        {QStringLiteral("pos_sales"), TableSpec{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}}},
        {QStringLiteral("pos_sale_lines"), TableSpec{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}}},
        {QStringLiteral("catalog_stock_movements"),
         TableSpec{MergeKind::Ledger, ScopeLevel::Branch, {}, std::nullopt, {}}},
        {QStringLiteral("branch_notes"),
         TableSpec{MergeKind::Record, ScopeLevel::Branch, {QStringLiteral("title")}, std::nullopt, {}}},
        {QStringLiteral("pos_cashiers"),
         TableSpec{MergeKind::Record, ScopeLevel::Kiosk, {}, std::set<DeviceRole>{DeviceRole::Head}, {}}},
        {QStringLiteral("attendance_kiosk_punches"),
         TableSpec{MergeKind::Event, ScopeLevel::Kiosk, {}, std::nullopt, {}}},
    };
    return manifest;
}

const QString& replicaTestSchema()
{
    static const QString schema = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS catalog_items (id TEXT PRIMARY KEY, name TEXT, price INTEGER);"
        "CREATE TABLE IF NOT EXISTS pos_terminals (id TEXT PRIMARY KEY, code TEXT, app TEXT);"
        "CREATE TABLE IF NOT EXISTS pos_shifts (id TEXT PRIMARY KEY, cashier_id TEXT, status TEXT, "
        "closing_cash INTEGER);"
        "CREATE TABLE IF NOT EXISTS pos_sales (id TEXT PRIMARY KEY, number TEXT, total INTEGER, created_at TEXT);"
        "CREATE TABLE IF NOT EXISTS pos_sale_lines (id TEXT PRIMARY KEY, sale_id TEXT, name TEXT, quantity INTEGER);"
        "CREATE TABLE IF NOT EXISTS catalog_stock_movements (id TEXT PRIMARY KEY, item_id TEXT, delta INTEGER);"
        "CREATE TABLE IF NOT EXISTS branch_notes (id TEXT PRIMARY KEY, title TEXT, body TEXT);"
        "CREATE TABLE IF NOT EXISTS pos_cashiers (id TEXT PRIMARY KEY, name TEXT, role TEXT);"
        "CREATE TABLE IF NOT EXISTS attendance_kiosk_punches (id TEXT PRIMARY KEY, person_id TEXT, at TEXT)");
    return schema;
}

QList<SyncScope> tillScopes(const QString& branch)
{
    return {SyncScope::company(), SyncScope::branch(branch), SyncScope::kiosk(branch)};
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

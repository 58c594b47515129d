#include "testing/replica/test_replica.h"

#include "testing/run_task.h"

namespace tarvo::testing {

using namespace tarvo::sync;

QByteArray testDatabaseKey()
{
    return QByteArray::fromHex("5f0e7a1c9b3d42e6a8f17c05d2b94e3a61c8f0d7e2a5b9c34f1d6e8a0b7c2d95");
}

namespace {

TableSpec spec(MergeKind kind, ScopeLevel level, std::optional<std::set<DeviceRole>> writers = std::nullopt,
               std::set<DeviceRole> ownRowRoles = {}, QSet<QString> required = {})
{
    return TableSpec{kind, level, std::move(required), std::move(writers), std::move(ownRowRoles)};
}

} // namespace

const SyncManifest& replicaTestManifest()
{
    const std::set<DeviceRole> head{DeviceRole::Head};
    const std::set<DeviceRole> staff{DeviceRole::Staff};
    static const SyncManifest manifest{
        {QStringLiteral("goods_items"), spec(MergeKind::Record, ScopeLevel::Company)},
        {QStringLiteral("goods_item_variants"), spec(MergeKind::Record, ScopeLevel::Company)},
        {QStringLiteral("goods_stock_movements"), spec(MergeKind::Ledger, ScopeLevel::Branch)},
        {QStringLiteral("shop_cashiers"), spec(MergeKind::Record, ScopeLevel::Kiosk, head)},
        {QStringLiteral("shop_terminals"), spec(MergeKind::Record, ScopeLevel::Branch, std::nullopt, staff)},
        {QStringLiteral("shop_shifts"), spec(MergeKind::Record, ScopeLevel::Branch)},
        {QStringLiteral("shop_sales"), spec(MergeKind::Event, ScopeLevel::Branch)},
        {QStringLiteral("shop_sale_lines"), spec(MergeKind::Event, ScopeLevel::Branch)},
        {QStringLiteral("desk_punches"), spec(MergeKind::Event, ScopeLevel::Kiosk)},
        {QStringLiteral("tally_people"), spec(MergeKind::Record, ScopeLevel::Kiosk, head)},
        {QStringLiteral("branch_notes"),
         spec(MergeKind::Record, ScopeLevel::Branch, std::nullopt, {}, {QStringLiteral("title")})},
    };
    return manifest;
}

const QString& replicaTestSchema()
{
    static const QString schema = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS goods_items (id TEXT PRIMARY KEY, name TEXT, sku TEXT, price INTEGER, "
        "category TEXT, unit TEXT, image_url TEXT, is_active INTEGER);"
        "CREATE TABLE IF NOT EXISTS goods_item_variants (id TEXT PRIMARY KEY, item_id TEXT, name TEXT, sku TEXT, "
        "barcode TEXT, price INTEGER, is_active INTEGER);"
        "CREATE TABLE IF NOT EXISTS goods_stock_movements (id TEXT PRIMARY KEY, branch_id TEXT, item_id TEXT, "
        "variant_id TEXT, delta INTEGER, reason TEXT, reference_type TEXT, reference_id TEXT, created_at TEXT);"
        "CREATE TABLE IF NOT EXISTS shop_cashiers (id TEXT PRIMARY KEY, person_id TEXT, branch_id TEXT, name TEXT, "
        "role TEXT, is_active INTEGER, pin_hash TEXT);"
        "CREATE TABLE IF NOT EXISTS shop_terminals (id TEXT PRIMARY KEY, code TEXT, name TEXT, branch_id TEXT, "
        "branch_name TEXT, max_shifts INTEGER);"
        "CREATE TABLE IF NOT EXISTS shop_shifts (id TEXT PRIMARY KEY, branch_id TEXT, branch_name TEXT, "
        "terminal_id TEXT, cashier_id TEXT, opened_at TEXT, opening_cash INTEGER, opening_notes TEXT, status TEXT, "
        "closed_at TEXT, closing_cash INTEGER, closing_notes TEXT, force_closed_by TEXT);"
        "CREATE TABLE IF NOT EXISTS shop_sales (id TEXT PRIMARY KEY, number TEXT, branch_id TEXT, terminal_id TEXT, "
        "shift_id TEXT, cashier_id TEXT, payment_method TEXT, amount_paid INTEGER, change INTEGER, "
        "subtotal INTEGER, discount_total INTEGER, taxable INTEGER, tax INTEGER, total INTEGER, item_count INTEGER, "
        "order_discount_type TEXT, order_discount_value INTEGER, created_at TEXT);"
        "CREATE TABLE IF NOT EXISTS shop_sale_lines (id TEXT PRIMARY KEY, sale_id TEXT, position INTEGER, "
        "item_id TEXT, variant_id TEXT, name TEXT, unit_price INTEGER, qty INTEGER, discount_type TEXT, "
        "discount_value INTEGER);"
        "CREATE TABLE IF NOT EXISTS desk_punches (id TEXT PRIMARY KEY, person_id TEXT, kind TEXT, at TEXT, "
        "device_id TEXT);"
        "CREATE TABLE IF NOT EXISTS tally_people (id TEXT PRIMARY KEY, person_id TEXT, branch_id TEXT, "
        "versions TEXT, is_active INTEGER);"
        "CREATE TABLE IF NOT EXISTS branch_notes (id TEXT PRIMARY KEY, title TEXT, body TEXT)");
    return schema;
}

QList<SyncScope> replicaTestScopes(const QString& branchId)
{
    return {SyncScope::company(), SyncScope::branch(branchId), SyncScope::kiosk(branchId)};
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

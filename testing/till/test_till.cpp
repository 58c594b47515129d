#include "testing/till/test_till.h"

#include "pos_till/till_database.h"
#include "sync/crypto/pin_hasher.h"
#include "testing/run_task.h"

#include <QCoroTimer>
#include <QHash>

namespace tarvo::testing {

using namespace tarvo::pos;

QByteArray testTillKey()
{
    return QByteArray::fromHex("9c41d2e07b6a35f8c2e91d04a7b3f6582e0d9c1a4b7e3f6d8a2c5e0b1f4d7a93");
}

QString cheapPinHash(const QString& pin)
{
    constexpr int memoryKib = 8;
    constexpr int passes = 1;
    const QByteArray salt = QByteArrayLiteral("kiosk-test-salt!");
    const QByteArray hash = sync::argon2id(pin.toUtf8(), salt, memoryKib, passes, 1, sync::PinHasher::hashLength);
    const auto b64 = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
    };
    return QStringLiteral("$argon2id$v=19$m=%1,t=%2,p=1$%3$%4").arg(memoryKib).arg(passes).arg(b64(salt), b64(hash));
}

namespace {

void bindAll(sync::SqliteStatement& statement, const QList<std::optional<QString>>& values)
{
    int i = 1;
    for (const auto& v : values) {
        if (v)
            statement.bind(i, *v);
        else
            statement.bindNull(i);
        ++i;
    }
}

// A device key that signs only after a turn of the event loop.
class WaitingSigner final : public sync::DeviceSigner {
public:
    explicit WaitingSigner(std::shared_ptr<sync::P256SoftwareKey> key) : m_key(std::move(key)) {}
    QString deviceId() const override { return m_key->deviceId(); }
    QByteArray publicKey() const override { return m_key->publicKey(); }
    QCoro::Task<QByteArray> sign(QByteArray bytes) override
    {
        auto wait = QCoro::sleepFor(std::chrono::milliseconds(1));
        co_await std::move(wait);
        co_return m_key->signNow(bytes);
    }

private:
    std::shared_ptr<sync::P256SoftwareKey> m_key;
};

} // namespace

TestTill::TestTill(const QString& path, Options options) : m_options(std::move(options))
{
    m_signer = m_options.key ? m_options.key
                             : std::make_shared<sync::P256SoftwareKey>(
                                   sync::P256SoftwareKey::generate(m_options.terminalId));
    std::shared_ptr<sync::DeviceSigner> signer = m_signer;
    if (m_options.signerWaits)
        signer = std::make_shared<WaitingSigner>(m_signer);
    till::TillStoreOptions open;
    open.keys = m_options.keys;
    open.policy = m_options.policy;
    open.clock = m_options.clock;
    m_store = runTask(till::TillStore::open(till::openTillDatabase(path, testTillKey()), m_options.branchId,
                                            m_options.company, signer, open));
    till::LocalPosSettings settings;
    settings.clock = m_options.clock;
    m_repository = std::make_unique<till::LocalPosRepository>(m_store, m_options.terminalId, settings);
}

TestTill::~TestTill()
{
    m_kiosk.reset();
    m_repository.reset();
    m_store.reset();
}

std::shared_ptr<till::LocalKiosk> TestTill::sharedKiosk()
{
    if (!m_kiosk)
        m_kiosk = std::make_shared<till::LocalKiosk>(m_store, m_options.clock);
    return m_kiosk;
}

QString TestTill::pinHash(const QString& pin)
{
    static QHash<QString, QString> hashes;
    auto it = hashes.find(pin);
    if (it == hashes.end())
        it = hashes.insert(pin, runTask(sync::PinHasher().hash(pin)));
    return *it;
}

void TestTill::execute(const QString& sql, const QList<std::optional<QString>>& parameters)
{
    sync::SqliteStatement statement = database().prepare(sql);
    bindAll(statement, parameters);
    statement.run();
}

qint64 TestTill::count(const QString& sql, const QList<std::optional<QString>>& parameters)
{
    sync::SqliteStatement statement = database().prepare(sql);
    bindAll(statement, parameters);
    return statement.step() ? statement.columnInt(0) : 0;
}

void TestTill::addPerson(const QString& personId, const std::optional<QString>& name,
                         const std::optional<QString>& pin, const QString& branchId, bool active)
{
    execute(QStringLiteral("INSERT INTO attendance_kiosk_roster (id, person_id, branch_id, name, pin_hash, active) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {branchId + QLatin1Char(':') + personId, personId, branchId, name,
             pin ? std::optional<QString>(cheapPinHash(*pin)) : std::nullopt,
             active ? QStringLiteral("1") : QStringLiteral("0")});
}

void TestTill::addPunch(const QString& personId, const QString& kind, const QString& at)
{
    static int next = 0;
    execute(QStringLiteral("INSERT INTO attendance_kiosk_punches (id, person_id, kind, at, device_id) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {QStringLiteral("seeded-%1").arg(++next), personId, kind, at, m_store->deviceId()});
}

QList<KioskPunchRow> TestTill::punches() const
{
    QList<KioskPunchRow> rows;
    sync::SqliteStatement statement = database().prepare(
        QStringLiteral("SELECT id, person_id, kind, at, device_id FROM attendance_kiosk_punches ORDER BY at, id"));
    while (statement.step()) {
        rows << KioskPunchRow{statement.columnText(0), statement.columnText(1), statement.columnText(2),
                              statement.columnText(3), statement.columnText(4)};
    }
    return rows;
}

std::optional<std::pair<int, std::optional<QString>>> TestTill::lockout(const QString& personId) const
{
    sync::SqliteStatement statement = database().prepare(
        QStringLiteral("SELECT failed_count, locked_until FROM attendance_kiosk_lockouts WHERE person_id = ?"));
    statement.bind(1, personId);
    if (!statement.step())
        return std::nullopt;
    return std::make_pair(int(statement.columnInt(0)), statement.columnOptText(1));
}

void TestTill::addTerminal(const Terminal& terminal)
{
    execute(QStringLiteral("INSERT INTO pos_terminals (id, code, name, branch_id, branch_name, max_shifts) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {terminal.id, terminal.code, terminal.name, terminal.branchId, terminal.branchName,
             QString::number(terminal.maxShifts)});
}

void TestTill::addCashier(const Cashier& cashier, const QString& branchId, const std::optional<QString>& pin,
                          bool active, const std::optional<QString>& rosterTerminal)
{
    sync::SqliteStatement statement = database().prepare(
        QStringLiteral("INSERT INTO pos_cashiers (id, person_id, branch_id, name, role, is_active, pin_hash) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    bindAll(statement, {cashier.id, QStringLiteral("person-") + cashier.id, branchId, cashier.name,
                        cashierRoleName(cashier.role), QString::number(active ? 1 : 0),
                        pin ? std::optional<QString>(pinHash(*pin)) : std::nullopt});
    statement.run();
    if (rosterTerminal) {
        execute(QStringLiteral("INSERT INTO pos_terminal_cashiers (id, terminal_id, cashier_id) VALUES (?, ?, ?)"),
                {*rosterTerminal + QLatin1Char(':') + cashier.id, *rosterTerminal, cashier.id});
    }
}

void TestTill::addProduct(const PosProduct& product, const QString& branchId)
{
    const qint64 hasItem = count(QStringLiteral("SELECT COUNT(*) FROM catalog_items WHERE id = ?"), {product.id});
    if (!product.variantId) {
        sync::SqliteStatement item = database().prepare(
            QStringLiteral("INSERT INTO catalog_items (id, name, sku, price, category, unit, image_url, is_active) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, 1)"));
        bindAll(item, {product.id, product.name, product.sku, QString::number(product.price), product.category,
                       product.unit, product.imageUrl});
        item.run();
    } else {
        // A variant's product reads "<item> <variant>": the seed's name is split at its first
        // blank, unless the item is there already with its name.
        QString itemName = product.name.section(QLatin1Char(' '), 0, 0);
        if (hasItem == 0) {
            execute(QStringLiteral("INSERT INTO catalog_items (id, name, price, is_active) VALUES (?, ?, 0, 1)"),
                    {product.id, itemName});
        } else {
            sync::SqliteStatement name = database().prepare(QStringLiteral("SELECT name FROM catalog_items WHERE id = ?"));
            name.bind(1, product.id);
            if (name.step())
                itemName = name.columnOptText(0).value_or(QString());
        }
        const QString variantName = product.name.startsWith(itemName + QLatin1Char(' '))
                                        ? product.name.mid(itemName.size() + 1)
                                        : product.name;
        sync::SqliteStatement variant = database().prepare(
            QStringLiteral("INSERT INTO catalog_item_variants (id, item_id, name, sku, barcode, price, is_active) "
                           "VALUES (?, ?, ?, ?, ?, ?, 1)"));
        bindAll(variant, {*product.variantId, product.id, variantName, product.sku, product.barcode,
                          QString::number(product.price)});
        variant.run();
    }
    if (product.stock != 0)
        addStock(product.id, product.stockKey(), product.stock, branchId);
}

void TestTill::addStock(const QString& itemId, const QString& stockKey, qint64 delta, const QString& branchId)
{
    execute(QStringLiteral("INSERT INTO catalog_stock_movements (id, branch_id, item_id, variant_id, delta, reason, "
                           "created_at) VALUES (?, ?, ?, ?, ?, 'opening', '2025-01-01T00:00:00.000Z')"),
            {QStringLiteral("stock-") + QString::number(count(QStringLiteral("SELECT COUNT(*) FROM "
                                                                             "catalog_stock_movements")) + 1),
             branchId, itemId, stockKey, QString::number(delta)});
}

} // namespace tarvo::testing

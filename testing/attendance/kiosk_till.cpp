/*
 * Opens a till replica for attendance tests and lets them seed and read its kiosk tables with
 * plain SQL. The constructor opens the replica with the till's scopes, schema and manifest; the
 * kiosk is built over that database only when first asked for. Seeded rows bypass the kiosk, and
 * punches() and lockout() read the tables directly, so a test can compare what the kiosk did with
 * what is stored.
 */
#include "testing/attendance/kiosk_till.h"

#include "pos_till/till_schema.h"
#include "sync/crypto/pin_hasher.h"

namespace tarvo::testing {

QString cheapPinHash(const QString& pin)
{
    constexpr int memoryKib = 8;
    constexpr int passes = 1;
    // A fixed salt makes the result repeatable: the same PIN gives the same text.
    const QByteArray salt = QByteArrayLiteral("kiosk-test-salt!");
    const QByteArray hash = sync::argon2id(pin.toUtf8(), salt, memoryKib, passes, 1, sync::PinHasher::hashLength);
    const auto b64 = [](const QByteArray& bytes) {
        // The text form carries no base64 padding, so the 16-byte salt takes 22 characters instead
        // of 24.
        return QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals));
    };
    // The costs written here must be those used for the hash above, giving m=8,t=1,p=1, or a check
    // that reads them from the text would compute another hash.
    return QStringLiteral("$argon2id$v=19$m=%1,t=%2,p=1$%3$%4").arg(memoryKib).arg(passes).arg(b64(salt), b64(hash));
}

namespace {

void bindAll(sync::SqliteStatement& statement, const QList<std::optional<QString>>& values)
{
    // SQLite numbers parameters from 1, and a null value still uses up its position.
    int i = 1;
    for (const auto& v : values) {
        if (v)
            statement.bind(i, *v);
        else
            statement.bindNull(i);
        ++i;
    }
}

} // namespace

KioskTill::KioskTill(const QString& path, KioskTillOptions options) : m_options(std::move(options))
{
    if (!m_options.key)
        m_options.key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("t1")));
    TestReplicaOptions replica;
    replica.scopes = till::tillScopes(m_options.branchId);
    replica.schema = till::tillSchema();
    replica.manifest = till::tillManifest();
    replica.clock = m_options.clock;
    replica.keys = m_options.keys;
    replica.policy = m_options.policy;
    m_replica = openTestReplica(path, m_options.key, replica);
}

KioskTill::~KioskTill()
{
    // The kiosk was built over the replica's database, so it is released first. A pointer from
    // sharedKiosk() that a caller still holds keeps the kiosk alive past this point.
    m_kiosk.reset();
    m_replica.reset();
}

attendance::LocalKiosk& KioskTill::kiosk()
{
    return *sharedKiosk();
}

std::shared_ptr<attendance::LocalKiosk> KioskTill::sharedKiosk()
{
    if (!m_kiosk)
        m_kiosk = std::make_shared<attendance::LocalKiosk>(m_options.branchId, database(), replica(), m_options.clock);
    return m_kiosk;
}

void KioskTill::forgetKiosk()
{
    m_kiosk.reset();
}

void KioskTill::execute(const QString& sql, const QList<std::optional<QString>>& parameters)
{
    sync::SqliteStatement statement = database().prepare(sql);
    bindAll(statement, parameters);
    statement.run();
}

void KioskTill::addPerson(const QString& personId, const std::optional<QString>& name,
                          const std::optional<QString>& pin, const QString& branchId, bool active)
{
    // The row id joins branch and person, as in b1:p7, so one person can have a row in several
    // branches.
    execute(QStringLiteral("INSERT INTO attendance_kiosk_roster (id, person_id, branch_id, name, pin_hash, active) "
                           "VALUES (?, ?, ?, ?, ?, ?)"),
            {branchId + QLatin1Char(':') + personId, personId, branchId, name,
             pin ? std::optional<QString>(cheapPinHash(*pin)) : std::nullopt,
             active ? QStringLiteral("1") : QStringLiteral("0")});
}

void KioskTill::addPunch(const QString& personId, const QString& kind, const QString& at)
{
    // The counter is shared by all tills in the process, so the numbers do not restart with a new
    // till and tests should not expect seeded-1.
    static int next = 0;
    execute(QStringLiteral("INSERT INTO attendance_kiosk_punches (id, person_id, kind, at, device_id) "
                           "VALUES (?, ?, ?, ?, 't1')"),
            {QStringLiteral("seeded-%1").arg(++next), personId, kind, at});
}

QList<KioskPunchRow> KioskTill::punches() const
{
    QList<KioskPunchRow> rows;
    // The id settles equal times, compared as text: seeded-10 comes before seeded-2.
    sync::SqliteStatement statement = database().prepare(
        QStringLiteral("SELECT id, person_id, kind, at, device_id FROM attendance_kiosk_punches ORDER BY at, id"));
    while (statement.step()) {
        rows << KioskPunchRow{statement.columnText(0), statement.columnText(1), statement.columnText(2),
                              statement.columnText(3), statement.columnText(4)};
    }
    return rows;
}

std::optional<std::pair<int, std::optional<QString>>> KioskTill::lockout(const QString& personId) const
{
    sync::SqliteStatement statement = database().prepare(
        QStringLiteral("SELECT failed_count, locked_until FROM attendance_kiosk_lockouts WHERE person_id = ?"));
    statement.bind(1, personId);
    // No row gives nothing, whereas a row without a lock gives its count and an empty second
    // value.
    if (!statement.step())
        return std::nullopt;
    return std::make_pair(int(statement.columnInt(0)), statement.columnOptText(1));
}

} // namespace tarvo::testing

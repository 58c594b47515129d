/*
 * Runs the PIN kiosk over the till's own database. The roster, the latest punches and the PIN
 * hashes are read with prepared statements that are kept by their SQL text, and each use goes
 * through a Run that resets the statement afterwards. A punch passes through the lock check, the
 * PIN check, the lockout count and the optional gate, in that order, before its row is written
 * through the replica. Lockouts are written straight to the database instead, so they stay on this
 * till.
 */
#include "attendance/local_kiosk.h"

#include "core/iso_time.h"
#include "core/json.h"
#include "core/random.h"
#include "pos/rules.h"

#include <QTime>

namespace tarvo::attendance {

namespace {

// The same table as in kioskSchema(); a change to its columns has to be made in both places.
const QString kLockoutTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS attendance_kiosk_lockouts (person_id TEXT PRIMARY KEY, failed_count INTEGER NOT NULL, "
    "locked_until TEXT)");
// Without "IS NOT NULL" a single roster row with no person would make NOT IN yield null for people
// not listed, and nothing would be deleted.
const QString kForgetSql = QStringLiteral(
    "DELETE FROM attendance_kiosk_lockouts WHERE person_id NOT IN (SELECT person_id FROM attendance_kiosk_roster "
    "WHERE active = 1 AND person_id IS NOT NULL)");
const QString kRosterSql = QStringLiteral(
    "SELECT person_id, branch_id, name FROM attendance_kiosk_roster WHERE active = 1 AND pin_hash IS NOT NULL AND "
    "branch_id = ? ORDER BY name COLLATE NOCASE");
// `at` is text, so ">=" and the sorting follow time only while the moments are written in the same
// ISO UTC form, which toIsoUtc gives on both sides.
const QString kLastTodaySql = QStringLiteral(
    "SELECT kind FROM attendance_kiosk_punches WHERE person_id = ? AND at >= ? ORDER BY at DESC LIMIT 1");
// The branch is part of the match, so a person's PIN row from another branch does not count here.
const QString kHashSql = QStringLiteral(
    "SELECT pin_hash FROM attendance_kiosk_roster WHERE person_id = ? AND branch_id = ? AND active = 1");
const QString kLockedSql = QStringLiteral("SELECT locked_until FROM attendance_kiosk_lockouts WHERE person_id = ?");
const QString kCountSql = QStringLiteral("SELECT failed_count FROM attendance_kiosk_lockouts WHERE person_id = ?");
// One row per person: the first failure inserts it, and later ones overwrite both the count and
// the lock, also with null when there is no lock.
const QString kFailureSql = QStringLiteral(
    "INSERT INTO attendance_kiosk_lockouts (person_id, failed_count, locked_until) VALUES (?, ?, ?) ON CONFLICT "
    "(person_id) DO UPDATE SET failed_count = excluded.failed_count, locked_until = excluded.locked_until");
const QString kClearSql = QStringLiteral("DELETE FROM attendance_kiosk_lockouts WHERE person_id = ?");

const QString kPunchTable = QStringLiteral("attendance_kiosk_punches");

} // namespace

KioskPinLocked::KioskPinLocked(QDateTime until)
    : Error(QStringLiteral("Locked until ") + toIsoUtc(until)), m_until(until.toUTC())
{
}

// A statement prepared once and kept for the life of the kiosk.
struct LocalKiosk::Kept {
    sync::SqliteStatement statement;
};

namespace {

// One run of a kept statement: binds the parameters and resets the statement when it goes, so
// no read stays open while the replica writes.
class Run {
public:
    Run(sync::SqliteStatement& statement, const QList<std::optional<QString>>& parameters) : m_statement(&statement)
    {
        // SQLite numbers its parameters from 1, in the order of the "?" marks.
        int index = 1;
        for (const auto& p : parameters) {
            if (p)
                m_statement->bind(index, *p);
            else
                m_statement->bindNull(index);
            ++index;
        }
    }
    // Ends the read even when the caller returns early or throws, and leaves the kept statement
    // ready for its next run.
    ~Run() { m_statement->reset(); }
    // A copy would reset the same statement a second time, possibly in the middle of another run.
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    sync::SqliteStatement* operator->() const { return m_statement; }

private:
    sync::SqliteStatement* m_statement;
};

} // namespace

// Keeps only a pointer to `database`, which must outlive the kiosk; a null clock means the
// system's.
LocalKiosk::LocalKiosk(QString branchId, sync::SqliteDatabase& database, std::shared_ptr<sync::Replica> replica,
                       const Clock* clock)
    : m_branchId(std::move(branchId)), m_database(&database), m_replica(std::move(replica)),
      m_clock(clock ? clock : &Clock::system())
{
    // Checks the member because the parameter has already been moved from.
    if (!m_replica)
        throw ArgumentError(QStringLiteral("The kiosk needs the till's replica"), QStringLiteral("replica"));
    // Must come before forgetLockouts(), which deletes from this table.
    m_database->execute(kLockoutTable);
    forgetLockouts();
}

LocalKiosk::~LocalKiosk() = default;

LocalKiosk::Kept& LocalKiosk::kept(const QString& sql)
{
    auto it = m_statements.find(sql);
    // The statement sits behind a shared_ptr, so the returned reference stays valid when later
    // insertions move the container's entries.
    if (it == m_statements.end())
        it = m_statements.insert(sql, std::make_shared<Kept>(Kept{m_database->prepare(sql)}));
    return **it;
}

void LocalKiosk::forgetLockouts()
{
    // Drops the lockouts of people who have no active roster row, so someone who is taken off and
    // later put back starts without old failures.
    m_database->execute(kForgetSql);
}

QList<KioskPerson> LocalKiosk::roster()
{
    QList<KioskPerson> people;
    Run rows(kept(kRosterSql).statement, {m_branchId});
    while (rows->step()) {
        // A row without a person cannot be punched for; the head never writes one.
        const std::optional<QString> person = rows->columnOptText(0);
        if (!person)
            continue;
        people << KioskPerson{*person, rows->columnOptText(1).value_or(m_branchId),
                              rows->columnOptText(2).value_or(QString())};
    }
    return people;
}

std::optional<QString> LocalKiosk::lastToday(const KioskPerson& person)
{
    // The day turns over at local midnight, while the stored moments are in UTC, hence the
    // conversion before the query.
    const QDateTime midnight(m_clock->now().toLocalTime().date(), QTime(0, 0), Qt::LocalTime);
    Run rows(kept(kLastTodaySql).statement, {person.personId, toIsoUtc(midnight.toUTC())});
    if (!rows->step())
        return std::nullopt;
    return rows->columnOptText(0);
}

std::optional<QDateTime> LocalKiosk::lockedUntil(const QString& personId)
{
    Run rows(kept(kLockedSql).statement, {personId});
    if (!rows->step())
        return std::nullopt;
    const std::optional<QString> text = rows->columnOptText(0);
    const std::optional<QDateTime> until = text ? tryParseIso(*text) : std::nullopt;
    // No row, a null, a text that can't be parsed and a lock that has run out all mean "not
    // locked". The end itself is already free: a lock until 10:00 no longer holds at 10:00.
    if (!until || *until <= m_clock->now())
        return std::nullopt;
    return until;
}

void LocalKiosk::recordFailure(const QString& personId)
{
    pos::PinLockout lockout;
    {
        // The inner block ends this read before the write below; without a row the count keeps its
        // default.
        Run rows(kept(kCountSql).statement, {personId});
        if (rows->step())
            lockout.failedCount = int(rows->columnInt(0));
    }
    // The PIN rules shared with the point of sale decide the new count and whether it brings a
    // lock; this method only stores the outcome.
    const pos::PinLockout next = pos::afterWrongPin(lockout, m_clock->now());
    // The count is bound as text, and SQLite turns it into a number because the column is declared
    // INTEGER.
    Run write(kept(kFailureSql).statement,
              {personId, QString::number(next.failedCount),
               next.lockedUntil ? std::optional<QString>(toIsoUtc(*next.lockedUntil)) : std::nullopt});
    write->run();
}

void LocalKiosk::clearLockout(const QString& personId)
{
    // Deletes the row instead of setting it to zero, so a missing row is the normal state of a
    // person without recent failures.
    Run write(kept(kClearSql).statement, {personId});
    write->run();
}

std::optional<QString> LocalKiosk::pinHashOf(const KioskPerson& person)
{
    // Empty both when there is no active row and when the row has no hash; punchNow treats the two
    // alike, as a wrong PIN.
    Run rows(kept(kHashSql).statement, {person.personId, person.branchId});
    if (!rows->step())
        return std::nullopt;
    return rows->columnOptText(0);
}

QCoro::Task<QDateTime> LocalKiosk::punch(KioskPerson person, QString kind, QString pin, KioskGate gate)
{
    // Refused before any PIN is checked, so a wrong kind never counts as a failure. As this is a
    // coroutine, the caller gets the error when awaiting the task.
    if (kind != kPunchIn && kind != kPunchOut)
        throw ArgumentError(QStringLiteral("In or out"), QStringLiteral("kind"), kind);
    // The lambda copies the arguments but holds `this` as a bare pointer, so the kiosk must stay
    // alive until the punch has ended.
    auto running = m_punches.run([this, person, kind, pin, gate] { return punchNow(person, kind, pin, gate); });
    co_return co_await std::move(running);
}

QCoro::Task<QDateTime> LocalKiosk::punchNow(KioskPerson person, QString kind, QString pin, KioskGate gate)
{
    // Comes before the PIN check, so during a lock even the right PIN is refused, and further
    // tries do not add to the count.
    if (const auto until = lockedUntil(person.personId))
        throw KioskPinLocked(*until);
    // Stays false when the person has no hash here, so that case is counted and reported just like
    // a wrong PIN.
    bool matches = false;
    if (const std::optional<QString> hash = pinHashOf(person)) {
        // Argon2id runs on a worker; the database is read before, never while it runs.
        auto checking = m_hasher.verify(pin, *hash);
        matches = co_await std::move(checking);
    }
    if (!matches) {
        recordFailure(person.personId);
        // Asked again after the failure is stored, so the very try that brings the lock reports
        // the lock and its end, not just a wrong PIN.
        if (const auto until = lockedUntil(person.personId))
            throw KioskPinLocked(*until);
        throw WrongKioskPin();
    }
    // Done as soon as the PIN matches and before the gate, so a declined sign-in still clears
    // earlier failures.
    clearLockout(person.personId);
    // Taken before the gate is asked, so time spent waiting there does not make the punch later.
    const QDateTime at = m_clock->now().toUTC();
    if (gate) {
        auto asking = gate();
        const bool yes = co_await std::move(asking);
        // Leaves before the row is built, so a refusal records no punch.
        if (!yes)
            throw KioskSignInDeclined();
    }
    // Each punch gets a new id and is an insert, so earlier punches are never overwritten; the
    // device id tells which till recorded it.
    const sync::LocalWrite row{kPunchTable, uuidV7(), sync::ChangeOp::Insert,
                               Json{{"person_id", person.personId},
                                    {"kind", kind},
                                    {"at", toIsoUtc(at)},
                                    {"device_id", m_replica->deviceId()}}};
    // Written under the person's branch, the same one that pinHashOf matched.
    auto writing = m_replica->write(sync::SyncScope::kiosk(person.branchId), {row});
    // Waits for the write, so a failure there reaches the caller and no moment is returned for a
    // punch that was not stored.
    co_await std::move(writing);
    co_return QDateTime(at);
}

} // namespace tarvo::attendance

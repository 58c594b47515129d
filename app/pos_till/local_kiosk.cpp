/*
 * Runs PIN clock-ins against the till's own store. punch() queues punchNow(), which checks the
 * lockout, compares the PIN with the stored hash, asks the optional gate and then writes one row
 * through the replica. The order matters: a locked person's PIN is never hashed, and nothing is
 * written before both the PIN and the gate have agreed. roster() and lastToday() read the same
 * tables directly and do not wait for the queue.
 */
#include "pos_till/local_kiosk.h"

#include "attendance/kiosk_tables.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "core/random.h"
#include "pos_till/till_log.h"

namespace tarvo::till {

using attendance::KioskPerson;
using sync::KeptRows;

namespace {

// People without a PIN hash are left out, since no PIN could match for them.
const QString kRosterSql = QStringLiteral(
    "SELECT person_id, branch_id, name FROM attendance_kiosk_roster WHERE active = 1 AND pin_hash IS NOT NULL AND "
    "branch_id = ? ORDER BY name COLLATE NOCASE");
const QString kLastTodaySql = QStringLiteral(
    "SELECT kind FROM attendance_kiosk_punches WHERE person_id = ? AND at >= ? ORDER BY at DESC LIMIT 1");
const QString kHashSql = QStringLiteral(
    "SELECT pin_hash FROM attendance_kiosk_roster WHERE person_id = ? AND branch_id = ? AND active = 1");
const QString kActivePeopleSql = QStringLiteral(
    "SELECT person_id FROM attendance_kiosk_roster WHERE active = 1 AND person_id IS NOT NULL");

} // namespace

LocalKiosk::LocalKiosk(std::shared_ptr<TillStore> store, const Clock* clock)
    : m_store(std::move(store)),
      m_clock(clock ? clock : &Clock::system()),
      m_lockouts(m_store, kKioskLockouts, m_clock)
{
    // Runs last, once m_lockouts has been built on the store.
    forgetLockouts();
}

LocalKiosk::~LocalKiosk() = default;

void LocalKiosk::forgetLockouts()
{
    m_lockouts.forgetAllBut(kActivePeopleSql);
}

QList<KioskPerson> LocalKiosk::roster()
{
    QList<KioskPerson> people;
    KeptRows rows(m_store->statements().kept(kRosterSql), {branchId()});
    while (rows.next()) {
        // A row without a person cannot be punched for; the head never writes one.
        const std::optional<QString> person = rows.optText(0);
        if (!person)
            continue;
        people << KioskPerson{*person, rows.optText(1).value_or(branchId()), rows.optText(2).value_or(QString())};
    }
    return people;
}

std::optional<QString> LocalKiosk::lastToday(const KioskPerson& person)
{
    // The day's start comes from kioskDayStart() and is turned into ISO UTC text, because the
    // query compares it with the stored "at" as text.
    KeptRows rows(m_store->statements().kept(kLastTodaySql),
                  {person.personId, toIsoUtc(attendance::kioskDayStart(m_clock->now()))});
    if (!rows.next())
        return std::nullopt;
    return rows.optText(0);
}

std::optional<QString> LocalKiosk::pinHashOf(const KioskPerson& person)
{
    KeptRows rows(m_store->statements().kept(kHashSql), {person.personId, person.branchId});
    if (!rows.next())
        return std::nullopt;
    return rows.optText(0);
}

QCoro::Task<QDateTime> LocalKiosk::punch(KioskPerson person, QString kind, QString pin, attendance::KioskGate gate)
{
    attendance::requirePunchKind(kind);
    // The lambda copies its arguments, since the punch may wait for earlier ones after the
    // caller's own values are gone.
    auto running = m_punches.run([this, person, kind, pin, gate] { return punchNow(person, kind, pin, gate); });
    co_return co_await std::move(running);
}

QCoro::Task<QDateTime> LocalKiosk::punchNow(KioskPerson person, QString kind, QString pin, attendance::KioskGate gate)
{
    if (const auto until = m_lockouts.lockedUntil(person.personId))
        throw attendance::KioskPinLocked(*until);
    bool matches = false;
    // Someone who has left the roster since it was shown, or has no hash, leaves matches false and
    // is treated like a wrong PIN.
    if (const std::optional<QString> hash = pinHashOf(person)) {
        // Argon2id runs on a worker; the database is read before, never while it runs.
        auto checking = m_hasher.verify(pin, *hash);
        matches = co_await std::move(checking);
    }
    if (!matches) {
        m_lockouts.recordWrongPin(person.personId);
        // Asked again because the wrong PIN just counted may be the one that locks.
        if (const auto until = m_lockouts.lockedUntil(person.personId)) {
            qCInfo(lcTill) << "A kiosk person is locked out after too many wrong PINs";
            throw attendance::KioskPinLocked(*until);
        }
        throw attendance::WrongKioskPin();
    }
    // The count is cleared for the right PIN even if the gate then declines.
    m_lockouts.clear(person.personId);
    // Taken before the gate is asked, so a slow answer does not move the punch time.
    const QDateTime at = m_clock->now().toUTC();
    if (gate) {
        auto asking = gate();
        const bool yes = co_await std::move(asking);
        if (!yes)
            throw attendance::KioskSignInDeclined();
    }
    const sync::LocalWrite row{QString::fromLatin1(attendance::kKioskPunchesTable), uuidV7(), sync::ChangeOp::Insert,
                               Json{{"person_id", person.personId},
                                    {"kind", kind},
                                    {"at", toIsoUtc(at)},
                                    {"device_id", m_store->deviceId()}}};
    // The store stays alive for the write, whatever happens to the kiosk meanwhile.
    const std::shared_ptr<TillStore> store = m_store;
    auto writing = store->replica().write(sync::SyncScope::kiosk(person.branchId), {row});
    co_await std::move(writing);
    co_return QDateTime(at);
}

} // namespace tarvo::till

/*
 * Keeps a count of wrong PINs and the end of a lock in one row per key, in whichever table the
 * constructor is given. A wrong PIN reads the stored count, lets pos::afterWrongPin work out the
 * next state and writes that back. Reading a lock changes nothing, so an expired one stays in its
 * row until a later write or delete.
 */
#include "pos_till/pin_lockouts.h"

#include "attendance/kiosk_tables.h"
#include "core/iso_time.h"
#include "pos/rules.h"
#include "sync/store/sqlite_store.h"

namespace tarvo::till {

using sync::KeptRows;
using sync::SqliteSyncStore;

const PinLockoutTable kCashierLockouts{QStringLiteral("pos_pin_lockouts"), QStringLiteral("cashier_id")};
const PinLockoutTable kKioskLockouts{QString::fromLatin1(attendance::kKioskLockoutsTable), QStringLiteral("person_id")};

PinLockoutStore::PinLockoutStore(std::shared_ptr<TillStore> store, PinLockoutTable table, const Clock* clock)
    : m_store(std::move(store)), m_clock(clock ? clock : &Clock::system())
{
    const QString t = SqliteSyncStore::quote(table.table);
    const QString k = SqliteSyncStore::quote(table.key);
    m_lockedSql = QStringLiteral("SELECT locked_until FROM %1 WHERE %2 = ?").arg(t, k);
    m_countSql = QStringLiteral("SELECT failed_count FROM %1 WHERE %2 = ?").arg(t, k);
    m_writeSql = QStringLiteral("INSERT INTO %1 (%2, failed_count, locked_until) VALUES (?, ?, ?) ON CONFLICT (%2) "
                                "DO UPDATE SET failed_count = excluded.failed_count, "
                                "locked_until = excluded.locked_until")
                     .arg(t, k);
    m_clearSql = QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(t, k);
    m_forgetSql = QStringLiteral("DELETE FROM %1 WHERE %2 NOT IN (").arg(t, k);
}

std::optional<QDateTime> PinLockoutStore::lockedUntil(const QString& key)
{
    KeptRows row(m_store->statements().kept(m_lockedSql), {key});
    if (!row.next())
        return std::nullopt;
    const std::optional<QString> text = row.optText(0);
    const std::optional<QDateTime> until = text ? tryParseIso(*text) : std::nullopt;
    // A null or unreadable time counts as no lock. The end itself is already free: a lock until
    // 12:00:00 holds at 11:59:59 but not at 12:00:00.
    if (!until || *until <= now())
        return std::nullopt;
    return until->toUTC();
}

void PinLockoutStore::recordWrongPin(const QString& key)
{
    pos::PinLockout lockout;
    {
        KeptRows row(m_store->statements().kept(m_countSql), {key});
        if (row.next())
            lockout.failedCount = int(row.integer(0));
    }
    // Only the count is carried over from the row, so the rule never sees an earlier lock end, and
    // the write below replaces that end, with null when no new lock is due.
    const pos::PinLockout next = pos::afterWrongPin(lockout, now());
    KeptRows write(m_store->statements().kept(m_writeSql),
                   {key, qint64(next.failedCount),
                    next.lockedUntil ? sync::SyncValue(toIsoUtc(*next.lockedUntil)) : sync::SyncValue(nullptr)});
    write.run();
}

void PinLockoutStore::clear(const QString& key)
{
    KeptRows write(m_store->statements().kept(m_clearSql), {key});
    write.run();
}

// The key list is spliced in as SQL text, so its values belong in the parameters. An empty list
// deletes every row, while a null among the keys makes NOT IN match none.
void PinLockoutStore::forgetAllBut(const QString& keptKeys, const QList<sync::SyncValue>& parameters)
{
    KeptRows write(m_store->statements().kept(m_forgetSql + keptKeys + QLatin1Char(')')), parameters);
    write.run();
}

} // namespace tarvo::till

#pragma once

#include "core/clock.h"
#include "pos_till/till_store.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::till {

// Where a lockout table keeps its rows: the table and its key column, beside "failed_count"
// (wrong PINs since the last lock or success) and "locked_until" (UTC ISO-8601 text, or NULL).
struct PinLockoutTable {
    QString table;
    QString key;
};

// The cashiers' lockouts, keyed by cashier (and the terminal's own key for PINs typed without a
// cashier), and the kiosk people's, keyed by person.
extern const PinLockoutTable kCashierLockouts;
extern const PinLockoutTable kKioskLockouts;

// The wrong-PIN counts of one lockout table of the till; local rows that never leave the till.
// Every PIN checker of the till counts through one of these, by the point of sale's rule: the
// fifth wrong PIN in a row locks for 900 seconds and starts the count again.
class PinLockoutStore {
public:
    // `clock` (the system clock when null) must outlive the store.
    PinLockoutStore(std::shared_ptr<TillStore> store, PinLockoutTable table, const Clock* clock = nullptr);

    // The end of the key's lock while it lies ahead (UTC); nothing otherwise.
    std::optional<QDateTime> lockedUntil(const QString& key);
    // Counts one more wrong PIN for the key.
    void recordWrongPin(const QString& key);
    // Forgets the key's count (after a right PIN).
    void clear(const QString& key);
    // Deletes the rows of every key that `keptKeys` (a SELECT of one column, with `parameters`)
    // does not give.
    void forgetAllBut(const QString& keptKeys, const QList<sync::SyncValue>& parameters = {});

private:
    QDateTime now() const { return m_clock->now().toUTC(); }

    std::shared_ptr<TillStore> m_store;
    const Clock* m_clock;
    QString m_lockedSql;
    QString m_countSql;
    QString m_writeSql;
    QString m_clearSql;
    QString m_forgetSql;
};

} // namespace tarvo::till

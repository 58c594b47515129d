#pragma once

#include "pos/records.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

// The point of sale's pure rules, shared by every repository (the till's and the test doubles),
// so numbering, stock and lockouts behave the same wherever a sale is recorded.
namespace tarvo::pos {

// A sale's number: the terminal's code, "-", and the highest count stored under that code plus
// one, left-padded with "0" to six digits (a seventh digit is added when needed, never cut). The
// count follows the code, not the terminal: a till that enrols again under its code, or another
// till that once held the same code, goes on from the highest number already given.
QString saleNumber(const QString& terminalCode, qint64 highestSoFar);
// The count of a sale's number under `terminalCode` ("K01-000042" gives 42), none when the number
// is not the code, "-" and digits.
std::optional<qint64> saleCountOf(const QString& number, const QString& terminalCode);

// The quantities a cart asks for, summed per stock key, keys in the order of their first line.
std::vector<std::pair<QString, qint64>> quantitiesByStockKey(const QList<PosCartLine>& lines);

// Checks summed quantities against the sellable products, key by key; the first failing key
// decides: an unknown key fails PosNotFound("product"), too little stock InsufficientStock.
void checkStock(const QList<PosCartLine>& lines, const QList<PosProduct>& sellable);

// Wrong PINs in a row that lock a cashier, and how long the lock lasts.
inline constexpr int kPinAttempts = 5;
inline constexpr std::chrono::seconds kPinLockTime{900};

// A cashier's (or a terminal's) run of wrong PINs.
struct PinLockout {
    int failedCount = 0;
    std::optional<QDateTime> lockedUntil; // UTC

    bool isLocked(const QDateTime& now) const { return lockedUntil && *lockedUntil > now; }
    bool operator==(const PinLockout&) const = default;
};

// The lockout after one more wrong PIN at `now`: the fifth in a row locks for kPinLockTime and
// the count starts again from zero.
PinLockout afterWrongPin(const PinLockout& lockout, const QDateTime& now);

} // namespace tarvo::pos

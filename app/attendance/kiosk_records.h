#pragma once

#include "core/error.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The PIN kiosk's records, failures and rules: what a till's kiosk and its page share, whatever
// keeps the roster and the punches.
namespace tarvo::attendance {

// The two kinds of punch, as they are stored and sent.
inline const QString kPunchIn = QStringLiteral("in");
inline const QString kPunchOut = QStringLiteral("out");

// One person who may clock in with a PIN at this till.
struct KioskPerson {
    QString personId;
    QString branchId;
    QString name; // "" when the roster row has none

    bool operator==(const KioskPerson&) const = default;
};

// The PIN does not match the person's.
class WrongKioskPin : public Error {
public:
    WrongKioskPin() : Error(QStringLiteral("The PIN does not match")) {}
    QString typeName() const override { return QStringLiteral("WrongKioskPin"); }
};

// Too many wrong PINs in a row: the person is locked out until `until` (UTC).
class KioskPinLocked : public Error {
public:
    explicit KioskPinLocked(QDateTime until);
    const QDateTime& until() const { return m_until; }
    QString typeName() const override { return QStringLiteral("KioskPinLocked"); }

private:
    QDateTime m_until;
};

// The PIN matched but the sign-in gate said no.
class KioskSignInDeclined : public Error {
public:
    KioskSignInDeclined() : Error(QStringLiteral("The sign-in gate declined")) {}
    QString typeName() const override { return QStringLiteral("KioskSignInDeclined"); }
};

// Asked after a matching PIN, before the punch is written: true lets it be written.
using KioskGate = std::function<QCoro::Task<bool>()>;

// ArgumentError ("kind", "In or out") unless `kind` is "in" or "out".
void requirePunchKind(const QString& kind);

// Where "today" begins for the kiosk at `now`: local midnight of that day, in UTC.
QDateTime kioskDayStart(const QDateTime& now);

// The kind a person's next punch starts as: "out" after an "in" today, "in" otherwise.
QString nextPunchKind(const std::optional<QString>& lastToday);

} // namespace tarvo::attendance

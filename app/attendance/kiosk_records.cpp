/*
 * Holds the kiosk rules that need no database: which punch kinds are valid, when the kiosk's day
 * starts and which kind to offer next. It also builds the lockout failure that carries its end
 * time.
 */
#include "attendance/kiosk_records.h"

#include "core/iso_time.h"

#include <QTime>

namespace tarvo::attendance {

// The end goes into the message for logs and into m_until for the page, both in UTC whatever zone
// `until` came in.
KioskPinLocked::KioskPinLocked(QDateTime until)
    : Error(QStringLiteral("Locked until ") + toIsoUtc(until)), m_until(until.toUTC())
{
}

void requirePunchKind(const QString& kind)
{
    // The comparison is exact, so "IN" or an empty kind is refused too.
    if (kind != kPunchIn && kind != kPunchOut)
        throw ArgumentError(QStringLiteral("In or out"), QStringLiteral("kind"), kind);
}

QDateTime kioskDayStart(const QDateTime& now)
{
    // The date is taken in local time before the change to UTC. At 08:30 in a zone seven hours
    // ahead of UTC the result is 17:00 UTC of the day before.
    return QDateTime(now.toLocalTime().date(), QTime(0, 0), Qt::LocalTime).toUTC();
}

QString nextPunchKind(const std::optional<QString>& lastToday)
{
    // An empty optional never equals "in", so a person without a punch today starts with "in", as
    // does one whose last punch was "out".
    return lastToday == kPunchIn ? kPunchOut : kPunchIn;
}

} // namespace tarvo::attendance

/*
 * Writes instants as UTC text and reads ISO-8601 text back to UTC. tryReadIso does all the
 * reading: a pattern splits the text, the fields are checked, and a QDateTime is made in the zone
 * the text names, or in local time when it names none. The other two readers keep only its instant
 * and differ in how they report failure.
 */
#include "core/iso_time.h"

#include "core/error.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace tarvo {

QString toIsoUtc(const QDateTime& time)
{
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QString toIsoUtcMs(qint64 unixMs)
{
    return toIsoUtc(QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC));
}

std::optional<IsoReading> tryReadIso(const QString& text)
{
    // The separators are optional, so for 20250105 the year group first takes 202501, then backs
    // off to 2025 to leave two digits each for month and day.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d))"                          // date
        R"((?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"  // time
        R"(\s?(Z|z|[+-]\d\d(?::?\d\d)?)?$)"));                        // offset
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const bool hasTime = m.capturedLength(4) > 0;
    int hour = hasTime ? m.captured(4).toInt() : 0;
    const int minute = m.capturedLength(5) ? m.captured(5).toInt() : 0;
    const int second = m.capturedLength(6) ? m.captured(6).toInt() : 0;
    int ms = 0;
    int micros = 0;
    if (m.capturedLength(7)) {
        // Padded or cut to six digits, the fraction counts microseconds: "5" becomes 500000, which
        // is 500 ms and 0 micros.
        const QString frac = (m.captured(7) + QStringLiteral("00000")).left(6);
        ms = frac.left(3).toInt();
        micros = frac.mid(3).toInt();
    }
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 24 || minute > 59 || second > 59)
        return std::nullopt;
    // 24:00:00 is the end of the day, nothing later.
    bool endOfDay = false;
    if (hour == 24) {
        if (minute || second || ms)
            return std::nullopt;
        hour = 0;
        endOfDay = true;
    }
    const QTime time(hour, minute, second, ms);
    const QString offset = m.captured(8);
    QDateTime result;
    if (offset.isEmpty()) {
        result = QDateTime(date, time, Qt::LocalTime);
    } else if (offset.compare(QLatin1String("z"), Qt::CaseInsensitive) == 0) {
        result = QDateTime(date, time, Qt::UTC);
    } else {
        const int sign = offset[0] == QLatin1Char('-') ? -1 : 1;
        QString digits = offset.mid(1);
        // +07:00 and +0700 both leave 0700, which gives 25200 seconds; +07 has no minutes and
        // gives the same.
        digits.remove(QLatin1Char(':'));
        const int oh = digits.left(2).toInt();
        const int om = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (oh > 23 || om > 59)
            return std::nullopt;
        result = QDateTime(date, time, Qt::OffsetFromUTC, sign * (oh * 3600 + om * 60));
    }
    if (!result.isValid())
        return std::nullopt;
    // 2025-01-05T24:00Z was built as 00:00 of the 5th and becomes 00:00 of the 6th.
    if (endOfDay)
        result = result.addDays(1);
    return IsoReading{result.toUTC(), !offset.isEmpty(), micros};
}

std::optional<QDateTime> tryParseIso(const QString& text)
{
    if (auto reading = tryReadIso(text))
        return reading->utc;
    return std::nullopt;
}

QDateTime parseIso(const QString& text)
{
    if (auto t = tryParseIso(text))
        return *t;
    throw FormatError(QStringLiteral("Invalid date format"), text);
}

} // namespace tarvo

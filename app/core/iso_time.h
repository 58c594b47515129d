#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo {

// The widest instant a time in milliseconds since the epoch may name: 100,000,000 days either
// side of it.
inline constexpr qint64 kMaxInstantMs = 8640000000000000;

// UTC text with exactly three fraction digits and "Z": "2025-01-05T07:03:00.000Z".
// Texts of this form compare in time order.
QString toIsoUtc(const QDateTime& time);
QString toIsoUtcMs(qint64 unixMs);

// Reads ISO-8601 date-times: "2025-01-05", "2025-01-05T07:03", "2025-01-05 07:03:00.5+07:00",
// "20250105T070300Z", fractions of any length (kept to the millisecond). A time without an
// offset is local time. Gives UTC; anything else raises FormatError with the text as source.
QDateTime parseIso(const QString& text);
std::optional<QDateTime> tryParseIso(const QString& text);

// What a reader that cares about more than the instant needs of an ISO-8601 text: the instant (as
// parseIso gives it), whether the text named its zone ("Z" or an offset), and the microseconds
// within the millisecond that the fraction carried (0 to 999; further digits are dropped).
struct IsoReading {
    QDateTime utc;
    bool hasZone = false;
    int subMillisecondMicros = 0;
};
std::optional<IsoReading> tryReadIso(const QString& text);

} // namespace tarvo

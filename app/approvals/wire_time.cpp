/*
 * Keeps a time as one signed count of microseconds since the epoch and converts it to and from
 * date-times, ISO text and JSON values. The factories scale milliseconds up by 1000, and only
 * parse can add a part below the millisecond. The way out splits the count again by floor
 * division. optTime and getTime fetch the text from a JSON object and leave judging it to parse.
 */
#include "approvals/wire_time.h"

#include "core/error.h"
#include "core/iso_time.h"

namespace tarvo::approvals {

namespace {

constexpr qint64 kMicrosPerMs = 1000;

// Division that rounds towards minus infinity, so that times before the epoch keep their
// microseconds within the millisecond positive.
qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division truncates towards zero, so with a remainder and operands of unlike sign the
    // quotient is one too high: -1 / 1000 gives 0, which is corrected to -1.
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

WireTime WireTime::fromDateTime(const QDateTime& time)
{
    return WireTime(time.toMSecsSinceEpoch() * kMicrosPerMs);
}

WireTime WireTime::fromMsSinceEpoch(qint64 ms)
{
    return WireTime(ms * kMicrosPerMs);
}

WireTime WireTime::parse(const QString& text)
{
    const std::optional<IsoReading> reading = tryReadIso(text);
    if (!reading)
        return fromDateTime(parseIso(text)); // raises the date reader's own failure
    if (!reading->hasZone)
        throw FormatError(QStringLiteral("Time without a zone designator"), text);
    // The range is tested in milliseconds, so a value beyond it never reaches the multiplication
    // by 1000.
    const qint64 ms = reading->utc.toMSecsSinceEpoch();
    if (ms > kMaxInstantMs || ms < -kMaxInstantMs)
        throw FormatError(QStringLiteral("Invalid date format"), text);
    return WireTime(ms * kMicrosPerMs + reading->subMillisecondMicros);
}

qint64 WireTime::msSinceEpoch() const
{
    return floorDiv(m_micros, kMicrosPerMs);
}

QDateTime WireTime::toDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch(), Qt::UTC);
}

QString WireTime::toIso() const
{
    // Flooring keeps this between 0 and 999, so three digits suffice: a count of -1 is millisecond
    // -1 plus 999 microseconds.
    const int micros = int(m_micros - msSinceEpoch() * kMicrosPerMs);
    QString text = toIsoUtcMs(msSinceEpoch());
    // The digits go in just before the closing "Z": 7 microseconds turn ".000Z" into ".000007Z".
    if (micros != 0)
        text.insert(text.size() - 1, QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0')));
    return text;
}

std::optional<WireTime> optTime(const Json& object, std::string_view key)
{
    const std::optional<QString> text = json::optString(object, key);
    if (!text)
        return std::nullopt;
    return WireTime::parse(*text);
}

WireTime getTime(const Json& object, std::string_view key)
{
    return WireTime::parse(json::getString(object, key));
}

} // namespace tarvo::approvals

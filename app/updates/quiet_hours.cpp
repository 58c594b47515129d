/*
 * Reads, writes and evaluates a daily time window held as two minutes of the day and an offset
 * from UTC. An out-of-range bound is replaced on reading, so the check can compare plain minutes.
 */
#include "updates/quiet_hours.h"

namespace tarvo::updates {

namespace {

constexpr int minutesPerDay = 24 * 60;

int minuteOfDay(const Json& json, const char* key, int fallback)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number_integer())
        return fallback;
    const qint64 value = it->get<qint64>();
    return value >= 0 && value < minutesPerDay ? int(value) : fallback;
}

} // namespace

QuietHours QuietHours::fromJson(const Json& json)
{
    json::asObject(json, "quiet hours");
    QuietHours hours;
    hours.from = minuteOfDay(json, "from", defaultFrom);
    hours.to = minuteOfDay(json, "to", defaultTo);
    hours.offsetMinutes = json::optInt(json, "offset").value_or(0);
    return hours;
}

Json QuietHours::toJson() const
{
    Json json = Json::object();
    json["from"] = from;
    json["to"] = to;
    json["offset"] = offsetMinutes;
    return json;
}

bool QuietHours::contains(const QDateTime& time) const
{
    if (from == to)
        return true;
    const QTime utc = time.toUTC().time();
    // The offset is reduced to a day first, so that no offset can overflow.
    const int shift = int(offsetMinutes % minutesPerDay);
    // The inner remainder can be negative, so a day is added before the second one: 00:30 UTC with
    // offset -60 gives -30, then 1410, which is 23:30.
    const int m = ((utc.hour() * 60 + utc.minute() + shift) % minutesPerDay + minutesPerDay) % minutesPerDay;
    if (from < to)
        return from <= m && m < to;
    // The window crosses midnight here: with 1320 to 360, minute 1350 passes the first test and
    // 300 the second.
    return m >= from || m < to;
}

} // namespace tarvo::updates

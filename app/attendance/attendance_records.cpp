/*
 * Turns attendance records into JSON and back, and does the arithmetic on coordinates. Each
 * fromJson first checks that it was given an object and then reads key by key, so the first bad
 * value throws and no half-filled record gets out. Positions stay whole micro-degrees in the
 * records and become doubles only for text and distances. Coordinates read from JSON pass through
 * one range check, coordinateAt.
 */
#include "attendance/attendance_records.h"

#include "attendance/attendance_strings.h"
#include "core/iso_time.h"

#include <QLocale>
#include <QtMath>

#include <cmath>
#include <limits>

namespace tarvo::attendance {

namespace {

// punchFlagOf searches this list, so a new flag must be added here as well as in wireText;
// otherwise toJson would write a text that fromJson refuses.
constexpr PunchFlag kAllFlags[] = {PunchFlag::offline, PunchFlag::outside, PunchFlag::inaccurate, PunchFlag::mocked,
                                   PunchFlag::noLocation};

// Absent values are written as null rather than left out, so a record's set of keys does not
// depend on its content.
Json orNull(const std::optional<QString>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json orNull(const std::optional<qint64>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

QDateTime timeAt(const Json& object, std::string_view key)
{
    return parseIso(json::getString(object, key));
}

// An integer of micro-degrees within ±limit.
qint64 coordinateAt(const Json& object, std::string_view key, qint64 limit)
{
    // Both ends are allowed: a latitude of 90000000 passes and 90000001 throws. The message
    // divides the limit by a million to name it in degrees, here 90.
    const qint64 value = json::getInt(object, key);
    if (value < -limit || value > limit) {
        throw FormatError(QStringLiteral("%1 is beyond %2 degrees either way").arg(QLatin1String(key.data(), qsizetype(key.size())))
                              .arg(limit / 1'000'000),
                          QString::number(value));
    }
    return value;
}

} // namespace

QString wireText(PunchFlag flag)
{
    // There is no default case, so a compiler that checks enum switches can report a flag without
    // a text. The return after the switch covers a value outside the enum.
    switch (flag) {
    case PunchFlag::offline:
        return QStringLiteral("offline");
    case PunchFlag::outside:
        return QStringLiteral("outside");
    case PunchFlag::inaccurate:
        return QStringLiteral("inaccurate");
    case PunchFlag::mocked:
        return QStringLiteral("mocked");
    case PunchFlag::noLocation:
        return QStringLiteral("noLocation");
    }
    return {};
}

PunchFlag punchFlagOf(const QString& text)
{
    // Comparing against wireText keeps each spelling in one place for both directions. Case
    // counts: "nolocation" is refused.
    for (PunchFlag flag : kAllFlags)
        if (wireText(flag) == text)
            return flag;
    throw TypeError(QStringLiteral("Unknown punch flag \"%1\"").arg(text));
}

QString flagLabel(PunchFlag flag)
{
    // The wire text doubles as the end of the string key, as in "flag.offline", so changing a wire
    // text means changing the key of its label too.
    return tAttendance(QStringLiteral("flag.") + wireText(flag));
}

Punch Punch::fromJson(const Json& object)
{
    json::asObject(object, "punch");
    Punch p;
    p.id = json::getString(object, "id");
    p.person = json::getString(object, "person");
    p.kind = json::getString(object, "kind");
    p.at = timeAt(object, "at");
    p.received = timeAt(object, "received");
    p.device = json::optString(object, "device");
    // A punch without this key reads as "shop", the same value the member starts with, and toJson
    // then writes it out.
    p.via = json::optString(object, "via").value_or(QStringLiteral("shop"));
    p.location = json::optString(object, "location");
    p.distanceM = json::optInt(object, "distance_m");
    p.accuracyM = json::optInt(object, "accuracy_m");
    p.mocked = json::optBool(object, "mocked").value_or(false);
    if (const Json* flags = json::optArray(object, "flags")) {
        for (const Json& text : *flags) {
            const PunchFlag flag = punchFlagOf(json::asString(text, "flag"));
            // Repeats are dropped and the order is kept: mocked, offline, mocked becomes mocked,
            // offline. The order matters because Punch's equality compares the lists element by
            // element.
            if (!p.flags.contains(flag))
                p.flags.append(flag);
        }
    }
    return p;
}

Json Punch::toJson() const
{
    Json flagTexts = Json::array();
    for (PunchFlag flag : flags)
        flagTexts.push_back(wireText(flag));
    return Json{{"id", id},
                {"person", person},
                {"kind", kind},
                {"at", toIsoUtc(at)},
                {"received", toIsoUtc(received)},
                {"device", orNull(device)},
                {"via", via},
                {"location", orNull(location)},
                {"distance_m", orNull(distanceM)},
                {"accuracy_m", orNull(accuracyM)},
                {"mocked", mocked},
                {"flags", std::move(flagTexts)}};
}

AttendancePolicy AttendancePolicy::fromJson(const Json& object)
{
    json::asObject(object, "policy");
    AttendancePolicy policy;
    // These fallbacks repeat the member initialisers in the header. Change both together, or a
    // policy read from an empty object would differ from a default one.
    policy.offlineLimitHours = json::optInt(object, "offline_limit_hours").value_or(24);
    policy.requireLocation = json::optBool(object, "require_location").value_or(true);
    return policy;
}

Json AttendancePolicy::toJson() const
{
    return Json{{"offline_limit_hours", offlineLimitHours}, {"require_location", requireLocation}};
}

WorkLocation WorkLocation::fromJson(const Json& object)
{
    json::asObject(object, "work location");
    WorkLocation l;
    l.id = json::getString(object, "id");
    l.name = json::optString(object, "name").value_or(QString());
    l.latE6 = coordinateAt(object, "lat_e6", kLatitudeLimitE6);
    l.lngE6 = coordinateAt(object, "lng_e6", kLongitudeLimitE6);
    l.radiusM = json::optInt(object, "radius_m").value_or(100);
    l.branch = json::optString(object, "branch");
    l.active = json::optBool(object, "active").value_or(true);
    return l;
}

Json WorkLocation::toJson() const
{
    return Json{{"id", id},           {"name", name},     {"lat_e6", latE6}, {"lng_e6", lngE6},
                {"radius_m", radiusM}, {"branch", orNull(branch)}, {"active", active}};
}

Json PositionFix::toJson() const
{
    return Json{{"lat_e6", latE6}, {"lng_e6", lngE6}, {"accuracy_m", accuracyM}, {"mocked", mocked}};
}

PositionFix PositionFix::fromJson(const Json& object)
{
    json::asObject(object, "position");
    PositionFix fix;
    fix.latE6 = coordinateAt(object, "lat_e6", kLatitudeLimitE6);
    fix.lngE6 = coordinateAt(object, "lng_e6", kLongitudeLimitE6);
    // The accuracy and the mocked mark have no fallback here, unlike in Punch::fromJson, where
    // both may be missing.
    fix.accuracyM = json::getInt(object, "accuracy_m");
    fix.mocked = json::getBool(object, "mocked");
    return fix;
}

std::optional<qint64> roundedHalfAway(double value)
{
    // NaN has to be caught first: it would pass both range comparisons below, and converting it to
    // an integer is undefined.
    if (!std::isfinite(value))
        return std::nullopt;
    // 2.5 gives 3 and -2.5 gives -3. In the test that follows, -2^63 is accepted because it is
    // itself a qint64, while 2^63 is not.
    const double rounded = std::round(value); // halves away from zero
    // 2^63 is the first double past the range; everything below it converts exactly.
    if (rounded >= 9223372036854775808.0 || rounded < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(rounded);
}

std::optional<qint64> microDegrees(double degrees)
{
    // -7.2575 gives -7257500. A product that overflows to infinity comes back as none from
    // roundedHalfAway. The limits of latitude and longitude are not applied here.
    return roundedHalfAway(degrees * 1'000'000.0);
}

QString degreesText(qint64 microDegrees)
{
    const double degrees = static_cast<double>(microDegrees) / 1'000'000.0;
    // Fixed notation at the shortest precision that reads back: the digits of the shortest form,
    // never an exponent.
    QString text = QString::number(degrees, 'f', QLocale::FloatingPointShortest);
    // Whole degrees come out without a point: 112000000 gives "112", which becomes "112.0".
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

double distanceMetres(qint64 latE6A, qint64 lngE6A, qint64 latE6B, qint64 lngE6B)
{
    constexpr double kEarthRadius = 6'371'008.8; // mean radius, metres
    const double lat1 = qDegreesToRadians(static_cast<double>(latE6A) / 1e6);
    const double lat2 = qDegreesToRadians(static_cast<double>(latE6B) / 1e6);
    const double dLat = lat2 - lat1;
    // Each in double first: the difference of two 64-bit values may not fit in 64 bits.
    const double dLng = qDegreesToRadians((static_cast<double>(lngE6B) - static_cast<double>(lngE6A)) / 1e6);
    // The haversine formula, which stays accurate for points a few metres apart, where the
    // arccosine form loses its digits. The latitudes' cosines shrink the share of the longitude
    // difference towards the poles. Two points 1000 micro-degrees of latitude apart come out at
    // about 111.2 metres.
    const double h = std::sin(dLat / 2) * std::sin(dLat / 2)
                   + std::cos(lat1) * std::cos(lat2) * std::sin(dLng / 2) * std::sin(dLng / 2);
    // Rounding can lift the root just above 1 for points on opposite sides of the globe, and asin
    // would then return NaN, hence the cap.
    return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

} // namespace tarvo::attendance

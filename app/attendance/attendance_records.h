#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The records that travel between a person's device and the head for attendance: punches as the
// head recorded them, the company's attendance policy, work locations and a reading of the
// device's position.
namespace tarvo::attendance {

// The head's findings on a punch, in their fixed order. Each travels as its name exactly
// ("noLocation" keeps its camel case).
enum class PunchFlag { offline, outside, inaccurate, mocked, noLocation };

QString wireText(PunchFlag flag);
// The flag of a wire text; TypeError for any other text.
PunchFlag punchFlagOf(const QString& text);
// The flag's label in the current language ("Sent late", ...).
QString flagLabel(PunchFlag flag);

// One clock event as the head recorded it.
struct Punch {
    QString id;
    QString person;
    QString kind; // "in" or "out"
    QDateTime at; // UTC
    QDateTime received; // UTC
    std::optional<QString> device;
    QString via = QStringLiteral("shop"); // "relay": from outside the shop's network
    std::optional<QString> location;
    std::optional<qint64> distanceM;
    std::optional<qint64> accuracyM;
    bool mocked = false;
    QList<PunchFlag> flags; // a set, in the order of first appearance

    // TypeError for a required key missing or null, a key of the wrong type or an unknown flag;
    // FormatError for a time that is not ISO-8601.
    static Punch fromJson(const Json& object);
    // All twelve keys in their order; the times in UTC, absent values as null.
    Json toJson() const;
    bool operator==(const Punch&) const = default;
};

// The company's rules for punches.
struct AttendancePolicy {
    qint64 offlineLimitHours = 24;
    bool requireLocation = true;

    static AttendancePolicy fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const AttendancePolicy&) const = default;
};

// The micro-degrees a latitude and a longitude may take: ±90° and ±180°.
inline constexpr qint64 kLatitudeLimitE6 = 90'000'000;
inline constexpr qint64 kLongitudeLimitE6 = 180'000'000;

// A place where staff clock in.
struct WorkLocation {
    QString id;
    QString name;
    qint64 latE6 = 0;
    qint64 lngE6 = 0;
    qint64 radiusM = 100;
    std::optional<QString> branch; // none: every branch
    bool active = true;

    // TypeError for a required key missing or null or a key of the wrong type; FormatError for a
    // latitude beyond ±90° or a longitude beyond ±180°.
    static WorkLocation fromJson(const Json& object);
    Json toJson() const;
    bool operator==(const WorkLocation&) const = default;
};

// One reading of the device's position, sent with a punch.
struct PositionFix {
    qint64 latE6 = 0;
    qint64 lngE6 = 0;
    qint64 accuracyM = 0;
    bool mocked = false;

    Json toJson() const;
    // The fix a punch carries, read back (a punch waiting in the outbox): all four keys required.
    // TypeError for a key missing or of the wrong type; FormatError for a latitude beyond ±90° or
    // a longitude beyond ±180°.
    static PositionFix fromJson(const Json& object);
    bool operator==(const PositionFix&) const = default;
};

// `value` rounded to the nearest integer, halves away from zero; none when it is not finite or
// does not fit.
std::optional<qint64> roundedHalfAway(double value);
// Degrees as micro-degrees, rounded the same way; none when that cannot be done.
std::optional<qint64> microDegrees(double degrees);
// Micro-degrees as degrees in the shortest decimal form that reads back to the same number, never
// with an exponent, with at least one digit after the point ("-7.2575", "112.0", "0.00001").
QString degreesText(qint64 microDegrees);

// The great-circle distance in metres between two points given in micro-degrees. Any values are
// taken (the arithmetic is in doubles); points off the globe give a number, not a fault.
double distanceMetres(qint64 latE6A, qint64 lngE6A, qint64 latE6B, qint64 lngE6B);

} // namespace tarvo::attendance

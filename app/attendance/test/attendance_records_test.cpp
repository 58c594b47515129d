/*
 * Checks how the attendance records are read from JSON and written back, along with the coordinate
 * arithmetic they rest on. Cases parse a small literal and compare the whole record, or write one
 * and compare the exact text, so defaults and key order are part of what is fixed. Two errors are
 * told apart: a missing key or wrong type gives a TypeError, while an unreadable time or a
 * coordinate off the globe gives a FormatError. Coordinates are whole millionths of a degree
 * throughout. The last cases cover what a host must bind and the rows the review pages read.
 */
#include "attendance/attendance_ports.h"
#include "attendance/attendance_records.h"
#include "attendance/attendance_strings.h"
#include "attendance/review_records.h"
#include "core/container.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tarvo::attendance {
namespace {

// A small punch that parses, with the optional keys left out. Its time carries an offset: 08:00 at
// +07:00 is 01:00 UTC, five seconds before "received". Every call builds a new object, so a test
// may change its own freely.
Json punchJson()
{
    return Json{{"id", "p1"}, {"person", "ana"}, {"kind", "in"}, {"at", "2026-03-02T08:00:00+07:00"},
                {"received", "2026-03-02T01:00:05Z"}};
}

// Five keys go in and twelve come out: absent values are written as null or as their default, not
// left out.
TEST(AttendanceRecords, APunchReadsItsDefaultsAndWritesTwelveKeysInUtc)
{
    const Punch p = Punch::fromJson(punchJson());
    EXPECT_EQ(p.via, QStringLiteral("shop"));
    EXPECT_FALSE(p.mocked);
    EXPECT_TRUE(p.flags.isEmpty());
    EXPECT_FALSE(p.device || p.location || p.distanceM || p.accuracyM);

    const Json written = p.toJson();
    // The keys are collected in the order the object holds them, so the comparison below fails on
    // a changed order as well as on a missing name.
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "person", "kind", "at", "received", "device", "via", "location",
                                              "distance_m", "accuracy_m", "mocked", "flags"}));
    EXPECT_EQ(written["at"], "2026-03-02T01:00:00.000Z"); // seven hours earlier, in UTC
    EXPECT_TRUE(written["device"].is_null());
    // The nulls just written must read back as absent, or the two punches would differ.
    EXPECT_EQ(Punch::fromJson(written), p);

    // An explicit null counts as a missing key here, whereas a value of another type is refused,
    // as the bad cases further down show.
    Json nullVia = punchJson();
    nullVia["via"] = nullptr;
    EXPECT_EQ(Punch::fromJson(nullVia).via, QStringLiteral("shop"));
}

// The second "outside" is dropped and the first keeps its place, so three names become two flags,
// and the same two are written back.
TEST(AttendanceRecords, FlagsAreASetInFirstOrderAndTravelByTheirNames)
{
    Json j = punchJson();
    j["flags"] = Json::array({"outside", "noLocation", "outside"});
    const Punch p = Punch::fromJson(j);
    EXPECT_EQ(p.flags, (QList<PunchFlag>{PunchFlag::outside, PunchFlag::noLocation}));
    EXPECT_EQ(p.toJson()["flags"], Json::array({"outside", "noLocation"}));

    // flagLabel takes no language and uses the one set last, so each group of checks sets its own
    // first.
    setLanguage(Language::English);
    EXPECT_EQ(flagLabel(PunchFlag::noLocation), QStringLiteral("No location"));
    EXPECT_EQ(flagLabel(PunchFlag::offline), QStringLiteral("Sent late"));
    setLanguage(Language::Indonesian);
    EXPECT_EQ(flagLabel(PunchFlag::mocked), QStringLiteral("Lokasi palsu"));
}

TEST(AttendanceRecords, APunchThatIsNotWhatTheHeadPromisedFailsItsParse)
{
    // Changes one key of a good punch, so each bad case has a single fault and a throw can't come
    // from another key.
    const auto with = [](const char* key, Json value) {
        Json j = punchJson();
        j[key] = std::move(value);
        return j;
    };
    Json noId = punchJson();
    noId.erase("id");
    // Flag names must match exactly: "no_location" is refused although "noLocation" is a flag. One
    // unknown name fails the whole punch; it isn't skipped.
    const std::vector<Json> bad{noId,
                                with("person", nullptr),
                                with("kind", 1),
                                with("via", true),
                                with("distance_m", "12"),
                                with("mocked", "no"),
                                with("flags", Json::array({"late"})),
                                with("flags", Json::array({"no_location"})),
                                with("flags", "outside")};
    for (const Json& j : bad)
        EXPECT_THROW(Punch::fromJson(j), TypeError) << j.dump();
    // The value is a string, as it should be, but not a time, hence the other error type.
    EXPECT_THROW(Punch::fromJson(with("at", "yesterday")), FormatError);
}

TEST(AttendanceRecords, PolicyLocationAndFixKeepTheirDefaultsAndKeyOrder)
{
    // A missing key takes its default by itself: giving require_location alone still leaves the
    // limit at 24 hours.
    EXPECT_EQ(AttendancePolicy::fromJson(Json::object()), (AttendancePolicy{24, true}));
    EXPECT_EQ(AttendancePolicy::fromJson(Json{{"require_location", false}}), (AttendancePolicy{24, false}));
    EXPECT_EQ(AttendancePolicy{}.toJson().dump(), R"({"offline_limit_hours":24,"require_location":true})");

    // Only the id and the coordinates are given; the name becomes empty, the radius 100, the
    // branch absent and the place active.
    const WorkLocation l = WorkLocation::fromJson(Json{{"id", "w1"}, {"lat_e6", -7257500}, {"lng_e6", 112752100}});
    EXPECT_EQ(l, (WorkLocation{"w1", "", -7257500, 112752100, 100, std::nullopt, true}));
    EXPECT_EQ(l.toJson().dump(),
              R"({"id":"w1","name":"","lat_e6":-7257500,"lng_e6":112752100,"radius_m":100,"branch":null,"active":true})");
    // A fraction is refused, not rounded: 1.5 millionths can't be a stored coordinate.
    EXPECT_THROW(WorkLocation::fromJson(Json{{"id", "w1"}, {"lat_e6", 1.5}, {"lng_e6", 2}}), TypeError);

    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ((PositionFix{-7257500, 112752100, 13, true}.toJson().dump()),
              R"({"lat_e6":-7257500,"lng_e6":112752100,"accuracy_m":13,"mocked":true})");
}

TEST(AttendanceRecords, CoordinatesBeyondTheGlobeAreRefusedWhereverTheyAreRead)
{
    // The extremes of the type are included because a range check that negates the value first
    // would overflow on the smallest one, which has no positive counterpart in 64 bits.
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // The limits themselves are allowed and one millionth past them is not. Swapped values are
    // caught when the longitude exceeds 90 degrees, as 112752100 would in the place of a latitude.
    const struct {
        qint64 lat;
        qint64 lng;
        bool read;
    } cases[] = {
        {90'000'000, 180'000'000, true},   {-90'000'000, -180'000'000, true}, {0, 0, true},
        {90'000'001, 0, false},            {-90'000'001, 0, false},           {0, 180'000'001, false},
        {0, -180'000'001, false},          {kMax, 0, false},                  {0, kMin, false},
        {180'000'000, 90'000'000, false}, // the two taken the wrong way round
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lat) + ", " + std::to_string(c.lng));
        const Json location{{"id", "w1"}, {"lat_e6", c.lat}, {"lng_e6", c.lng}};
        const Json fix{{"lat_e6", c.lat}, {"lng_e6", c.lng}, {"accuracy_m", 7}, {"mocked", false}};
        if (c.read) {
            const WorkLocation l = WorkLocation::fromJson(location);
            EXPECT_EQ(std::pair(l.latE6, l.lngE6), std::pair(c.lat, c.lng));
            EXPECT_EQ(PositionFix::fromJson(fix), (PositionFix{c.lat, c.lng, 7, false}));
        } else {
            EXPECT_THROW(WorkLocation::fromJson(location), FormatError);
            EXPECT_THROW(PositionFix::fromJson(fix), FormatError);
        }
    }
    // A fix read back needs all four keys, each of its type.
    const Json whole = PositionFix{1, 2, 3, true}.toJson();
    EXPECT_EQ(PositionFix::fromJson(whole), (PositionFix{1, 2, 3, true}));
    // Unlike a punch or a place, a fix has no defaults, so removing any one key fails the read.
    for (const char* key : {"lat_e6", "lng_e6", "accuracy_m", "mocked"}) {
        Json missing = whole;
        missing.erase(key);
        EXPECT_THROW(PositionFix::fromJson(missing), TypeError) << key;
    }
    EXPECT_THROW(PositionFix::fromJson(Json{{"lat_e6", 1.5}, {"lng_e6", 2}, {"accuracy_m", 3}, {"mocked", true}}), TypeError);
}

// The text form and the number form must agree in both directions, since a value shown as text may
// be read back.
TEST(AttendanceRecords, DegreesRoundHalvesAwayFromZeroAndWriteBackShortest)
{
    // A product such as -7.2575 times a million may fall just beside the whole number in binary,
    // so it has to be rounded; cutting it off could lose one millionth.
    EXPECT_EQ(microDegrees(-7.2575), -7257500);
    EXPECT_EQ(microDegrees(112.7521), 112752100);
    EXPECT_EQ(roundedHalfAway(12.5), 13);
    EXPECT_EQ(roundedHalfAway(-12.5), -13);
    // Neither not-a-number nor 1e300 has a 64-bit value, and converting them directly would be
    // undefined, so the result is empty.
    EXPECT_EQ(roundedHalfAway(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(roundedHalfAway(1e300), std::nullopt);

    // The shortest decimal that reads back, never with an exponent, always a digit after the point.
    const struct {
        qint64 microDegrees;
        const char* text;
    } texts[] = {
        {-7257500, "-7.2575"},        {112000000, "112.0"},          {112752100, "112.7521"},
        {1, "0.000001"},              {-1, "-0.000001"},             {10, "0.00001"},
        {100, "0.0001"},              {0, "0.0"},                    {1'000'000, "1.0"},
        {-90'000'000, "-90.0"},       {180'000'000, "180.0"},        {-179'999'999, "-179.999999"},
        {1'000'000'000'000, "1000000.0"}, {123'456'789'012'345, "123456789.012345"},
    };
    // Trailing zeros go but one digit stays: 112752100 gives "112.7521" and 112000000 gives
    // "112.0". For 10, common formatting would give 1e-05, where "0.00001" is wanted. Each text is
    // then read back to the same number.
    for (const auto& t : texts) {
        const QString text = degreesText(t.microDegrees);
        EXPECT_EQ(text, QString::fromLatin1(t.text)) << t.microDegrees;
        EXPECT_EQ(microDegrees(text.toDouble()), t.microDegrees) << t.microDegrees;
    }
    // Beyond what a double holds exactly, still no exponent.
    for (const qint64 value : {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        const QString text = degreesText(value);
        EXPECT_FALSE(text.contains(QLatin1Char('e'), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_TRUE(text.contains(QLatin1Char('.'))) << text.toStdString();
        // The comparison is made as doubles because a double has 53 bits of precision, too few to
        // return every 64-bit value exactly.
        EXPECT_EQ(text.toDouble(), static_cast<double>(value) / 1e6) << text.toStdString();
    }
}

// The expected figures fit a sphere of radius 6,371,009 m, half of whose circumference is about
// 20,015,115 m. Near the antimeridian, 179.999 and -179.999 are 0.002 degrees apart, though plain
// subtraction gives 359.998.
TEST(AttendanceRecords, DistancesAreGreatCircleMetres)
{
    EXPECT_DOUBLE_EQ(distanceMetres(-7257500, 112752100, -7257500, 112752100), 0.0);
    // One thousandth of a degree of latitude is about 111 m.
    EXPECT_NEAR(distanceMetres(0, 0, 1000, 0), 111.2, 0.1);
    // Across the antimeridian the short way round.
    EXPECT_NEAR(distanceMetres(0, 179999000, 0, -179999000), 222.4, 0.2);
    // Half the globe apart, and values whose difference does not fit in 64 bits: a number, never
    // an overflow (the sanitizer build fails on one).
    EXPECT_NEAR(distanceMetres(0, 0, 0, 180'000'000), 20'015'115, 1);
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    // These longitudes lie far off the globe and still must give a distance no longer than half
    // the circumference. In the last pair the difference is one more than the largest 64-bit
    // value, so subtracting as integers would overflow.
    for (const auto& [a, b] : {std::pair{kMin, kMax}, std::pair{kMax, kMin}, std::pair{kMax, -1LL}}) {
        const double d = distanceMetres(0, a, 0, b);
        EXPECT_TRUE(std::isfinite(d));
        EXPECT_GE(d, 0.0);
        EXPECT_LE(d, 20'015'115.0 + 1);
    }
}

// The failure line after each read is reached when the read returns instead of throwing. The
// message names the provider, which tells the host what to bind. An unbound position source reads
// as null, so its users have to check for that.
TEST(AttendancePorts, TheBackendAndStoreMustBeBoundAndThePositionSourceIsOptional)
{
    Container container;
    try {
        container.read(attendanceBackendProvider);
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override attendanceBackendProvider"));
    }
    try {
        container.read(attendanceStoreProvider);
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override attendanceStoreProvider"));
    }
    EXPECT_EQ(container.read(positionSourceProvider), nullptr);
}

} // namespace
} // namespace tarvo::attendance

namespace tarvo::attendance {

TEST(ReviewRecords, EachRowReadsTheHeadsAnswerOrFailsNamingTheField)
{
    // The read must throw an error whose message holds the given name. Catching the common base
    // type accepts either kind of error, and a read that succeeds is recorded as a failure.
    const auto fails = [](const std::function<void()>& read, const char* field) {
        try {
            read();
            ADD_FAILURE() << "read a row without a good " << field;
        } catch (const tarvo::Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(field))) << e.message().toStdString();
        }
    };
    const auto json = [](const char* text) { return tarvo::json::parse(std::string_view(text)); };

    // The unknown "id" is ignored, so an answer with additional keys still reads.
    const AttendanceRequest overtime = AttendanceRequest::fromJson(
        json(R"({"kind": "overtime", "at": "2026-03-02", "minutes": 90, "status": "approved", "reason": "Stock", "id": "extra"})"));
    EXPECT_TRUE(overtime.isOvertime());
    EXPECT_EQ(overtime.minutes, 90);
    EXPECT_NE(overtime.key(), AttendanceRequest::fromJson(json(R"({"kind": "overtime", "at": "2026-03-03", "minutes": 90})")).key());
    // The text "90" isn't turned into a number.
    fails([&] { AttendanceRequest::fromJson(json(R"({"kind": "overtime", "minutes": "90"})")); }, "minutes");
    fails([&] { AttendanceRequest::fromJson(json(R"({"kind": 1})")); }, "kind");

    // A null "in" reads as not in, but "yes" two checks below is refused.
    const BoardEntry out = BoardEntry::fromJson(json(R"({"person": "p2", "name": "Budi", "in": null, "last": "2026-03-02T09:00:00Z"})"));
    EXPECT_FALSE(out.in);
    EXPECT_EQ(out.last, QStringLiteral("2026-03-02T09:00:00Z"));
    fails([&] { BoardEntry::fromJson(json(R"({"name": "Ana", "in": true})")); }, "person");
    fails([&] { BoardEntry::fromJson(json(R"({"person": "p1", "in": "yes"})")); }, "in");

    // With "flagged" left out the row counts 0 flagged punches.
    EXPECT_EQ(ReportRow::fromJson(json(R"({"day": "2026-03-02", "name": "Sari", "minutes": 135})")),
              (ReportRow{QStringLiteral("2026-03-02"), QStringLiteral("Sari"), 135, 0}));
    fails([&] { ReportRow::fromJson(json(R"({"day": "2026-03-02", "minutes": 1.5})")); }, "minutes");
    fails([&] { ReportRow::fromJson(json(R"({"flagged": "3"})")); }, "flagged");

    EXPECT_TRUE(ExportAsk::fromJson(json(R"({"id": "a1", "status": "approved", "until": "2026-03-09T00:00:00Z"})")).isApproved());
    fails([&] { ExportAsk::fromJson(json(R"({"status": "approved"})")); }, "id");
    // A null name stays absent and does not become an empty string.
    EXPECT_EQ(PastExport::fromJson(json(R"({"person": "p1", "name": null, "at": "2026-03-02T10:00:00Z"})")).name, std::nullopt);
    fails([&] { PastExport::fromJson(json(R"({"person": 3})")); }, "person");
    // A list is expected at the top level. An object has no single field to blame, so the error
    // carries the name of the call that was passed in.
    fails([&] { readRecords<ReportRow>(json(R"({"rows": []})"), "attendance.report"); }, "attendance.report");
}

} // namespace tarvo::attendance

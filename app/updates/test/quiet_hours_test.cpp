/*
 * Checks with two tables how quiet hours are read from JSON and which times fall inside them. The
 * first covers defaults, bounds of the wrong type or range and the round trip through JSON; the
 * second covers the edges of the window, windows across midnight and offsets on both sides of UTC.
 */
#include "updates/quiet_hours.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

// The date is arbitrary, since the window depends on the time of day alone.
QDateTime utc(int hour, int minute)
{
    return QDateTime(QDate(2025, 6, 1), QTime(hour, minute), Qt::UTC);
}

TEST(QuietHours, ReadsItsJsonWithDefaults)
{
    struct Case {
        const char* json;
        int from;
        int to;
        qint64 offset;
    };
    // 1440 and -1 lie just outside the range and 1439 just inside. A bad bound falls back on its
    // own, so the other one is kept. 61.0 is refused because it is a floating-point number, whole
    // or not.
    const Case cases[] = {
        {R"({})", 120, 300, 0},
        {R"({"from":1320,"to":360,"offset":420})", 1320, 360, 420},
        {R"({"from":1440,"to":-1})", 120, 300, 0},
        {R"({"from":-1,"to":1439,"offset":null})", 120, 1439, 0},
        {R"({"from":"60","to":61.0})", 120, 300, 0},
        {R"({"from":0,"to":0,"offset":-300})", 0, 0, -300},
    };
    for (const Case& c : cases) {
        const QuietHours hours = QuietHours::fromJson(json::parse(std::string_view(c.json)));
        EXPECT_EQ(hours.from, c.from) << c.json;
        EXPECT_EQ(hours.to, c.to) << c.json;
        EXPECT_EQ(hours.offsetMinutes, c.offset) << c.json;
    }
    // The offset is stricter than the bounds: text in its place throws, where text for `from`
    // gives the default.
    EXPECT_THROW(QuietHours::fromJson(json::parse(std::string_view(R"({"offset":"420"})"))), TypeError);
    EXPECT_THROW(QuietHours::fromJson(json::parse(std::string_view(R"([120,300])"))), TypeError);

    const QuietHours hours{1320, 360, 420};
    // Comparing the text also fixes the order in which the keys are written.
    EXPECT_EQ(json::dump(hours.toJson()), QByteArray(R"({"from":1320,"to":360,"offset":420})"));
    EXPECT_EQ(QuietHours::fromJson(hours.toJson()), hours);
}

TEST(QuietHours, ContainsTable)
{
    struct Case {
        QuietHours hours;
        QDateTime time;
        bool inside;
    };
    const QuietHours byDefault;
    const QuietHours overnightJakarta{22 * 60, 6 * 60, 7 * 60};
    const QuietHours always{600, 600, 0};
    const QuietHours westOfUtc{60, 120, -5 * 60};
    // The opening minute is inside and the closing minute outside. For 17:00 UTC with offset 420,
    // 1020 + 420 wraps to 0, which is below 360 and so inside. In the last row 4380 reduces to 60,
    // and 90 + 60 gives 150, inside 120 to 300.
    const Case cases[] = {
        {byDefault, utc(1, 59), false},
        {byDefault, utc(2, 0), true},
        {byDefault, utc(4, 59), true},
        {byDefault, utc(5, 0), false},
        {overnightJakarta, utc(15, 30), true},  // 22:30 local
        {overnightJakarta, utc(14, 59), false}, // 21:59 local
        {overnightJakarta, utc(15, 0), true},   // 22:00 local
        {overnightJakarta, utc(17, 0), true},   // midnight local
        {overnightJakarta, utc(22, 59), true},  // 05:59 local
        {overnightJakarta, utc(23, 0), false},  // 06:00 local
        {always, utc(0, 0), true},
        {always, utc(23, 59), true},
        {westOfUtc, utc(6, 30), true},  // 01:30 local, the day before in UTC terms
        {westOfUtc, utc(7, 0), false},  // 02:00 local
        {westOfUtc, utc(5, 59), false}, // 00:59 local
        // A time given with another offset counts by its UTC value.
        {byDefault, QDateTime(QDate(2025, 6, 1), QTime(9, 30), QTimeZone(7 * 3600)), true},
        // An offset of several days wraps instead of overflowing.
        {QuietHours{120, 300, 3 * 1440 + 60}, utc(1, 30), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hours.contains(c.time), c.inside)
            << c.hours.from << "-" << c.hours.to << " +" << c.hours.offsetMinutes << " at "
            << c.time.toString(Qt::ISODate).toStdString();
}

} // namespace
} // namespace tarvo::updates

/*
 * Checks identifiers, ISO 8601 text, clocks, error texts and the dates shown to people. Most tests
 * compare with fixed moments written out by hand, and tables of cases cover the accepted and
 * refused forms. A few results depend on the machine's zone or on process-wide settings, so the
 * expected values are built in local time, and the changed settings are put back at the end.
 */
#include "core/clock.h"
#include "core/error.h"
#include "core/iso_time.h"
#include "core/local_dates.h"
#include "core/random.h"
#include "core/texts.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <set>

using namespace tarvo;

// The third group must start with the version digit and the fourth with 8, 9, a or b, since the
// top two bits of that byte are fixed to 10. The rest may be any hex digit.
TEST(Uuid, VersionAndVariantBits)
{
    static const QRegularExpression v4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    static const QRegularExpression v7(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    // Holds both versions, so the 400 ids must differ across the versions as well as within each.
    std::set<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString a = uuidV4();
        const QString b = uuidV7();
        EXPECT_TRUE(v4.match(a).hasMatch()) << a.toStdString();
        EXPECT_TRUE(v7.match(b).hasMatch()) << b.toStdString();
        EXPECT_TRUE(seen.insert(a).second);
        EXPECT_TRUE(seen.insert(b).second);
    }
}

TEST(Uuid, Version7CarriesTheTimeAndSortsInOrderOfMaking)
{
    const qint64 ms = 1735689600123; // 2025-01-01T00:00:00.123Z
    // The generator keeps its last time between calls, so an earlier test may have moved it to the
    // present. A time more than a second behind that is used as given, and on a first call it is
    // used too, so the stamp is exact either way.
    const QString id = uuidV7(ms + 500000);
    bool ok = false;
    // The 48 bit time fills the first twelve hex digits: eight before the first dash at index 8
    // and four after it.
    const qint64 stamp = (id.left(8) + id.mid(9, 4)).toLongLong(&ok, 16);
    ASSERT_TRUE(ok);
    EXPECT_EQ(stamp, ms + 500000);

    // Many ids within one millisecond still come out in order.
    QString previous = uuidV7();
    // The counter starts below 0x800, so at least 2048 more ids fit before it passes 0xFFF and the
    // next millisecond is borrowed. The time stands before the counter in fixed-width lowercase
    // hex, so plain string comparison holds across that carry.
    for (int i = 0; i < 5000; ++i) {
        const QString next = uuidV7();
        EXPECT_LT(previous, next);
        previous = next;
    }
    EXPECT_THROW(uuidV7(-1), ArgumentError);
}

TEST(IsoTime, WritesThreeFractionDigitsAndZ)
{
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1736060580000, Qt::UTC);
    EXPECT_EQ(toIsoUtc(t), QStringLiteral("2025-01-05T07:03:00.000Z"));
    // The same moment shown as 14:03 at +07:00 must still be written as 07:03 in UTC.
    EXPECT_EQ(toIsoUtc(t.toOffsetFromUtc(7 * 3600)), QStringLiteral("2025-01-05T07:03:00.000Z"));
    EXPECT_EQ(toIsoUtcMs(1736060580007), QStringLiteral("2025-01-05T07:03:00.007Z"));
    // Round trips from the epoch itself to the last millisecond of 2099.
    for (qint64 ms : {qint64(0), qint64(1736060580123), qint64(4102444799999)})
        EXPECT_EQ(parseIso(toIsoUtcMs(ms)).toMSecsSinceEpoch(), ms);
}

// Each form names the same moment unless a fraction or another day is given. 14:03 at +07:00 and
// 00:03 at -07 are both 07:03 UTC, digits beyond the millisecond are cut, and 24:00 on the 4th is
// midnight at the start of the 5th.
TEST(IsoTime, ReadsOtherValidForms)
{
    const qint64 base = 1736060580000; // 2025-01-05T07:03:00Z
    struct Case {
        const char* text;
        qint64 ms;
    };
    const std::vector<Case> cases = {
        {"2025-01-05T07:03:00Z", base},
        {"2025-01-05T07:03Z", base},
        {"2025-01-05 07:03:00.5Z", base + 500},
        {"2025-01-05T07:03:00.123456Z", base + 123},
        {"2025-01-05T14:03:00+07:00", base},
        {"2025-01-05T14:03:00+0700", base},
        {"2025-01-05T00:03:00-07", base},
        {"20250105T070300Z", base},
        {"2025-01-04T24:00:00Z", 1736035200000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseIso(QString::fromLatin1(c.text)).toMSecsSinceEpoch(), c.ms) << c.text;
    // A date alone has no zone and is read as local midnight, so the expected moment is computed
    // from the machine's zone instead of being a fixed number.
    EXPECT_EQ(parseIso(QStringLiteral("2025-01-05")), QDateTime(QDate(2025, 1, 5), QTime(0, 0), Qt::LocalTime).toUTC());
}

TEST(IsoTime, ReadingTellsTheZoneAndTheMicroseconds)
{
    struct Case {
        const char* text;
        bool hasZone;
        int micros;
    };
    for (const Case& c : std::vector<Case>{{"2025-01-05T07:03:00.123456Z", true, 456},
                                           {"2025-01-05T07:03:00.1234+07:00", true, 400},
                                           {"2025-01-05T07:03:00.1234567-0330", true, 456},
                                           {"2025-01-05T07:03:00.123", false, 0},
                                           {"2025-01-05T07:03", false, 0},
                                           {"2025-01-05", false, 0}}) {
        const auto reading = tryReadIso(QString::fromLatin1(c.text));
        ASSERT_TRUE(reading.has_value()) << c.text;
        EXPECT_EQ(reading->hasZone, c.hasZone) << c.text;
        EXPECT_EQ(reading->subMillisecondMicros, c.micros) << c.text;
        // Both readers must agree on the moment, also where the text has no zone.
        EXPECT_EQ(reading->utc, parseIso(QString::fromLatin1(c.text))) << c.text;
    }
    EXPECT_FALSE(tryReadIso(QStringLiteral("2025-01-05T07:03:00Zjunk")).has_value());
}

// Covers values that fit the pattern but do not exist, such as 30 February, and 24:00:01, since
// hour 24 is good only for midnight exactly.
TEST(IsoTime, RefusesInvalidText)
{
    for (const char* text : {"", "2025", "2025-13-01T00:00:00Z", "2025-02-30T00:00:00Z", "2025-01-05T25:00:00Z",
                             "2025-01-05T07:60:00Z", "2025-01-05T24:00:01Z", "2025-01-05T07:03:00+25:00",
                             "05/01/2025", "2025-01-05T07:03:00Zjunk", "yesterday"}) {
        EXPECT_FALSE(tryParseIso(QString::fromLatin1(text)).has_value()) << text;
        try {
            parseIso(QString::fromLatin1(text));
            ADD_FAILURE() << text;
        } catch (const FormatError& e) {
            // The error carries the refused text unchanged, even when it is empty.
            EXPECT_EQ(e.source(), QString::fromLatin1(text));
        }
    }
}

TEST(Clock, FakeClockMovesOnlyWhenTold)
{
    FakeClock clock;
    const qint64 start = clock.nowMs();
    EXPECT_EQ(clock.nowMs(), start);
    clock.advanceMs(1500);
    EXPECT_EQ(clock.nowMs(), start + 1500);
    clock.setMs(42);
    EXPECT_EQ(clock.now(), QDateTime::fromMSecsSinceEpoch(42, Qt::UTC));
    // Checked separately because comparing two QDateTime values compares the moments and would
    // pass for another zone.
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);
    // Two separate reads of the time are compared, so they are allowed to differ by up to a
    // second.
    EXPECT_LE(qAbs(Clock::system().nowMs() - QDateTime::currentMSecsSinceEpoch()), 1000);
}

TEST(Errors, TextFormIsTypeNameAndMessage)
{
    EXPECT_EQ(StateError(QStringLiteral("closed")).toString(), QStringLiteral("StateError: closed"));
    EXPECT_STREQ(FormatError(QStringLiteral("bad"), QStringLiteral("src")).what(), "FormatError: bad");
    const ArgumentError a(QStringLiteral("Must be positive"), QStringLiteral("count"), QStringLiteral("-1"));
    // The text form leaves out the argument's name and value, which are reachable only through
    // their own getters.
    EXPECT_EQ(a.toString(), QStringLiteral("ArgumentError: Must be positive"));
    EXPECT_EQ(a.name(), QStringLiteral("count"));
    EXPECT_EQ(a.invalidValue(), QStringLiteral("-1"));
    // Read through a base reference, the error must still give the name of its derived type.
    const Error& base = a;
    EXPECT_EQ(base.typeName(), QStringLiteral("ArgumentError"));
}

// Every date and time a person reads comes in one form per language, whatever the process's
// default locale says (English defaults to the American one for the toolkit's own formats).
TEST(LocalDates, OneDateFormAndOneTimeFormPerLanguage)
{
    // The language and the default locale belong to the whole process, so both are saved here and
    // restored below; otherwise later tests would run with the last case's settings.
    const Language before = currentLanguage();
    const QLocale defaultBefore;
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const QDate day(2026, 12, 17);
    const QTime late(23, 51);
    const QDateTime moment(day, late, Qt::LocalTime);
    struct Case {
        Language language;
        const char* date;
        const char* time;
    };
    for (const Case& c : {Case{Language::English, "17 Dec 2026", "23:51"}, Case{Language::Indonesian, "17 Des 2026", "23.51"}}) {
        setLanguage(c.language);
        EXPECT_EQ(formatDate(day), QString::fromUtf8(c.date));
        EXPECT_EQ(formatTime(late), QString::fromUtf8(c.time));
        EXPECT_EQ(formatTime(QTime(7, 5)), c.language == Language::English ? QStringLiteral("07:05") : QStringLiteral("07.05"));
        // A moment is written in local time, whatever zone it was given in.
        EXPECT_EQ(formatDateTime(moment.toUTC()), QString::fromUtf8(c.date) + QLatin1Char(' ') + QString::fromUtf8(c.time));
        // In a zone west of UTC, 23:51 local is already the next day in UTC: at seven hours behind
        // it is 06:51 on the 18th. The date must still come out as the 17th.
        EXPECT_EQ(formatDate(moment.toUTC()), QString::fromUtf8(c.date));
        // A range of a single day is written as one date, without a dash.
        EXPECT_EQ(formatDateRange(day, day), QString::fromUtf8(c.date));
        EXPECT_EQ(formatDateRange(day.addDays(-1), day), formatDate(day.addDays(-1)) + QStringLiteral(" \u2013 ") + QString::fromUtf8(c.date));
    }
    QLocale::setDefault(defaultBefore);
    setLanguage(before);
}

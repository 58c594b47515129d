/*
 * Checks the kiosk's rules and its table declarations without opening a database. The rules cover
 * which punch kinds are accepted, when a day begins and which kind comes next. The table test asks
 * the manifest which device roles may have which rows, and looks in the schema text for the
 * tables' creation.
 */
#include "attendance/kiosk_records.h"
#include "attendance/kiosk_tables.h"

#include "core/iso_time.h"

#include <QTime>
#include <gtest/gtest.h>

namespace tarvo::attendance {
namespace {

TEST(KioskRules, OnlyInAndOutArePunchKinds)
{
    EXPECT_NO_THROW(requirePunchKind(kPunchIn));
    EXPECT_NO_THROW(requirePunchKind(kPunchOut));
    // Kinds are compared exactly, so IN in capitals is refused, and so is an empty text.
    for (const QString& kind : {QStringLiteral("break"), QStringLiteral("IN"), QString()}) {
        try {
            requirePunchKind(kind);
            // Reached only when nothing was thrown. The try block is used in place of EXPECT_THROW
            // because the error's name, message and value are checked as well.
            ADD_FAILURE() << "accepted " << kind.toStdString();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), QStringLiteral("kind"));
            EXPECT_EQ(e.message(), QStringLiteral("In or out"));
            EXPECT_EQ(e.invalidValue(), kind);
        }
    }
}

TEST(KioskRules, TheDayBeginsAtLocalMidnightAndTheNextPunchFollowsTheLast)
{
    const QDateTime evening(QDate(2026, 3, 2), QTime(23, 59, 59), Qt::LocalTime);
    const QDateTime midnight(QDate(2026, 3, 2), QTime(0, 0), Qt::LocalTime);
    // The last second of the day and midnight itself both give that day's midnight. The day is cut
    // in local time, but the result is returned in UTC.
    EXPECT_EQ(kioskDayStart(evening.toUTC()), midnight.toUTC());
    EXPECT_EQ(kioskDayStart(midnight.toUTC()), midnight.toUTC());
    // Stored as text the start of the day compares with the punches' moments.
    EXPECT_TRUE(toIsoUtc(kioskDayStart(evening.toUTC())).endsWith(QLatin1Char('Z')));

    EXPECT_EQ(nextPunchKind(std::nullopt), kPunchIn);
    EXPECT_EQ(nextPunchKind(kPunchIn), kPunchOut);
    EXPECT_EQ(nextPunchKind(kPunchOut), kPunchIn);
}

TEST(KioskTables, TheRosterAndPunchesReplicateAtKioskLevelAndTheLockoutsNever)
{
    const sync::TableSpec* roster = kioskManifest()[QString::fromLatin1(kKioskRosterTable)];
    const sync::TableSpec* punches = kioskManifest()[QString::fromLatin1(kKioskPunchesTable)];
    // The lookups give pointers, so the test stops here if a table is missing, before they are
    // followed.
    ASSERT_TRUE(roster && punches);
    EXPECT_EQ(roster->level, sync::ScopeLevel::Kiosk);
    EXPECT_FALSE(roster->allows(sync::DeviceRole::Staff, QStringLiteral("t1"), QStringLiteral("b1:p1")));
    EXPECT_TRUE(roster->allows(sync::DeviceRole::Head, QStringLiteral("h1"), QStringLiteral("b1:p1")));
    EXPECT_EQ(punches->kind, sync::MergeKind::Event);
    EXPECT_TRUE(punches->allows(sync::DeviceRole::Staff, QStringLiteral("t1"), QStringLiteral("any")));
    // The lockouts are missing from the manifest, yet the loop below expects their table in the
    // schema: it is created on the device but not replicated.
    EXPECT_FALSE(kioskManifest().contains(QString::fromLatin1(kKioskLockoutsTable)));
    for (const char* table : {kKioskRosterTable, kKioskPunchesTable, kKioskLockoutsTable}) {
        // The space after the name keeps a longer table name with the same beginning from
        // matching.
        const QString created = QStringLiteral("CREATE TABLE IF NOT EXISTS ") + QLatin1String(table) + QLatin1Char(' ');
        EXPECT_TRUE(kioskSchema().contains(created)) << table;
    }
}

} // namespace
} // namespace tarvo::attendance

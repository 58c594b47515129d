/*
 * Checks the attendance texts in English and Indonesian: that the table finds no problems in
 * itself, that sentences with parameters come out whole, and that times of day follow the
 * language. The strings live in one shared instance that answers in the language set at the moment
 * of the call, so a test sets the language before it asks, and the teardown puts Indonesian back.
 */
#include "attendance/attendance_strings.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace tarvo::attendance {
namespace {

class AttendanceStringsTest : public ::testing::Test {
protected:
    void TearDown() override { setLanguage(Language::Indonesian); }
};

TEST_F(AttendanceStringsTest, EveryKeyHasBothTextsWithTheSameParameters)
{
    // The problems are joined into the failure message, so one run shows the whole list.
    EXPECT_TRUE(AttendanceStrings::instance().problems().isEmpty())
        << AttendanceStrings::instance().problems().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AttendanceStringsTest, GreetingsAndTheLockTextKeepEachLanguagesWordOrder)
{
    // The reference stays valid across the language switch below, since the language is not part
    // of what was fetched.
    const auto& t = AttendanceStrings::instance();
    setLanguage(Language::English);
    EXPECT_EQ(t.greetingIn(QStringLiteral("Ana"), QStringLiteral("8:05 AM")),
              QStringLiteral("Have a good day, Ana. In at 8:05 AM."));
    EXPECT_EQ(t.greetingOut(QStringLiteral("Ana"), QStringLiteral("5:00 PM")), QStringLiteral("See you, Ana. Out at 5:00 PM."));
    EXPECT_EQ(t.kioskLocked(QStringLiteral("9:15 AM")), QStringLiteral("Too many wrong PINs. Try again at 9:15 AM."));
    EXPECT_EQ(tAttendance(QStringLiteral("section.label")), QStringLiteral("Attendance"));
    setLanguage(Language::Indonesian);
    EXPECT_EQ(t.greetingIn(QStringLiteral("Ana"), QStringLiteral("08.05")), QStringLiteral("Selamat bekerja, Ana. Masuk 08.05."));
    EXPECT_EQ(t.greetingOut(QStringLiteral("Ana"), QStringLiteral("17.00")), QStringLiteral("Sampai jumpa, Ana. Pulang 17.00."));
    EXPECT_EQ(t.kioskLocked(QStringLiteral("09.15")), QStringLiteral("Terlalu banyak PIN salah. Coba lagi pukul 09.15."));
    EXPECT_EQ(tAttendance(QStringLiteral("section.label")), QStringLiteral("Absensi"));
    // A name that looks like a parameter is taken as it is.
    EXPECT_EQ(t.greetingIn(QStringLiteral("%2"), QStringLiteral("08.05")), QStringLiteral("Selamat bekerja, %2. Masuk 08.05."));
}

TEST_F(AttendanceStringsTest, TimesOfDayAreWrittenInTheLanguagesOwnForm)
{
    // The moment is built in local time and passed in UTC, so timeOfDay has to convert it back.
    // The expected 17:05 therefore holds in whatever zone the test runs.
    const QDateTime evening(QDate(2026, 3, 2), QTime(17, 5), Qt::LocalTime);
    setLanguage(Language::Indonesian);
    EXPECT_EQ(timeOfDay(evening.toUTC()), QStringLiteral("17.05"));
    setLanguage(Language::English);
    EXPECT_EQ(timeOfDay(evening.toUTC()), QStringLiteral("17:05"));
}

} // namespace
} // namespace tarvo::attendance

#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tarvo {

// The one place where the app writes dates and times for people. Every screen, message and list
// row goes through these, so a language shows one date form and one time form:
//   Indonesian: "17 Des 2026", "23.51";  English: "17 Dec 2026", "23:51" (24-hour in both).
// Dates and times that travel to the head keep their ISO-8601 forms and never come through here.

// The locale of the language the app speaks now: Indonesian (Indonesia) or English (the 24-hour,
// day-first English of the United Kingdom). Month and day names come from it.
QLocale languageLocale();

// A day: "17 Des 2026" / "17 Dec 2026".
QString formatDate(const QDate& day);
// The local day of a moment, written as formatDate.
QString formatDate(const QDateTime& moment);
// A time of day, hours and minutes on the 24-hour clock: "23.51" / "23:51".
QString formatTime(const QTime& time);
// The local time of day of a moment, written as formatTime.
QString formatTime(const QDateTime& moment);
// A moment in local time: its date, a blank and its time ("17 Dec 2026 23:51").
QString formatDateTime(const QDateTime& moment);
// Two days joined by an en dash; one day alone when both are the same.
QString formatDateRange(const QDate& first, const QDate& last);

// Today as the app counts it: the local date of the system clock's now. Pickers and forms that
// start on "today" take it from here.
QDate localToday();

// Older names of formatDate and formatTime.
inline QString mediumDate(const QDate& day)
{
    return formatDate(day);
}
inline QString timeOfDay(const QTime& time)
{
    return formatTime(time);
}

} // namespace tarvo

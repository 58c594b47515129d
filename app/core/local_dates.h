#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tarvo {

// The locale of the language the app speaks now: Indonesian (Indonesia) or English.
QLocale languageLocale();
// A day in the medium form of the current language: "5 Mei 2025" / "5 May 2025".
QString mediumDate(const QDate& day);
// A time of day, hours and minutes, in the current language's 12- or 24-hour form.
QString timeOfDay(const QTime& time);

} // namespace tarvo

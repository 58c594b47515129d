#include "core/local_dates.h"

#include "core/clock.h"
#include "core/texts.h"

namespace tarvo {

QLocale languageLocale()
{
    return currentLanguage() == Language::English ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                   : QLocale(QLocale::Indonesian, QLocale::Indonesia);
}

QString formatDate(const QDate& day)
{
    return languageLocale().toString(day, QStringLiteral("d MMM yyyy"));
}

QString formatDate(const QDateTime& moment)
{
    return formatDate(moment.toLocalTime().date());
}

QString formatTime(const QTime& time)
{
    // Written here rather than taken from the locale's short form, which differs between Qt's
    // locale data versions (and is 12-hour in some English locales).
    return time.toString(currentLanguage() == Language::English ? QStringLiteral("HH:mm") : QStringLiteral("HH.mm"));
}

QString formatTime(const QDateTime& moment)
{
    return formatTime(moment.toLocalTime().time());
}

QString formatDateTime(const QDateTime& moment)
{
    const QDateTime local = moment.toLocalTime();
    return formatDate(local.date()) + QLatin1Char(' ') + formatTime(local.time());
}

QString formatDateRange(const QDate& first, const QDate& last)
{
    if (first == last)
        return formatDate(first);
    return formatDate(first) + QStringLiteral(" \u2013 ") + formatDate(last);
}

QDate localToday()
{
    return Clock::system().now().toLocalTime().date();
}

} // namespace tarvo

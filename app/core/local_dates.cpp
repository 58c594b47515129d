#include "core/local_dates.h"

#include "core/texts.h"

namespace tarvo {

QLocale languageLocale()
{
    return currentLanguage() == Language::English ? QLocale(QLocale::English, QLocale::UnitedKingdom)
                                                   : QLocale(QLocale::Indonesian, QLocale::Indonesia);
}

QString mediumDate(const QDate& day)
{
    return languageLocale().toString(day, QStringLiteral("d MMM yyyy"));
}

QString timeOfDay(const QTime& time)
{
    return languageLocale().toString(time, QLocale::ShortFormat);
}

} // namespace tarvo

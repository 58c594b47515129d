#include "tarvo_app/language.h"

#include <QRegularExpression>

namespace tarvo::app {

namespace {

// The language subtag of a locale name, lower case, with the deprecated codes that the standard
// language-subtag replacements retire read as their current ones.
QString languageCodeOf(const QString& locale)
{
    static const QRegularExpression separators(QStringLiteral("[-_.@]"));
    QString code = locale.trimmed().section(separators, 0, 0).toLower();
    if (code == QLatin1String("in"))
        code = QStringLiteral("id");
    else if (code == QLatin1String("iw"))
        code = QStringLiteral("he");
    else if (code == QLatin1String("ji"))
        code = QStringLiteral("yi");
    else if (code == QLatin1String("jw"))
        code = QStringLiteral("jv");
    else if (code == QLatin1String("mo"))
        code = QStringLiteral("ro");
    return code;
}

} // namespace

Language languageOf(const QStringList& locales)
{
    for (const QString& locale : locales) {
        const QString code = languageCodeOf(locale);
        if (code == QLatin1String("id"))
            return Language::Indonesian;
        if (code == QLatin1String("en"))
            return Language::English;
    }
    return Language::English;
}

Language languageOfDevice(const QStringList& preferredLocales, const QString& processLocale)
{
    if (!preferredLocales.isEmpty())
        return languageOf(preferredLocales);
    return languageOf({processLocale});
}

Language languageOfDevice()
{
    QString processLocale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        processLocale = qEnvironmentVariable(name);
        if (!processLocale.isEmpty())
            break;
    }
    return languageOfDevice(QLocale::system().uiLanguages(), processLocale);
}

QLocale languageLocale(Language language)
{
    return QLocale(languageCode(language));
}

QLocale dateFormatLocale(Language language)
{
    return QLocale(language == Language::Indonesian ? QStringLiteral("id_ID") : QStringLiteral("en_US"));
}

void speak(Language language)
{
    // Every package's table reads the one current language, so switching it switches them all.
    setLanguage(language);
    QLocale::setDefault(dateFormatLocale(language));
}

} // namespace tarvo::app

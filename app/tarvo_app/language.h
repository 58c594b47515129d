#pragma once

#include "core/texts.h"

#include <QLocale>
#include <QString>
#include <QStringList>

namespace tarvo::app {

// The language of a list of locale names ("fr-FR", "in_ID", "en"), walked in order: the first
// whose language code is Indonesian (also under its old code "in") or English decides; English
// when none is.
Language languageOf(const QStringList& locales);
// The device's language: that of the system's preferred locales; with none, that of the process
// locale's name ("id_ID.UTF-8"), read up to its first "_", "." or "-".
Language languageOfDevice(const QStringList& preferredLocales, const QString& processLocale);
// The same for this process: the system's preferred UI languages, else LC_ALL, LC_MESSAGES or LANG.
Language languageOfDevice();

// A locale of the language code alone ("id", "en").
QLocale languageLocale(Language language);
// The locale dates and numbers are formatted in: "id_ID" or "en_US".
QLocale dateFormatLocale(Language language);

// Applies the language to the whole program: every package's text table, the default locale of
// date and number formatting, and the current language the application roots read.
void speak(Language language);

} // namespace tarvo::app

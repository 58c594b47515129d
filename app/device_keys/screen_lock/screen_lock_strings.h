#pragma once

#include "core/texts.h"

#include <QLocale>

namespace tarvo::device_keys {

// The texts of the lock page in Indonesian and English: "title", "body" and "tryAgain".
class ScreenLockStrings : public TextTable {
public:
    static const ScreenLockStrings& instance();

private:
    ScreenLockStrings();
};

// The language of the lock page for a locale: Indonesian when its language is Indonesian (also
// under its old code "in"), English otherwise and when no locale is known.
Language lockPageLanguage(const QLocale& locale);

} // namespace tarvo::device_keys

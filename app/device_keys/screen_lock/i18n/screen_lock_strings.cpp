// The texts of the lock page, Indonesian (the base language) and English side by side.
#include "device_keys/screen_lock/screen_lock_strings.h"

namespace tarvo::device_keys {

ScreenLockStrings::ScreenLockStrings()
    : TextTable(QStringLiteral("screenLock"), {
        {"title", "Pasang kunci layar dulu", "Set a screen lock first"},
        {"body", "Aplikasi ini menyimpan data perusahaan. Pasang PIN, pola, sandi, atau sidik jari di pengaturan perangkat, lalu kembali ke sini.",
         "This app keeps company data. Set a PIN, pattern, password or fingerprint in the device's settings, then come back here."},
        {"tryAgain", "Coba lagi", "Try again"},
    })
{
}

const ScreenLockStrings& ScreenLockStrings::instance()
{
    static const ScreenLockStrings strings;
    return strings;
}

Language lockPageLanguage(const QLocale& locale)
{
    if (locale.language() == QLocale::Indonesian)
        return Language::Indonesian;
    // A locale Qt does not know keeps its code only in its name.
    const QString code = locale.name().section(u'_', 0, 0).section(u'-', 0, 0).toLower();
    return code == QLatin1String("id") || code == QLatin1String("in") ? Language::Indonesian : Language::English;
}

} // namespace tarvo::device_keys

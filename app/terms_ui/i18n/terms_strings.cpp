// The terms screens' text table, Indonesian (the base language) and English side by side.
#include "terms_ui/terms_strings.h"

namespace tarvo::terms {

// Each row is a key, the Indonesian text and the English text, in that order; swapping the last
// two would show the wrong language. The screens look texts up by key, so a renamed key has to
// change in its callers too.
TermsStrings::TermsStrings()
    : TextTable(QStringLiteral("terms"), {
        {"page.title", "Syarat dan Ketentuan", "Terms and conditions"},
        {"page.readInEnglish", "Baca dalam bahasa Inggris", "Read in English"},
        {"page.readInIndonesian", "Baca dalam bahasa Indonesia", "Read in Indonesian"},
        {"page.englishCopy", "Ini salinan bahasa Inggris; teks bahasa Indonesia yang mengikat.",
         "This is an English copy; the Indonesian text is binding."},
        {"page.termsOfService", "Baca syarat layanan", "Read the terms of service"},
        {"page.accept", "Saya menyetujui syarat dan ketentuan ini", "I accept these terms and conditions"},
        {"page.decline", "Tidak setuju", "I don't accept"},
        {"page.close", "Tutup", "Close"},
        {"till.kioskIntro",
         "Sebelum melanjutkan, baca ketentuan penggunaan dan pemberitahuan privasi: apa yang disimpan perusahaan "
         "tentang Anda, dan hak Anda. Cukup sekali.",
         "Before you continue, read the terms of use and privacy notice: what the company keeps about you, and "
         "your rights. You only need to do this once."},
    })
{
}

// The table is built at the first call and then shared; C++ makes that first building happen once
// even when several threads ask together.
const TermsStrings& TermsStrings::instance()
{
    static const TermsStrings strings;
    return strings;
}

// Shorthand for the screens: looks up the key in the shared table and passes the arguments on to
// it.
QString tTerms(const QString& key, const QStringList& args)
{
    return TermsStrings::instance().text(key, args);
}

} // namespace tarvo::terms

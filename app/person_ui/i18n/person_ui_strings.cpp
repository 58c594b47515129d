// The shared texts of the person-mode features' views and guards, Indonesian (the base language)
// and English side by side.
#include "person_ui/person_ui_strings.h"

namespace tarvo::person_ui {

// Each row is a key, the Indonesian text and the English one. Callers name keys as plain strings,
// so a key renamed here has to be renamed there too, and a "%1" has to stay in both languages or
// the value is lost from the line.
PersonUiStrings::PersonUiStrings()
    : TextTable(QStringLiteral("person_ui"), {
        {"view.unreachable", "Kepala toko tidak terjangkau.", "Can't reach the head."},
        {"view.unreachableRetrying", "Kepala toko tidak terjangkau. Mencoba lagi\u2026",
         "Can't reach the head. Trying again\u2026"},
        {"view.tryAgain", "Coba lagi", "Try again"},
        {"view.failed", "Tidak bisa dimuat: %1", "Couldn't load this: %1"},
        {"guard.forbidden", "Tidak diizinkan: %1", "Not allowed: %1"},
        {"form.notANumber", "Masukkan bilangan bulat.", "Enter a whole number."},
        {"form.tooLarge", "Angka terlalu besar: paling banyak %1.", "The number is too large: %1 at most."},
        {"form.notAnAmount", "Masukkan jumlah dalam rupiah.", "Enter an amount in rupiah."},
        {"form.amountTooLarge", "Jumlah terlalu besar: paling banyak Rp%1.", "The amount is too large: Rp%1 at most."},
    })
{
}

const PersonUiStrings& PersonUiStrings::instance()
{
    // Built at the first lookup and kept until the program ends; C++ makes this initialisation
    // happen once even with several threads.
    static const PersonUiStrings table;
    return table;
}

QString tPersonUi(const QString& key, const QStringList& args)
{
    return PersonUiStrings::instance().text(key, args);
}

} // namespace tarvo::person_ui

// The shared texts of the person-mode features' views and guards, Indonesian (the base language)
// and English side by side.
#include "person_ui/person_ui_strings.h"

namespace tarvo::person_ui {

PersonUiStrings::PersonUiStrings()
    : TextTable(QStringLiteral("person_ui"), {
        {"view.unreachable", "Kepala toko tidak terjangkau.", "Can't reach the head."},
        {"view.unreachableRetrying", "Kepala toko tidak terjangkau. Mencoba lagi\u2026",
         "Can't reach the head. Trying again\u2026"},
        {"view.tryAgain", "Coba lagi", "Try again"},
        {"guard.forbidden", "Tidak diizinkan: %1", "Not allowed: %1"},
    })
{
}

const PersonUiStrings& PersonUiStrings::instance()
{
    static const PersonUiStrings table;
    return table;
}

QString tPersonUi(const QString& key, const QStringList& args)
{
    return PersonUiStrings::instance().text(key, args);
}

} // namespace tarvo::person_ui

#pragma once

#include "core/texts.h"

#include <QString>
#include <QStringList>

namespace tarvo::head_admin {

// The head pages' texts in Indonesian and English, looked up by "group.name": the head page (its
// devices, secrets, backups and the head's updates), the owner's keys and company settings, the
// phone's approval rights and branch heads, and the head page's row of the phone's backup copy.
class HeadAdminStrings : public TextTable {
public:
    static const HeadAdminStrings& instance();

private:
    HeadAdminStrings();
};

// The head pages' text of `key` in the app's current language.
QString tHeadAdmin(const QString& key, const QStringList& args = {});

// The same for a key written in the code, as the head pages' files look their texts up.
inline QString t(const char* key, const QStringList& args = {})
{
    return tHeadAdmin(QString::fromLatin1(key), args);
}

} // namespace tarvo::head_admin

#pragma once

#include "core/texts.h"

#include <QString>
#include <QStringList>

namespace tarvo::person {

// The person app's texts in Indonesian and English, looked up by "group.name": welcome, phone
// (with leaving and moving), error, terms, connecting, shell and the failures of calls to the head.
// The head pages keep theirs in their own table.
class PersonStrings : public TextTable {
public:
    static const PersonStrings& instance();

private:
    PersonStrings();
};

// The person app's text of `key` in the app's current language.
QString tPerson(const QString& key, const QStringList& args = {});

// The same for a key written in the code, as the person app's files look their texts up.
inline QString t(const char* key, const QStringList& args = {})
{
    return tPerson(QString::fromLatin1(key), args);
}

} // namespace tarvo::person

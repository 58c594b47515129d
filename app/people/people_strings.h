#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::people {

// The people screens' texts in Indonesian and English, looked up by "group.name".
class PeopleStrings : public TextTable {
public:
    static const PeopleStrings& instance();

private:
    PeopleStrings();
};

// The people text of `key` in the app's current language.
QString tPeople(const QString& key, const QStringList& args = {});

} // namespace tarvo::people

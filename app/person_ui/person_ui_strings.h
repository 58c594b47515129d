#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::person_ui {

// The texts the watched views and guards of the person-mode features share, in Indonesian and
// English, looked up by "group.name".
class PersonUiStrings : public TextTable {
public:
    static const PersonUiStrings& instance();

private:
    PersonUiStrings();
};

QString tPersonUi(const QString& key, const QStringList& args = {});

} // namespace tarvo::person_ui

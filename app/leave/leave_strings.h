#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::leave {

// The leave screens' texts in Indonesian and English, looked up by "group.name".
class LeaveStrings : public TextTable {
public:
    static const LeaveStrings& instance();

private:
    LeaveStrings();
};

// The leave text of `key` in the app's current language.
QString tLeave(const QString& key, const QStringList& args = {});

} // namespace tarvo::leave

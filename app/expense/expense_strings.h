#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::expense {

// The expense screens' texts in Indonesian and English, looked up by "group.name".
class ExpenseStrings : public TextTable {
public:
    static const ExpenseStrings& instance();

private:
    ExpenseStrings();
};

// The expense text of `key` in the app's current language.
QString tExpense(const QString& key, const QStringList& args = {});

} // namespace tarvo::expense

#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::terms {

// The texts of the terms screens in Indonesian and English, looked up by "group.name".
class TermsStrings : public TextTable {
public:
    static const TermsStrings& instance();

private:
    TermsStrings();
};

// The terms text of `key` in the app's current language.
QString tTerms(const QString& key, const QStringList& args = {});

} // namespace tarvo::terms

#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::till {

// The till's own text table (enrolment, rejoin, terms, and the names the till start gives: the
// terminal word, the receipt footer and the PIN page's "Re-enrol"), Indonesian and English side by side.
class TillStrings : public TextTable {
public:
    static const TillStrings& instance();
    // "Records not sent yet: n. ..." in the current language.
    QString unsentCount(qint64 count) const;

private:
    TillStrings();
};

// The till's text of a key written in the code, in the current language.
inline QString t(const char* key)
{
    return TillStrings::instance().text(QString::fromLatin1(key));
}

} // namespace tarvo::till

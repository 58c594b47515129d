#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::news {

// The news screens' texts in Indonesian and English, looked up by "group.name".
class AnnouncementsStrings : public TextTable {
public:
    static const AnnouncementsStrings& instance();

private:
    AnnouncementsStrings();
};

// The news text of `key` in the app's current language.
QString tAnnouncements(const QString& key, const QStringList& args = {});

} // namespace tarvo::news

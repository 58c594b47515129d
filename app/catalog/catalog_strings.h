#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::catalog {

// The catalogue and sales screens' texts in Indonesian and English, looked up by "group.name".
class CatalogStrings : public TextTable {
public:
    static const CatalogStrings& instance();

private:
    CatalogStrings();
};

// The catalogue text of `key` in the app's current language.
QString tCatalog(const QString& key, const QStringList& args = {});

} // namespace tarvo::catalog

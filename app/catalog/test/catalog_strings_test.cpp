/*
 * Fails if the catalog's string table reports problems, and prints them one per line.
 */
#include "catalog/catalog_strings.h"

#include <gtest/gtest.h>

using namespace tarvo;

TEST(CatalogStrings, EveryKeyHasBothTexts)
{
    EXPECT_TRUE(catalog::CatalogStrings::instance().problems().isEmpty())
        << catalog::CatalogStrings::instance().problems().join(QLatin1Char('\n')).toStdString();
}

// The head pages' text table: every key once, with both texts and the same parameters in each.
#include "head_admin/head_admin_strings.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_admin;

TEST(HeadAdminStrings, EveryTextInBothLanguages)
{
    EXPECT_TRUE(HeadAdminStrings::instance().problems().isEmpty())
        << HeadAdminStrings::instance().problems().join(QLatin1Char('\n')).toStdString();
}

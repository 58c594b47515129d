#include "back_office/browser_code.h"
#include "testing/qt_printers.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;

TEST(BrowserCode, ReadsTheHeadsAnswerAndShowsTheCodeInTwoHalves)
{
    const BrowserCode code = BrowserCode::fromJson(Json{{"code", "ABCDEFGH"}, {"expires", "2025-01-05T08:30:00Z"}});
    EXPECT_EQ(code.shown(), QStringLiteral("ABCD-EFGH"));
    // An expiry in UTC is kept as the same moment in local time.
    EXPECT_EQ(code.expires.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(code.expires.toUTC(), QDateTime(QDate(2025, 1, 5), QTime(8, 30), Qt::UTC));
    EXPECT_EQ((BrowserCode{QStringLiteral("ABC"), {}}).shown(), QStringLiteral("ABC"));
    EXPECT_EQ((BrowserCode{QStringLiteral("ABCDE"), {}}).shown(), QStringLiteral("ABCD-E"));

    for (const Json& bad : {Json{{"code", 12345678}, {"expires", "2025-01-05T08:30:00Z"}}, Json{{"code", "ABCDEFGH"}},
                            Json{{"code", "ABCDEFGH"}, {"expires", "soon"}}, Json("ABCDEFGH")}) {
        try {
            (void)BrowserCode::fromJson(bad);
            ADD_FAILURE() << json::dump(bad).toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a sign-in code"));
        }
    }
}

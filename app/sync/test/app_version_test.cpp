/*
 * Checks the numeric order of dotted version texts and the rule, built on it, for what a replica
 * of a given scope level understands.
 */
#include "sync/replication/app_version.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

TEST(CompareAppVersions, ComparesPartsAsDecimalIntegersOfAnyLength)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Missing parts count as zero, and so does a part with anything but digits in it: "1.2b"
    // equals "1.0", not "1.2". Leading zeros change nothing, however many there are.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},
        {"1.10.0", "1.9.9", 1},
        {"1.2.0", "1.3", -1},
        {"2", "1.99.99", 1},
        {"1.x.3", "1.0.3", 0},
        {"", "0", 0},
        {"1.2.0", "1.2.0.1", -1},
        {"01.2", "1.2", 0},
        {"1.-2", "1.0", 0},
        {"1.2b", "1.0", 0},
        // Parts beyond 64 bits still count by their value.
        {"1.99999999999999999999", "1.2.0", 1},
        {"1.18446744073709551616", "1.18446744073709551615", 1},
        {"1.100000000000000000000", "1.99999999999999999999", 1},
        {"1.000000000000000000000000002", "1.2", 0},
        {"99999999999999999999999", "99999999999999999999998.9", 1},
        {"1.0000", "1", 0},
    };
    for (const Case& c : cases) {
        const int result = compareAppVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
        // The table fixes only the sign of the result, but swapping the arguments must give
        // exactly the negated number.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(-compareAppVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), result) << c.a << " vs " << c.b;
    }
}

TEST(CompareAppVersions, AReplicaUnderstandsWhatNeedsItsVersionOrLower)
{
    for (const ScopeLevel level : {ScopeLevel::Company, ScopeLevel::Branch, ScopeLevel::Kiosk}) {
        const QString mine = replicaAppVersion(level);
        EXPECT_TRUE(understandsAppVersion(level, mine));
        EXPECT_TRUE(understandsAppVersion(level, QStringLiteral("1.0.0")));
        EXPECT_FALSE(understandsAppVersion(level, mine + QStringLiteral(".1")));
        EXPECT_FALSE(understandsAppVersion(level, QStringLiteral("1.99999999999999999999")));
    }
    EXPECT_EQ(AppTooOld(QStringLiteral("1.3")).toString(), QStringLiteral("AppTooOld: needs 1.3"));
}

} // namespace
} // namespace tarvo::sync

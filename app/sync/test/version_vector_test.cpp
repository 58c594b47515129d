/*
 * Checks two properties of VersionVector: the sequence number kept per scope and key moves only
 * upwards, and the JSON form survives a round trip while malformed scopes and values are refused.
 */
#include "sync/data/version_vector.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

const SyncScope versionVectorB1 = SyncScope::branch(QStringLiteral("b1"));

TEST(VersionVector, AdvancesOnlyUpwards)
{
    VersionVector vv;
    EXPECT_EQ(vv.seqOf(versionVectorB1, QStringLiteral("d")), 0);
    EXPECT_EQ(vv.seqOf(SyncScope::company(), QStringLiteral("x")), 0);
    vv.advance(versionVectorB1, QStringLiteral("d"), 5);
    // Advancing to the value already held is accepted; only a lower one throws.
    vv.advance(versionVectorB1, QStringLiteral("d"), 5);
    EXPECT_EQ(vv.seqOf(versionVectorB1, QStringLiteral("d")), 5);
    try {
        vv.advance(versionVectorB1, QStringLiteral("d"), 4);
        // Reached only if advance() did not throw, so a silent acceptance of 4 fails the test too.
        ADD_FAILURE() << "advanced";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("d in branch:b1 is already at 5, not 4"));
    }
    EXPECT_EQ(vv.seqOf(versionVectorB1, QStringLiteral("d")), 5);
    // The kind of scope counts as well as its id: kiosk b1 has seen nothing although branch b1 is
    // at 5.
    EXPECT_EQ(vv.seqOf(SyncScope::kiosk(QStringLiteral("b1")), QStringLiteral("d")), 0);
}

TEST(VersionVector, JsonRoundTripsAndRefusesBadKeysAndValues)
{
    VersionVector vv;
    vv.advance(versionVectorB1, QStringLiteral("d"), 5);
    vv.advance(versionVectorB1, QStringLiteral("e"), 2);
    vv.advance(SyncScope::company(), QStringLiteral("h"), 40);
    const Json j = vv.toJson();
    EXPECT_EQ(json::dump(j), QByteArray(R"({"branch:b1":{"d":5,"e":2},"company":{"h":40}})"));
    EXPECT_EQ(VersionVector::fromJson(json::parse(json::dump(j))), vv);

    try {
        VersionVector::fromJson(json::parse(std::string_view(R"({"branch":{"d":1}})")));
        ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a sync scope"));
        EXPECT_EQ(e.source(), QStringLiteral("branch"));
    }
    // Values must be integers inside objects inside an object, so "1" and 1.5 are both refused.
    // These are TypeErrors, unlike the FormatError for a bad scope name.
    for (const char* bad : {R"({"company":{"d":"1"}})", R"({"company":{"d":1.5}})", R"({"company":[1]})",
                            R"({"company":7})", R"([])"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(VersionVector::fromJson(json::parse(std::string_view(bad))), TypeError);
    }
}

} // namespace
} // namespace tarvo::sync

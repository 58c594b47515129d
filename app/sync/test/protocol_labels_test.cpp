/*
 * Checks that the texts in labels::all are distinct, not empty and made of printable ASCII without
 * blanks, 0x21 to 0x7e.
 */
#include "sync/crypto/protocol_labels.h"

#include <gtest/gtest.h>

#include <set>

namespace tarvo::sync {
namespace {

TEST(ProtocolLabels, AreDistinctAsciiTexts)
{
    std::set<std::string_view> seen;
    for (std::string_view label : labels::all) {
        EXPECT_TRUE(seen.insert(label).second) << label;
        EXPECT_FALSE(label.empty());
        for (char c : label)
            EXPECT_TRUE(c > 0x20 && c < 0x7f) << label;
    }
}

} // namespace
} // namespace tarvo::sync

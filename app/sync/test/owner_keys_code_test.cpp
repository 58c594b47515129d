/*
 * Fixes the exact text of an owner keys code: JSON with sorted keys and no blanks, the same for
 * the same input. The expected texts are put together by hand around the encoded keys, so a
 * changed field order or a stray blank fails the comparison.
 */
#include "sync/identity/owner_keys_code.h"

#include "core/base64.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

// Both have the shape of an uncompressed P-256 key, a 04 byte and 64 more, but the bytes are mere
// filler.
const QByteArray deviceKey = QByteArray(1, '\x04') + QByteArray(64, '\x11');
const QByteArray approvalKey = QByteArray(1, '\x04') + QByteArray(64, '\xfe');

TEST(OwnerKeysCode, TextHasTheKeysSortedWithoutBlanks)
{
    const QString key = base64::encodeUrl(deviceKey);
    const QString approve = base64::encodeUrl(approvalKey);

    // Without an approval key the "approve" field is left out altogether instead of being null.
    const OwnerKeysCode without(QStringLiteral("owner-1"), deviceKey);
    EXPECT_EQ(without.toString(),
              QStringLiteral(R"({"device":"owner-1","key":")") + key + QStringLiteral(R"(","t":"owner-keys","v":1})"));

    const OwnerKeysCode with(QStringLiteral("owner-1"), deviceKey, approvalKey);
    EXPECT_EQ(with.toString(), QStringLiteral(R"({"approve":")") + approve
                                   + QStringLiteral(R"(","device":"owner-1","key":")") + key
                                   + QStringLiteral(R"(","t":"owner-keys","v":1})"));
    // Padding is kept: 65 bytes need one "=".
    EXPECT_TRUE(key.endsWith(QLatin1Char('=')));
}

TEST(OwnerKeysCode, TheSameKeysAlwaysGiveTheSameText)
{
    const OwnerKeysCode a(QStringLiteral("owner-1"), deviceKey, approvalKey);
    const OwnerKeysCode b(QStringLiteral("owner-1"), QByteArray(deviceKey), std::optional<QByteArray>(approvalKey));
    EXPECT_EQ(a.toString(), b.toString());
    EXPECT_NE(a.toString(), OwnerKeysCode(QStringLiteral("owner-2"), deviceKey, approvalKey).toString());
    EXPECT_NE(a.toString(), OwnerKeysCode(QStringLiteral("owner-1"), deviceKey).toString());
}

} // namespace
} // namespace tarvo::sync

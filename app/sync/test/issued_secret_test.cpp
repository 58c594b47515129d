/*
 * Checks how IssuedSecret::fromRow turns a row of columns into a secret with its times, and which
 * of three error types a malformed row raises. Rows are written as JSON and converted by
 * issuedSecretRow, so a case differs from a good row in a single column.
 */
#include "sync/data/issued_secret.h"

#include "core/base64.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

SyncValues issuedSecretRow(Json columns)
{
    SyncValues values;
    // The converted value is used without a check, so columns may hold only JSON that
    // syncValueFromJson can convert.
    for (auto it = columns.begin(); it != columns.end(); ++it)
        values.set(QString::fromStdString(it.key()), *syncValueFromJson(it.value()));
    return values;
}

// 32 bytes; the table below shows that 31 are refused.
const QByteArray secretBytes = QByteArray::fromHex("ff00112233445566778899aabbccddeeff00112233445566778899aabbccddee");

TEST(IssuedSecret, ReadsASecretsRow)
{
    const std::string encoded = base64::encodeUrl(secretBytes).toStdString();
    const IssuedSecret issued = IssuedSecret::fromRow(issuedSecretRow(Json{{"secret", encoded}, {"generation", 3}, {"at", 1735689600000}}));
    EXPECT_EQ(issued.secret, CompanySecret(secretBytes, 3));
    EXPECT_EQ(issued.at, 1735689600000);
    EXPECT_FALSE(issued.ended.has_value());
    // This secret is encoded without padding and the first one with it; both are read.
    const IssuedSecret ended = IssuedSecret::fromRow(
        issuedSecretRow(Json{{"secret", base64::encodeUrlUnpadded(secretBytes).toStdString()}, {"generation", 0}, {"at", 1}, {"ended", 2}}));
    EXPECT_EQ(ended.secret.generation(), 0);
    EXPECT_EQ(ended.ended, 2);
    // A null "ended" counts the same as an absent one.
    EXPECT_FALSE(IssuedSecret::fromRow(issuedSecretRow(Json{{"secret", encoded}, {"generation", 1}, {"at", 1}, {"ended", nullptr}}))
                     .ended.has_value());

    // Type stands for a missing column or one of the wrong type, Format for text or a time that
    // cannot be read, and Argument for readable values that are out of range.
    enum Kind { Type, Format, Argument };
    struct Bad {
        const char* what;
        Json columns;
        Kind kind;
    };
    const QList<Bad> bad = {
        {"no secret", Json{{"generation", 1}, {"at", 1}}, Type},
        {"secret a number", Json{{"secret", 7}, {"generation", 1}, {"at", 1}}, Type},
        {"no generation", Json{{"secret", encoded}, {"at", 1}}, Type},
        {"generation as text", Json{{"secret", encoded}, {"generation", "1"}, {"at", 1}}, Type},
        {"no at", Json{{"secret", encoded}, {"generation", 1}}, Type},
        {"ended as text", Json{{"secret", encoded}, {"generation", 1}, {"at", 1}, {"ended", "x"}}, Type},
        {"at beyond time", Json{{"secret", encoded}, {"generation", 1}, {"at", 8640000000000001}}, Format},
        {"ended beyond time", Json{{"secret", encoded}, {"generation", 1}, {"at", 1}, {"ended", -8640000000000001}}, Format},
        {"secret not base64url", Json{{"secret", "ab+/"}, {"generation", 1}, {"at", 1}}, Format},
        {"31-byte secret", Json{{"secret", base64::encodeUrl(secretBytes.left(31)).toStdString()}, {"generation", 1}, {"at", 1}}, Argument},
        {"negative generation", Json{{"secret", encoded}, {"generation", -1}, {"at", 1}}, Argument},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        try {
            IssuedSecret::fromRow(issuedSecretRow(b.columns));
            ADD_FAILURE() << "read";
        } catch (const TypeError&) {
            EXPECT_EQ(b.kind, Type);
        } catch (const FormatError& e) {
            EXPECT_EQ(b.kind, Format);
            // The message must not carry the secret, as error texts may end up in logs.
            EXPECT_FALSE(e.toString().contains(QString::fromStdString(encoded)));
        } catch (const ArgumentError&) {
            EXPECT_EQ(b.kind, Argument);
        }
    }
}

} // namespace
} // namespace tarvo::sync

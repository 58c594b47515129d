// The standard codec: every value kind survives a round trip with its kind, and malformed bytes
// are refused rather than read.
#include "embedding/channel_errors.h"
#include "embedding/standard_codec.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvo::embedding;

namespace {

struct RoundTripCase {
    const char* name;
    EncodableValue value;
};

std::vector<RoundTripCase> roundTripCases()
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: passing through one would give
    // 9007199254740992.
    EncodableMap nested{{"id", qint64(9007199254740993LL)}, {"tags", EncodableList{"a", qint32(1)}}};
    // The sizes reach each form of the size field: one byte for the short values, the 16-bit form
    // for 300 and the 32-bit form for 70000. The list with odd bytes tests the padding: after
    // "abc" the first double's type byte is at 7 and needs none, while the second's is at 19 and
    // needs four zeros before its payload at 24.
    return {
        {"null", EncodableValue()},
        {"true", true},
        {"false", false},
        {"int32 min", std::numeric_limits<qint32>::min()},
        {"int32 max", std::numeric_limits<qint32>::max()},
        {"int64 beyond 53 bits", qint64(9007199254740993LL)},
        {"int64 min", std::numeric_limits<qint64>::min()},
        {"small int64 stays int64", qint64(7)},
        {"double", 3.141592653589793},
        {"negative zero", -0.0},
        {"text with non-ASCII", QStringLiteral("Kopi susu \u2615 \U0001F600")},
        {"empty text", QString()},
        {"bytes with zeros", QByteArray("\x00\x01\xff", 3)},
        {"empty bytes", QByteArray()},
        {"text of 300 bytes", QString(300, QChar(u'x'))},
        {"bytes of 70000", QByteArray(70000, '\x5a')},
        {"list of every kind", EncodableList{EncodableValue(), true, qint32(-5), qint64(1) << 40, 0.5,
                                             "t", QByteArray("b"), EncodableList{}, EncodableMap{}}},
        {"double inside a list after odd bytes", EncodableList{"abc", 2.25, QByteArray("x"), -1e300}},
        {"nested map", EncodableMap{{"outer", nested}, {"empty", EncodableMap{}}, {"n", EncodableValue()}}},
    };
}

} // namespace

TEST(StandardMessageCodec, EveryKindRoundTripsWithItsKind)
{
    for (const auto& c : roundTripCases()) {
        // Names the case in the failure output, since all of them share the same two checks.
        SCOPED_TRACE(c.name);
        const EncodableValue back = StandardMessageCodec::decode(StandardMessageCodec::encode(c.value));
        // Checked apart from equality so that a changed kind is reported as such.
        EXPECT_EQ(back.kind(), c.value.kind());
        EXPECT_TRUE(back == c.value);
    }
}

TEST(StandardMessageCodec, BytesStayBytesAndIntegerWidthsStayApart)
{
    const EncodableValue bytes = StandardMessageCodec::decode(StandardMessageCodec::encode(QByteArray("\x01\x02", 2)));
    ASSERT_TRUE(bytes.is<QByteArray>());
    EXPECT_EQ(*bytes.getIf<QByteArray>(), QByteArray("\x01\x02", 2));
    // Holds the same numbers as the byte array above, which must still come back as a different
    // kind.
    const EncodableValue list =
        StandardMessageCodec::decode(StandardMessageCodec::encode(EncodableList{qint32(1), qint32(2)}));
    EXPECT_TRUE(list.is<EncodableList>());
    EXPECT_FALSE(bytes == list);

    // The value would fit in 32 bits, but the writer goes by the kind and not by the magnitude.
    const EncodableValue small64 = StandardMessageCodec::decode(StandardMessageCodec::encode(qint64(1)));
    EXPECT_TRUE(small64.is<qint64>());
    EXPECT_FALSE(small64 == EncodableValue(qint32(1)));
    EXPECT_EQ(small64.toInt64(), 1);
}

TEST(StandardMessageCodec, MapsKeepTheirOrder)
{
    EncodableMap map{{"available", true}, {"hardware", false}};
    const auto back = StandardMessageCodec::decode(StandardMessageCodec::encode(map));
    const auto* decoded = back.getIf<EncodableMap>();
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(decoded->size(), 2u);
    // Looked up by position, since a lookup by name would not notice a changed order.
    EXPECT_EQ(decoded->keyAt(0), QStringLiteral("available"));
    EXPECT_EQ(decoded->keyAt(1), QStringLiteral("hardware"));
}

TEST(StandardMessageCodec, RefusesMalformedBytes)
{
    QByteArray deep;
    // Writes 66 list headers of one item each, at depths 0 to 65. The last one is a level past the
    // limit of 64, so it is refused before its type byte is read.
    for (int i = 0; i <= StandardMessageCodec::kMaxDepth + 1; ++i)
        deep.append(char(12)).append(char(1));
    // Gives the innermost list its item, so the depth is the one thing wrong with these bytes.
    deep.append(char(0));
    // Lengths are given because many of the literals contain zero bytes. The literal before "ab"
    // is split, as the hex escape would otherwise take in the letters. The 32-bit size reads as
    // 2147483647 in a message of six bytes, and the double with bad padding would otherwise be a
    // complete 1.0.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"nothing", QByteArray()},
        {"unknown type", QByteArray("\x05", 1)},
        {"int32 cut short", QByteArray("\x03\x01\x02", 3)},
        {"bytes after the value", QByteArray("\x00\x00", 2)},
        {"text longer than the message", QByteArray("\x07\x05" "ab", 4)},
        {"text that is not UTF-8", QByteArray("\x07\x02\xc3\x28", 4)},
        {"32-bit size past the end", QByteArray("\x08\xff\xff\xff\xff\x7f", 6)},
        {"map key that is not text", QByteArray("\x0d\x01\x03\x01\x00\x00\x00\x00", 8)},
        {"map key given twice", QByteArray("\x0d\x02\x07\x01k\x00\x07\x01k\x00", 10)},
        {"double padding that is not zero", QByteArray("\x06\x01\x00\x00\x00\x00\x00\x00" "\x00\x00\x00\x00\x00\x00\xf0\x3f", 16)},
        {"nesting too deep", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(StandardMessageCodec::decode(c.bytes), CodecError);
    }
}

TEST(StandardMethodCodec, CallsAndAnswersRoundTrip)
{
    const MethodCall call{QStringLiteral("sign"), EncodableMap{{"alias", "device.1"}, {"message", QByteArray("m")}}};
    const MethodCall back = StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall(call));
    EXPECT_EQ(back.method, call.method);
    EXPECT_TRUE(back.arguments == call.arguments);

    const auto success = StandardMethodCodec::decodeResponse(
        StandardMethodCodec::encodeResponse(MethodResponse::success(qint64(1) << 40)));
    ASSERT_EQ(success.kind(), MethodResponse::Kind::success);
    EXPECT_TRUE(success.value() == EncodableValue(qint64(1) << 40));

    // The absent message travels as a null value and must come back as absent, not as empty text.
    const auto error = StandardMethodCodec::decodeResponse(StandardMethodCodec::encodeResponse(
        MethodResponse::error(QStringLiteral("unavailable"), std::nullopt, EncodableList{"d"})));
    ASSERT_EQ(error.kind(), MethodResponse::Kind::error);
    EXPECT_EQ(error.errorCode(), QStringLiteral("unavailable"));
    EXPECT_FALSE(error.errorMessage().has_value());
    EXPECT_TRUE(error.errorDetails() == EncodableValue(EncodableList{"d"}));

    // Not implemented is the answer without bytes, so both directions are checked against an empty
    // array.
    EXPECT_TRUE(StandardMethodCodec::encodeResponse(MethodResponse::notImplemented()).isEmpty());
    EXPECT_EQ(StandardMethodCodec::decodeResponse(QByteArray()).kind(), MethodResponse::Kind::notImplemented);
}

TEST(StandardMethodCodec, RefusesMalformedCallsAndAnswers)
{
    // A complete int32 and a null, refused because the method name is not text.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(QByteArray("\x03\x01\x00\x00\x00\x00", 6)), CodecError);
    // The name "m" with nothing after it: a call without arguments still has to carry a null.
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(QByteArray("\x07\x01m", 3)), CodecError);
    EXPECT_THROW(StandardMethodCodec::decodeResponse(QByteArray("\x02\x00", 2)), CodecError);
    // An error envelope whose code is the int32 1; its message and details are proper nulls, so
    // the code's kind is the cause.
    EXPECT_THROW(StandardMethodCodec::decodeResponse(QByteArray("\x01\x03\x01\x00\x00\x00\x00\x00", 8)), CodecError);
    // A success with a null value, then one byte too many.
    EXPECT_THROW(StandardMethodCodec::decodeResponse(QByteArray("\x00\x00\x00", 3)), CodecError);
}

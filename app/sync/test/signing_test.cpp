/*
 * Checks deterministic P-256 signing, signature verification, point validation, DER conversion and
 * key lookup against published vectors and generated keys. A raw signature here is 64 bytes, r
 * then s, each 32 bytes big-endian, so the tests split it with left(32) and mid(32). Signing
 * yields the low-S form, while verification accepts either S, and orderMinus turns one form into
 * the other. Bad scalars and bad DER are reported by exceptions, but verifyP256 and
 * isValidP256Point answer false. The constants at the top are shared by the tests, which alter
 * copies of them.
 */
#include "sync/crypto/der_signature.h"
#include "sync/crypto/signing.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

// QByteArray::fromHex skips characters that aren't hex digits, so a mistyped constant gives a
// shorter or different array here, not an error.
QByteArray signingHex(const char* text)
{
    return QByteArray::fromHex(text);
}

// RFC 6979 A.2.5: P-256 with SHA-256.
const QByteArray rfcScalar = signingHex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
// Uncompressed point, 65 bytes: the prefix 04, then X at offset 1 and Y at offset 33. The adjacent
// literals join into one hex string.
const QByteArray rfcPublic = signingHex("04"
                                        "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                                        "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
// The group order n. Private scalars, r and s must lie in 1 to n - 1, so n itself is the first
// value too large.
const QByteArray order = signingHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
// The field prime p. Coordinates must be below it, so putting it in place of X or Y gives a key of
// the right length with a coordinate out of range.
const QByteArray fieldPrime = signingHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");

// n - v for 32-byte big-endian values (v <= n).
QByteArray orderMinus(const QByteArray& v)
{
    QByteArray out(32, '\0');
    int borrow = 0;
    // The last byte is the least significant, so the borrow travels from index 31 down to 0. For a
    // v ending in 0083, the first step is 0x51 - 0x83 = 81 - 131 = -50, stored as 206 with a
    // borrow of 1; the next is 0x25 - 0 - 1 = 36.
    for (int i = 31; i >= 0; --i) {
        int d = int(uint8_t(order[i])) - int(uint8_t(v[i])) - borrow;
        borrow = d < 0 ? 1 : 0;
        out[i] = char(d + (borrow ? 256 : 0));
    }
    return out;
}

bool isLowS(const QByteArray& signature)
{
    // s <= n/2 exactly when s <= n - s.
    const QByteArray s = signature.mid(32);
    // QByteArray compares bytes as unsigned values from the left, which for two big-endian numbers
    // of equal length is numeric order. Both sides must be 32 bytes for that to hold. Equality
    // can't occur for a valid s, because n is odd.
    return s <= orderMinus(s);
}

TEST(Signing, MatchesRfc6979Vectors)
{
    const P256SoftwareKey key = P256SoftwareKey::fromPrivateScalar(QStringLiteral("d"), rfcScalar);
    EXPECT_EQ(key.publicKey(), rfcPublic);
    EXPECT_EQ(key.privateScalar(), rfcScalar);

    struct Vector {
        const char* message;
        QByteArray r;
        QByteArray s;
    };
    // The two vectors cover both S cases. The s of "sample" starts with f7, above n/2, so signing
    // must return n - s; the s of "test" starts with 01 and is low already, so it must come back
    // as published.
    const std::vector<Vector> vectors = {
        {"sample", signingHex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716"),
         signingHex("f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8")},
        {"test", signingHex("f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367"),
         signingHex("019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083")},
    };
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.message);
        const QByteArray message(v.message);
        const QByteArray signature = signP256Deterministic(rfcScalar, message);
        ASSERT_EQ(signature.size(), 64);
        // r must match exactly in both cases, since replacing s by n - s leaves r untouched. A
        // wrong nonce would show up here first.
        EXPECT_EQ(signature.left(32), v.r);
        // The published s, or its low-S twin.
        EXPECT_TRUE(signature.mid(32) == v.s || signature.mid(32) == orderMinus(v.s));
        EXPECT_TRUE(isLowS(signature));
        // The key object and the free function must give the same bytes for the same scalar and
        // message.
        EXPECT_EQ(key.signNow(message), signature);
        // The published form verifies too, whichever S it has.
        EXPECT_TRUE(verifyP256(rfcPublic, message, v.r + v.s));
        EXPECT_TRUE(verifyP256(rfcPublic, message, signature));
    }
    // "sample" has a high S in the RFC, so the twin is what we give.
    EXPECT_EQ(signP256Deterministic(rfcScalar, "sample").mid(32),
              orderMinus(signingHex("f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8")));
}

TEST(Signing, SoftwareKeySignsDeterministicallyAndLowS)
{
    const P256SoftwareKey key = P256SoftwareKey::generate(QStringLiteral("till-1"));
    EXPECT_EQ(key.deviceId(), QStringLiteral("till-1"));
    EXPECT_TRUE(isValidP256Point(key.publicKey()));
    // The copy signs and the original's public key verifies, so copying has to carry the private
    // scalar along. sign returns a task, which runTask drives to its result, unlike signNow, which
    // returns the bytes directly.
    P256SoftwareKey copy = key;
    for (int i = 0; i < 16; ++i) {
        const QByteArray message = QByteArray("message ") + QByteArray::number(i);
        const QByteArray first = tarvo::testing::runTask(copy.sign(message));
        // Signing the same message again must give identical bytes, which a random nonce would
        // break.
        EXPECT_EQ(tarvo::testing::runTask(copy.sign(message)), first);
        EXPECT_TRUE(isLowS(first));
        EXPECT_TRUE(verifyP256(key.publicKey(), message, first));
        // Builds the high-S twin from the low-S signature. verifyP256 must accept it, so low S is
        // a rule for signing and not for verifying.
        EXPECT_TRUE(verifyP256(key.publicKey(), message, first.left(32) + orderMinus(first.mid(32))));
        EXPECT_FALSE(verifyP256(key.publicKey(), message + "!", first));
    }
    // The device id differs but the public key must not: it follows from the scalar alone.
    const P256SoftwareKey rebuilt = P256SoftwareKey::fromPrivateScalar(QStringLiteral("x"), key.privateScalar());
    EXPECT_EQ(rebuilt.publicKey(), key.publicKey());
    EXPECT_NE(P256SoftwareKey::generate(QStringLiteral("y")).publicKey(), key.publicKey());
}

// Checks with many keys in turn, and a refused check between good ones, answer the same
// as checks made one by one.
TEST(Signing, RepeatedChecksAcrossManyKeysStayCorrect)
{
    std::vector<P256SoftwareKey> keys;
    for (int i = 0; i < 12; ++i)
        keys.push_back(P256SoftwareKey::generate(QStringLiteral("k%1").arg(i)));
    const QByteArray message("batch");
    // The second round returns to keys already used, after eleven others have been checked in
    // between. A result kept from an earlier check and matched to the wrong key would give a wrong
    // answer here.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const QByteArray signature = keys[i].signNow(message);
            EXPECT_TRUE(verifyP256(keys[i].publicKey(), message, signature));
            // The neighbour's key must refuse the signature; the modulo wraps the last index, so
            // key 11 is paired with key 0.
            EXPECT_FALSE(verifyP256(keys[(i + 1) % keys.size()].publicKey(), message, signature));
            EXPECT_FALSE(verifyP256(keys[i].publicKey(), message + "x", signature));
            // Repeats the accepted check after two refusals, so a refusal that left state behind
            // would be noticed.
            EXPECT_TRUE(verifyP256(keys[i].publicKey(), message, signature));
        }
    }
}

TEST(Signing, RefusesInvalidScalars)
{
    QByteArray orderPlusOne = order;
    // The last byte of n is 0x51, so adding one gives 0x52 and no carry into the next byte is
    // needed.
    orderPlusOne[31] = char(uint8_t(orderPlusOne[31]) + 1);
    // Two wrong lengths, then 32-byte values at and beyond both ends of the range 1 to n - 1. Zero
    // is too small; n, n + 1 and all ones are too large.
    const std::vector<std::pair<const char*, QByteArray>> scalars = {
        {"31 bytes", rfcScalar.left(31)},
        {"33 bytes", rfcScalar + '\x01'},
        {"zero", QByteArray(32, '\0')},
        {"n", order},
        {"n + 1", orderPlusOne},
        {"all ones", QByteArray(32, '\xff')},
    };
    for (const auto& [name, scalar] : scalars) {
        SCOPED_TRACE(name);
        // Caught by hand because the message is compared as well as the type. Without ADD_FAILURE,
        // a scalar that was accepted would pass unnoticed.
        try {
            P256SoftwareKey::fromPrivateScalar(QStringLiteral("d"), scalar);
            ADD_FAILURE() << "accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a P-256 private scalar"));
        }
        EXPECT_THROW(signP256Deterministic(scalar, "m"), ArgumentError);
    }
}

TEST(Signing, VerifyRefusesMalformedInputWithoutThrowing)
{
    const QByteArray message("sample");
    // The cases below start from this signature and change one thing, so a refusal can be put down
    // to that change. The last line of the test confirms that the unchanged signature verifies.
    const QByteArray good = signP256Deterministic(rfcScalar, message);
    const QByteArray r = good.left(32);
    const QByteArray s = good.mid(32);
    const QByteArray zero(32, '\0');
    QByteArray offCurve = rfcPublic;
    // Flips the lowest bit of Y. An X on the curve has only the two Y values y and p - y, and this
    // is neither of them.
    offCurve[64] = char(uint8_t(offCurve[64]) ^ 1);
    // X alone behind the prefix 02 or 03. Y ends in 0x99, which is odd, so 03 is the correct
    // compressed form of this very key, and it is still refused: keys must be uncompressed.
    QByteArray compressed2 = rfcPublic.left(33);
    compressed2[0] = 0x02;
    QByteArray compressed3 = compressed2;
    compressed3[0] = 0x03;
    QByteArray xIsP = rfcPublic;
    xIsP.replace(1, 32, fieldPrime);
    QByteArray prefix05 = rfcPublic;
    prefix05[0] = 0x05;

    struct Case {
        const char* name;
        QByteArray key;
        QByteArray message;
        QByteArray signature;
    };
    // The groups are signature lengths, r and s out of range, badly encoded keys, and finally
    // well-formed input that simply doesn't match. They must give the same plain false, so callers
    // need no exception handling for them.
    const std::vector<Case> cases = {
        {"63-byte signature", rfcPublic, message, good.left(63)},
        {"65-byte signature", rfcPublic, message, good + '\0'},
        {"empty signature", rfcPublic, message, QByteArray()},
        {"r zero", rfcPublic, message, zero + s},
        {"s zero", rfcPublic, message, r + zero},
        {"r equal to n", rfcPublic, message, order + s},
        {"s equal to n", rfcPublic, message, r + order},
        {"r above n", rfcPublic, message, QByteArray(32, '\xff') + s},
        {"compressed key 02", compressed2, message, good},
        {"compressed key 03", compressed3, message, good},
        {"64-byte key", rfcPublic.mid(1), message, good},
        {"wrong prefix", prefix05, message, good},
        {"X equal to p", xIsP, message, good},
        {"point off the curve", offCurve, message, good},
        {"all-zero key", QByteArray(65, '\0'), message, good},
        {"empty key", QByteArray(), message, good},
        {"other message", rfcPublic, QByteArray("samplf"), good},
        {"other key", P256SoftwareKey::generate(QStringLiteral("o")).publicKey(), message, good},
        {"r and s swapped", rfcPublic, message, s + r},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verifyP256(c.key, c.message, c.signature));
    }
    EXPECT_TRUE(verifyP256(rfcPublic, message, good));
}

TEST(Signing, PointCheck)
{
    EXPECT_TRUE(isValidP256Point(rfcPublic));
    // The generator is on the curve; its Y plus one is not.
    const QByteArray generator = signingHex("04"
                                            "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
                                            "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5");
    EXPECT_TRUE(isValidP256Point(generator));
    QByteArray off = generator;
    off[64] = char(0xf6);
    EXPECT_FALSE(isValidP256Point(off));
    QByteArray yIsP = rfcPublic;
    // Y starts at offset 33, after the prefix and the 32 bytes of X. Replacing 32 bytes by 32
    // keeps the length at 65, so only the value can be refused.
    yIsP.replace(33, 32, fieldPrime);
    EXPECT_FALSE(isValidP256Point(yIsP));
    EXPECT_FALSE(isValidP256Point(QByteArray(65, '\0')));
    EXPECT_FALSE(isValidP256Point(rfcPublic + '\0'));
}

// DER INTEGER of a 32-byte big-endian value: leading zero bytes dropped, one zero byte
// added when the top bit is set.
QByteArray derInteger(QByteArray v)
{
    // A zero byte stays when the next byte has its top bit set, because DER would otherwise read
    // the number as negative. The value 5 shrinks to one byte and becomes 02 01 05; a value
    // starting with ef gets a zero in front and becomes 02 21 00 ef and so on. The size check
    // leaves one byte for zero itself.
    while (v.size() > 1 && v[0] == '\0' && !(uint8_t(v[1]) & 0x80))
        v.remove(0, 1);
    if (uint8_t(v[0]) & 0x80)
        v.prepend('\0');
    return QByteArray(1, 0x02) + char(v.size()) + v;
}

QByteArray derSequence(const QByteArray& content)
{
    // One length byte is enough only below 128. Two integers of at most 35 bytes each make 70, so
    // the content built in these tests fits.
    return QByteArray(1, 0x30) + char(content.size()) + content;
}

TEST(Signing, ConvertsDerSignatures)
{
    // r starts with ef and needs 33 bytes, while s starts with 01 and needs 32. The sequence
    // content is therefore 35 + 34 = 69 bytes.
    const QByteArray r = signingHex("efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716");
    const QByteArray s = signingHex("019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083");
    const QByteArray der = derSequence(derInteger(r) + derInteger(s));
    ASSERT_EQ(der[3], char(33)); // r carries a leading zero byte
    EXPECT_EQ(derSignatureToRaw(der), r + s);

    QByteArray small(32, '\0');
    // The integer is a single byte in DER, so the converter must pad it on the left back to 32
    // bytes.
    small[31] = 5;
    EXPECT_EQ(derSignatureToRaw(derSequence(derInteger(small) + derInteger(r))), small + r);
    // High S stays as it is.
    const QByteArray highS = signingHex("f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8");
    const QByteArray converted = derSignatureToRaw(derSequence(derInteger(r) + derInteger(highS)));
    EXPECT_EQ(converted, r + highS);
    EXPECT_TRUE(verifyP256(rfcPublic, "sample", converted));

    // The truncated case still declares 69 content bytes but holds 68. In the negative case, 02 01
    // ff is the DER integer -1. They share one error message, so the caller can't tell the causes
    // apart.
    const std::vector<std::pair<const char*, QByteArray>> malformed = {
        {"empty", QByteArray()},
        {"not a sequence", derInteger(r) + derInteger(s)},
        {"one integer", derSequence(derInteger(r))},
        {"truncated", der.left(der.size() - 1)},
        {"negative r", derSequence(QByteArray::fromHex("0201ff") + derInteger(s))},
    };
    for (const auto& [name, bytes] : malformed) {
        SCOPED_TRACE(name);
        try {
            derSignatureToRaw(bytes);
            ADD_FAILURE() << "converted";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a DER signature"));
        }
    }
}

TEST(Signing, MapKeyDirectoryLooksUpKeys)
{
    const MapKeyDirectory directory({{QStringLiteral("till"), rfcPublic}});
    EXPECT_EQ(directory.publicKeyOf(QStringLiteral("till")), rfcPublic);
    // An unknown device gives an empty optional, not an exception or an empty key.
    EXPECT_EQ(directory.publicKeyOf(QStringLiteral("other")), std::nullopt);
}

} // namespace
} // namespace tarvo::sync

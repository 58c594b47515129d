// The strict DER reader of platform signatures, case by case.
#include "sync/crypto/der_signature.h"

#include "core/error.h"

#include <gtest/gtest.h>

using tarvo::sync::derSignatureToRaw;

namespace {

QByteArray derSignatureHex(const char* text)
{
    return QByteArray::fromHex(text);
}

// 32-byte values: one with its top bit clear, one with it set, one of 31 bytes.
const QByteArray kLow = derSignatureHex("2b0c4e1f5a6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9011223344556677");
// Differs from the value above only in its first byte, ab instead of 2b. The top bit set there
// makes a DER integer negative unless a zero byte precedes it.
const QByteArray kHigh = derSignatureHex("ab0c4e1f5a6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9011223344556677");
const QByteArray kShort = derSignatureHex("0c4e1f5a6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f9011223344556677");

// Wraps the content as it is, adding no leading zero and checking nothing, so the tests can build
// invalid integers too. The length is a single short-form byte, so the content must stay below 128
// bytes; the largest sequence built here holds 71.
QByteArray integer(const QByteArray& content)
{
    return QByteArray(1, '\x02') + char(content.size()) + content;
}

QByteArray sequence(const QByteArray& content)
{
    return QByteArray(1, '\x30') + char(content.size()) + content;
}

} // namespace

TEST(DerSignature, ValidEncodings)
{
    const struct {
        const char* name;
        QByteArray der;
        QByteArray raw;
    } cases[] = {
        {"two 32-byte values", sequence(integer(kLow) + integer(kLow)), kLow + kLow},
        {"a leading zero before a high bit", sequence(integer(QByteArray(1, '\0') + kHigh) + integer(kLow)), kHigh + kLow},
        {"both with leading zeros",
         sequence(integer(QByteArray(1, '\0') + kHigh) + integer(QByteArray(1, '\0') + kHigh)), kHigh + kHigh},
        {"a short value is left-padded", sequence(integer(kShort) + integer(kLow)), QByteArray(1, '\0') + kShort + kLow},
        {"one-byte values", sequence(integer(derSignatureHex("01")) + integer(derSignatureHex("7f"))),
         QByteArray(31, '\0') + derSignatureHex("01") + QByteArray(31, '\0') + derSignatureHex("7f")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray raw = derSignatureToRaw(c.der);
        // The raw form has a fixed size: r in the first 32 bytes, s in the last 32, each
        // big-endian and padded on the left. The integer 7f becomes 31 zero bytes and 7f.
        EXPECT_EQ(raw.size(), 64);
        EXPECT_EQ(raw.toHex(), c.raw.toHex());
    }
}

TEST(DerSignature, RefusesEverythingElse)
{
    const QByteArray valid = sequence(integer(kLow) + integer(kLow));
    // These are the 68 bytes inside the valid sequence, kept apart so that rows can put a
    // different header in front of them.
    const QByteArray body = integer(kLow) + integer(kLow);
    // Several rows hold sound numbers in a forbidden form: 81 20 spells a length of 32 that fits
    // in one byte, and 30 50 promises 80 bytes where 68 follow. In the last row the integer claims
    // 33 bytes but its sequence ends after 32; the reader must stop there and not borrow the first
    // byte of the integer behind it.
    const struct {
        const char* name;
        QByteArray der;
    } cases[] = {
        {"nothing", QByteArray()},
        {"a lone tag", derSignatureHex("30")},
        {"cut short", valid.left(valid.size() - 1)},
        {"trailing bytes", valid + derSignatureHex("00")},
        {"two sequences", valid + valid},
        {"a third integer", sequence(body + integer(derSignatureHex("01")))},
        {"one integer", sequence(integer(kLow))},
        {"a set instead of a sequence", QByteArray(1, '\x31') + valid.mid(1)},
        {"a bit string instead of an integer", sequence(QByteArray(1, '\x03') + integer(kLow).mid(1) + integer(kLow))},
        {"negative r", sequence(integer(kHigh) + integer(kLow))},
        {"negative s", sequence(integer(kLow) + integer(kHigh))},
        {"a needless leading zero", sequence(integer(QByteArray(1, '\0') + kLow) + integer(kLow))},
        {"two leading zeros", sequence(integer(QByteArray(2, '\0') + kHigh) + integer(kLow))},
        {"zero", sequence(integer(derSignatureHex("00")) + integer(kLow))},
        {"an empty integer", sequence(integer(QByteArray()) + integer(kLow))},
        {"a value of 33 bytes", sequence(integer(derSignatureHex("01") + kLow) + integer(kLow))},
        {"long-form sequence length", derSignatureHex("3081") + char(body.size()) + body},
        {"long-form integer length", sequence(derSignatureHex("028120") + kLow + integer(kLow))},
        {"indefinite length", derSignatureHex("3080") + body + derSignatureHex("0000")},
        {"sequence length beyond the bytes", derSignatureHex("3050") + body},
        {"integer length beyond the sequence", sequence(derSignatureHex("0221") + kLow) + integer(kLow)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            derSignatureToRaw(c.der);
            ADD_FAILURE() << "accepted " << c.der.toHex().constData();
        } catch (const tarvo::FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a DER signature"));
            // The error carries the whole input in hex, which is an empty string for empty input.
            EXPECT_EQ(e.source(), QString::fromLatin1(c.der.toHex()));
        }
    }
}

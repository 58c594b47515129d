/*
 * Pins down how a typed join code is normalised, refused and turned into the two values derived
 * from it. The derivation test recomputes the join point and the password scalar from plain hash
 * and HMAC calls, so a change to a label, a length or the final reduction shows up here. The first
 * three characters alone decide the join point, while the scalar depends on all eight.
 */
#include "sync/enrolment/join_code.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSet>
#include <botan/bigint.h>
#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

TEST(JoinCode, ParsingIgnoresCaseDashesAndBlanks)
{
    const JoinCode code = JoinCode::parse(QStringLiteral("  abcd-efgh \t"));
    EXPECT_EQ(code, JoinCode::parse(QStringLiteral("ABCD EFGH")));
    EXPECT_EQ(code.text(), QStringLiteral("ABCDEFGH"));
    EXPECT_EQ(code.toString(), QStringLiteral("ABCD-EFGH"));
    EXPECT_EQ(code.name(), QStringLiteral("ABC"));
    // The last text holds a no-break space, given as UTF-8, and a double dash: blanks beyond ASCII
    // and repeated dashes are dropped too.
    for (const char* same : {"a-b-c-d-e-f-g-h", "ABCDEFGH", "abcd\nefgh", "ab cd\u00a0ef--gh"})
        EXPECT_EQ(JoinCode::parse(QString::fromUtf8(same)), code) << same;
    EXPECT_EQ(JoinCode::parse(QStringLiteral("23456789")).toString(), QStringLiteral("2345-6789"));
    EXPECT_EQ(JoinCode::parse(QStringLiteral("zyxwvutn")).text(), QStringLiteral("ZYXWVUTN"));

    // The first two texts parse to equal codes and must hash alike, so the set keeps one of them
    // beside ABCDEFGJ.
    QSet<JoinCode> set{code, JoinCode::parse(QStringLiteral("abcdefgh")), JoinCode::parse(QStringLiteral("ABCDEFGJ"))};
    EXPECT_EQ(set.size(), 2);
}

TEST(JoinCode, RefusesCharactersOutsideTheAlphabetAndWrongLengths)
{
    // The reported character is the upper-cased one: "o" is refused as "O" and "é" as "É". A bad
    // character is reported ahead of a wrong length, as with the emoji after ABCD, which comes
    // back whole although it takes two UTF-16 units. A length error carries no character.
    const struct {
        QString input;
        QString message;
        std::optional<QString> character;
    } cases[] = {
        {QStringLiteral("ABCD-EFG0"), QStringLiteral("No join code has \"0\""), QStringLiteral("0")},
        {QStringLiteral("1BCD-EFGH"), QStringLiteral("No join code has \"1\""), QStringLiteral("1")},
        {QStringLiteral("ABCD-IFGH"), QStringLiteral("No join code has \"I\""), QStringLiteral("I")},
        {QStringLiteral("abcd-efgo"), QStringLiteral("No join code has \"O\""), QStringLiteral("O")},
        {QStringLiteral("abcd-efgi"), QStringLiteral("No join code has \"I\""), QStringLiteral("I")},
        {QStringLiteral("ABCD_EFGH"), QStringLiteral("No join code has \"_\""), QStringLiteral("_")},
        {QString::fromUtf8("ABCD-EFG\u00e9"), QString::fromUtf8("No join code has \"\u00c9\""), QString::fromUtf8("\u00c9")},
        {QString::fromUtf8("ABCD-\U0001F600"), QString::fromUtf8("No join code has \"\U0001F600\""),
         QString::fromUtf8("\U0001F600")},
        {QStringLiteral("ABCD-EFG"), QStringLiteral("A join code has 8 characters"), std::nullopt},
        {QStringLiteral("ABCD-EFGHJ"), QStringLiteral("A join code has 8 characters"), std::nullopt},
        {QStringLiteral(" - "), QStringLiteral("A join code has 8 characters"), std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            JoinCode::parse(c.input);
            ADD_FAILURE() << c.input.toStdString() << " accepted";
        } catch (const JoinCodeFormatException& e) {
            EXPECT_EQ(e.message(), c.message) << c.input.toStdString();
            EXPECT_EQ(e.character(), c.character) << c.input.toStdString();
            EXPECT_EQ(e.typeName(), QStringLiteral("JoinCodeFormatException"));
        }
    }
    // A format error like any other.
    EXPECT_THROW(JoinCode::parse(QStringLiteral("OOOOOOOO")), FormatError);
}

QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

TEST(JoinCode, JoinPointAndPassword)
{
    const JoinCode code = JoinCode::parse(QStringLiteral("ABCD-EFGH"));
    const JoinCode sibling = JoinCode::parse(QStringLiteral("ABCZ-ZZZZ"));
    const JoinCode other = JoinCode::parse(QStringLiteral("XBCD-EFGH"));

    EXPECT_EQ(code.joinPoint(),
              QString::fromLatin1(QCryptographicHash::hash("tarvo/join/v1 ABC", QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(code.joinPoint(), sibling.joinPoint());
    EXPECT_NE(code.joinPoint(), other.joinPoint());
    EXPECT_EQ(JoinCode::parse(QStringLiteral("abcdefgh")).joinPoint(), code.joinPoint());

    // HKDF-SHA-256 written out: salt the join label, key material the eight characters, no info,
    // 48 bytes, then reduced modulo the group order.
    const QByteArray prk = hmac("tarvo/join/v1", "ABCDEFGH");
    // HKDF's expand step chains 32-byte blocks, each an HMAC over the block before it and a
    // counter byte. Two blocks give 64 bytes, of which the first 48 are kept.
    const QByteArray t1 = hmac(prk, QByteArray(1, '\x01'));
    const QByteArray t2 = hmac(prk, t1 + '\x02');
    const QByteArray okm = (t1 + t2).left(48);
    const Botan::BigInt order("0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    // The 48 bytes are read as one big-endian number. They are 16 more than the order's 32, so the
    // remainder is almost evenly spread.
    const Botan::BigInt expected =
        Botan::BigInt::decode(reinterpret_cast<const uint8_t*>(okm.constData()), std::size_t(okm.size())) % order;
    // The encoding has a fixed 32 bytes, padded with zeros in front, so a small remainder does not
    // come out shorter.
    const auto expectedBytes = Botan::BigInt::encode_1363(expected, 32);
    EXPECT_EQ(code.passwordScalar(), QByteArray(reinterpret_cast<const char*>(expectedBytes.data()), 32));

    // The two codes meet at one join point, yet their last five characters give them different
    // passwords.
    EXPECT_NE(code.passwordScalar(), sibling.passwordScalar());
    EXPECT_EQ(JoinCode::parse(QStringLiteral("a b c d e f g h")).passwordScalar(), code.passwordScalar());
}

} // namespace
} // namespace tarvo::sync

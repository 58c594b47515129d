/*
 * Cleans typed text into eight characters and derives the rest from them: parse builds the code,
 * joinPoint hashes just the three-character name, and passwordScalar uses all eight.
 */
#include "sync/enrolment/join_code.h"

#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/spake2.h"

namespace tarvo::sync {

JoinCode JoinCode::parse(const QString& text)
{
    const QString upper = text.toUpper();
    QString kept;
    for (const uint codePoint : upper.toUcs4()) {
        const char32_t c = codePoint;
        if (c == U'-' || QChar::isSpace(c))
            continue;
        // The range test comes first because a code point above 0xFFFF does not fit one QChar. "1"
        // and "O" are refused here too.
        if (c > 0x7f || !alphabet.contains(QChar(c))) {
            const QString character = QString::fromUcs4(&c, 1);
            throw JoinCodeFormatException(QStringLiteral("No join code has \"") + character + QStringLiteral("\""),
                                          character);
        }
        kept.append(QChar(c));
    }
    if (kept.size() != length)
        throw JoinCodeFormatException(QStringLiteral("A join code has 8 characters"), std::nullopt);
    return JoinCode(kept);
}

QString JoinCode::toString() const
{
    return m_text.left(4) + QLatin1Char('-') + m_text.right(4);
}

QString JoinCode::name() const
{
    return m_text.left(3);
}

QString JoinCode::joinPoint() const
{
    const QByteArray bytes = QByteArray(labels::join) + ' ' + name().toLatin1();
    return QString::fromLatin1(sha256(bytes).toHex());
}

QByteArray JoinCode::passwordScalar() const
{
    const QByteArray prk = hkdfExtract(QByteArray(labels::join), m_text.toUtf8());
    // Reducing 48 bytes rather than 32 by a 256-bit order leaves a negligible bias in the scalar.
    return reduceModP256Order(hkdfExpand(prk, {}, 48));
}

} // namespace tarvo::sync

#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <optional>

namespace tarvo::sync {

// A text that is not a join code: the message, and the character that was refused (none when
// the length was wrong).
class JoinCodeFormatException : public FormatError {
public:
    JoinCodeFormatException(QString message, std::optional<QString> character)
        : FormatError(std::move(message), character.value_or(QString())), m_character(std::move(character))
    {
    }
    const std::optional<QString>& character() const { return m_character; }
    QString typeName() const override { return QStringLiteral("JoinCodeFormatException"); }

private:
    std::optional<QString> m_character;
};

// The eight-character short code a head issues for joining: the digits 2 to 9 and the
// upper-case letters without I and O, five bits each.
class JoinCode {
public:
    static inline const QString alphabet = QStringLiteral("23456789ABCDEFGHJKLMNPQRSTUVWXYZ");
    static constexpr int length = 8;

    // Upper-cases the input and skips dashes and white space; every other character must be of
    // the alphabet, and exactly eight must remain. JoinCodeFormatException otherwise.
    static JoinCode parse(const QString& text);

    // The eight characters, without the dash.
    const QString& text() const { return m_text; }
    // "ABCD-EFGH".
    QString toString() const;
    // The first three characters.
    QString name() const;
    // Where the device meets the head at the relay: the lower-case hexadecimal SHA-256 of the
    // join label, a blank and the name. Codes sharing a name share the point.
    QString joinPoint() const;
    // The SPAKE2 password scalar: 48 bytes of HKDF (salt: the join label; key material: the
    // eight characters) reduced modulo the P-256 order, as 32 big-endian bytes.
    QByteArray passwordScalar() const;

    bool operator==(const JoinCode&) const = default;

private:
    explicit JoinCode(QString text) : m_text(std::move(text)) {}
    QString m_text;
};

inline size_t qHash(const JoinCode& code, size_t seed = 0) noexcept
{
    return qHash(code.text(), seed);
}

} // namespace tarvo::sync

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace tarvo::base64 {

enum class Alphabet { Standard, Url };
enum class Padding { Required, Forbidden, Optional };

QString encode(const QByteArray& bytes, Alphabet alphabet = Alphabet::Standard, bool pad = true);

// Strict decoding: only the alphabet's characters, padding exactly as asked,
// no blanks, and no stray bits in the last character. Anything else raises FormatError.
QByteArray decode(QStringView text, Alphabet alphabet = Alphabet::Standard, Padding padding = Padding::Required);

// The forms the protocol uses.
inline QString encodeUrl(const QByteArray& bytes) { return encode(bytes, Alphabet::Url, true); }
inline QByteArray decodeUrl(QStringView text) { return decode(text, Alphabet::Url, Padding::Required); }
inline QString encodeUrlUnpadded(const QByteArray& bytes) { return encode(bytes, Alphabet::Url, false); }
inline QByteArray decodeUrlUnpadded(QStringView text) { return decode(text, Alphabet::Url, Padding::Forbidden); }

} // namespace tarvo::base64

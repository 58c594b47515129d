#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarvo::sync {

// The one byte form of every JSON value that is hashed or signed: object keys sorted by
// UTF-16 code units, no blanks, and only null, booleans, integers within +-(2^53 - 1),
// strings, lists and objects. Anything else raises ArgumentError (argument "value") and
// nothing is written. Pure functions; safe to call from any thread.
QString canonicalJson(const Json& value);
// The UTF-8 bytes of canonicalJson(value): the form that is hashed and signed.
QByteArray canonicalJsonBytes(const Json& value);

// The largest integer magnitude the canonical form accepts (2^53 - 1).
inline constexpr qint64 maxSafeInteger = 9007199254740991;

// A whole number typed in a field (trimmed; an optional sign and digits, within
// +-maxSafeInteger, so that a command carrying it can be signed); none for any other text.
std::optional<qint64> wholeNumber(const QString& text);

} // namespace tarvo::sync

#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tarvo::sync {

// HKDF of RFC 5869 over HMAC-SHA-256.

// The 32-byte pseudo-random key of a salt and input key material; an empty salt stands for
// 32 zero bytes.
QByteArray hkdfExtract(const QByteArray& salt, const QByteArray& ikm);

// `length` bytes of output keying material from a pseudo-random key and an info text (the
// protocol labels are ASCII). ArgumentError on "length" above 8160 (255 blocks) or below 0.
QByteArray hkdfExpand(const QByteArray& prk, QByteArrayView info, int length);

inline constexpr int hkdfMaxLength = 255 * 32;

} // namespace tarvo::sync

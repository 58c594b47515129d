#pragma once

#include <QByteArray>
#include <QString>

namespace tarvo::sync {

// The fingerprint of a P-256 public key that two people compare, each derived on their own device
// from the key itself (never taken from a peer's answer): the SHA-256 of the 65-byte uncompressed
// point, its first 16 bytes as upper-case hexadecimal in eight groups of four digits separated by
// blanks ("3F2A 9C01 ..."). ArgumentError "Not a P-256 key" (argument "key") unless the bytes are
// a valid uncompressed point on the curve.
QString keyFingerprint(const QByteArray& publicKey);

} // namespace tarvo::sync

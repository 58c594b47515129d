#pragma once

#include <QByteArray>

namespace tarvo::sync {

// A DER-encoded ECDSA P-256 signature (SEQUENCE of INTEGER r, INTEGER s), as a platform key
// store gives it, as the raw 64 bytes r then s (each 32 bytes big-endian). Strict: exactly one SEQUENCE of two positive INTEGERs with
// minimal lengths and minimal integer encodings, each value at most 32 bytes, and nothing after
// it. FormatError "Not a DER signature" (with the bytes in hexadecimal) for anything else. No
// low-S normalisation takes place.
QByteArray derSignatureToRaw(const QByteArray& der);

} // namespace tarvo::sync

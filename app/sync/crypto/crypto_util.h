#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

namespace tarvo::sync {

// A box whose tag does not verify under the key, nonce and additional data. Kept apart from
// other failures so callers can tell a forged or damaged box from wrong use.
TARVO_DECLARE_ERROR(AeadAuthenticationFailed, Error)

inline constexpr qsizetype aeadKeyLength = 32;
inline constexpr qsizetype aeadNonceLength = 12;
inline constexpr qsizetype aeadTagLength = 16;

// ChaCha20-Poly1305 (RFC 8439): the ciphertext followed by the 16-byte tag.
// ArgumentError for a key that is not 32 bytes or a nonce that is not 12.
QCoro::Task<QByteArray> seal(QByteArray key, QByteArray nonce, QByteArray plaintext, QByteArray aad = {});
// The plaintext of a box. ArgumentError "Box shorter than its tag" for a box under 16 bytes;
// AeadAuthenticationFailed when the tag does not verify.
QCoro::Task<QByteArray> open(QByteArray key, QByteArray box, QByteArray nonce, QByteArray aad = {});

// The 12-byte nonce of a counter: four zero bytes, then the counter as 64-bit big-endian.
QByteArray counterNonce(quint64 counter);

// SHA-256 of the parts joined in order.
QByteArray hashOf(const QList<QByteArray>& parts);
QByteArray sha256(const QByteArray& bytes);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);

// X25519 (RFC 7748) on 32-byte little-endian values: the public key of a private key, and
// the shared secret of a private key and a peer's public key. ArgumentError for other lengths.
QByteArray x25519PublicKey(const QByteArray& privateKey);
QByteArray x25519(const QByteArray& privateKey, const QByteArray& publicKey);

} // namespace tarvo::sync

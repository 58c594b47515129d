#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

namespace tarvo::sync {

// A box whose tag does not verify under the key, nonce and additional data. Kept apart from
// other failures so callers can tell a forged or damaged box from wrong use.
TARVO_DECLARE_ERROR(AeadAuthenticationFailed, Error)

// The bytes of a byte array as Botan takes them.
inline const uint8_t* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const uint8_t*>(bytes.constData());
}

inline constexpr qsizetype aeadKeyLength = 32;
inline constexpr qsizetype aeadNonceLength = 12;
inline constexpr qsizetype aeadTagLength = 16;

// ChaCha20-Poly1305 (RFC 8439): the ciphertext followed by the 16-byte tag.
// ArgumentError for a key that is not 32 bytes or a nonce that is not 12.
QByteArray seal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext, const QByteArray& aad = {});
// The plaintext of a box. ArgumentError "Box shorter than its tag" for a box under 16 bytes;
// AeadAuthenticationFailed when the tag does not verify.
QByteArray open(const QByteArray& key, const QByteArray& box, const QByteArray& nonce, const QByteArray& aad = {});

// ChaCha20-Poly1305 under one key for a run of boxes, each under its own nonce and with no
// additional data, as a session seals and opens its frames: the cipher is keyed once rather than
// made anew for every box. Boxes and failures are those of seal() and open().
class AeadCipher {
public:
    // ArgumentError for a key that is not 32 bytes.
    explicit AeadCipher(const QByteArray& key);
    ~AeadCipher();
    AeadCipher(const AeadCipher&) = delete;
    AeadCipher& operator=(const AeadCipher&) = delete;

    QByteArray seal(const QByteArray& nonce, const QByteArray& plaintext);
    QByteArray open(const QByteArray& box, const QByteArray& nonce);

private:
    struct Modes;
    std::unique_ptr<Modes> m_modes;
};

// The 12-byte nonce of a counter: four zero bytes, then the counter as 64-bit big-endian.
QByteArray counterNonce(quint64 counter);

// Whether two byte strings are equal, in a time that does not depend on where they differ
// (only on their lengths): for MACs, hashes of secrets and shared secrets.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b);

// SHA-256 of the parts joined in order.
QByteArray hashOf(const QList<QByteArray>& parts);
QByteArray sha256(const QByteArray& bytes);
// SHA-256 in lower-case hexadecimal.
QString hexSha256(const QByteArray& bytes);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& data);

// X25519 (RFC 7748) on 32-byte little-endian values: the public key of a private key, and
// the shared secret of a private key and a peer's public key. ArgumentError for other lengths.
QByteArray x25519PublicKey(const QByteArray& privateKey);
QByteArray x25519(const QByteArray& privateKey, const QByteArray& publicKey);

} // namespace tarvo::sync

/*
 * Seals and opens ChaCha20-Poly1305 boxes and computes SHA-256, HMAC and X25519 over byte arrays,
 * all through Botan. A box is the ciphertext followed by its tag, so it is aeadTagLength longer
 * than the text. The free functions key a new mode for each call, while AeadCipher keys one per
 * direction and reuses them; both routes meet in sealWith and openWith. The caller chooses the
 * nonce and must not seal two messages with the same one under one key, since nothing here keeps
 * track.
 */
#include "sync/crypto/crypto_util.h"

#include <botan/aead.h>
#include <botan/curve25519.h>
#include <botan/exceptn.h>
#include <botan/hash.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>

#include <QtEndian>

#include <cstring>

namespace tarvo::sync {

namespace {

// Reports the length found and not the bytes, since they may be a private key.
void requireLength(const QByteArray& bytes, qsizetype length, const char* name)
{
    if (bytes.size() != length)
        throw ArgumentError(QStringLiteral("Must be %1 bytes").arg(length), QLatin1String(name),
                            QString::number(bytes.size()) + QStringLiteral(" bytes"));
}

std::unique_ptr<Botan::AEAD_Mode> keyedChacha(const QByteArray& key, Botan::Cipher_Dir direction)
{
    requireLength(key, aeadKeyLength, "key");
    auto mode = Botan::AEAD_Mode::create_or_throw("ChaCha20Poly1305", direction);
    mode->set_key(bytesOf(key), std::size_t(key.size()));
    return mode;
}

// One box with a keyed mode: the additional data, then the nonce, then the whole message. The
// message is enciphered in place in the box it returns (the mode takes any length a piece), and
// only the tag passes through the mode's own buffer.
QByteArray sealWith(Botan::AEAD_Mode& mode, const QByteArray& nonce, const QByteArray& plaintext, const QByteArray& aad)
{
    requireLength(nonce, aeadNonceLength, "nonce");
    // Set for every box, even when empty, because a reused mode keeps the additional data of the
    // message before.
    mode.set_associated_data(bytesOf(aad), std::size_t(aad.size()));
    mode.start(bytesOf(nonce), std::size_t(nonce.size()));
    const qsizetype length = plaintext.size();
    // Left unfilled because both parts are overwritten below: the text first, the tag after it.
    QByteArray box(length + aeadTagLength, Qt::Uninitialized);
    auto* out = reinterpret_cast<uint8_t*>(box.data());
    std::memcpy(out, plaintext.constData(), std::size_t(length));
    mode.process(out, std::size_t(length));
    Botan::secure_vector<uint8_t> tag;
    mode.finish(tag);
    // The copy below takes the tag's own size, so a longer tag would run past the end of the box.
    if (tag.size() != std::size_t(aeadTagLength))
        throw StateError(QStringLiteral("The cipher gave a tag of %1 bytes").arg(tag.size()));
    std::memcpy(out + length, tag.data(), tag.size());
    return box;
}

// Has to run before openWith, which subtracts the tag length from the box size. A box of exactly
// the tag length passes and holds an empty text.
void requireTag(const QByteArray& box)
{
    if (box.size() < aeadTagLength)
        throw ArgumentError(QStringLiteral("Box shorter than its tag"), QStringLiteral("box"),
                            QString::number(box.size()) + QStringLiteral(" bytes"));
}

// Deciphers in place in the text it returns; what does not verify is wiped before the failure.
QByteArray openWith(Botan::AEAD_Mode& mode, const QByteArray& box, const QByteArray& nonce, const QByteArray& aad)
{
    requireLength(nonce, aeadNonceLength, "nonce");
    mode.set_associated_data(bytesOf(aad), std::size_t(aad.size()));
    mode.start(bytesOf(nonce), std::size_t(nonce.size()));
    const qsizetype length = box.size() - aeadTagLength;
    // Copies the ciphertext, so deciphering in place leaves the caller's box unchanged.
    QByteArray plaintext(box.constData(), length);
    auto* text = reinterpret_cast<uint8_t*>(plaintext.data());
    mode.process(text, std::size_t(length));
    Botan::secure_vector<uint8_t> tag(bytesOf(box) + length, bytesOf(box) + box.size());
    try {
        // The text is already deciphered here but not yet proven genuine; it may leave this
        // function only after finish() accepts the tag.
        mode.finish(tag);
    } catch (const Botan::Invalid_Authentication_Tag&) {
        Botan::secure_scrub_memory(text, std::size_t(length));
        throw AeadAuthenticationFailed(QStringLiteral("Authentication tag does not verify"));
    }
    return plaintext;
}

QByteArray sealNow(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext, const QByteArray& aad)
{
    auto mode = keyedChacha(key, Botan::ENCRYPTION);
    return sealWith(*mode, nonce, plaintext, aad);
}

QByteArray openNow(const QByteArray& key, const QByteArray& box, const QByteArray& nonce, const QByteArray& aad)
{
    requireTag(box);
    auto mode = keyedChacha(key, Botan::DECRYPTION);
    return openWith(*mode, box, nonce, aad);
}

} // namespace

QByteArray seal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext, const QByteArray& aad)
{
    return sealNow(key, nonce, plaintext, aad);
}

QByteArray open(const QByteArray& key, const QByteArray& box, const QByteArray& nonce, const QByteArray& aad)
{
    return openNow(key, box, nonce, aad);
}

// One keyed mode per direction, since a mode is created for either sealing or opening. Each call
// changes the state of its mode, so one cipher must not run the same operation on two threads at
// once.
struct AeadCipher::Modes {
    std::unique_ptr<Botan::AEAD_Mode> seal;
    std::unique_ptr<Botan::AEAD_Mode> open;
};

// A key of the wrong length throws here, so a constructed cipher has both modes keyed.
AeadCipher::AeadCipher(const QByteArray& key)
    : m_modes(std::make_unique<Modes>(Modes{keyedChacha(key, Botan::ENCRYPTION), keyedChacha(key, Botan::DECRYPTION)}))
{
}

// Defaulted after Modes is defined, because destroying it needs the complete type.
AeadCipher::~AeadCipher() = default;

QByteArray AeadCipher::seal(const QByteArray& nonce, const QByteArray& plaintext)
{
    return sealWith(*m_modes->seal, nonce, plaintext, {});
}

QByteArray AeadCipher::open(const QByteArray& box, const QByteArray& nonce)
{
    requireTag(box);
    return openWith(*m_modes->open, box, nonce, {});
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    // Different lengths end the comparison at once; for equal lengths the time does not depend on
    // where the bytes differ.
    return a.size() == b.size()
        && Botan::constant_time_compare(bytesOf(a), bytesOf(b), std::size_t(a.size()));
}

QByteArray counterNonce(quint64 counter)
{
    QByteArray nonce(aeadNonceLength, '\0');
    // Bytes 0 to 3 stay zero and the counter fills the next eight, highest byte first: 258 ends in
    // 01 02. Different counters therefore give different nonces.
    qToBigEndian(counter, nonce.data() + 4);
    return nonce;
}

QByteArray hashOf(const QList<QByteArray>& parts)
{
    auto hash = Botan::HashFunction::create_or_throw("SHA-256");
    // The parts run together with nothing between them, so {"ab", "c"} and {"a", "bc"} both hash
    // as "abc".
    for (const QByteArray& part : parts)
        hash->update(bytesOf(part), std::size_t(part.size()));
    QByteArray out(32, Qt::Uninitialized);
    hash->final(reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

QByteArray sha256(const QByteArray& bytes)
{
    return hashOf({bytes});
}

QString hexSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(sha256(bytes).toHex());
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& data)
{
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(bytesOf(key), std::size_t(key.size()));
    mac->update(bytesOf(data), std::size_t(data.size()));
    // Exactly the size of a SHA-256 result, which final() writes straight into this array.
    QByteArray out(32, Qt::Uninitialized);
    mac->final(reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

QByteArray x25519PublicKey(const QByteArray& privateKey)
{
    // The Botan call takes a bare pointer and reads 32 bytes, so the length has to be checked
    // first.
    requireLength(privateKey, 32, "privateKey");
    QByteArray out(32, Qt::Uninitialized);
    Botan::curve25519_basepoint(reinterpret_cast<uint8_t*>(out.data()), bytesOf(privateKey));
    return out;
}

QByteArray x25519(const QByteArray& privateKey, const QByteArray& publicKey)
{
    requireLength(privateKey, 32, "privateKey");
    requireLength(publicKey, 32, "publicKey");
    QByteArray out(32, Qt::Uninitialized);
    // Two sides reach the same 32 bytes when each combines its own private key with the other's
    // public key.
    Botan::curve25519_donna(reinterpret_cast<uint8_t*>(out.data()), bytesOf(privateKey), bytesOf(publicKey));
    return out;
}

} // namespace tarvo::sync

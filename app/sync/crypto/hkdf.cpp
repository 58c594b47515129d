/*
 * Derives keys in two steps, each keyed afresh with HMAC-SHA-256 and without state between calls.
 * Extraction condenses a salt and input key material into one 32-byte key, which expansion then
 * stretches to the length the caller wants, bound to an info text.
 */
#include "sync/crypto/hkdf.h"

#include "core/error.h"

#include <botan/mac.h>

namespace tarvo::sync {

QByteArray hkdfExtract(const QByteArray& salt, const QByteArray& ikm)
{
    const QByteArray key = salt.isEmpty() ? QByteArray(32, '\0') : salt;
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(reinterpret_cast<const uint8_t*>(key.constData()), std::size_t(key.size()));
    mac->update(reinterpret_cast<const uint8_t*>(ikm.constData()), std::size_t(ikm.size()));
    QByteArray out(32, Qt::Uninitialized);
    mac->final(reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

QByteArray hkdfExpand(const QByteArray& prk, QByteArrayView info, int length)
{
    if (length > hkdfMaxLength)
        throw ArgumentError(QStringLiteral("Output longer than %1 bytes").arg(hkdfMaxLength),
                            QStringLiteral("length"), QString::number(length));
    if (length < 0)
        throw ArgumentError(QStringLiteral("Negative output length"), QStringLiteral("length"),
                            QString::number(length));
    QByteArray out;
    out.reserve(length);
    if (length == 0)
        return out;
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(reinterpret_cast<const uint8_t*>(prk.constData()), std::size_t(prk.size()));
    uint8_t block[32];
    std::size_t blockLength = 0; // T(0) is empty
    // Each block is the MAC of the previous block, the info and a one-byte counter from 1, so the
    // limit of 255 blocks keeps the counter from wrapping. A length of 42 takes two rounds: 32
    // bytes, then the first 10 of the second block.
    for (int i = 1; out.size() < length; ++i) {
        mac->update(block, blockLength);
        mac->update(reinterpret_cast<const uint8_t*>(info.data()), std::size_t(info.size()));
        mac->update(uint8_t(i));
        // final() leaves the key in place, so the next round starts without another set_key().
        mac->final(block);
        blockLength = sizeof block;
        out.append(reinterpret_cast<const char*>(block), qMin<qsizetype>(32, length - out.size()));
    }
    return out;
}

} // namespace tarvo::sync

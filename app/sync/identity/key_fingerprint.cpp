/*
 * Turns a P-256 public key into a short text for people to compare, by hashing it and grouping the
 * digits.
 */
#include "sync/identity/key_fingerprint.h"

#include "core/error.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/signing.h"

#include <QStringList>

namespace tarvo::sync {

namespace {

constexpr int kFingerprintBytes = 16;
constexpr int kGroupDigits = 4;

} // namespace

QString keyFingerprint(const QByteArray& publicKey)
{
    // Checked first, because the hash would accept any bytes.
    if (!isValidP256Point(publicKey))
        throw ArgumentError(QStringLiteral("Not a P-256 key"), QStringLiteral("key"));
    const QString hex = QString::fromLatin1(sha256(publicKey).left(kFingerprintBytes).toHex().toUpper());
    QStringList groups;
    // 16 bytes make 32 digits, so steps of four give eight groups.
    for (qsizetype i = 0; i < hex.size(); i += kGroupDigits)
        groups.append(hex.mid(i, kGroupDigits));
    return groups.join(QLatin1Char(' '));
}

} // namespace tarvo::sync

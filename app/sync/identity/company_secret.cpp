/*
 * Derives the values that all holders of one company secret compute alike. HKDF turns the secret
 * into a separate key per label, and HMAC-SHA-256 under such a key gives the session key
 * identifier and the relay meeting point. Derived values aren't stored: each call works them out
 * again from the secret, which is fixed in length by the constructor.
 */
#include "sync/identity/company_secret.h"

#include "core/error.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"

namespace tarvo::sync {

namespace {

// HKDF with an empty salt over the secret, the label as info, 32 bytes out.
QByteArray derive(const QByteArray& secret, const char* label)
{
    return hkdfExpand(hkdfExtract(QByteArray(), secret), QByteArrayView(label), 32);
}

} // namespace

// Built from pointer and size, the member gets its own buffer; copying the QByteArray would share
// the caller's.
CompanySecret::CompanySecret(const QByteArray& secret, qint64 generation)
    : m_secret(secret.constData(), secret.size()), m_generation(generation)
{
    if (secret.size() != kLength)
        throw ArgumentError(QStringLiteral("A company secret is 32 bytes"), QStringLiteral("secret"),
                            QString::number(secret.size()) + QStringLiteral(" bytes"));
    if (generation < 0)
        throw ArgumentError(QStringLiteral("The generation must not be negative"), QStringLiteral("generation"),
                            QString::number(generation));
}

QByteArray CompanySecret::sessionPsk() const
{
    return derive(m_secret, labels::sessionPsk);
}

QByteArray CompanySecret::pskId(const QByteArray& nonce) const
{
    return hmacSha256(sessionPsk(), QByteArray(labels::pskId) + nonce).left(kPskIdLength);
}

QByteArray CompanySecret::rendezvousKey() const
{
    return derive(m_secret, labels::relayRendezvous);
}

QString CompanySecret::meetingPoint(const QDateTime& time, const std::optional<QString>& branchHeadId) const
{
    if (!time.isValid())
        throw ArgumentError(QStringLiteral("Not a valid time"), QStringLiteral("time"));
    // Devices in different time zones must agree on the day: 00:30 at UTC+2 still counts as the
    // previous day here.
    const QDate day = time.toUTC().date();
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(day.year(), 4, 10, QLatin1Char('0'))
                       .arg(day.month(), 2, 10, QLatin1Char('0'))
                       .arg(day.day(), 2, 10, QLatin1Char('0'));
    // The suffix gives each branch head a point apart from the main head's on the same day.
    if (branchHeadId)
        text += QLatin1Char(':') + *branchHeadId;
    return QString::fromLatin1(hmacSha256(rendezvousKey(), text.toUtf8()).toHex());
}

} // namespace tarvo::sync

/*
 * Checks how a company secret guards its input and what it derives: two keys, a short id bound to
 * a nonce, and a meeting point for a day and an optional branch head. Expected values come from
 * calling Botan directly through the two helpers below, so a changed label, salt, input text or
 * output length in the class shows up as a mismatch. The tests share no state and build their
 * secrets from fixed bytes, which keeps the results repeatable.
 */
#include "core/error.h"
#include "sync/identity/company_secret.h"
#include "sync/crypto/protocol_labels.h"

#include <botan/kdf.h>
#include <botan/mac.h>
#include <gtest/gtest.h>

#include <QTimeZone>

namespace tarvo::sync {
namespace {

QByteArray bytes(int n, char fill = 'k')
{
    return QByteArray(n, fill);
}

// Botan's own HKDF, as an independent check of the derivation: empty salt, the label as info.
QByteArray botanHkdf(const QByteArray& secret, const char* label)
{
    auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
    // The nullptr and 0 are the empty salt. strlen leaves the label's terminating zero out of the
    // info; including it would give a different key.
    const auto out = kdf->derive_key(32, reinterpret_cast<const uint8_t*>(secret.constData()), std::size_t(secret.size()),
                                     nullptr, 0, reinterpret_cast<const uint8_t*>(label), std::strlen(label));
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

QByteArray botanHmac(const QByteArray& key, const QByteArray& data)
{
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    // The key has to be set before any data goes in. final() returns all 32 bytes, so a caller
    // that wants a shorter id cuts it itself.
    mac->set_key(reinterpret_cast<const uint8_t*>(key.constData()), std::size_t(key.size()));
    mac->update(reinterpret_cast<const uint8_t*>(data.constData()), std::size_t(data.size()));
    const auto out = mac->final();
    return QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size()));
}

QDateTime utc(int y, int m, int d, int hh, int mm)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), Qt::UTC);
}

TEST(CompanySecret, RefusesOtherLengthsAndNegativeGenerations)
{
    for (int length : {0, 31, 33, 64}) {
        SCOPED_TRACE(length);
        try {
            CompanySecret(bytes(length), 0);
            FAIL() << "accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("A company secret is 32 bytes"));
        }
    }
    try {
        // The length is right here, so only the generation can be refused, and the error's name
        // tells which argument it was. Generation 0 is accepted just below.
        CompanySecret(bytes(32), -1);
        FAIL() << "accepted";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("generation"));
    }
    const CompanySecret first(bytes(32), 0);
    EXPECT_EQ(first.generation(), 0);
    EXPECT_EQ(first.secret(), bytes(32));
}

TEST(CompanySecret, KeepsItsOwnCopyOfTheBytes)
{
    QByteArray source = bytes(32);
    const CompanySecret secret(source, 3);
    // The write detaches source from any buffer it shares, so the secret still holds 32 times 'k'
    // whether it copied the bytes or shared them.
    source[0] = 'x';
    EXPECT_EQ(secret.secret(), bytes(32));
}

TEST(CompanySecret, DerivesKeysWithHkdfAndItsLabels)
{
    const QByteArray raw = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const CompanySecret secret(raw, 1);
    // Only the raw bytes and the label go into the expected key, so the generation, 1 here, must
    // not influence it.
    EXPECT_EQ(secret.sessionPsk(), botanHkdf(raw, labels::sessionPsk));
    EXPECT_EQ(secret.rendezvousKey(), botanHkdf(raw, labels::relayRendezvous));
    EXPECT_NE(secret.sessionPsk(), secret.rendezvousKey());

    const QByteArray nonce = bytes(32, 'n');
    const QByteArray id = secret.pskId(nonce);
    EXPECT_EQ(id.size(), 8);
    // The id is the first 8 of the 32 MAC bytes. The MAC is keyed with the derived session key,
    // not the raw secret, and covers the label followed directly by the nonce.
    EXPECT_EQ(id, botanHmac(secret.sessionPsk(), QByteArray(labels::pskId) + nonce).left(8));
    EXPECT_NE(id, secret.pskId(bytes(32, 'm')));
    EXPECT_NE(id, CompanySecret(bytes(32), 1).pskId(nonce));
}

TEST(CompanySecret, MeetingPointIsTheMacOfTheUtcDay)
{
    const CompanySecret secret(bytes(32), 0);
    const QString point = secret.meetingPoint(utc(2025, 3, 7, 12, 0));
    EXPECT_EQ(point, QString::fromLatin1(botanHmac(secret.rendezvousKey(), "2025-03-07").toHex()));
    // A branch head is appended to the ISO date after a colon, so it moves the meeting point
    // without changing the key.
    EXPECT_EQ(secret.meetingPoint(utc(2025, 3, 7, 12, 0), QStringLiteral("head-b")),
              QString::fromLatin1(botanHmac(secret.rendezvousKey(), "2025-03-07:head-b").toHex()));
    EXPECT_EQ(point.size(), 64);
    EXPECT_EQ(point, point.toLower());
    // Years below 1000 keep four digits.
    EXPECT_EQ(secret.meetingPoint(utc(987, 1, 2, 0, 0)),
              QString::fromLatin1(botanHmac(secret.rendezvousKey(), "0987-01-02").toHex()));
}

TEST(CompanySecret, MeetingPointsFollowTheUtcDayAndTheBranchHead)
{
    const CompanySecret secret(bytes(32), 0);
    const QDateTime lateUtc = utc(2025, 3, 7, 23, 59);
    // 05:00 on the 8th at +07:00 is still the 7th in UTC.
    const QDateTime jakartaMorning(QDate(2025, 3, 8), QTime(5, 0), Qt::OffsetFromUTC, 7 * 3600);
    // Each row says whether two calls must meet. 23:59 and 00:01 are two minutes apart but fall on
    // different UTC days, while the +07:00 time is 22:00 UTC on the 7th and so equals 01:00 UTC
    // that day.
    const struct {
        const char* name;
        QDateTime a;
        std::optional<QString> branchA;
        QDateTime b;
        std::optional<QString> branchB;
        bool same;
    } cases[] = {
        {"23:59 and 00:01 the next day", lateUtc, {}, utc(2025, 3, 8, 0, 1), {}, false},
        {"two times of one day", utc(2025, 3, 7, 0, 0), {}, lateUtc, {}, true},
        {"a local time counts by its UTC day", jakartaMorning, {}, utc(2025, 3, 7, 1, 0), {}, true},
        {"with and without a branch head", lateUtc, {}, lateUtc, QStringLiteral("head-b"), false},
        {"two branch heads", lateUtc, QStringLiteral("head-a"), lateUtc, QStringLiteral("head-b"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(secret.meetingPoint(c.a, c.branchA) == secret.meetingPoint(c.b, c.branchB), c.same);
    }
    EXPECT_NE(secret.meetingPoint(lateUtc), CompanySecret(bytes(32, 'z'), 0).meetingPoint(lateUtc));
    // A null date has no UTC day to take the MAC of, so it is refused.
    EXPECT_THROW(secret.meetingPoint(QDateTime()), ArgumentError);
}

} // namespace
} // namespace tarvo::sync

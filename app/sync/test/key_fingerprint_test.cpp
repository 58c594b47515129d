/*
 * Checks the fingerprint text of a P-256 public key against a value worked out elsewhere, and that
 * malformed keys are refused. The first test fixes the private scalar, so both the derived public
 * key and its fingerprint are known in advance.
 */
#include "sync/crypto/signing.h"
#include "sync/identity/key_fingerprint.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::sync;

// The private scalar 0x11 repeated 32 times; its public key and fingerprint were worked out
// apart from this code (Python's cryptography and hashlib).
TEST(KeyFingerprint, GroupsTheFirstHalfOfTheKeysDigest)
{
    const auto key = P256SoftwareKey::fromPrivateScalar(QStringLiteral("d"), QByteArray(32, '\x11'));
    // A wrong public key stops the test here, so a failure below points at the fingerprint itself.
    ASSERT_EQ(key.publicKey().toHex(), QByteArray("040217e617f0b6443928278f96999e69a23a4f2c152bdf6d6cdf66e5b80282d4ed"
                                                  "194a7debcb97712d2dda3ca85aa8765a56f45fc758599652f2897c65306e5794"));
    EXPECT_EQ(keyFingerprint(key.publicKey()), QStringLiteral("2BAD 0FD6 10D9 9EAE 443E 932A 2614 2BCA"));
}

TEST(KeyFingerprint, DiffersForAnotherKeyAndRefusesWhatIsNoPoint)
{
    const auto a = P256SoftwareKey::generate(QStringLiteral("a"));
    const auto b = P256SoftwareKey::generate(QStringLiteral("b"));
    EXPECT_NE(keyFingerprint(a.publicKey()), keyFingerprint(b.publicKey()));
    // For one x only y and p - y lie on the curve, so flipping the lowest bit of y leaves a key of
    // the right length and prefix that is no point.
    QByteArray offCurve = a.publicKey();
    offCurve[64] = char(offCurve[64] ^ 1);
    for (const QByteArray& bad : {QByteArray(), QByteArray(65, '\x04'), a.publicKey().left(33), offCurve}) {
        try {
            keyFingerprint(bad);
            ADD_FAILURE() << bad.toHex().constData();
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Not a P-256 key"));
        }
    }
}

/*
 * Pins the sync crypto helpers to published test vectors and to the edges of their input:
 * ChaCha20-Poly1305 sealing, counter nonces, SHA-256, HMAC, X25519 and HKDF. Inputs of a wrong
 * length must raise ArgumentError, while a box of sufficient length that fails its check must
 * raise AeadAuthenticationFailed, so callers can tell the two apart. The keyed cipher object is
 * compared with the one-shot functions, which the vectors cover.
 */
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"

#include "testing/run_task.h"

#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Both ends are included: range(0x00, 0x0c) gives 13 bytes. Values above 127 keep their bit
// pattern in the cast, so range(0xf0, 0xf9) gives the bytes f0 to f9.
QByteArray range(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out.append(char(i));
    return out;
}

// RFC 8439 section 2.8.2.
const QByteArray aeadKey = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const QByteArray aeadNonce = hex("070000004041424344454647");
const QByteArray aeadAad = hex("50515253c0c1c2c3c4c5c6c7");
const QByteArray sunscreen(
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would be it.");
// The first three rows are the ciphertext, 114 bytes like the text, and the last row is the
// 16-byte tag, which makes a box of 130 bytes.
const QByteArray sealedSunscreen =
    hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
        "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
        "3ff4def08e4b7a9de576d26586cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691");

TEST(Aead, MatchesRfc8439)
{
    EXPECT_EQ(seal(aeadKey, aeadNonce, sunscreen, aeadAad), sealedSunscreen);
    // The box comes before the nonce in open, but the nonce comes before the text in seal. All of
    // them are QByteArrays, so swapped arguments would still compile.
    EXPECT_EQ(open(aeadKey, sealedSunscreen, aeadNonce, aeadAad), sunscreen);
}

TEST(Aead, OpenRefusesShortAndForgedBoxes)
{
    try {
        // 15 bytes cannot hold the 16-byte tag. This is reported as a bad argument before any
        // authentication, unlike the forged boxes further down.
        open(aeadKey, QByteArray(15, 'x'), aeadNonce);
        FAIL() << "opened";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Box shorter than its tag"));
    }
    // An empty text seals to the bare tag, so 16 bytes is the smallest box that can open.
    const QByteArray emptyBox = seal(aeadKey, counterNonce(0), QByteArray());
    ASSERT_EQ(emptyBox.size(), 16);
    EXPECT_EQ(open(aeadKey, emptyBox, counterNonce(0)), QByteArray());

    QByteArray flipped = sealedSunscreen;
    // Byte 5 lies in the ciphertext, not the tag; the flip turns 8e into ce.
    flipped[5] = char(flipped[5] ^ 0x40);
    QByteArray otherKey = aeadKey;
    otherKey[0] = 0;
    const struct {
        const char* name;
        QByteArray key;
        QByteArray box;
        QByteArray nonce;
        QByteArray aad;
    } forged[] = {
        {"other additional data", aeadKey, sealedSunscreen, aeadNonce, QByteArray("other")},
        {"no additional data", aeadKey, sealedSunscreen, aeadNonce, QByteArray()},
        {"flipped ciphertext bit", aeadKey, flipped, aeadNonce, aeadAad},
        {"other nonce", aeadKey, sealedSunscreen, counterNonce(1), aeadAad},
        {"other key", otherKey, sealedSunscreen, aeadNonce, aeadAad},
    };
    // Each row changes one input of a box that opens otherwise, so a failure points at the input
    // that was not authenticated.
    for (const auto& c : forged) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(open(c.key, c.box, c.nonce, c.aad), AeadAuthenticationFailed);
    }
}

TEST(Aead, RefusesWrongKeyAndNonceLengths)
{
    EXPECT_THROW(seal(aeadKey.left(31), aeadNonce, sunscreen), ArgumentError);
    EXPECT_THROW(seal(aeadKey, aeadNonce.left(8), sunscreen), ArgumentError);
    // The key is 33 bytes here, one too long; the line with left(31) covers one too short.
    EXPECT_THROW(open(aeadKey + "x", sealedSunscreen, aeadNonce), ArgumentError);
}

// A keyed cipher used for a run of frames gives each box a fresh cipher gives, and one forged
// or short box in the run leaves it opening the boxes after it.
TEST(AeadCipher, SealsAndOpensARunOfBoxesAsTheOneShotFunctionsDo)
{
    AeadCipher sender(aeadKey);
    AeadCipher receiver(aeadKey);
    // The lengths include an empty frame, exactly one 64-byte ChaCha20 block, and 1000 bytes,
    // which end inside the sixteenth block. The first text returns at the end under another nonce,
    // so its box must differ from the first.
    const QList<QByteArray> frames{sunscreen, QByteArray(), QByteArray(64, 'a'), QByteArray(1000, '\x7f'), sunscreen};
    for (quint64 i = 0; i < quint64(frames.size()); ++i) {
        SCOPED_TRACE(i);
        const QByteArray box = sender.seal(counterNonce(i), frames[qsizetype(i)]);
        EXPECT_EQ(box, seal(aeadKey, counterNonce(i), frames[qsizetype(i)]));
        // The three refusals come before the genuine open of the same box below. If a failed open
        // left the nonce, key or buffered data of the receiver changed, that open or one for a
        // later frame would fail.
        if (i == 2) {
            QByteArray forged = box;
            forged[0] = char(forged[0] ^ 1);
            EXPECT_THROW(receiver.open(forged, counterNonce(i)), AeadAuthenticationFailed);
            // The box is genuine but was sealed for counter 2; opening it with counter 3 must
            // fail.
            EXPECT_THROW(receiver.open(box, counterNonce(i + 1)), AeadAuthenticationFailed);
            EXPECT_THROW(receiver.open(box.left(15), counterNonce(i)), ArgumentError);
        }
        EXPECT_EQ(receiver.open(box, counterNonce(i)), frames[qsizetype(i)]);
    }
    EXPECT_THROW(AeadCipher(aeadKey.left(31)), ArgumentError);
    EXPECT_THROW(sender.seal(aeadNonce.left(8), sunscreen), ArgumentError);
    EXPECT_THROW(receiver.open(sealedSunscreen, aeadNonce + "x"), ArgumentError);
}

TEST(CounterNonce, IsFourZeroBytesThenTheCounterBigEndian)
{
    EXPECT_EQ(counterNonce(0), QByteArray(12, '\0'));
    EXPECT_EQ(counterNonce(1), QByteArray(11, '\0') + '\x01');
    EXPECT_EQ(counterNonce(0x0102030405060708ULL), hex("000000000102030405060708"));
    // The largest counter fills the last eight bytes and leaves the four leading zero bytes
    // untouched.
    EXPECT_EQ(counterNonce(~0ULL), hex("00000000ffffffffffffffff"));
}

TEST(Hashing, Sha256AndHashOfParts)
{
    EXPECT_EQ(sha256("abc"), hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // The parts are hashed as one run of bytes, with no lengths or separators between them.
    // Different splits, an empty part included, therefore give the same digest, and no parts at
    // all give the digest of empty input.
    EXPECT_EQ(hashOf({"a", "bc"}), sha256("abc"));
    EXPECT_EQ(hashOf({"ab", QByteArray(), "c"}), sha256("abc"));
    EXPECT_EQ(hashOf({}), sha256(QByteArray()));
}

TEST(Hashing, HmacMatchesRfc4231)
{
    // 131 bytes exceed SHA-256's 64-byte block, so HMAC has to hash this key down before using it.
    const QByteArray bigKey(131, '\xaa');
    const struct {
        const char* name;
        QByteArray key;
        QByteArray data;
        QByteArray mac;
    } cases[] = {
        {"case 1", QByteArray(20, '\x0b'), "Hi There",
         hex("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7")},
        {"case 2", "Jefe", "what do ya want for nothing?",
         hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843")},
        {"case 3", QByteArray(20, '\xaa'), QByteArray(50, '\xdd'),
         hex("773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe")},
        {"case 4", range(1, 25), QByteArray(50, '\xcd'),
         hex("82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b")},
        {"case 5 (truncated to 128 bits)", QByteArray(20, '\x0c'), "Test With Truncation",
         hex("a3b6167473100ee06e0c796c2955552b")},
        {"case 6", bigKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54")},
        {"case 7", bigKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be hashed before being used by the HMAC algorithm.",
         hex("9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Case 5 lists only the first 16 bytes of its MAC, so the result is cut to the length of
        // the expected value. The other rows compare all 32 bytes.
        EXPECT_EQ(hmacSha256(c.key, c.data).left(c.mac.size()), c.mac);
    }
}

TEST(X25519, MatchesRfc7748Section52)
{
    EXPECT_EQ(x25519(hex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"),
                     hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")),
              hex("c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"));
    // The top bit of this u-coordinate is set and must be ignored.
    EXPECT_EQ(x25519(hex("4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d"),
                     hex("e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493")),
              hex("95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"));

    QByteArray k = hex("0900000000000000000000000000000000000000000000000000000000000000");
    QByteArray u = k;
    // Each round multiplies by the current scalar, then the old scalar becomes the next
    // u-coordinate and the result the next scalar. The result needs its own variable, because u
    // must receive k before k is overwritten. The value after round 1 is checked too, which
    // separates a wrong first step from a fault that shows only after many rounds.
    for (int i = 1; i <= 1000; ++i) {
        const QByteArray next = x25519(k, u);
        u = k;
        k = next;
        if (i == 1) {
            EXPECT_EQ(k, hex("422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079"));
        }
    }
    EXPECT_EQ(k, hex("684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51"));
}

TEST(X25519, MatchesRfc7748Section61)
{
    const QByteArray alice = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const QByteArray bob = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const QByteArray alicePublic = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    const QByteArray bobPublic = hex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const QByteArray shared = hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_EQ(x25519PublicKey(alice), alicePublic);
    EXPECT_EQ(x25519PublicKey(bob), bobPublic);
    // Each side combines its own private key with the other's public key, and both must reach the
    // same shared value.
    EXPECT_EQ(x25519(alice, bobPublic), shared);
    EXPECT_EQ(x25519(bob, alicePublic), shared);
    EXPECT_THROW(x25519(alice, bobPublic.left(31)), ArgumentError);
    EXPECT_THROW(x25519PublicKey(alice + "x"), ArgumentError);
}

TEST(Hkdf, MatchesRfc5869)
{
    const struct {
        const char* name;
        QByteArray ikm;
        QByteArray salt;
        QByteArray info;
        QByteArray prk;
        QByteArray okm;
    } cases[] = {
        {"A.1", QByteArray(22, '\x0b'), range(0x00, 0x0c), range(0xf0, 0xf9),
         hex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5"),
         hex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865")},
        {"A.2", range(0x00, 0x4f), range(0x60, 0xaf), range(0xb0, 0xff),
         hex("06a6b88c5853361a06104c9ceb35b45cef760014904671014a193f40c15fc244"),
         hex("b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09"
             "da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87")},
        {"A.3", QByteArray(22, '\x0b'), QByteArray(), QByteArray(),
         hex("19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04"),
         hex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Expand works on the extracted key just computed, so the rows test the two steps chained.
        // The outputs are 42 and 82 bytes long, more than one 32-byte hash block, so the chaining
        // between blocks is covered as well.
        const QByteArray prk = hkdfExtract(c.salt, c.ikm);
        EXPECT_EQ(prk, c.prk);
        EXPECT_EQ(hkdfExpand(prk, c.info, int(c.okm.size())), c.okm);
    }
}

TEST(Hkdf, LimitsAndEdges)
{
    const QByteArray prk = hkdfExtract("salt", "ikm");
    // HKDF treats a missing salt as one hash length of zero bytes, 32 for SHA-256.
    EXPECT_EQ(hkdfExtract(QByteArray(), "ikm"), hkdfExtract(QByteArray(32, '\0'), "ikm"));
    EXPECT_EQ(hkdfExpand(prk, labels::sessionPsk, 0), QByteArray());
    // HKDF numbers its output blocks with a single byte starting at 1, so the longest output is
    // 255 × 32 = 8160 bytes.
    const QByteArray longest = hkdfExpand(prk, labels::sessionPsk, hkdfMaxLength);
    EXPECT_EQ(longest.size(), 8160);
    // Shorter outputs are prefixes of longer ones.
    EXPECT_EQ(hkdfExpand(prk, labels::sessionPsk, 33), longest.left(33));
    // The same key with another label must give unrelated output; this is what keeps derived keys
    // apart.
    EXPECT_NE(hkdfExpand(prk, labels::pskId, 32), longest.left(32));
    // These lie one step outside the two bounds, since 8160 and 0 are accepted above. ADD_FAILURE
    // does not return, so -1 is still tried if 8161 is wrongly accepted.
    for (int length : {8161, -1}) {
        try {
            hkdfExpand(prk, labels::sessionPsk, length);
            ADD_FAILURE() << length;
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), QStringLiteral("length"));
        }
    }
}

} // namespace
} // namespace tarvo::sync

/*
 * Runs one side of a SPAKE2 exchange: building a side computes its masked share, the caller swaps
 * shares, and finish() takes the peer's mask off and turns the common point into keys. The two
 * start functions check the scalars, because the private constructor relies on that and checks
 * nothing itself. Both sides must put the same ids, shares, point and w into the transcript in the
 * same order, since the keys come from its hash and one differing byte gives unrelated ones. The
 * curve group and the two mask points sit in one constant that the helpers share.
 */
#include "sync/crypto/spake2.h"

#include "core/random.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/signing.h"

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/hex.h>
#include <botan/mem_ops.h>
#include <botan/point_gfp.h>
#include <botan/system_rng.h>

#include <QtEndian>

#include <vector>

namespace tarvo::sync {

namespace {

// The group is declared first so that it exists when the constructor body decodes the two points
// with it.
struct Spake2Points {
    Botan::EC_Group group{"secp256r1"};
    Botan::PointGFp m;
    Botan::PointGFp n;

    Spake2Points()
    {
        // RFC 9382, section 6: M and N for P-256 in compressed form.
        const std::vector<uint8_t> mBytes = Botan::hex_decode(
            "02886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f");
        const std::vector<uint8_t> nBytes = Botan::hex_decode(
            "03d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49");
        // The leading byte 02 or 03 gives only the parity of Y, so decoding solves the curve
        // equation for Y itself.
        m = group.OS2ECP(mBytes);
        n = group.OS2ECP(nBytes);
    }
};

const Spake2Points& points()
{
    // Built on the first call; the language makes that initialisation happen once even when
    // several threads arrive together.
    static const Spake2Points c;
    return c;
}

Botan::BigInt toBigInt(const QByteArray& bytes)
{
    return Botan::BigInt::decode(bytesOf(bytes), std::size_t(bytes.size()));
}

// Pads with leading zeros to the fixed width: the value 1 becomes 31 zero bytes and then 01.
QByteArray toScalarBytes(const Botan::BigInt& value)
{
    const auto encoded = Botan::BigInt::encode_1363(value, p256ScalarLength);
    return QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
}

// The point at infinity has no X and Y to write in this form, so finish() refuses it before it
// encodes the shared point.
QByteArray encodePoint(const Botan::PointGFp& point)
{
    const std::vector<uint8_t> encoded = point.encode(Botan::PointGFp::UNCOMPRESSED);
    return QByteArray(reinterpret_cast<const char*>(encoded.data()), qsizetype(encoded.size()));
}

// A secret scalar times a point, blinded against timing.
Botan::PointGFp multiply(const Botan::PointGFp& point, const Botan::BigInt& k)
{
    std::vector<Botan::BigInt> workspace;
    return points().group.blinded_var_point_multiply(point, k, Botan::system_rng(), workspace);
}

// G is fixed, so the group can use its precomputed table here, which multiply() cannot do for an
// arbitrary point.
Botan::PointGFp multiplyBase(const Botan::BigInt& k)
{
    std::vector<Botan::BigInt> workspace;
    return points().group.blinded_base_point_multiply(k, Botan::system_rng(), workspace);
}

// Whether the 32 bytes are a scalar below n (zero allowed when `allowZero`).
bool isScalar(const QByteArray& bytes, bool allowZero)
{
    // A shorter string could still decode to a number in range, but w enters the transcript as raw
    // bytes, so one value must have one encoding.
    if (bytes.size() != p256ScalarLength)
        return false;
    const Botan::BigInt value = toBigInt(bytes);
    // n - 1 passes and n does not. Zero is possible for w, where the mask simply vanishes, but not
    // for x, which would leave the share without a secret part.
    return value < points().group.get_order() && (allowZero || !value.is_zero());
}

// Its length as an 8-byte little-endian number, then the bytes.
void appendWithLength(QByteArray& out, const QByteArray& part)
{
    // The prefix keeps field borders in the hash: "ab" then "c" differs from "a" then "bc", and an
    // empty id still adds eight zero bytes.
    char length[8];
    qToLittleEndian<quint64>(quint64(part.size()), length);
    out.append(length, 8);
    out.append(part);
}

} // namespace

QByteArray Spake2Keys::confirmationA() const
{
    return hmacSha256(kcA, tt);
}

QByteArray Spake2Keys::confirmationB() const
{
    return hmacSha256(kcB, tt);
}

bool Spake2Keys::confirms(const QByteArray& mac) const
{
    // Side A expects B's MAC and side B expects A's, so a side's own confirmation sent back to it
    // does not match.
    const QByteArray expected = isA ? confirmationB() : confirmationA();
    return constantTimeEqual(mac, expected);
}

Spake2::Spake2(bool isA, QByteArray idA, QByteArray idB, QByteArray w, QByteArray x)
    : m_isA(isA), m_idA(std::move(idA)), m_idB(std::move(idB)), m_w(std::move(w)), m_x(std::move(x))
{
    const Spake2Points& c = points();
    // Computed at once, so share() can be sent before anything has come from the peer.
    const Botan::PointGFp share = multiply(m_isA ? c.m : c.n, toBigInt(m_w)) + multiplyBase(toBigInt(m_x));
    m_share = encodePoint(share);
}

Spake2 Spake2::start(QByteArray idA, QByteArray idB, QByteArray w)
{
    if (!isScalar(w, true))
        throw ArgumentError(QStringLiteral("w must be 32 bytes below the group order"), QStringLiteral("w"));
    QByteArray x;
    // Draws again instead of reducing modulo n, which keeps x uniform over its range. A second
    // round is rare, as n lies close to 2^256.
    do {
        x = secureRandomBytes(p256ScalarLength);
    } while (!isScalar(x, false));
    return Spake2(true, std::move(idA), std::move(idB), std::move(w), std::move(x));
}

Spake2 Spake2::startWith(bool isA, QByteArray idA, QByteArray idB, QByteArray w, QByteArray x)
{
    if (!isScalar(w, true))
        throw ArgumentError(QStringLiteral("w must be 32 bytes below the group order"), QStringLiteral("w"));
    if (!isScalar(x, false))
        throw ArgumentError(QStringLiteral("x must be 32 bytes in [1, n - 1]"), QStringLiteral("x"));
    return Spake2(isA, std::move(idA), std::move(idB), std::move(w), std::move(x));
}

Spake2Keys Spake2::finish(const QByteArray& peerShare)
{
    if (m_finished)
        throw StateError(QStringLiteral("A SPAKE2 side finishes once"));
    // Set before the share is looked at, so a failed attempt also uses up the side: x is not tried
    // against a second peer share.
    m_finished = true;

    const Spake2Points& c = points();
    // OS2ECP would also take a compressed point, but the peer's bytes go into the transcript as
    // received, so just the 65-byte form may pass.
    if (!isValidP256Point(peerShare))
        throw Spake2Failed(QStringLiteral("Not a P-256 point"));
    Botan::PointGFp peer;
    try {
        peer = c.group.OS2ECP(bytesOf(peerShare), std::size_t(peerShare.size()));
    } catch (const std::exception&) {
        throw Spake2Failed(QStringLiteral("Not a P-256 point"));
    }

    // Take away the other side's mask: B's share carries w·N, A's carries w·M.
    const Botan::PointGFp y = peer - multiply(m_isA ? c.n : c.m, toBigInt(m_w));
    // Happens when the peer's share is nothing but its mask. The product with x would then be the
    // point at infinity whatever x is.
    if (y.is_zero())
        throw Spake2Failed(QStringLiteral("No shared key"));
    const Botan::PointGFp k = multiply(y, toBigInt(m_x));
    if (k.is_zero())
        throw Spake2Failed(QStringLiteral("No shared key"));
    m_x.fill('\0');

    // Ordered by role, not by own and peer, so that both sides hash the same bytes.
    const QByteArray& pA = m_isA ? m_share : peerShare;
    const QByteArray& pB = m_isA ? peerShare : m_share;
    Spake2Keys keys;
    keys.isA = m_isA;
    // Six fields give 48 bytes of lengths, three points 195 and w 32, so ids of 3 and 5 bytes make
    // a transcript of 283 bytes.
    appendWithLength(keys.tt, m_idA);
    appendWithLength(keys.tt, m_idB);
    appendWithLength(keys.tt, pA);
    appendWithLength(keys.tt, pB);
    appendWithLength(keys.tt, encodePoint(k));
    appendWithLength(keys.tt, m_w);

    const QByteArray digest = sha256(keys.tt);
    // The first half of the digest is the result for the caller; the second half serves only to
    // derive the two confirmation keys and is not returned.
    keys.ke = digest.left(16);
    const QByteArray ka = digest.right(16);
    const QByteArray confirmationKeys = hkdfExpand(hkdfExtract({}, ka), "ConfirmationKeys", 32);
    keys.kcA = confirmationKeys.left(16);
    keys.kcB = confirmationKeys.right(16);
    return keys;
}

// The input may be longer than 32 bytes. The result lies in [0, n - 1], so n + 5 gives 5, and a
// multiple of n gives zero, which the start functions accept as w.
QByteArray reduceModP256Order(const QByteArray& bytes)
{
    return toScalarBytes(points().group.mod_order(toBigInt(bytes)));
}

QByteArray spake2PointM()
{
    return encodePoint(points().m);
}

QByteArray spake2PointN()
{
    return encodePoint(points().n);
}

} // namespace tarvo::sync

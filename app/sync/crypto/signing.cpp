/*
 * Signs and verifies ECDSA on P-256 with SHA-256, a signature being r then s in 64 raw bytes.
 * Private keys come from a range-checked scalar or are freshly generated, and signing goes through
 * signWith(), which brings s into the lower half of its range. Verification checks the signature's
 * range, then asks a per-thread cache for a ready verifier; a key not found there must pass the
 * point check before it is added. Both sides share one set of curve constants, built on first use.
 */
#include "sync/crypto/signing.h"

#include "sync/crypto/crypto_util.h"

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <botan/reducer.h>
#include <botan/system_rng.h>

#include <algorithm>
#include <vector>

namespace tarvo::sync {

namespace {

// The P-256 domain parameters and the values derived from them, built once on first use.
struct Curve {
    // The order of members matters: the references and derived values below are initialised from
    // group, halfN from n and modP from p.
    Botan::EC_Group group{"secp256r1"};
    const Botan::BigInt& p = group.get_p();
    const Botan::BigInt& a = group.get_a();
    const Botan::BigInt& b = group.get_b();
    const Botan::BigInt& n = group.get_order();
    Botan::BigInt halfN = n >> 1;
    Botan::Modular_Reducer modP{p};
};

// A function-local static is initialised once even when several threads arrive together, and the
// reference stays good until the program ends.
const Curve& curve()
{
    static const Curve instance;
    return instance;
}

Botan::RandomNumberGenerator& systemRng()
{
    return Botan::system_rng();
}

QByteArray toBytes(const std::vector<uint8_t>& v)
{
    return QByteArray(reinterpret_cast<const char*>(v.data()), qsizetype(v.size()));
}

// Writes the low 256 bits of v as 32 big-endian bytes.
void write32(const Botan::BigInt& v, uint8_t* out)
{
    // Works on a copy because masking changes the number. Short values get leading zeros, so 5
    // becomes 31 zero bytes and then 05.
    Botan::BigInt low = v;
    if (low.bits() > 256)
        low.mask_bits(256);
    low.binary_encode(out, 32);
}

// The error carries only the length, so no bytes of a private key end up in a message.
[[noreturn]] void notAScalar(const QByteArray& scalar)
{
    throw ArgumentError(QStringLiteral("Not a P-256 private scalar"), QStringLiteral("scalar"),
                        QString::number(scalar.size()) + QStringLiteral(" bytes"));
}

std::shared_ptr<const Botan::ECDSA_PrivateKey> privateKeyOf(const QByteArray& scalar)
{
    const Curve& c = curve();
    if (scalar.size() != p256ScalarLength)
        notAScalar(scalar);
    const Botan::BigInt d(bytesOf(scalar), std::size_t(scalar.size()));
    // Only 1 to n - 1 is a private key. Zero must be stopped here because Botan's constructor
    // takes it as a request for a new random key, which would replace the caller's scalar without
    // an error.
    if (d.is_zero() || d >= c.n)
        notAScalar(scalar);
    return std::make_shared<const Botan::ECDSA_PrivateKey>(systemRng(), c.group, d);
}

QByteArray signWith(const Botan::ECDSA_PrivateKey& key, const QByteArray& message)
{
    const Curve& c = curve();
    Botan::PK_Signer signer(key, systemRng(), "EMSA1(SHA-256)", Botan::IEEE_1363);
    std::vector<uint8_t> sig = signer.sign_message(bytesOf(message), std::size_t(message.size()), systemRng());
    // Every signature leaves as low-S: s above n/2 becomes n - s.
    const Botan::BigInt s(sig.data() + 32, 32);
    // As n is odd, exactly one of s and n - s is at most halfN, and both verify with the same r.
    // With n = 7, halfN is 3 and s = 5 becomes 2.
    if (s > c.halfN)
        write32(c.n - s, sig.data() + 32);
    return toBytes(sig);
}

// Gives 04, then x and y of 32 bytes each, the one form isValidP256Point() accepts.
QByteArray encodePublicKey(const Botan::ECDSA_PrivateKey& key)
{
    return toBytes(key.public_point().encode(Botan::PointGFp::UNCOMPRESSED));
}

} // namespace

bool isValidP256Point(const QByteArray& bytes) noexcept
{
    // The function is noexcept, so an exception leaving it would end the program; a failure inside
    // Botan counts as an invalid point instead.
    try {
        if (bytes.size() != p256PublicKeyLength || static_cast<uint8_t>(bytes[0]) != 0x04)
            return false;
        const Curve& c = curve();
        const Botan::BigInt x(bytesOf(bytes) + 1, 32);
        const Botan::BigInt y(bytesOf(bytes) + 33, 32);
        // Coordinates of p or more are refused rather than reduced, so a point has a single
        // accepted encoding.
        if (x >= c.p || y >= c.p)
            return false;
        // Tests y² = x³ + ax + b modulo p, with the right side computed as (x² + a)x + b. On a toy
        // curve with p = 23 and a = b = 1, the point (3, 10) gives 100 mod 23 = 8 on the left and
        // (9 + 1) * 3 + 1 = 31, also 8, on the right.
        const Botan::BigInt lhs = c.modP.square(y);
        const Botan::BigInt x2a = c.modP.reduce(c.modP.square(x) + c.a);
        const Botan::BigInt rhs = c.modP.reduce(c.modP.multiply(x2a, x) + c.b);
        return lhs == rhs;
    } catch (...) {
        return false;
    }
}

namespace {

// Verifiers of the keys checked most recently on this thread. Building a verifier parses the
// point and precomputes multiples of it, a fifth of the cost of a check; the same few keys
// (batch authors, their issuers, the root key) are checked again and again. A key is only
// cached after it passed the point check.
class VerifierCache {
public:
    static constexpr std::size_t capacity = 8;

    // A hit moves to the front, turning A, B, C into C, A, B when C is found, so the last entry is
    // the one unused for longest. The returned pointer holds until its entry is evicted or
    // forgotten.
    Botan::PK_Verifier* find(const QByteArray& publicKey)
    {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].key == publicKey) {
                if (i != 0)
                    std::rotate(m_entries.begin(), m_entries.begin() + std::ptrdiff_t(i),
                                m_entries.begin() + std::ptrdiff_t(i) + 1);
                return m_entries.front().verifier.get();
            }
        }
        return nullptr;
    }

    // The key must have passed isValidP256Point() first: both coordinates are read at fixed
    // offsets without a length check.
    Botan::PK_Verifier* insert(const QByteArray& publicKey)
    {
        const Curve& c = curve();
        const Botan::BigInt x(bytesOf(publicKey) + 1, 32);
        const Botan::BigInt y(bytesOf(publicKey) + 33, 32);
        // The entry is completed before the oldest one is dropped, so a throw while building it
        // leaves the cache as it was.
        Entry entry;
        entry.key = publicKey;
        entry.publicKey = std::make_unique<Botan::ECDSA_PublicKey>(c.group, c.group.point(x, y));
        entry.verifier = std::make_unique<Botan::PK_Verifier>(*entry.publicKey, "EMSA1(SHA-256)", Botan::IEEE_1363);
        if (m_entries.size() == capacity)
            m_entries.pop_back();
        m_entries.insert(m_entries.begin(), std::move(entry));
        return m_entries.front().verifier.get();
    }

    void forget(const QByteArray& publicKey)
    {
        m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                       [&](const Entry& e) { return e.key == publicKey; }),
                        m_entries.end());
    }

private:
    struct Entry {
        QByteArray key;
        // Held on the heap so that its address stays the same when entries move within the vector,
        // since the verifier refers to it.
        std::unique_ptr<Botan::ECDSA_PublicKey> publicKey;
        std::unique_ptr<Botan::PK_Verifier> verifier; // refers to *publicKey
    };
    std::vector<Entry> m_entries;
};

// A verifier carries state while it takes in a message, so each thread has its own cache and no
// lock is needed. Pointers from it must stay on their thread.
VerifierCache& verifierCache()
{
    thread_local VerifierCache cache;
    return cache;
}

} // namespace

// Builds the curve constants ahead of time, so the first signature or check does not bear that
// cost. Skipping the call changes only the timing.
void prepareP256()
{
    static_cast<void>(curve());
}

bool verifyP256(const QByteArray& publicKey, const QByteArray& message, const QByteArray& signature) noexcept
{
    try {
        if (signature.size() != p256SignatureLength)
            return false;
        const Curve& c = curve();
        const Botan::BigInt r(bytesOf(signature), 32);
        const Botan::BigInt s(bytesOf(signature) + 32, 32);
        // Both halves must lie in 1 to n - 1. A high s still passes, as low-S is a property of
        // what signWith() makes and not a condition here.
        if (r.is_zero() || s.is_zero() || r >= c.n || s >= c.n)
            return false;
        VerifierCache& cache = verifierCache();
        Botan::PK_Verifier* verifier = cache.find(publicKey);
        if (!verifier) {
            // Needed only on a miss, since a cached key passed this check when it was added.
            if (!isValidP256Point(publicKey))
                return false;
            verifier = cache.insert(publicKey);
        }
        try {
            return verifier->verify_message(bytesOf(message), std::size_t(message.size()), bytesOf(signature),
                                            std::size_t(signature.size()));
        } catch (...) {
            // A verifier that failed half-way may hold part of a message: never reuse it.
            cache.forget(publicKey);
            return false;
        }
    } catch (...) {
        return false;
    }
}

// Builds the key from the scalar on every call, with ArgumentError for a bad one; P256SoftwareKey
// does this once and keeps the result.
QByteArray signP256Deterministic(const QByteArray& d, const QByteArray& message)
{
    return signWith(*privateKeyOf(d), message);
}

std::optional<QByteArray> MapKeyDirectory::publicKeyOf(const QString& deviceId) const
{
    const auto it = m_keys.constFind(deviceId);
    if (it == m_keys.constEnd())
        return std::nullopt;
    return *it;
}

// The public key is encoded from m_key because the parameter has been moved from by then. This
// needs m_key to be declared before m_publicKey, and a key that is not null.
P256SoftwareKey::P256SoftwareKey(QString deviceId, std::shared_ptr<const Botan::ECDSA_PrivateKey> key)
    : m_deviceId(std::move(deviceId)), m_key(std::move(key)), m_publicKey(encodePublicKey(*m_key))
{
}

P256SoftwareKey P256SoftwareKey::generate(QString deviceId)
{
    const Curve& c = curve();
    // A zero scalar asks Botan for a fresh one, uniform in [1, n - 1].
    auto key = std::make_shared<const Botan::ECDSA_PrivateKey>(systemRng(), c.group, Botan::BigInt(0));
    return P256SoftwareKey(std::move(deviceId), std::move(key));
}

P256SoftwareKey P256SoftwareKey::fromPrivateScalar(QString deviceId, const QByteArray& scalar)
{
    return P256SoftwareKey(std::move(deviceId), privateKeyOf(scalar));
}

QByteArray P256SoftwareKey::privateScalar() const
{
    QByteArray out(p256ScalarLength, Qt::Uninitialized);
    // Leading zeros are kept, so the result has the 32 bytes fromPrivateScalar() asks for.
    write32(m_key->private_value(), reinterpret_cast<uint8_t*>(out.data()));
    return out;
}

QByteArray P256SoftwareKey::signNow(const QByteArray& bytes) const
{
    return signWith(*m_key, bytes);
}

// Does the same work as signNow() on the calling thread, without suspending on the way.
QCoro::Task<QByteArray> P256SoftwareKey::sign(QByteArray bytes)
{
    co_return signWith(*m_key, bytes);
}

} // namespace tarvo::sync

#pragma once

#include "core/error.h"

#include <QByteArray>

namespace tarvo::sync {

// SPAKE2 (RFC 9382) on P-256 with SHA-256, HKDF-SHA-256 and HMAC-SHA-256.
//
// Points travel and enter the transcript as 65-byte uncompressed SEC 1 encodings; scalars
// (w, x) are 32 bytes, big-endian, below the group order n.

// The peer's share is not a point, or the exchange gives no shared key.
TARVO_DECLARE_ERROR(Spake2Failed, Error)

// The outcome of one side: the transcript and the keys drawn from it.
struct Spake2Keys {
    QByteArray tt;  // the transcript TT
    QByteArray ke;  // 16 bytes, the shared key
    QByteArray kcA; // 16 bytes, A's confirmation key
    QByteArray kcB; // 16 bytes, B's confirmation key
    bool isA = true;

    // HMAC-SHA-256 over TT with KcA (what A sends), and with KcB (what B sends); 32 bytes each.
    QByteArray confirmationA() const;
    QByteArray confirmationB() const;
    // Whether `mac` is the other side's confirmation (same length and bytes, compared in
    // constant time).
    bool confirms(const QByteArray& mac) const;
};

// One side of SPAKE2, used once: started, finished once, discarded. The device is always
// side A.
class Spake2 {
public:
    // Side A with a fresh private scalar from the secure random source. ArgumentError naming
    // "w" unless w is 32 bytes and below n.
    static Spake2 start(QByteArray idA, QByteArray idB, QByteArray w);
    // A side with a given private scalar x (in [1, n - 1]): for known-answer checks and for the
    // far end that tests play (side B). ArgumentError naming "w" or "x" for a bad scalar.
    static Spake2 startWith(bool isA, QByteArray idA, QByteArray idB, QByteArray w, QByteArray x);

    bool isA() const { return m_isA; }
    const QByteArray& idA() const { return m_idA; }
    const QByteArray& idB() const { return m_idB; }
    const QByteArray& w() const { return m_w; }
    // This side's public share: pA = w·M + x·G on side A, pB = w·N + x·G on side B.
    const QByteArray& share() const { return m_share; }

    // Completes the exchange with the other side's share. StateError "A SPAKE2 side finishes
    // once" on a second call; Spake2Failed "Not a P-256 point" or "No shared key".
    Spake2Keys finish(const QByteArray& peerShare);

private:
    Spake2(bool isA, QByteArray idA, QByteArray idB, QByteArray w, QByteArray x);

    bool m_isA;
    QByteArray m_idA;
    QByteArray m_idB;
    QByteArray m_w;
    QByteArray m_x;
    bool m_finished = false;
    QByteArray m_share;
};

// The 32-byte big-endian value of the unsigned big-endian integer `bytes` modulo the P-256
// group order n.
QByteArray reduceModP256Order(const QByteArray& bytes);

// The points M and N of RFC 9382 for P-256, 65 bytes uncompressed.
QByteArray spake2PointM();
QByteArray spake2PointN();

} // namespace tarvo::sync

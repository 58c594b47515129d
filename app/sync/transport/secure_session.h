#pragma once

#include "core/async.h"
#include "core/error.h"
#include "core/json.h"
#include "sync/identity/certificates.h"
#include "sync/identity/company_secret.h"
#include "sync/identity/revocation_source.h"
#include "sync/transport/frame_channel.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvo::sync {

// Every refusal of a handshake and every failure of a session frame.
TARVO_DECLARE_ERROR(SessionRejected, Error)

// Who this device is in a session: its certificate chain (leaf first) and its signing key.
class SessionIdentity {
public:
    // ArgumentError "The chain does not certify this signer" unless the chain's first
    // certificate names the signer's device id and carries its public key.
    SessionIdentity(CertificateChain chain, std::shared_ptr<DeviceSigner> signer);

    const CertificateChain& chain() const { return m_chain; }
    const std::shared_ptr<DeviceSigner>& signer() const { return m_signer; }

private:
    CertificateChain m_chain;
    std::shared_ptr<DeviceSigner> m_signer;
};

// What a session is opened for; the user of a new session names it in its first frame.
enum class SessionPurpose { Calls, Sync };

// "calls" or "sync".
QString sessionPurposeName(SessionPurpose purpose);
// {"t": "open", "for": <purpose name>}: the first record sent on a new session.
Json purposeRecord(SessionPurpose purpose);

namespace detail {
struct SessionState;
}

// An encrypted, mutually authenticated session with the head over a frame channel, made only
// by initiateSession(). Every frame is sealed with ChaCha20-Poly1305 under the key of its
// direction and a counter nonce; a lost, repeated or reordered frame ends the session.
class SecureSession {
public:
    static constexpr std::chrono::milliseconds kHandshakeTimeout{10000};

    struct Opened; // what the handshake hands over; defined with the handshake
    explicit SecureSession(Opened opened);
    // Ends the session at once (as abort()).
    ~SecureSession();
    SecureSession(const SecureSession&) = delete;
    SecureSession& operator=(const SecureSession&) = delete;

    // The peer's certificate chain, leaf first, and its leaf.
    const CertificateChain& peerChain() const;
    const DeviceCertificate& peer() const;

    // Queues one frame behind every earlier send; completes when it has been handed to the
    // channel. SessionRejected when the session has already ended; a failed send fails only
    // its own call.
    [[nodiscard]] QCoro::Task<void> send(QByteArray plaintext);
    // The opened frames of the peer, in order. Fails with SessionRejected "Bad frame: ..."
    // when a frame does not open or the channel fails; ends with the channel.
    AsyncQueue<QByteArray>& incoming();
    // Waits for every queued send, then closes the channel; completes once reading has stopped.
    [[nodiscard]] QCoro::Task<void> close();
    // Stops at once, without waiting for queued sends (for owners that go away).
    void abort();
    // True once closed, failed or ended by the channel.
    bool isClosed() const;

private:
    std::shared_ptr<detail::SessionState> m_state;
};

// Runs the initiator's side of the handshake on `channel` and gives the open session.
// The peer's chain is checked against `anchor`, or resolved in `directory` when one is given,
// with the devices `revoked` names (none when not given). Every failure is a SessionRejected, and
// on failure the channel is closed. Each wait for a frame is limited to `handshakeTimeout`.
[[nodiscard]] QCoro::Task<std::shared_ptr<SecureSession>> initiateSession(
    std::shared_ptr<FrameChannel> channel, TrustAnchor anchor, std::shared_ptr<CertificateDirectory> directory,
    SessionIdentity identity, std::shared_ptr<const RevocationSource> revoked, CompanySecret secret,
    std::chrono::milliseconds handshakeTimeout = SecureSession::kHandshakeTimeout);

} // namespace tarvo::sync

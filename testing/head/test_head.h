#pragma once

#include "core/error.h"
#include "core/json.h"
#include "sync/identity/certificates.h"
#include "sync/identity/company_secret.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/secure_session.h"
#include "testing/head/test_company.h"

#include <QByteArray>
#include <QCoroTask>
#include <QSet>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvo::testing {

// The test head did not accept the device, or the handshake ended before it was complete.
TARVO_DECLARE_ERROR(HeadRefused, Error)

// Ways the head can break the handshake on purpose.
enum class HandshakeFault {
    None,
    WrongSecret,    // derives its keys from another company secret (and ignores the psk id)
    BadSignature,   // signs the transcript with a key its certificate does not carry
    WrongLabel,     // signs the transcript under another label
    LowOrderKey,    // sends a low-order ephemeral key (the shared secret is all zero)
    HelloVersion2,  // hello with "v": 2
    HelloAuth,      // hello with "t": "auth"
    ShortEphemeral, // "e" of 31 bytes
    MissingBox,     // hello without "box"
    Silence,        // never answers the device's hello
    CloseEarly,     // closes the channel instead of answering
};

// Who the head is and how it behaves.
struct HeadSetup {
    TestDevice head;
    sync::CompanySecret secret;
    sync::TrustAnchor anchor;
    QSet<QString> revoked;
    HandshakeFault fault = HandshakeFault::None;
    // Limit of each wait for a frame of the device.
    std::chrono::milliseconds frameTimeout{5000};
};

// The head's end of an open session: seals with the head's send key (the device's receive key)
// and opens with the device's send key, each direction counting from 0.
class HeadSession {
public:
    HeadSession(std::shared_ptr<sync::FrameChannel> channel, sync::CertificateChain headChain,
                sync::CertificateChain deviceChain, QByteArray sendKey, QByteArray receiveKey);

    const sync::CertificateChain& deviceChain() const { return m_deviceChain; }
    const sync::DeviceCertificate& device() const { return m_deviceChain.first(); }
    const sync::DeviceCertificate& headCertificate() const { return m_headChain.first(); }
    sync::FrameChannel& channel() const { return *m_channel; }
    quint64 sentCount() const { return m_sent; }
    quint64 receivedCount() const { return m_received; }

    // Seals with the next counter and sends.
    void send(const QByteArray& plaintext);
    // Sends the JSON text of a value (any key order, as a head may write it).
    void sendJson(const Json& value);
    // The next sealed frame, counted but not sent (for tests that alter it).
    QByteArray seal(const QByteArray& plaintext);
    void sendRaw(const QByteArray& frame);
    // Sends the last sealed frame once more, as a network replay would.
    void replayLast();
    // Seals the plaintext and sends it with one bit of the ciphertext flipped.
    void sendTampered(const QByteArray& plaintext);

    // The next frame of the device, opened; nothing once the device's side has ended.
    // AeadAuthenticationFailed for a frame that does not open; TimeoutError after `timeout`.
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> next(std::optional<std::chrono::milliseconds> timeout = std::chrono::seconds(5));
    [[nodiscard]] QCoro::Task<void> close();

private:
    std::shared_ptr<sync::FrameChannel> m_channel;
    sync::CertificateChain m_headChain;
    sync::CertificateChain m_deviceChain;
    QByteArray m_sendKey;
    QByteArray m_receiveKey;
    quint64 m_sent = 0;
    quint64 m_received = 0;
    QByteArray m_lastSent;
};

// Answers one handshake on `channel` as the head: checks the device's psk id, sends its hello
// with its identity box, then checks the device's chain and signature. Gives the head's session;
// HeadRefused (after closing the channel) when the device is not accepted, when the device ended
// the handshake, or when a fault kept the handshake from completing.
[[nodiscard]] QCoro::Task<std::shared_ptr<HeadSession>> respondToSession(std::shared_ptr<sync::FrameChannel> channel, HeadSetup setup);

// How long a test head's channel goes on sending what it still holds when it closes: a device
// under the sanitizers on a busy machine may take many seconds to read a large snapshot, and
// what is cut off reaches it as a session closed before "done".
inline constexpr std::chrono::milliseconds kTestHeadCloseFlush{60000};

// A head listening on 127.0.0.1 (a free port) for TCP frame channels.
class TestHeadListener {
public:
    TestHeadListener();
    quint16 port() const { return m_server.serverPort(); }
    // The next connection as a frame channel; TimeoutError when none comes within `timeout`.
    [[nodiscard]] QCoro::Task<std::shared_ptr<sync::FrameChannel>> accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    QTcpServer m_server;
};

// How the device side of a test opens its session.
struct DeviceSetup {
    TestDevice device;
    sync::CompanySecret secret;
    sync::TrustAnchor anchor;
    std::shared_ptr<sync::CertificateDirectory> directory = nullptr;
    // The devices the device side takes as revoked; none when not given.
    std::shared_ptr<const sync::RevocationSource> revoked = nullptr;
    std::chrono::milliseconds handshakeTimeout = sync::SecureSession::kHandshakeTimeout;
};

// Both ends of one handshake. `head` is empty when the head refused the device; `headRefusal`
// then says why.
struct SessionPair {
    std::shared_ptr<sync::SecureSession> device;
    std::shared_ptr<HeadSession> head;
    QString headRefusal;
};

// Runs the device's and the head's sides of a handshake on two ends of one connection. When
// the device's side fails, waits for the head's side to finish, then raises the device's
// failure.
[[nodiscard]] QCoro::Task<SessionPair> openSessionPair(std::shared_ptr<sync::FrameChannel> deviceChannel,
                                                       std::shared_ptr<sync::FrameChannel> headChannel, DeviceSetup device,
                                                       HeadSetup head);
// The same over a new loopback TCP connection to `listener`.
[[nodiscard]] QCoro::Task<SessionPair> openSessionPairOverTcp(TestHeadListener* listener, DeviceSetup device, HeadSetup head);

// A low-order X25519 point: every private key gives an all-zero shared secret with it.
QByteArray lowOrderX25519Point();

} // namespace tarvo::testing

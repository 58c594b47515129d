#pragma once

#include "core/clock.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_locator.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/relay.h"
#include "sync/transport/relay_channel.h"
#include "sync/transport/secure_session.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QUrl>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::head_link {

// How a head link is set up beyond the device's key and enrolment.
struct HeadLinkOptions {
    // Resolves the head's chain in the handshake; none checks it against the anchor alone.
    std::shared_ptr<sync::CertificateDirectory> directory;
    // Consulted in order; empty means one EnrolledHosts over the enrolment's hosts on port 7474.
    std::vector<std::shared_ptr<HeadLocator>> locators;
    std::shared_ptr<const sync::RevocationSource> revoked;
    // Relay tokens for dials; none means an empty wallet (dials then carry no token).
    std::shared_ptr<sync::TokenWallet> tokens;
    // Limit of each TCP connection attempt to a network candidate.
    std::chrono::milliseconds candidateTimeout{3000};
    std::chrono::milliseconds handshakeTimeout = sync::SecureSession::kHandshakeTimeout;
    sync::RelayTimings relayTimings{};
    // Gives the day of the relay meeting point; must outlive the link.
    const Clock* clock = &Clock::system();
};

// Finds this device's head and opens an encrypted session to it: the local network first (the last
// address that worked, then what the locators report), then the company's relay at its daily
// meeting point; after a relay success the next search starts with the relay. Only a session whose
// peer is this device's own head is answered. Holds no connection itself: each connect() is one
// search, and the sessions it gives belong to the caller.
//
// Searches do not overlap: callers run one connect() at a time. The link must outlive them.
class HeadLink {
public:
    HeadLink(std::shared_ptr<sync::DeviceSigner> signer, DeviceEnrolment enrolment, HeadLinkOptions options = {});

    const std::shared_ptr<sync::DeviceSigner>& signer() const { return m_signer; }
    // The enrolment and relay used by the next search; both may be replaced at any time.
    const DeviceEnrolment& enrolment() const { return m_enrolment; }
    void setEnrolment(DeviceEnrolment enrolment);
    const std::optional<QUrl>& relay() const { return m_relay; }
    void setRelay(std::optional<QUrl> relay);
    sync::TokenWallet& tokens() const { return *m_tokens; }

    // True after the latest session was opened through the relay (the next search then dials the
    // relay first); false at first and after a session over the local network.
    bool relayed() const { return m_relayFirst; }
    // The network candidate of the last network success.
    const std::optional<Candidate>& lastGood() const { return m_lastGood; }

    // The head that certified this device when it is a branch head; it keys the relay meeting
    // point and is the only head accepted. None for devices certified by the root or an owner.
    std::optional<QString> branchHeadId() const;

    // One search. Fails with the last failure met along the way, or SocketError "No head found".
    [[nodiscard]] QCoro::Task<std::shared_ptr<sync::SecureSession>> connect();
    // Stops every locator.
    [[nodiscard]] QCoro::Task<void> close();

    // The times whose UTC days give the relay meeting points to try at `now`: now, and within
    // 30 minutes of UTC midnight also the neighbouring day.
    static QList<QDateTime> meetingDays(const QDateTime& now);

private:
    QCoro::Task<std::shared_ptr<sync::SecureSession>> networkRoute(std::vector<std::exception_ptr>* errors);
    QCoro::Task<std::shared_ptr<sync::SecureSession>> relayRoute(std::vector<std::exception_ptr>* errors);
    QCoro::Task<std::shared_ptr<sync::SecureSession>> dialAndOpen(QUrl relay, QString meetingPoint,
                                                                  std::optional<sync::RelayToken> token);
    // A session over the channel when its peer is this device's head; none (and the refusal added
    // to `errors`) otherwise.
    QCoro::Task<std::shared_ptr<sync::SecureSession>> openSession(std::shared_ptr<sync::FrameChannel> channel);

    std::shared_ptr<sync::DeviceSigner> m_signer;
    DeviceEnrolment m_enrolment;
    HeadLinkOptions m_options;
    std::optional<QUrl> m_relay;
    std::shared_ptr<sync::TokenWallet> m_tokens;
    std::optional<Candidate> m_lastGood;
    bool m_relayFirst = false;
};

} // namespace tarvo::head_link

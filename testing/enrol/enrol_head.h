#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "sync/identity/approval_certificates.h"
#include "sync/identity/certificates.h"
#include "sync/identity/company_secret.h"
#include "sync/enrolment/enrolment.h"
#include "sync/transport/frame_channel.h"
#include "sync/enrolment/join_code.h"
#include "sync/transport/relay.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::testing {

// A company for enrolment tests: its root key and secret, an owner and a main head certified
// by the root, and chains for new devices of every role.
class EnrolCompany {
public:
    static constexpr qint64 kIssued = 1735689600000; // 2025-01-01T00:00:00Z

    explicit EnrolCompany(QString id = QStringLiteral("acme"));
    // A company from keys and a secret kept elsewhere (a head that keeps its company across
    // restarts); the owner's and the main head's chains are certified again from them.
    EnrolCompany(QString id, sync::P256SoftwareKey root, sync::CompanySecret secret, sync::P256SoftwareKey owner,
                 sync::P256SoftwareKey head);

    const QString& id() const { return m_id; }
    sync::TrustAnchor anchor() const { return {m_id, m_root.publicKey()}; }
    const sync::P256SoftwareKey& rootKey() const { return m_root; }
    const sync::CompanySecret& secret() const { return m_secret; }
    const sync::P256SoftwareKey& headKey() const { return m_head; }
    const sync::CertificateChain& headChain() const { return m_headChain; }
    const sync::P256SoftwareKey& ownerKey() const { return m_owner; }
    const sync::CertificateChain& ownerChain() const { return m_ownerChain; }
    // Lower-case hexadecimal SHA-256 of the main head's key, as enrolment codes name it.
    QString headDigest() const;

    // The chain of a new device: owners and the main head by the root; branch heads (with a
    // branch) and admins by the owner; staff and members by the main head.
    sync::CertificateChain chainFor(const QString& deviceId, const QByteArray& key, sync::DeviceRole role,
                                    std::optional<QString> branch = std::nullopt,
                                    std::optional<QString> person = std::nullopt) const;
    // The certificate signed by `signer`.
    static sync::DeviceCertificate certify(sync::DeviceCertificate certificate, const sync::P256SoftwareKey& signer);
    // An approval certificate for `device`'s approval key, issued by the root.
    sync::ApprovalCertificate approvalFor(const QString& device, const QByteArray& key,
                                          QStringList roles = {QStringLiteral("owner")}) const;

private:
    QString m_id;
    sync::P256SoftwareKey m_root;
    sync::CompanySecret m_secret;
    sync::P256SoftwareKey m_owner;
    sync::CertificateChain m_ownerChain;
    sync::P256SoftwareKey m_head;
    sync::CertificateChain m_headChain;
};

// What an enrolment code the head issued gives the device that uses it.
struct EnrolOffer {
    sync::DeviceRole role = sync::DeviceRole::Staff;
    std::optional<QString> branch;
    std::optional<QString> person;
    // Issue an approval certificate for the approval key the device offers (when it offers one).
    bool approval = false;
    // The "names" value of the final message, when set.
    std::optional<Json> names;
    std::vector<sync::RelayToken> tokens;
    std::optional<QString> relay;
    // The code is refused from this time on (head's clock, ms since the epoch).
    std::optional<qint64> expiresAtMs;
};

// How one enrolment or join ended on the head's side.
struct HeadOutcome {
    // Empty when the device was enrolled (or, for a join, the offer was handed over).
    QString refusal;
    sync::CertificateChain chain; // what the device was given
    QString label;
    std::optional<QByteArray> approveKey;
    // The approval certificate the device was given with its enrolment, when it was given one.
    std::optional<sync::ApprovalCertificate> approval;
    bool enrolled() const { return refusal.isEmpty(); }
};

// Ways the head can depart from the protocol, for the tests of the device's checks.
struct HeadBehaviour {
    // Say nothing after message 1 (or after message 3).
    bool silentAfterHello = false;
    bool silentBeforeFinal = false;
    // Waited before the final message.
    std::chrono::milliseconds finalDelay{0};
    // Edits the plaintext of message 2 ({"chain", "sig"}) before it is sealed.
    std::function<void(Json&)> editProof;
    // Edits the plaintext of message 4 before it is sealed.
    std::function<void(Json&)> editFinal;
    // Replaces the frame of message 4 entirely.
    std::optional<QByteArray> finalFrame;

    // Short-code join: a wrong confirmation, edits of message 2 ({"pB", "cB"}) and of the
    // offer's plaintext ({"offer": code object}), a frame in place of message 4.
    bool wrongConfirmation = false;
    std::function<void(Json&)> editJoinReply;
    std::function<void(Json&)> editOffer;
    std::optional<QByteArray> offerFrame;
    // A frame sent right behind message 4, before the device speaks again.
    std::optional<QByteArray> afterOffer;
};

// The head's side of enrolment and of short-code joining, listening on 127.0.0.1.
class TestEnrolHead {
public:
    explicit TestEnrolHead(const EnrolCompany* company, const Clock* clock = &Clock::system());

    quint16 port() const { return m_server.serverPort(); }

    // Issues a one-time code for the offer, naming this head and its TCP address.
    sync::EnrolmentQr issue(EnrolOffer offer);
    // Issues a short code that hands over `code` (an issued enrolment code) when joined.
    sync::JoinCode issueJoinCode(const QString& text, sync::EnrolmentQr code);

    // Accepts the next TCP connection and runs enrolment on it.
    [[nodiscard]] QCoro::Task<HeadOutcome> serveNext(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Runs the head's side of enrolment on an open channel; closes it when done.
    [[nodiscard]] QCoro::Task<HeadOutcome> serve(std::shared_ptr<sync::FrameChannel> channel);
    // Runs the head's side of a short-code join (SPAKE2 side B) on the relay end, then enrolment
    // over the same channel when the device goes on.
    [[nodiscard]] QCoro::Task<HeadOutcome> serveJoin(std::shared_ptr<sync::FrameChannel> channel, sync::JoinCode code);

    HeadBehaviour behaviour;
    // Limit of each wait for the device.
    std::chrono::milliseconds frameTimeout{5000};

private:
    struct Offer {
        EnrolOffer offer;
        QByteArray token;
        bool used = false;
    };

    [[nodiscard]] QCoro::Task<HeadOutcome> enrol(std::shared_ptr<sync::FrameChannel> channel);
    [[nodiscard]] QCoro::Task<HeadOutcome> join(std::shared_ptr<sync::FrameChannel> channel, sync::JoinCode code);
    [[nodiscard]] QCoro::Task<std::optional<QByteArray>> nextFrame(sync::FrameChannel* channel);
    // Reads until the device ends the channel.
    [[nodiscard]] QCoro::Task<void> untilEnded(sync::FrameChannel* channel);

    const EnrolCompany* m_company;
    const Clock* m_clock;
    QTcpServer m_server;
    QHash<QString, Offer> m_offers; // by offer id
    QHash<QString, sync::EnrolmentQr> m_joinCodes; // by join code text
};

} // namespace tarvo::testing

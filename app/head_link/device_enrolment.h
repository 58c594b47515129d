#pragma once

#include "core/json.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/approval_certificates.h"
#include "sync/identity/certificates.h"
#include "sync/identity/revocation_source.h"
#include "sync/identity/company_secret.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/relay.h"
#include "sync/transport/relay_channel.h"
#include "sync/transport/secure_session.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tarvo::head_link {

// What a device keeps once it has joined its company: its certificate chain (its own first), the
// company's anchor, the current company secret, where the head and the relay are, its approval
// certificate when it approves, and the names the head gave.
struct DeviceEnrolment {
    sync::CertificateChain chain;
    sync::TrustAnchor anchor;
    sync::CompanySecret secret;
    QStringList hosts; // "host", "host:port", "[v6]" or "[v6]:port"
    std::optional<QUrl> relay;
    std::optional<sync::ApprovalCertificate> approval;
    std::optional<QString> companyName;
    std::optional<QString> branchName;

    // The device's own certificate (the first of the chain).
    const sync::DeviceCertificate& certificate() const;
    // The branch of the device's own certificate; none for owners, admins and members.
    std::optional<QString> branchId() const;

    DeviceEnrolment withSecret(sync::CompanySecret newSecret) const;
    DeviceEnrolment withHosts(QStringList newHosts) const;
    DeviceEnrolment withRelay(std::optional<QUrl> newRelay) const;
    DeviceEnrolment withApproval(std::optional<sync::ApprovalCertificate> newApproval) const;

    // {"chain", "company", "root", "secret", "secretGen" (above 0 only), "hosts", "relay",
    // "approval", "company_name", "branch_name" (each only when set)}.
    Json toJson() const;
    // TypeError for a missing or mistyped required entry; the certificate readers' errors for a
    // malformed certificate; FormatError for a secret that is not 32 bytes or a relay that is no URI.
    static DeviceEnrolment fromJson(const Json& json);

    // A directory anchored at the company's root key that already holds (and has verified) this
    // device's own chain; it treats the devices `revoked` names as revoked.
    std::shared_ptr<sync::CertificateDirectory> directory(std::shared_ptr<const sync::RevocationSource> revoked = {}) const;

    bool operator==(const DeviceEnrolment&) const = default;
};

// The host and port of "host:port" or "[v6]:port". FormatError "Not host:port" (source: the text)
// without a ":" or with a port that does not read as a number from 0 to 65535.
std::pair<QString, quint16> splitAddress(const QString& address);

// Time limits of enrolling with the head; tests shorten them.
struct EnrolTimings {
    // Each TCP connection attempt to an address of the code.
    std::chrono::milliseconds connect{5000};
    sync::EnrolmentTimings exchange{};
};

// Enrols this device over TCP with the head that the code names: its addresses one after another,
// the first one that opens runs the enrolment. Fails with the code's FormatError, "Not host:port"
// (before any connection), the last SocketError (or "The code names no address"), or
// EnrolmentRejected. `signer` must outlive the task.
[[nodiscard]] QCoro::Task<DeviceEnrolment> enrolWithHead(QString code, std::shared_ptr<sync::DeviceSigner> signer,
                                                         sync::DeviceRole role,
                                                         std::optional<QByteArray> approvalKey = std::nullopt,
                                                         QString label = {}, EnrolTimings timings = {});

// The enrolment sequence over an open channel (closed when it ends), then the check that the
// certificate is of the role asked for ("The code enrols a " and the role found otherwise).
// Gives the enrolment and the relay tokens the head handed out.
[[nodiscard]] QCoro::Task<std::pair<DeviceEnrolment, std::vector<sync::RelayToken>>> enrolOver(
    std::shared_ptr<sync::FrameChannel> channel, sync::EnrolmentQr code, std::shared_ptr<sync::DeviceSigner> signer,
    QString label, sync::DeviceRole role, std::optional<QByteArray> approvalKey = std::nullopt,
    sync::EnrolmentTimings timings = {});

} // namespace tarvo::head_link

#pragma once

#include "core/error.h"
#include "core/json.h"
#include "sync/identity/approval_certificates.h"
#include "sync/identity/certificates.h"
#include "sync/identity/company_secret.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/relay.h"
#include "sync/crypto/signing.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::sync {

// The one failure of enrolDevice.
TARVO_DECLARE_ERROR(EnrolmentRejected, Error)

// The enrolment code: which company and head to join, where to reach the head, the one-time
// token and the role the device receives.
class EnrolmentQr {
public:
    static constexpr qint64 defaultServicePort = 7474;
    static constexpr qsizetype tokenLength = 32;

    // ArgumentError "A token is 32 bytes" (argument "token") for any other length.
    EnrolmentQr(QString company, QByteArray root, QString head, QStringList addrs, QByteArray token,
                DeviceRole role = DeviceRole::Staff, qint64 sp = defaultServicePort);

    // Reads a code text (trimmed by the caller). A text that is not JSON, or a "root" or "token"
    // that is not base64url, fails with the decoder's FormatError; every other defect with the
    // FormatError "Not an enrolment code".
    static EnrolmentQr parse(const QString& text);
    // The same from the code's JSON object.
    static EnrolmentQr fromJson(const Json& json);

    // The code's JSON object: "t", "v", "company", "root", "head", "addrs", "token", "role",
    // and "sp" only when it is not 7474.
    Json toJson() const;
    // The canonical JSON of toJson(): sorted keys, no blanks.
    QString toString() const;

    const QString& company() const { return m_company; }
    // The company root key, 65 bytes.
    const QByteArray& root() const { return m_root; }
    // Lower-case hexadecimal SHA-256 of the head's public key.
    const QString& head() const { return m_head; }
    // The head's enrolment addresses, "host:port" ("[v6]:port").
    const QStringList& addrs() const { return m_addrs; }
    const QByteArray& token() const { return m_token; }
    DeviceRole role() const { return m_role; }
    // The head's service port for sessions after enrolment.
    qint64 sp() const { return m_sp; }
    TrustAnchor anchor() const { return {m_company, m_root}; }

    bool operator==(const EnrolmentQr&) const = default;

private:
    QString m_company;
    QByteArray m_root;
    QString m_head;
    QStringList m_addrs;
    QByteArray m_token;
    DeviceRole m_role;
    qint64 m_sp;
};

// Scheme, host and path of join links (a setting).
inline const QUrl defaultJoinLinkBase{QStringLiteral("https://tarvo.work/join")};

// The join link of a code text: the base with, as fragment, the base64url encoding of the
// trimmed text's UTF-8 bytes without "=".
QUrl joinLink(const QString& codeText, const QUrl& base = defaultJoinLinkBase);
// The code text inside a join link; none when the link is not on the base, its fragment is
// empty, or the fragment is not base64url of UTF-8 text.
std::optional<QString> joinCode(const QUrl& link, const QUrl& base = defaultJoinLinkBase);

// What a signer signs to certify a head: the head-certification label followed by the
// certificate's signing bytes.
QByteArray certifyHeadMessage(const DeviceCertificate& certificate);

// The company's and branch's names as the head gave them.
struct EnrolmentNames {
    QString company;
    std::optional<QString> branch;
    bool operator==(const EnrolmentNames&) const = default;
};

// What a device takes away from enrolment.
struct Enrolment {
    CertificateChain chain; // the device's own certificate first
    TrustAnchor anchor;
    CompanySecret secret;
    std::optional<QUrl> relay;
    std::optional<ApprovalCertificate> approval;
    std::optional<EnrolmentNames> names;
    std::vector<RelayToken> tokens;
};

// Time limits of enrolment; tests shorten them.
struct EnrolmentTimings {
    // Each wait for the head's next message.
    std::chrono::milliseconds answer{30000};
    // Added to the wait for the final message when the code's role is head (the head's owner
    // confirms on another device meanwhile).
    std::chrono::milliseconds headApproval{900000};
};

// The device's side of enrolment over an open channel to the head: proves both sides hold the
// code's token, checks that the far end is the head the code names, offers the device's key
// (and approval key, when given) and takes the certificate chain, company secret and relay
// settings. Always closes the channel before it returns or fails; every failure is
// EnrolmentRejected.
[[nodiscard]] QCoro::Task<Enrolment> enrolDevice(std::shared_ptr<FrameChannel> channel,
                                                 std::optional<QByteArray> approvalKey,
                                                 std::shared_ptr<DeviceSigner> signer, QString label,
                                                 EnrolmentQr code, EnrolmentTimings timings = {});

} // namespace tarvo::sync

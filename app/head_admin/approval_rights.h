#pragma once

#include "core/json.h"
#include "device_keys/key_stores.h"
#include "head_link/shell_link.h"
#include "head_link/shell_state.h"
#include "sync/identity/approval_certificates.h"
#include "sync/identity/certificates.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::head_admin {

// Approval keys on the phone page: a member asking for approval rights, and the owner certifying
// the branch heads that asked to join the company. The owner's acts are signed twice: the
// certificate by the device key, the proof of presence by the owner's approval key.

// Whether this phone can sign with its approval key: a key store is bound and the enrolment
// carries an approval certificate.
bool holdsApprovalKey(const head_link::ShellState& phone,
                      const std::shared_ptr<const device_keys::HardwareApprovalKeys>& approvalKeys);

// The signer of this phone's approval key (the key the approval certificate names), whose every
// signature shows `prompt` in the platform's presence prompt. Null when the phone holds no
// approval key (see holdsApprovalKey).
std::shared_ptr<sync::DeviceSigner> approvalSignerOf(const head_link::ShellState& phone,
                                                     const std::shared_ptr<const device_keys::HardwareApprovalKeys>& approvalKeys,
                                                     const QString& prompt);

// Signs `bytes` with this phone's approval key, `prompt` showing in the presence prompt, and gives
// the raw signature as base64url with padding. StateError "This phone holds no approval key"
// without one; the prompt's and the key's failures pass on.
[[nodiscard]] QCoro::Task<QString> signWithApprovalKey(std::shared_ptr<const head_link::ShellState> phone,
                                                       std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys,
                                                       QByteArray bytes, QString prompt);

// The approval certificate the head holds for this device ("approval.myCertificate"): none when
// the head has none, when it does not read as a certificate or when it names another device.
// Call failures pass on.
[[nodiscard]] QCoro::Task<std::optional<sync::ApprovalCertificate>> readOwnApprovalCertificate(
    std::shared_ptr<head_link::ShellLink> link, QString deviceId);

// Makes a new approval key for this device and asks the head for approval rights with its public
// key ("approval.askToApprove"); gives the public key, or none (and nothing is sent) when the
// platform can make no approval key. The command's failures pass on.
[[nodiscard]] QCoro::Task<std::optional<QByteArray>> askForApprovalRights(
    std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys,
    QString deviceId);

// A branch head's ask to join the company, as "heads.asks" lists it ({"device", "branch", "key"
// (base64url of its public device key), "label", "branchName", "fingerprint"}), kept as it came.
// The head's "fingerprint" is never used: the fingerprint the owner compares is worked out here
// from the key that would be certified.
class BranchHeadAsk {
public:
    explicit BranchHeadAsk(Json ask) : m_ask(std::move(ask)) {}

    const Json& json() const { return m_ask; }
    // "" when absent or not a text.
    QString device() const;
    QString label() const;
    QString branchName() const;

    // The branch head's key. FormatError "The ask carries no P-256 key" unless "key" is base64url
    // of a valid uncompressed P-256 point.
    QByteArray key() const;
    // The key's fingerprint as this device derives it; none when the key is not valid.
    std::optional<QString> fingerprint() const;

    // The unsigned device certificate of role head for the asking device and branch, issued by
    // `issuer` at `issuedMs`. FormatError for an ask without a device, a branch or a valid key.
    sync::DeviceCertificate certificate(const QString& companyId, const QString& issuer, qint64 issuedMs) const;

    // The title of its row: the label, " for branch " and the branch's name (without its own word
    // for branch, so "Main branch" is not read "branch Main branch").
    QString title() const;
    // The confirmation asked before certifying: the key fingerprint to compare and the branch
    // whose data the head keeps, named as in the title.
    QString confirmation() const;
    // The presence prompt: "Certify " label " as a branch head".
    QString prompt() const;

private:
    Json m_ask;
};

// The asks of "heads.asks": its answer must be a map whose "asks" is a list of maps; FormatError
// for any other shape.
QList<BranchHeadAsk> readBranchHeadAsks(const Json& answer);

// Certifies a branch head: its device certificate signed by this device's key, the proof of
// presence (the head-certification bytes of the signed certificate) signed by the owner's
// approval key, then "heads.certify". Nothing is signed for a malformed ask or a key that is not
// a P-256 point (FormatError). StateError "This phone holds no approval key" without an approval
// key; the prompt's, the keys' and the command's failures pass on.
[[nodiscard]] QCoro::Task<void> certifyBranchHead(std::shared_ptr<head_link::ShellLink> link,
                                                  std::shared_ptr<const head_link::ShellState> phone,
                                                  std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys,
                                                  BranchHeadAsk ask, qint64 nowMs);

} // namespace tarvo::head_admin

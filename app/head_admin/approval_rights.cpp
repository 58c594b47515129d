/*
 * Carries out the approval-key work of a phone: signing with the key, reading or requesting the
 * right to use it, and certifying branch heads. approvalSignerOf is the one way to the key, so
 * signWithApprovalKey and certifyBranchHead refuse a phone without one in the same manner.
 * BranchHeadAsk keeps the head's JSON and checks it when it is read; its fingerprint and its
 * certificate both go through key(), so the owner compares the very key that gets certified.
 * certifyBranchHead then takes an ask through draft, device signature, proof of presence and
 * command, each step needing the one before.
 */
#include "head_admin/approval_rights.h"

#include "core/base64.h"
#include "core/error.h"
#include "person/head_answers.h"
#include "head_admin/head_admin_strings.h"
#include "sync/crypto/signing.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/key_fingerprint.h"

namespace tarvo::head_admin {

bool holdsApprovalKey(const head_link::ShellState& phone,
                      const std::shared_ptr<const device_keys::HardwareApprovalKeys>& approvalKeys)
{
    return approvalKeys != nullptr && phone.enrolment.approval.has_value();
}

std::shared_ptr<sync::DeviceSigner> approvalSignerOf(const head_link::ShellState& phone,
                                                     const std::shared_ptr<const device_keys::HardwareApprovalKeys>& approvalKeys,
                                                     const QString& prompt)
{
    // This check also guards the lines below, which dereference both the key store and the
    // approval certificate.
    if (!holdsApprovalKey(phone, approvalKeys))
        return nullptr;
    // The signer may outlive this call, so the lambda holds its own copy of the prompt. It ignores
    // the bytes handed to it: the prompt is the same for whatever is signed.
    return approvalKeys->signer(phone.enrolment.certificate().device, phone.enrolment.approval->key,
                                [prompt](const QByteArray&) { return prompt; });
}

// The arguments are taken by value because a coroutine's reference parameters could dangle once it
// is suspended; the copies live in its frame until it ends.
QCoro::Task<QString> signWithApprovalKey(std::shared_ptr<const head_link::ShellState> phone,
                                         std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys,
                                         QByteArray bytes, QString prompt)
{
    std::shared_ptr<sync::DeviceSigner> signer = approvalSignerOf(*phone, approvalKeys, prompt);
    if (!signer)
        throw StateError(QStringLiteral("This phone holds no approval key"));
    auto signing = signer->sign(std::move(bytes));
    const QByteArray signature = co_await std::move(signing);
    co_return base64::encodeUrl(signature);
}

QCoro::Task<std::optional<sync::ApprovalCertificate>> readOwnApprovalCertificate(std::shared_ptr<head_link::ShellLink> link,
                                                                                 QString deviceId)
{
    // The call stays outside the try block below, so a failing link reaches the caller as an error
    // and isn't mistaken for "no certificate".
    auto asking = link->call(QStringLiteral("approval.myCertificate"));
    const Json answer = co_await std::move(asking);
    if (!answer.is_object())
        co_return std::nullopt;
    std::optional<sync::ApprovalCertificate> certificate;
    try {
        certificate = sync::ApprovalCertificate::fromJson(answer);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
    // A certificate that reads well but names another device is of no use to this phone, so it
    // counts as none.
    if (certificate->device != deviceId)
        co_return std::nullopt;
    co_return certificate;
}

QCoro::Task<std::optional<QByteArray>> askForApprovalRights(std::shared_ptr<head_link::ShellLink> link,
                                                            std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys,
                                                            QString deviceId)
{
    // Stays empty in two cases, no key store and a store that could make no key, and both end
    // below before anything is sent.
    std::optional<QByteArray> key;
    if (approvalKeys) {
        auto creating = approvalKeys->create(deviceId);
        key = co_await std::move(creating);
    }
    if (!key)
        co_return std::nullopt;
    // The device id doubles as the name under which the head receives the request.
    auto sending = link->command(QStringLiteral("approval.askToApprove"),
                                 Json{{"key", base64::encodeUrl(*key)}, {"name", deviceId}});
    co_await std::move(sending);
    co_return key;
}

// ---- branch heads

QString BranchHeadAsk::device() const
{
    return person::textIn(m_ask, "device").value_or(QString());
}

QString BranchHeadAsk::label() const
{
    return person::textIn(m_ask, "label").value_or(QString());
}

QString BranchHeadAsk::branchName() const
{
    return person::textIn(m_ask, "branchName").value_or(QString());
}

QByteArray BranchHeadAsk::key() const
{
    const QString text = person::textIn(m_ask, "key").value_or(QString());
    QByteArray key;
    try {
        key = base64::decode(text, base64::Alphabet::Url, base64::Padding::Optional);
    } catch (const FormatError&) {
        // Text that doesn't decode is treated as an empty key, so it fails the point check below
        // and the caller sees one error for a missing, garbled or invalid key.
        key.clear();
    }
    if (!sync::isValidP256Point(key))
        throw FormatError(QStringLiteral("The ask carries no P-256 key"), text.left(120));
    return key;
}

std::optional<QString> BranchHeadAsk::fingerprint() const
{
    // An ask with a bad key can still be listed: the error from key() becomes "no fingerprint"
    // here, while certificate() lets it through.
    try {
        return sync::keyFingerprint(key());
    } catch (const Error&) {
        return std::nullopt;
    }
}

sync::DeviceCertificate BranchHeadAsk::certificate(const QString& companyId, const QString& issuer, qint64 issuedMs) const
{
    // Read afresh as optionals, and both an absent and an empty text are refused: a certificate
    // must name a real device and branch.
    const std::optional<QString> device = person::textIn(m_ask, "device");
    const std::optional<QString> branch = person::textIn(m_ask, "branch");
    if (!device || device->isEmpty())
        throw FormatError(QStringLiteral("The ask names no device"), QString::fromUtf8(json::dump(m_ask)).left(120));
    if (!branch || branch->isEmpty())
        throw FormatError(QStringLiteral("The ask names no branch"), QString::fromUtf8(json::dump(m_ask)).left(120));
    sync::DeviceCertificate certificate;
    certificate.company = companyId;
    certificate.device = *device;
    // The role is fixed here and not taken from the ask.
    certificate.role = sync::DeviceRole::Head;
    certificate.branch = *branch;
    // Throws for a bad key, so a caller never receives a half-filled certificate.
    certificate.key = key();
    certificate.issuer = issuer;
    certificate.issued = issuedMs;
    return certificate;
}

QString BranchHeadAsk::title() const
{
    return tHeadAdmin(QStringLiteral("phone.branchHeadFor"), {label(), nameBesideBranchWord(branchName())});
}

QString BranchHeadAsk::confirmation() const
{
    // With an invalid key the fingerprint is shown as empty text; certifying such an ask then
    // fails in key().
    return tHeadAdmin(QStringLiteral("phone.certifyAskText"), {fingerprint().value_or(QString()), nameBesideBranchWord(branchName())});
}

QString BranchHeadAsk::prompt() const
{
    return tHeadAdmin(QStringLiteral("phone.certifyPrompt"), {label()});
}

QList<BranchHeadAsk> readBranchHeadAsks(const Json& answer)
{
    const Json* asks = person::listIn(answer, "asks");
    if (!asks)
        throw FormatError(QStringLiteral("Expected a map with a list of asks"), json::excerpt(answer));
    QList<BranchHeadAsk> out;
    // One entry that is not a map refuses the whole list, but the fields inside a map are not
    // looked at until they are used. An empty list gives an empty result.
    for (const Json& ask : *asks) {
        if (!ask.is_object())
            throw FormatError(QStringLiteral("Expected each ask to be a map"), json::excerpt(ask));
        out.append(BranchHeadAsk(ask));
    }
    return out;
}

QCoro::Task<void> certifyBranchHead(std::shared_ptr<head_link::ShellLink> link, std::shared_ptr<const head_link::ShellState> phone,
                                    std::shared_ptr<const device_keys::HardwareApprovalKeys> approvalKeys, BranchHeadAsk ask,
                                    qint64 nowMs)
{
    // Every check comes before the first signature: nothing is signed for a key that is no point.
    const sync::DeviceCertificate draft =
        ask.certificate(phone->enrolment.anchor.company, phone->enrolment.certificate().device, nowMs);
    // Looked up before the device key signs, so a phone without an approval key produces no
    // signature at all.
    std::shared_ptr<sync::DeviceSigner> presence = approvalSignerOf(*phone, approvalKeys, ask.prompt());
    if (!presence)
        throw StateError(QStringLiteral("This phone holds no approval key"));
    auto certifying = draft.signedBy(phone->key());
    const sync::DeviceCertificate certificate = co_await std::move(certifying);
    // The proof is made over the certificate as signed, so the device signature has to be finished
    // first. Changing the certificate after this line would leave the proof covering something
    // else.
    auto proving = presence->sign(sync::certifyHeadMessage(certificate));
    const QByteArray proof = co_await std::move(proving);
    auto sending = link->command(QStringLiteral("heads.certify"), Json{{"device", certificate.device},
                                                                       {"certificate", certificate.toJson()},
                                                                       {"presence", base64::encodeUrl(proof)}});
    co_await std::move(sending);
}

} // namespace tarvo::head_admin

/*
 * Joins a device to a company from a scanned code. enrolDevice runs the four-message exchange over
 * a frame channel, closes the channel, and then reads the secret and settings from the final
 * message. Both encryption keys come from the code's token and the hash of the first message, and
 * each later box is tied to a running hash of what went before. What the head sends is checked
 * against the anchor in the code. Failures of the exchange or of reading its result surface as
 * EnrolmentRejected.
 */
#include "sync/enrolment/enrolment.h"

#include "core/base64.h"
#include "core/random.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"

#include <QStringDecoder>

namespace tarvo::sync {

namespace {

const QString notACode = QStringLiteral("Not an enrolment code");

// The two keys of one run: the head's (what the head sends) and the device's.
struct EnrolKeys {
    // One key per direction lets each side count its nonces from 0 without repeating a nonce under
    // the same key.
    QByteArray head;
    QByteArray device;
};

EnrolKeys deriveKeys(const QByteArray& h0, const QByteArray& token)
{
    // h0 holds a fresh nonce, so the keys differ from run to run even with the same token. Both
    // sides need the exact hello bytes and the token to arrive at the same pair.
    const QByteArray prk = hkdfExtract(h0, token);
    return {hkdfExpand(prk, labels::enrolmentHead, 32), hkdfExpand(prk, labels::enrolmentDevice, 32)};
}

// The head's final message, opened and checked, before the channel closes.
struct FinalAnswer {
    Json object;
    CertificateChain chain;
    std::optional<ApprovalCertificate> approval;
};

// The box of the next frame: UTF-8 JSON, an object holding "box" as base64url text.
[[nodiscard]] QCoro::Task<QByteArray> nextBox(FrameChannel* channel, std::chrono::milliseconds timeout)
{
    // Timeout and closure are turned into rejections here to give them short messages of their
    // own. Parsing and decoding errors below pass through, and enrolDevice converts them. The
    // channel is a raw pointer, so it must stay alive until this task finishes.
    std::optional<QByteArray> frame;
    try {
        QCoro::Task<std::optional<QByteArray>> reading = channel->incoming().next(timeout);
        frame = co_await std::move(reading);
    } catch (const TimeoutError&) {
        throw EnrolmentRejected(QStringLiteral("Enrolment timeout"));
    }
    if (!frame)
        throw EnrolmentRejected(QStringLiteral("Channel closed"));
    const Json message = json::parse(*frame);
    co_return base64::decodeUrl(json::getString(json::asObject(message, "message"), "box"));
}

// "chain" as certificates, verified against the anchor; gives the chain (its leaf proven).
CertificateChain verifiedChain(const Json& object, const TrustAnchor& anchor)
{
    // The device's own certificate stands first: both uses take first() as the leaf, so the order
    // of the JSON array matters and the chain must not be empty.
    CertificateChain chain;
    for (const Json& certificate : json::getArray(object, "chain"))
        chain.append(DeviceCertificate::fromJson(certificate));
    try {
        verifyChain(chain, anchor);
    } catch (const CertificateRejected& e) {
        // Rethrown under its own message, so asRejection adds no "Enrolment failed:" in front.
        throw EnrolmentRejected(e.message());
    }
    return chain;
}

// Messages 1 to 4; the caller closes the channel.
[[nodiscard]] QCoro::Task<FinalAnswer> exchange(FrameChannel* channel, std::optional<QByteArray> approvalKey, DeviceSigner* signer,
                                                QString label, EnrolmentQr code, EnrolmentTimings timings)
{
    // The anchor comes from the scanned code, not from the channel, so the head cannot supply the
    // root it is judged by.
    const TrustAnchor anchor = code.anchor();

    // 1: the offer id and a fresh nonce, in the clear.
    Json hello = Json::object();
    // The first 16 hex digits stand for 8 bytes of the token's hash. They let the head recognise
    // its offer without the token itself being sent.
    hello["id"] = hexSha256(code.token()).left(16);
    hello["n"] = base64::encodeUrl(secureRandomBytes(32));
    hello["t"] = "enrol";
    hello["v"] = 1;
    const QByteArray helloBytes = canonicalJsonBytes(hello);
    channel->send(helloBytes);
    // Hashes the very bytes that were sent; the head hashes what it received, and any difference
    // gives other keys.
    const QByteArray h0 = sha256(helloBytes);
    const EnrolKeys keys = deriveKeys(h0, code.token());

    // 2: the head's chain and its signature over H0.
    QCoro::Task<QByteArray> proofBox = nextBox(channel, timings.answer);
    const QByteArray b1 = co_await std::move(proofBox);
    // The head's first box uses counter 0 and its final one counter 1, because both are under
    // keys.head.
    const QByteArray headPlain = open(keys.head, b1, counterNonce(0), h0);
    const Json headProof = json::asObject(json::parse(headPlain), "head proof");
    const CertificateChain headChain = verifiedChain(headProof, anchor);
    const QByteArray headKey = headChain.first().key;
    // A valid chain alone would also admit other devices under the same anchor. The code names one
    // head by the hash of its key, and this check holds the peer to it.
    if (hexSha256(headKey) != code.head())
        throw EnrolmentRejected(QStringLiteral("Not the head the code names"));
    const QByteArray headSig = base64::decodeUrl(json::getString(headProof, "sig"));
    // The signature covers h0 and with it this run's nonce, so one recorded from an earlier run
    // does not fit.
    if (!verifyP256(headKey, QByteArray(labels::enrolmentHead) + h0, headSig))
        throw EnrolmentRejected(QStringLiteral("Bad head signature"));

    // 3: this device's key, label and approval key, signed over H1.
    const QByteArray h1 = hashOf({h0, b1});
    Json answer = Json::object();
    answer["device"] = signer->deviceId();
    answer["key"] = base64::encodeUrl(signer->publicKey());
    answer["label"] = label;
    // Without an approval key the field is left out, and an approval certificate in the final
    // message is then refused.
    if (approvalKey)
        answer["approve"] = base64::encodeUrl(*approvalKey);
    QCoro::Task<QByteArray> signing = signer->sign(QByteArray(labels::enrolmentDevice) + h1);
    const QByteArray deviceSig = co_await std::move(signing);
    answer["sig"] = base64::encodeUrl(deviceSig);
    // Counter 0 is free here although the head used it, because this box is under the device's
    // key.
    const QByteArray b2 = seal(keys.device, counterNonce(0), canonicalJsonBytes(answer), h1);
    Json boxed = Json::object();
    boxed["box"] = base64::encodeUrl(b2);
    channel->send(canonicalJsonBytes(boxed));
    // Chains in the device's box, so the final message opens just when both sides saw the same
    // conversation.
    const QByteArray h2 = hashOf({h1, b2});

    // 4: the device's chain, secret and settings. A head code waits for the owner's approval.
    const std::chrono::milliseconds finalWait =
        code.role() == DeviceRole::Head ? timings.answer + timings.headApproval : timings.answer;
    QCoro::Task<QByteArray> finalBox = nextBox(channel, finalWait);
    const QByteArray b3 = co_await std::move(finalBox);
    const QByteArray finalPlain = open(keys.head, b3, counterNonce(1), h2);
    FinalAnswer result;
    result.object = json::asObject(json::parse(finalPlain), "enrolment");
    result.chain = verifiedChain(result.object, anchor);
    const DeviceCertificate& mine = result.chain.first();
    // The chain may be valid and still belong to another device. Both the id and the key must be
    // this signer's, or the device would hold a certificate it cannot use.
    if (mine.device != signer->deviceId() || !constantTimeEqual(mine.key, signer->publicKey()))
        throw EnrolmentRejected(QStringLiteral("The certificate is not for this device"));

    const auto approval = result.object.find("approval");
    // An approval that is absent, null or not an object counts as none and does not fail the
    // enrolment.
    if (approval != result.object.end() && approval->is_object()) {
        const ApprovalCertificate certificate = ApprovalCertificate::fromJson(*approval);
        // A temporary directory, used for the checks that add makes against the anchor; it is
        // dropped afterwards.
        ApprovalDirectory directory(anchor);
        try {
            directory.add(certificate);
        } catch (const ApprovalRejected& e) {
            throw EnrolmentRejected(QStringLiteral("Bad approval certificate: ") + e.message());
        }
        // The approvalKey test must stand before the comparison, which dereferences it.
        if (certificate.device != signer->deviceId() || !approvalKey || !constantTimeEqual(certificate.key, *approvalKey))
            throw EnrolmentRejected(QStringLiteral("The approval certificate is not for this device"));
        result.approval = certificate;
    }
    co_return result;
}

// The secret, relay, names and tokens of the final message.
Enrolment readEnrolment(const FinalAnswer& answer, const EnrolmentQr& code)
{
    // Runs after the channel is closed, so a fault found here can no longer be reported to the
    // head. Fields are treated in two ways: the secret is required, while relay, names and tokens
    // may be missing.
    const Json& object = answer.object;
    const QByteArray secretBytes = base64::decodeUrl(json::getString(object, "secret"));
    // A message without "secretGen" means generation 0.
    CompanySecret secret(secretBytes, json::optInt(object, "secretGen").value_or(0));

    std::optional<QUrl> relay;
    if (const auto it = object.find("relay"); it != object.end() && it->is_string()) {
        const QString text = json::asString(*it);
        QUrl url(text, QUrl::StrictMode);
        // A relay that is not a string is ignored above, but a string that is no valid URL fails
        // the enrolment.
        if (!url.isValid())
            throw FormatError(QStringLiteral("The relay is not a URI"), text);
        relay = url;
    }

    std::optional<EnrolmentNames> names;
    if (const auto it = object.find("names"); it != object.end() && it->is_object()) {
        const auto company = it->find("company");
        // Names need at least the company; a branch without a company is dropped.
        if (company != it->end() && company->is_string())
            names = EnrolmentNames{json::asString(*company), json::optString(*it, "branch")};
    }

    std::vector<RelayToken> tokens;
    // A null list leaves the tokens empty.
    if (const Json* list = json::optArray(object, "tokens")) {
        for (const Json& token : *list)
            tokens.push_back(RelayToken::fromJson(token));
    }

    return Enrolment{answer.chain, code.anchor(), std::move(secret), std::move(relay), answer.approval,
                     std::move(names), std::move(tokens)};
}

// Any failure as the EnrolmentRejected that reports it.
std::exception_ptr asRejection(std::exception_ptr failure)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. The handlers run from the
    // most specific to the widest, so their order matters.
    try {
        std::rethrow_exception(failure);
    } catch (const EnrolmentRejected&) {
        // Handed back untouched, so "Enrolment timeout" stays as it is, while a decoding error
        // gains the "Enrolment failed: " prefix.
        return failure;
    } catch (const Error& e) {
        return std::make_exception_ptr(EnrolmentRejected(QStringLiteral("Enrolment failed: ") + e.toString()));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(
            EnrolmentRejected(QStringLiteral("Enrolment failed: ") + QString::fromUtf8(e.what())));
    } catch (...) {
        return std::make_exception_ptr(EnrolmentRejected(QStringLiteral("Enrolment failed: unknown failure")));
    }
}

} // namespace

EnrolmentQr::EnrolmentQr(QString company, QByteArray root, QString head, QStringList addrs, QByteArray token,
                         DeviceRole role, qint64 sp)
    : m_company(std::move(company)), m_root(std::move(root)), m_head(std::move(head)), m_addrs(std::move(addrs)),
      m_token(std::move(token)), m_role(role), m_sp(sp)
{
    // Tests the member, since the parameter has already been moved from. fromJson checks the
    // length beforehand, so a short token in scanned text is a FormatError and this ArgumentError
    // is left to direct callers.
    if (m_token.size() != tokenLength)
        throw ArgumentError(QStringLiteral("A token is 32 bytes"), QStringLiteral("token"));
}

EnrolmentQr EnrolmentQr::parse(const QString& text)
{
    return fromJson(json::parse(text.toUtf8()));
}

EnrolmentQr EnrolmentQr::fromJson(const Json& json)
{
    // One message for every fault of shape, whichever field is wrong. Errors from the base64
    // decoder are let through as they are.
    const auto fail = [] { return FormatError(notACode); };
    if (!json.is_object())
        throw fail();
    const auto t = json.find("t");
    const auto v = json.find("v");
    // The integer test is needed beside the comparison, because a JSON 1.0 compares equal to 1.
    if (t == json.end() || *t != "enrol" || v == json.end() || !v->is_number_integer() || *v != 1)
        throw fail();

    const auto text = [&](const char* key) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            throw fail();
        return json::fromUtf8(it->get_ref<const std::string&>());
    };
    const QString company = text("company");
    const QByteArray root = base64::decodeUrl(text("root")); // the decoder's own error
    const QString head = text("head");
    const auto addrList = json.find("addrs");
    if (addrList == json.end() || !addrList->is_array())
        throw fail();
    QStringList addrs;
    for (const Json& addr : *addrList) {
        if (!addr.is_string())
            throw fail();
        addrs.append(json::fromUtf8(addr.get_ref<const std::string&>()));
    }
    const QByteArray token = base64::decodeUrl(text("token")); // the decoder's own error
    if (token.size() != tokenLength)
        throw fail();

    // A missing role, or one that is not a string, means Staff. A string that names no role is
    // refused and does not fall back to Staff.
    DeviceRole role = DeviceRole::Staff;
    if (const auto it = json.find("role"); it != json.end() && it->is_string()) {
        const auto named = deviceRoleFromName(json::fromUtf8(it->get_ref<const std::string&>()));
        if (!named)
            throw fail();
        role = *named;
    }

    qint64 sp = defaultServicePort;
    if (const auto it = json.find("sp"); it != json.end() && !it->is_null()) {
        // The unsigned case is tested before the conversion, which would wrap:
        // 18446744073709551615 would become -1. Strings and fractions are refused, while null
        // counts as absent.
        if (it->is_number_integer() && !(it->is_number_unsigned() && it->get<quint64>() > quint64(maxSafeInteger)))
            sp = it->get<qint64>();
        else
            throw fail();
    }
    return EnrolmentQr(company, root, head, addrs, token, role, sp);
}

Json EnrolmentQr::toJson() const
{
    Json j = Json::object();
    j["t"] = "enrol";
    j["v"] = 1;
    j["company"] = m_company;
    j["root"] = base64::encodeUrl(m_root);
    j["head"] = m_head;
    Json addrs = Json::array();
    for (const QString& addr : m_addrs)
        addrs.push_back(addr);
    j["addrs"] = std::move(addrs);
    j["token"] = base64::encodeUrl(m_token);
    j["role"] = deviceRoleName(m_role);
    // Left out when it is the default, which keeps the code shorter; fromJson fills the same value
    // in again.
    if (m_sp != defaultServicePort)
        j["sp"] = m_sp;
    return j;
}

QString EnrolmentQr::toString() const
{
    // The canonical form gives equal codes equal text.
    return canonicalJson(toJson());
}

QUrl joinLink(const QString& codeText, const QUrl& base)
{
    QUrl link = base;
    // The code goes into the fragment, which browsers do not send to the server, so the token
    // inside it stays out of web requests. Unpadded base64url needs no percent-encoding there.
    link.setFragment(base64::encodeUrlUnpadded(codeText.trimmed().toUtf8()));
    return link;
}

std::optional<QString> joinCode(const QUrl& link, const QUrl& base)
{
    if (link.scheme() != base.scheme() || link.host() != base.host() || link.path() != base.path())
        return std::nullopt;
    // Taken in encoded form so that it arrives as joinLink wrote it, with no percent sequences
    // resolved on the way.
    const QString fragment = link.fragment(QUrl::FullyEncoded);
    if (fragment.isEmpty())
        return std::nullopt;
    QByteArray bytes;
    try {
        bytes = base64::decodeUrlUnpadded(fragment);
    } catch (const FormatError&) {
        return std::nullopt;
    }
    // Stateless makes a sequence cut off at the end count as an error at once, instead of being
    // kept for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding happens on conversion to QString, so hasError has to be asked after this line
    // and the type must not become auto.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    // The text is valid UTF-8 but not yet known to be a code; EnrolmentQr::parse decides that.
    return text;
}

QByteArray certifyHeadMessage(const DeviceCertificate& certificate)
{
    return QByteArray(labels::headCertification) + certificate.signingBytes();
}

// Channel and signer are held here as shared pointers for the whole run, which keeps the raw
// pointers given to exchange valid across its suspensions.
QCoro::Task<Enrolment> enrolDevice(std::shared_ptr<FrameChannel> channel, std::optional<QByteArray> approvalKey,
                                   std::shared_ptr<DeviceSigner> signer, QString label, EnrolmentQr code,
                                   EnrolmentTimings timings)
{
    std::optional<FinalAnswer> answer;
    std::exception_ptr failure;
    try {
        // code is copied, not moved, because readEnrolment needs it again below.
        QCoro::Task<FinalAnswer> exchanging =
            exchange(channel.get(), std::move(approvalKey), signer.get(), std::move(label), code, timings);
        answer = co_await std::move(exchanging);
    } catch (...) {
        // A handler may not contain co_await, so the failure is stored and the channel is closed
        // after the handler, on the same path as success.
        failure = asRejection(std::current_exception());
    }
    QCoro::Task<void> closing = channel->close();
    co_await std::move(closing);
    // Must come before *answer, which is empty when the exchange failed.
    if (failure)
        std::rethrow_exception(failure);
    try {
        co_return readEnrolment(*answer, code);
    } catch (...) {
        std::rethrow_exception(asRejection(std::current_exception()));
    }
}

} // namespace tarvo::sync

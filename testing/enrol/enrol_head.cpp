/*
 * Plays the head's side of enrolment against a device under test, with a company that signs real
 * certificates. A test first calls issue(), and issueJoinCode() when a typed code is wanted, and
 * then serves a channel. enrol() runs the sealed exchange; join() first proves the typed code with
 * SPAKE2, hands over the enrolment code and then goes on into enrol() on the same channel. A
 * refusal is thrown inside these two and turned into the outcome's text by serve() or serveJoin(),
 * which also close the channel. The behaviour settings bend single steps so that a test can see
 * how the device reacts.
 */
#include "testing/enrol/enrol_head.h"

#include "core/base64.h"
#include "core/random.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/spake2.h"

#include <QCoroTcpServer>
#include <QCoroTimer>
#include <QTcpSocket>

namespace tarvo::testing {

using namespace sync;

namespace {

// The head refuses the device; the text says why.
TARVO_DECLARE_ERROR(HeadRefusal, Error)

QString hexSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(sha256(bytes).toHex());
}

Json chainJson(const CertificateChain& chain)
{
    Json list = Json::array();
    for (const DeviceCertificate& certificate : chain)
        list.push_back(certificate.toJson());
    return list;
}

QByteArray boxFrame(const QByteArray& box)
{
    Json frame = Json::object();
    frame["box"] = base64::encodeUrl(box);
    return json::dump(frame);
}

QByteArray boxOf(const QByteArray& frame)
{
    return base64::decodeUrl(json::getString(json::asObject(json::parse(frame), "frame"), "box"));
}

// Fills everything but the signature. certify() must come after it, since the signature covers the
// finished fields.
DeviceCertificate draft(const QString& company, const QString& device, const QByteArray& key, DeviceRole role,
                        const QString& issuer, std::optional<QString> branch, std::optional<QString> person)
{
    DeviceCertificate certificate;
    certificate.company = company;
    certificate.device = device;
    certificate.role = role;
    certificate.branch = std::move(branch);
    certificate.person = std::move(person);
    certificate.key = key;
    certificate.issuer = issuer;
    certificate.issued = EnrolCompany::kIssued;
    return certificate;
}

} // namespace

EnrolCompany::EnrolCompany(QString id)
    : EnrolCompany(std::move(id), P256SoftwareKey::generate(QStringLiteral("root")),
                   CompanySecret(secureRandomBytes(CompanySecret::kLength), 2),
                   P256SoftwareKey::generate(QStringLiteral("owner-1")), P256SoftwareKey::generate(QStringLiteral("head-1")))
{
}

EnrolCompany::EnrolCompany(QString id, P256SoftwareKey root, CompanySecret secret, P256SoftwareKey owner,
                           P256SoftwareKey head)
    : m_id(std::move(id)), m_root(std::move(root)), m_secret(std::move(secret)), m_owner(std::move(owner)),
      m_head(std::move(head))
{
    // The owner and the head are each certified directly by the root. chainFor() appends these
    // certificates behind those the owner or the head signs, so both chains are made here once.
    m_ownerChain = {certify(draft(m_id, m_owner.deviceId(), m_owner.publicKey(), DeviceRole::Owner,
                                  DeviceCertificate::rootIssuer, std::nullopt, QStringLiteral("person-owner")),
                            m_root)};
    m_headChain = {certify(draft(m_id, m_head.deviceId(), m_head.publicKey(), DeviceRole::Head,
                                 DeviceCertificate::rootIssuer, std::nullopt, std::nullopt),
                           m_root)};
}

QString EnrolCompany::headDigest() const
{
    return hexSha256(m_head.publicKey());
}

DeviceCertificate EnrolCompany::certify(DeviceCertificate certificate, const P256SoftwareKey& signer)
{
    // The certificate is a copy, so the caller's draft stays unsigned. A field changed after this
    // point needs a new signature.
    certificate.sig = signer.signNow(certificate.signingBytes());
    return certificate;
}

CertificateChain EnrolCompany::chainFor(const QString& deviceId, const QByteArray& key, DeviceRole role,
                                        std::optional<QString> branch, std::optional<QString> person) const
{
    // The device's own certificate comes first and its issuer's second. A member gets two: its
    // own, signed with the head's key, and the head's, signed with the root key. An owner gets
    // one, signed with the root key.
    switch (role) {
    case DeviceRole::Owner:
        return {certify(draft(m_id, deviceId, key, role, DeviceCertificate::rootIssuer, branch, person), m_root)};
    case DeviceRole::Head:
        // A head without a branch stands directly under the root. One with a branch falls through
        // and is signed by the owner as an admin is, so the order of these cases matters.
        if (!branch)
            return {certify(draft(m_id, deviceId, key, role, DeviceCertificate::rootIssuer, branch, person), m_root)};
        [[fallthrough]];
    case DeviceRole::Admin:
        return {certify(draft(m_id, deviceId, key, role, m_owner.deviceId(), branch, person), m_owner),
                m_ownerChain.first()};
    case DeviceRole::Staff:
    case DeviceRole::Member:
        return {certify(draft(m_id, deviceId, key, role, m_head.deviceId(), branch, person), m_head),
                m_headChain.first()};
    }
    // Reached only by a role value outside the cases above, which gets an empty chain.
    return {};
}

ApprovalCertificate EnrolCompany::approvalFor(const QString& device, const QByteArray& key, QStringList roles) const
{
    ApprovalCertificate certificate;
    certificate.company = m_id;
    // Device "phone-1" gives "person-phone-1". enrol() puts the offer's person in its place when
    // there is one, and then signs again.
    certificate.person = QStringLiteral("person-") + device;
    certificate.device = device;
    certificate.name = QStringLiteral("Approver of ") + device;
    certificate.roles = std::move(roles);
    certificate.key = key;
    certificate.issuer = ApprovalCertificate::rootIssuer;
    certificate.issued = kIssued;
    certificate.sig = m_root.signNow(certificate.signingBytes());
    return certificate;
}

TestEnrolHead::TestEnrolHead(const EnrolCompany* company, const Clock* clock) : m_company(company), m_clock(clock)
{
    // Port 0 lets the system choose a free port. issue() writes that port into its codes, so
    // listening has to start before the first code is made.
    m_server.listen(QHostAddress::LocalHost, 0);
}

EnrolmentQr TestEnrolHead::issue(EnrolOffer offer)
{
    const QByteArray token = secureRandomBytes(EnrolmentQr::tokenLength);
    // Copied out first, because the offer is moved into the table before the code is built.
    const DeviceRole role = offer.role;
    // The key is the first 16 hex digits, or 8 bytes, of the token's hash. The device's hello can
    // name the offer by it without giving away the token, from which the session keys are derived.
    m_offers.insert(hexSha256(token).left(16), Offer{std::move(offer), token, false});
    return EnrolmentQr(m_company->id(), m_company->rootKey().publicKey(), m_company->headDigest(),
                       {QStringLiteral("127.0.0.1:%1").arg(port())}, token, role);
}

JoinCode TestEnrolHead::issueJoinCode(const QString& text, EnrolmentQr code)
{
    const JoinCode joinCode = JoinCode::parse(text);
    // Stored under the text of the parsed code, the same form join() looks up. The enrolment code
    // should come from issue() on this head, since enrol() refuses an id it has no offer for.
    m_joinCodes.insert(joinCode.text(), std::move(code));
    return joinCode;
}

QCoro::Task<HeadOutcome> TestEnrolHead::serveNext(std::chrono::milliseconds timeout)
{
    // A device that connected before this call is already queued and is served without waiting.
    QTcpSocket* socket = m_server.nextPendingConnection();
    if (!socket)
    {
        QCoro::Task<QTcpSocket*> accepting = qCoro(&m_server).waitForNewConnection(int(timeout.count()));
        socket = co_await std::move(accepting);
    }
    if (!socket) {
        HeadOutcome outcome;
        outcome.refusal = QStringLiteral("No device connected");
        co_return outcome;
    }
    QCoro::Task<HeadOutcome> serving = serve(std::make_shared<SocketFrameChannel>(socket));
    co_return co_await std::move(serving);
}

QCoro::Task<HeadOutcome> TestEnrolHead::serve(std::shared_ptr<FrameChannel> channel)
{
    HeadOutcome outcome;
    // C++ does not allow co_await in a catch handler, so failures become text first and the one
    // close below serves both success and refusal.
    try {
        QCoro::Task<HeadOutcome> enrolling = enrol(channel);
        outcome = co_await std::move(enrolling);
    } catch (const Error& e) {
        outcome.refusal = e.toString();
    } catch (const std::exception& e) {
        outcome.refusal = QString::fromUtf8(e.what());
    }
    QCoro::Task<void> closing = channel->close();
    co_await std::move(closing);
    co_return outcome;
}

QCoro::Task<HeadOutcome> TestEnrolHead::serveJoin(std::shared_ptr<FrameChannel> channel, JoinCode code)
{
    HeadOutcome outcome;
    // This also covers the enrolment that join() continues with, so a refusal there ends up in the
    // same outcome.
    try {
        QCoro::Task<HeadOutcome> joining = join(channel, code);
        outcome = co_await std::move(joining);
    } catch (const Error& e) {
        outcome.refusal = e.toString();
    } catch (const std::exception& e) {
        outcome.refusal = QString::fromUtf8(e.what());
    }
    QCoro::Task<void> closing = channel->close();
    co_await std::move(closing);
    co_return outcome;
}

QCoro::Task<std::optional<QByteArray>> TestEnrolHead::nextFrame(FrameChannel* channel)
{
    // The exchanges do all their reading through here, so the same time limit applies to each
    // frame and not to the whole exchange.
    QCoro::Task<std::optional<QByteArray>> reading = channel->incoming().next(frameTimeout);
    co_return co_await std::move(reading);
}

// Frames that still arrive are dropped. The limit starts anew with each one, so a device that
// keeps sending keeps this waiting.
QCoro::Task<void> TestEnrolHead::untilEnded(FrameChannel* channel)
{
    for (;;) {
        QCoro::Task<std::optional<QByteArray>> reading = nextFrame(channel);
        if (!co_await std::move(reading))
            co_return;
    }
}

QCoro::Task<HeadOutcome> TestEnrolHead::enrol(std::shared_ptr<FrameChannel> channel)
{
    // 1: find the offer by its id.
    QCoro::Task<std::optional<QByteArray>> firstFrame = nextFrame(channel.get());
    const std::optional<QByteArray> first = co_await std::move(firstFrame);
    if (!first)
        throw HeadRefusal(QStringLiteral("The device left"));
    const Json hello = json::asObject(json::parse(*first), "hello");
    if (json::getString(hello, "t") != QStringLiteral("enrol") || json::getInt(hello, "v") != 1)
        throw HeadRefusal(QStringLiteral("Not an enrolment hello"));
    const auto found = m_offers.find(json::getString(hello, "id"));
    if (found == m_offers.end())
        throw HeadRefusal(QStringLiteral("Unknown code"));
    if (found->used)
        throw HeadRefusal(QStringLiteral("Code already used"));
    // The end time itself is already too late: an offer that expires at 1000 is taken at 999 and
    // refused at 1000.
    if (found->offer.expiresAtMs && m_clock->nowMs() >= *found->offer.expiresAtMs)
        throw HeadRefusal(QStringLiteral("Code expired"));
    // Marked before the next co_await, so a second device arriving meanwhile finds the code used.
    // It stays used even when a later step fails. The offer and token are copied because the table
    // may change while this coroutine is suspended.
    found->used = true;
    const EnrolOffer offer = found->offer;
    const QByteArray token = found->token;

    // Hashed over the bytes as received, not over JSON written out again, since the device must
    // reach the same hash from what it sent.
    const QByteArray h0 = sha256(*first);
    const QByteArray prk = hkdfExtract(h0, token);
    // Each direction has its own key, so both sides can count their nonces from 0 without using
    // one key and nonce twice.
    const QByteArray headKey = hkdfExpand(prk, labels::enrolmentHead, 32);
    const QByteArray deviceKey = hkdfExpand(prk, labels::enrolmentDevice, 32);

    if (behaviour.silentAfterHello) {
        QCoro::Task<void> ending = untilEnded(channel.get());
        co_await std::move(ending);
        throw HeadRefusal(QStringLiteral("Stayed silent"));
    }

    // 2: the head's chain and signature over H0.
    Json proof = Json::object();
    proof["chain"] = chainJson(m_company->headChain());
    // The label keeps this signature from passing as the device's one, and h0 ties it to this
    // hello, so it is of no use in another exchange.
    proof["sig"] = base64::encodeUrl(m_company->headKey().signNow(QByteArray(labels::enrolmentHead) + h0));
    // The edit comes before sealing, so the device can still open the box and has to notice the
    // change in its contents.
    if (behaviour.editProof)
        behaviour.editProof(proof);
    const QByteArray b1 = seal(headKey, counterNonce(0), json::dump(proof), h0);
    channel->send(boxFrame(b1));
    // The hash runs on over the raw box bytes: h1 covers the hello and the proof, and h2 adds the
    // device's box. A side that saw different bytes ends up with another hash, and the next box or
    // signature fails.
    const QByteArray h1 = hashOf({h0, b1});

    // 3: the device's key and signature over H1.
    QCoro::Task<std::optional<QByteArray>> secondFrame = nextFrame(channel.get());
    const std::optional<QByteArray> second = co_await std::move(secondFrame);
    if (!second)
        throw HeadRefusal(QStringLiteral("The device left"));
    const QByteArray b2 = boxOf(*second);
    const Json answer = json::asObject(json::parse(open(deviceKey, b2, counterNonce(0), h1)), "answer");
    const QString device = json::getString(answer, "device");
    const QByteArray key = base64::decodeUrl(json::getString(answer, "key"));
    const QByteArray sig = base64::decodeUrl(json::getString(answer, "sig"));
    // The key is the one the device has just sent, so this proves that it holds the private half.
    // It must pass before a certificate is issued for that key.
    if (!verifyP256(key, QByteArray(labels::enrolmentDevice) + h1, sig))
        throw HeadRefusal(QStringLiteral("Bad device signature"));
    const QByteArray h2 = hashOf({h1, b2});

    HeadOutcome outcome;
    outcome.label = json::getString(answer, "label");
    if (const auto approve = json::optString(answer, "approve"))
        outcome.approveKey = base64::decodeUrl(*approve);
    // The device supplies only its id and key; role, branch and person come from the offer.
    outcome.chain = m_company->chainFor(device, key, offer.role, offer.branch, offer.person);

    // 4: the device's chain, the secret and the settings.
    Json final = Json::object();
    final["chain"] = chainJson(outcome.chain);
    // Needs both sides: an offer that grants approval and a device that sent a key for it.
    if (offer.approval && outcome.approveKey) {
        ApprovalCertificate approval = m_company->approvalFor(device, *outcome.approveKey);
        // The approver is the person the code was issued for, who may make further approvers
        // when they are the owner.
        if (offer.person) {
            approval.person = *offer.person;
            approval.certify = offer.role == DeviceRole::Owner;
            // approvalFor() has already signed, and the two changes above make that signature
            // stale, so the root signs again.
            approval.sig = m_company->rootKey().signNow(approval.signingBytes());
        }
        final["approval"] = approval.toJson();
        outcome.approval = std::move(approval);
    }
    final["secret"] = base64::encodeUrl(m_company->secret().secret());
    final["secretGen"] = m_company->secret().generation();
    // Settings the offer lacks are left out of the message instead of being sent as null.
    if (offer.relay)
        final["relay"] = *offer.relay;
    if (offer.names)
        final["names"] = *offer.names;
    if (!offer.tokens.empty()) {
        Json tokens = Json::array();
        for (const RelayToken& t : offer.tokens)
            tokens.push_back(t.toJson());
        final["tokens"] = std::move(tokens);
    }
    if (behaviour.editFinal)
        behaviour.editFinal(final);

    if (behaviour.finalDelay.count() > 0)
    {
        QCoro::Task<void> delaying = QCoro::sleepFor(behaviour.finalDelay);
        co_await std::move(delaying);
    }
    if (behaviour.silentBeforeFinal) {
        QCoro::Task<void> ending = untilEnded(channel.get());
        co_await std::move(ending);
        throw HeadRefusal(QStringLiteral("Stayed silent"));
    }
    // The proof used nonce 0 under this same key, so this box takes 1. Reusing a nonce would break
    // the encryption.
    const QByteArray b3 = seal(headKey, counterNonce(1), json::dump(final), h2);
    // A replacement frame goes out as it is, unsealed, in place of the real box.
    channel->send(behaviour.finalFrame ? *behaviour.finalFrame : boxFrame(b3));

    // The device closes its side once it has the answer.
    QCoro::Task<void> ending = untilEnded(channel.get());
    co_await std::move(ending);
    co_return outcome;
}

QCoro::Task<HeadOutcome> TestEnrolHead::join(std::shared_ptr<FrameChannel> channel, JoinCode code)
{
    // The entry stays in the table, so a device that mistyped may try the join code again. The
    // enrolment code inside still works only once, because enrol() marks its offer as used.
    const auto offered = m_joinCodes.constFind(code.text());
    if (offered == m_joinCodes.constEnd())
        throw HeadRefusal(QStringLiteral("Unknown join code"));
    const EnrolmentQr enrolmentCode = *offered;

    // 1: the device's share.
    QCoro::Task<std::optional<QByteArray>> firstFrame = nextFrame(channel.get());
    const std::optional<QByteArray> first = co_await std::move(firstFrame);
    if (!first)
        throw HeadRefusal(QStringLiteral("The device left"));
    const Json hello = json::asObject(json::parse(*first), "join");
    if (json::getString(hello, "t") != QStringLiteral("join") || json::getInt(hello, "v") != 1)
        throw HeadRefusal(QStringLiteral("Not a join hello"));
    const QByteArray pA = base64::decodeUrl(json::getString(hello, "pA"));

    // 2: side B's share and confirmation.
    QByteArray y;
    do {
        // 48 random bytes are 16 more than the 32-byte group order, which makes the bias of the
        // reduction negligible. Zero is drawn again because it would leave the share without its
        // random part.
        y = reduceModP256Order(secureRandomBytes(48));
    } while (y == QByteArray(32, '\0'));
    Spake2 sideB = Spake2::startWith(false, labels::joinDevice, labels::joinHead, code.passwordScalar(), y);
    const Spake2Keys keys = sideB.finish(pA);
    QByteArray cB = keys.confirmationB();
    // Flipping the lowest bit always changes the byte, for example 0x41 to 0x40, and keeps the
    // length, so only the comparison on the device can fail.
    if (behaviour.wrongConfirmation)
        cB[0] = char(cB[0] ^ 1);
    Json reply = Json::object();
    reply["pB"] = base64::encodeUrl(sideB.share());
    reply["cB"] = base64::encodeUrl(cB);
    if (behaviour.editJoinReply)
        behaviour.editJoinReply(reply);
    // This goes out before the device has proved that it knows the code, so nothing about the
    // offer may be in it.
    channel->send(json::dump(reply));

    // 3: the device's confirmation.
    QCoro::Task<std::optional<QByteArray>> secondFrame = nextFrame(channel.get());
    const std::optional<QByteArray> second = co_await std::move(secondFrame);
    if (!second)
        throw HeadRefusal(QStringLiteral("The device left"));
    const QByteArray cA = base64::decodeUrl(json::getString(json::asObject(json::parse(*second), "confirm"), "cA"));
    // The confirmation matches only when both sides started from the same code. A wrong one stops
    // here, before the enrolment code is sealed or sent.
    if (!keys.confirms(cA))
        throw HeadRefusal(QStringLiteral("Wrong code"));

    // 4: the enrolment code, sealed under the offer key.
    const QByteArray offerKey = hkdfExpand(hkdfExtract({}, keys.ke), labels::joinOffer, 32);
    Json plain = Json::object();
    plain["offer"] = enrolmentCode.toJson();
    if (behaviour.editOffer)
        behaviour.editOffer(plain);
    // Nonce 0 is free because this is the only box under the offer key; enrol() derives fresh keys
    // from the token.
    const QByteArray box = seal(offerKey, counterNonce(0), json::dump(plain));
    channel->send(behaviour.offerFrame ? *behaviour.offerFrame : boxFrame(box));
    // The extra frame replaces enrolment: the outcome comes back without a chain or a refusal once
    // the device has ended.
    if (behaviour.afterOffer) {
        channel->send(*behaviour.afterOffer);
        HeadOutcome outcome;
        QCoro::Task<void> ending = untilEnded(channel.get());
        co_await std::move(ending);
        co_return outcome;
    }

    // The device goes on with enrolment over the same channel.
    QCoro::Task<HeadOutcome> enrolling = enrol(channel);
    // From here the device sends an enrolment hello like one that scanned the code, and the same
    // checks for unknown, used and expired offers apply.
    co_return co_await std::move(enrolling);
}

} // namespace tarvo::testing

/*
 * Runs the initiator's side of an authenticated key exchange over a FrameChannel and then carries
 * sealed frames over the same channel. initiateSession() drives runHandshake(), which sends a
 * hello, checks the responder's answer, sends its own identity and derives one key for each
 * direction. SecureSession puts these into a SessionState shared with the read loop and the queued
 * sends. Outgoing frames pass through sendQueue to sendSealed(); incoming ones go from the
 * channel's queue through openFrame() to the session's queue. Nonces come from counters that are
 * not sent, so both sides must handle the frames in the same order.
 */
#include "sync/transport/secure_session.h"

#include "core/base64.h"
#include "core/random.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"

#include <optional>

namespace tarvo::sync {

namespace detail {

// Held by shared_ptr from the session, the read loop and pending sends, so a send or close under
// way stays valid after the SecureSession object is gone.
struct SessionState {
    std::shared_ptr<FrameChannel> channel;
    CertificateChain peerChain;
    // Keyed once for the session's frames.
    std::unique_ptr<AeadCipher> sendCipher;
    std::unique_ptr<AeadCipher> receiveCipher;
    // Each direction has its own key and counter. A counter must not repeat under one key, since
    // an AEAD loses its protection when a nonce is used twice.
    quint64 sendCounter = 0;
    quint64 receiveCounter = 0;
    // Runs sends one after another, so frames leave in the order of their nonces.
    SerialQueue sendQueue;
    AsyncQueue<QByteArray> incoming;
    bool closed = false;         // no further sends
    bool stopped = false;        // aborted: read nothing more
    bool channelClosing = false; // the channel's close has been started
    std::optional<QString> failure; // why a frame did not open
    AsyncEvent channelClosed;
    AsyncEvent readDone;
};

} // namespace detail

struct SecureSession::Opened {
    std::shared_ptr<FrameChannel> channel;
    CertificateChain peerChain;
    QByteArray sendKey;
    QByteArray receiveKey;
};

namespace {

using detail::SessionState;

QString errorText(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->toString();
    return QString::fromUtf8(e.what());
}

// ---- Session frames -----------------------------------------------------------------------

[[nodiscard]] QCoro::Task<void> closeChannelOnce(std::shared_ptr<SessionState> s)
{
    // Refuses further sends even while the close is still running. There is no suspension between
    // testing and setting channelClosing, so one caller closes the channel and later ones wait for
    // channelClosed. Errors are swallowed so that the event is set in any case; otherwise those
    // waiters would hang.
    s->closed = true;
    if (!s->channelClosing) {
        s->channelClosing = true;
        try {
            auto closing = s->channel->close();
            co_await std::move(closing);
        } catch (...) {
            // The channel is gone either way.
        }
        s->channel->incoming().close();
        s->channelClosed.set();
    }
    co_await s->channelClosed.wait();
}

// Opens the k-th frame with counterNonce(k) as the channel hands it over (not through the event
// loop: the session's reader is resumed once, for the opened frame). After a frame that does not
// open nothing more is read.
void openFrame(SessionState& s, QByteArray frame)
{
    // The first failure is final: later frames are ignored, because the counter no longer matches
    // the peer's.
    if (s.stopped || s.failure)
        return;
    try {
        // The third frame is opened with counterNonce(2). Had the second one been lost, the
        // counter would still be 1 and the third would fail to authenticate; repeated or swapped
        // frames fail in the same way. The counter moves on only after a successful open.
        QByteArray plaintext = s.receiveCipher->open(frame, counterNonce(s.receiveCounter));
        ++s.receiveCounter;
        s.incoming.push(std::move(plaintext));
        return;
    } catch (const std::exception& e) {
        s.failure = errorText(e);
    } catch (...) {
        s.failure = QStringLiteral("Unknown failure");
    }
    s.channel->incoming().close(); // the read loop ends the session
}

// Waits for the channel's end or failure, or for a frame that did not open, and ends the session.
[[nodiscard]] QCoro::Task<void> readLoop(std::shared_ptr<SessionState> s)
{
    // The constructor forwards frames straight to openFrame(), so this loop mainly waits for the
    // end of the queue. A frame that does arrive here takes the same path and the same counter.
    std::optional<QString> failure;
    while (!failure && !s->stopped) {
        try {
            auto next = s->channel->incoming().next();
            std::optional<QByteArray> frame = co_await std::move(next);
            if (!frame || s->stopped)
                break;
            openFrame(*s, std::move(*frame));
        } catch (const std::exception& e) {
            failure = errorText(e);
        } catch (...) {
            failure = QStringLiteral("Unknown failure");
        }
        if (!failure)
            failure = s->failure;
    }
    // openFrame() records a failure in the state and closes the channel's queue. The loop then
    // gets no frame and breaks out before the check at its end, so the failure has to be picked up
    // here.
    if (!failure)
        failure = s->failure;
    // Set before the reader is woken, so a reader that reacts to the end already finds isClosed()
    // true.
    s->closed = true;
    if (failure) {
        // The reader gets the failure before the channel is closed, as closing may take a while.
        // Both a channel error and a frame that does not open arrive as SessionRejected with "Bad
        // frame: " in front.
        s->incoming.fail(SessionRejected(QStringLiteral("Bad frame: ") + *failure));
        // Must not be closeSession(): that waits for readDone, which is set only at the end of
        // this function.
        QCoro::Task<void> closing = closeChannelOnce(s);
        co_await std::move(closing);
    }
    s->incoming.close();
    s->readDone.set();
}

// Runs inside sendQueue and tests closed when its turn comes, so a send queued behind a close
// fails with SessionRejected. Sealing, counting and handing over happen without a suspension,
// which keeps nonce order and wire order equal.
[[nodiscard]] QCoro::Task<void> sendSealed(std::shared_ptr<SessionState> s, QByteArray plaintext)
{
    if (s->closed)
        throw SessionRejected(QStringLiteral("The session has ended"));
    const QByteArray box = s->sendCipher->seal(counterNonce(s->sendCounter), plaintext);
    ++s->sendCounter;
    s->channel->send(box);
    co_return;
}

// The close takes its place behind the sends already queued, so these go out first. Waiting for
// readDone means that the session's incoming queue has ended too when the task finishes.
[[nodiscard]] QCoro::Task<void> closeSession(std::shared_ptr<SessionState> s)
{
    auto op = [s] { return closeChannelOnce(s); };
    QCoro::Task<void> queued = s->sendQueue.run(std::move(op));
    co_await std::move(queued);
    co_await s->readDone.wait();
}

// ---- Handshake ----------------------------------------------------------------------------

struct HandshakeResult {
    CertificateChain peerChain;
    QByteArray sendKey;
    QByteArray receiveKey;
};

// A timeout and an ended channel become SessionRejected here. A channel failure passes through and
// is wrapped by initiateSession().
[[nodiscard]] QCoro::Task<QByteArray> nextHandshakeFrame(FrameChannel* channel, std::chrono::milliseconds limit)
{
    std::optional<QByteArray> frame;
    try {
        auto next = channel->incoming().next(limit);
        frame = co_await std::move(next);
    } catch (const TimeoutError&) {
        throw SessionRejected(QStringLiteral("Handshake timeout"));
    }
    if (!frame)
        throw SessionRejected(QStringLiteral("Channel closed"));
    co_return *frame;
}

// The bytes of a base64url text under `key`: "Missing <key>" when absent or not a text,
// "Bad <key> length" when `length` is given and not met. Bad base64 raises FormatError.
QByteArray bytesField(const Json& object, const char* key, std::optional<qsizetype> length)
{
    const QString name = QString::fromLatin1(key);
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        throw SessionRejected(QStringLiteral("Missing ") + name);
    const QByteArray bytes = base64::decodeUrl(json::fromUtf8(it->get_ref<const std::string&>()));
    if (length && bytes.size() != *length)
        throw SessionRejected(QStringLiteral("Bad ") + name + QStringLiteral(" length"));
    return bytes;
}

// The integer test refuses a version written as 1.0 or as the text "1".
bool isHello(const Json& message)
{
    const auto t = message.find("t");
    const auto v = message.find("v");
    return t != message.end() && t->is_string() && t->get<std::string>() == "hello" && v != message.end()
        && v->is_number_integer() && *v == 1;
}

QByteArray withLabel(const char* label, const QByteArray& bytes)
{
    return QByteArray(label) + bytes;
}

// The pointers refer to parameters of initiateSession(), whose coroutine frame outlives this task.
// The anchor is used only when there is no directory.
[[nodiscard]] QCoro::Task<HandshakeResult> runHandshake(FrameChannel* channel, const TrustAnchor* anchor,
                                                        CertificateDirectory* directory, const SessionIdentity* identity,
                                                        const RevocationSource* revoked, const CompanySecret* secret,
                                                        std::chrono::milliseconds limit)
{
    // Message 1: our ephemeral key, a nonce and the id of the pre-shared key.
    const QByteArray ephemeral = secureRandomBytes(32);
    const QByteArray nonce = secureRandomBytes(32);
    Json hello = Json::object();
    hello["e"] = base64::encodeUrl(x25519PublicKey(ephemeral));
    hello["n"] = base64::encodeUrl(nonce);
    hello["p"] = base64::encodeUrl(secret->pskId(nonce));
    hello["t"] = "hello";
    hello["v"] = 1;
    // These exact bytes are both sent and hashed into h1; the responder must hash the same bytes
    // or the derived keys differ.
    const QByteArray helloBytes = canonicalJsonBytes(hello);
    channel->send(helloBytes);

    // Message 2: the responder's hello with its identity box.
    auto reading = nextHandshakeFrame(channel, limit);
    const QByteArray frame = co_await std::move(reading);
    const Json answer = json::parse(frame);
    if (!answer.is_object())
        throw FormatError(QStringLiteral("The responder's hello is not a JSON object"));
    if (!isHello(answer))
        throw SessionRejected(QStringLiteral("Expected hello"));
    const QByteArray peerEphemeral = bytesField(answer, "e", 32);
    // Checks presence and length only; the nonce takes effect through h2, which covers the whole
    // answer except the box.
    bytesField(answer, "n", 32);
    const QByteArray responderBox = bytesField(answer, "box", std::nullopt);

    // The box is sealed with a key derived from h2, so h2 cannot cover the box itself. Other
    // fields of the answer stay in, so changing one of them changes h2 and the box no longer
    // opens.
    Json answerWithoutBox = answer;
    answerWithoutBox.erase("box");
    const QByteArray h1 = hashOf({helloBytes});
    const QByteArray h2 = hashOf({h1, canonicalJsonBytes(answerWithoutBox)});

    const QByteArray shared = x25519(ephemeral, peerEphemeral);
    // Certain X25519 public keys force the same result whatever our private key is. Such a result
    // is refused before a key is derived from it.
    if (constantTimeEqual(shared, QByteArray(32, '\0')))
        throw SessionRejected(QStringLiteral("Degenerate key exchange"));
    // The keys need both inputs: the exchange makes them fresh for this session, and the
    // pre-shared key ties them to holders of the company secret. h2 as the salt binds them to the
    // messages so far.
    const QByteArray ikm = shared + secret->sessionPsk();
    const QByteArray prk = hkdfExtract(h2, ikm);
    // Separate keys for the two boxes allow both to use counterNonce(0) without repeating a nonce
    // under one key.
    const QByteArray responderBoxKey = hkdfExpand(prk, labels::sessionResponderBox, 32);
    const QByteArray initiatorBoxKey = hkdfExpand(prk, labels::sessionInitiatorBox, 32);

    QByteArray responderIdentity;
    try {
        responderIdentity = open(responderBoxKey, responderBox, counterNonce(0), h2);
    } catch (const AeadAuthenticationFailed&) {
        throw SessionRejected(QStringLiteral("Peer does not hold the company secret"));
    }

    // The responder's chain and its signature of the transcript.
    const Json identityJson = json::parse(responderIdentity);
    const Json& chainJson = json::getArray(json::asObject(identityJson, "identity box"), "chain");
    CertificateChain presented;
    for (const Json& cert : chainJson)
        presented.append(DeviceCertificate::fromJson(cert));
    const QSet<QString> revokedIds = revoked ? revoked->revokedDevices() : QSet<QString>();
    CertificateChain peerChain;
    try {
        // The directory may return a chain other than the one presented, so the signature below is
        // checked with the key from peerChain, not from presented.
        if (directory) {
            peerChain = directory->resolve(presented, revokedIds);
        } else {
            verifyChain(presented, *anchor, revokedIds);
            peerChain = presented;
        }
    } catch (const CertificateRejected& e) {
        throw SessionRejected(e.message());
    }
    // A valid chain can be copied; the signature shows that the peer holds the device's private
    // key. It covers h2, which contains our fresh ephemeral key and nonce, so a signature from an
    // earlier handshake does not fit. Our own chain is sent only after this check.
    const QByteArray responderSignature = bytesField(identityJson, "sig", p256SignatureLength);
    if (!verifyP256(peerChain.first().key, withLabel(labels::sessionResponderSignature, h2), responderSignature))
        throw SessionRejected(QStringLiteral("Bad handshake signature"));

    // Message 3: our own chain and signature, in a box only a holder of the secret opens.
    const QByteArray h3 = hashOf({h2, responderBox});
    auto signing = identity->signer()->sign(withLabel(labels::sessionInitiatorSignature, h3));
    const QByteArray ownSignature = co_await std::move(signing);
    Json ownChain = Json::array();
    for (const DeviceCertificate& cert : identity->chain())
        ownChain.push_back(cert.toJson());
    Json ownIdentity = Json::object();
    ownIdentity["chain"] = std::move(ownChain);
    ownIdentity["sig"] = base64::encodeUrl(ownSignature);
    const QByteArray ownBox = seal(initiatorBoxKey, counterNonce(0), canonicalJsonBytes(ownIdentity), h3);
    Json auth = Json::object();
    auth["box"] = base64::encodeUrl(ownBox);
    auth["t"] = "auth";
    channel->send(canonicalJsonBytes(auth));

    // The session keys; the session starts without waiting for an answer.
    const QByteArray h4 = hashOf({h3, ownBox});
    const QByteArray prk2 = hkdfExtract(h4, ikm);
    HandshakeResult result;
    result.peerChain = std::move(peerChain);
    result.sendKey = hkdfExpand(prk2, labels::sessionInitiatorToResponder, 32);
    result.receiveKey = hkdfExpand(prk2, labels::sessionResponderToInitiator, 32);
    co_return result;
}

} // namespace

// ---- Public -------------------------------------------------------------------------------

SessionIdentity::SessionIdentity(CertificateChain chain, std::shared_ptr<DeviceSigner> signer)
    : m_chain(std::move(chain)), m_signer(std::move(signer))
{
    // The null and empty tests come first because the later ones call the signer and read the
    // first certificate. That certificate must be this device's own, as the peer checks our
    // signature with its key.
    if (!m_signer || m_chain.isEmpty() || m_chain.first().device != m_signer->deviceId()
        || m_chain.first().key != m_signer->publicKey())
        throw ArgumentError(QStringLiteral("The chain does not certify this signer"), QStringLiteral("chain"));
}

QString sessionPurposeName(SessionPurpose purpose)
{
    switch (purpose) {
    case SessionPurpose::Calls:
        return QStringLiteral("calls");
    case SessionPurpose::Sync:
        return QStringLiteral("sync");
    }
    // Reached only by a value outside the enumerators; the name is then a null string.
    return {};
}

Json purposeRecord(SessionPurpose purpose)
{
    Json record = Json::object();
    record["t"] = "open";
    record["for"] = sessionPurposeName(purpose);
    return record;
}

// Both ciphers are in place before forwardTo(), since from then on a frame can reach openFrame().
// The callback holds a weak pointer because the state owns the channel whose queue keeps the
// callback; a strong one would form a cycle. The read loop does hold the state, until the
// channel's queue ends.
SecureSession::SecureSession(Opened opened) : m_state(std::make_shared<SessionState>())
{
    m_state->channel = std::move(opened.channel);
    m_state->peerChain = std::move(opened.peerChain);
    m_state->sendCipher = std::make_unique<AeadCipher>(opened.sendKey);
    m_state->receiveCipher = std::make_unique<AeadCipher>(opened.receiveKey);
    std::weak_ptr<SessionState> weak = m_state;
    m_state->channel->incoming().forwardTo([weak](QByteArray frame) {
        if (auto s = weak.lock())
            openFrame(*s, std::move(frame));
    });
    fireAndForget(readLoop(m_state), QStringLiteral("Reading session frames"));
}

// Without the abort the read loop would keep the state and the channel alive until the channel
// ended by itself.
SecureSession::~SecureSession()
{
    abort();
}

const CertificateChain& SecureSession::peerChain() const
{
    return m_state->peerChain;
}

const DeviceCertificate& SecureSession::peer() const
{
    return m_state->peerChain.first();
}

// The operation holds the state rather than this object, so the task may outlive the session;
// after abort() a send still waiting fails with SessionRejected.
QCoro::Task<void> SecureSession::send(QByteArray plaintext)
{
    auto s = m_state;
    auto op = [s, plaintext = std::move(plaintext)] { return sendSealed(s, plaintext); };
    return s->sendQueue.run(std::move(op));
}

AsyncQueue<QByteArray>& SecureSession::incoming()
{
    return m_state->incoming;
}

QCoro::Task<void> SecureSession::close()
{
    return closeSession(m_state);
}

// Takes effect at once, without waiting for queued sends or closing the channel. The read loop
// then ends without a failure and sets readDone, so a later close() can still finish.
void SecureSession::abort()
{
    m_state->closed = true;
    m_state->stopped = true;
    // Ends the read loop's wait; the channel goes when the last user of the state does.
    m_state->channel->incoming().close();
}

bool SecureSession::isClosed() const
{
    return m_state->closed;
}

QCoro::Task<std::shared_ptr<SecureSession>> initiateSession(std::shared_ptr<FrameChannel> channel, TrustAnchor anchor,
                                                            std::shared_ptr<CertificateDirectory> directory,
                                                            SessionIdentity identity,
                                                            std::shared_ptr<const RevocationSource> revoked,
                                                            CompanySecret secret, std::chrono::milliseconds handshakeTimeout)
{
    if (!channel)
        throw ArgumentError(QStringLiteral("No frame channel"), QStringLiteral("channel"));
    std::optional<HandshakeResult> result;
    // A co_await is not allowed inside a catch handler, so the failure is kept until the channel
    // has been closed below. SessionRejected passes unchanged; other errors, such as bad base64 or
    // a channel failure, are wrapped as "Malformed handshake: ...".
    std::exception_ptr failure;
    try {
        QCoro::Task<HandshakeResult> handshake = runHandshake(channel.get(), &anchor, directory.get(), &identity,
                                                              revoked.get(), &secret, handshakeTimeout);
        result = co_await std::move(handshake);
    } catch (const SessionRejected&) {
        failure = std::current_exception();
    } catch (const std::exception& e) {
        failure = std::make_exception_ptr(SessionRejected(QStringLiteral("Malformed handshake: ") + errorText(e)));
    } catch (...) {
        failure = std::make_exception_ptr(SessionRejected(QStringLiteral("Malformed handshake: unknown failure")));
    }
    if (failure) {
        // Nothing more is read from the channel, and it goes.
        channel->incoming().close();
        // An error while closing is dropped so that the caller sees the reason the handshake
        // failed.
        try {
            auto closing = channel->close();
            co_await std::move(closing);
        } catch (...) {
        }
        std::rethrow_exception(failure);
    }
    co_return std::make_shared<SecureSession>(SecureSession::Opened{std::move(channel), std::move(result->peerChain),
                                                                    std::move(result->sendKey),
                                                                    std::move(result->receiveKey)});
}

} // namespace tarvo::sync

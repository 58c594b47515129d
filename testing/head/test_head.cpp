/*
 * Plays the head's side of the session handshake against a device, optionally breaking it on
 * purpose, and then exchanges sealed frames. respondToSession() wraps runResponder(), which reads
 * the device's hello, answers with the head's boxed identity, checks the device's identity and
 * derives one key for each direction. The hashes h1 to h4 each cover the one before, so later
 * boxes, signatures and keys depend on all earlier messages. HeadSession then holds the keys and
 * counters, while openSessionPair() runs both ends together and collects the outcome.
 */
#include "testing/head/test_head.h"

#include "core/async.h"
#include "core/base64.h"
#include "core/random.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/signing.h"

#include <botan/aead.h>

#include <QTcpSocket>
#include <QTimer>

namespace tarvo::testing {

using sync::CertificateChain;
using sync::DeviceCertificate;
using sync::FrameChannel;
namespace labels = sync::labels;

namespace {

// The head's own ChaCha20-Poly1305, straight on Botan; throws AeadAuthenticationFailed.
QByteArray aead(const QByteArray& key, const QByteArray& nonce, const QByteArray& input, const QByteArray& aad,
                Botan::Cipher_Dir direction)
{
    auto mode = Botan::AEAD_Mode::create_or_throw("ChaCha20Poly1305", direction);
    mode->set_key(reinterpret_cast<const uint8_t*>(key.constData()), std::size_t(key.size()));
    mode->set_associated_data(reinterpret_cast<const uint8_t*>(aad.constData()), std::size_t(aad.size()));
    mode->start(reinterpret_cast<const uint8_t*>(nonce.constData()), std::size_t(nonce.size()));
    // Botan works in place: encryption appends the tag to this buffer, decryption checks the tag
    // and strips it.
    Botan::secure_vector<uint8_t> buffer(input.begin(), input.end());
    // Just finish() is translated, since that is where a wrong tag shows; errors from setting the
    // key or nonce stay Botan exceptions.
    try {
        mode->finish(buffer);
    } catch (const Botan::Exception& e) {
        throw sync::AeadAuthenticationFailed(QString::fromUtf8(e.what()));
    }
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
}

// A key must not seal two different plaintexts under one counter, because the nonce comes from the
// counter alone.
QByteArray sealNow(const QByteArray& key, quint64 counter, const QByteArray& plaintext, const QByteArray& aad = {})
{
    return aead(key, sync::counterNonce(counter), plaintext, aad, Botan::ENCRYPTION);
}

QByteArray openNow(const QByteArray& key, quint64 counter, const QByteArray& box, const QByteArray& aad = {})
{
    // A box of exactly the tag's length is valid and opens to an empty plaintext; anything shorter
    // cannot hold a tag.
    if (box.size() < sync::aeadTagLength)
        throw sync::AeadAuthenticationFailed(QStringLiteral("Frame shorter than its tag"));
    return aead(key, sync::counterNonce(counter), box, aad, Botan::DECRYPTION);
}

// Decodes a base64url field. The default length of -1 accepts any size, as needed for "box"; a
// given length must match exactly.
QByteArray bytesOf(const Json& object, const char* key, qsizetype length = -1)
{
    const QByteArray bytes = base64::decodeUrl(json::getString(object, key));
    if (length >= 0 && bytes.size() != length)
        throw HeadRefused(QStringLiteral("Bad %1 length from the device").arg(QLatin1String(key)));
    return bytes;
}

QString textOf(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->toString();
    return QString::fromUtf8(e.what());
}

// Turns the end of the channel into HeadRefused, with `what` naming the step that was awaited. The
// channel is a raw pointer, so the caller must keep it alive until the task is done.
[[nodiscard]] QCoro::Task<QByteArray> nextFrame(FrameChannel* channel, std::chrono::milliseconds limit, QString what)
{
    auto next = channel->incoming().next(limit);
    std::optional<QByteArray> frame = co_await std::move(next);
    if (!frame)
        throw HeadRefused(QStringLiteral("The device ended the handshake before ") + what);
    co_return *frame;
}

// Reads until the device ends the channel (it refused the head's hello), or the limit passes.
[[nodiscard]] QCoro::Task<void> awaitEnd(FrameChannel* channel, std::chrono::milliseconds limit)
{
    while (true) {
        // Frames that arrive are discarded, and each one restarts the limit, so it bounds the gap
        // between frames and not the whole wait.
        QCoro::Task<std::optional<QByteArray>> next = channel->incoming().next(limit);
        const std::optional<QByteArray> frame = co_await std::move(next);
        if (!frame)
            break;
    }
}

Json chainJson(const CertificateChain& chain)
{
    Json list = Json::array();
    for (const DeviceCertificate& cert : chain)
        list.push_back(cert.toJson());
    return list;
}

// `setup` is a raw pointer read across suspensions, so it must outlive this coroutine;
// respondToSession() keeps it in its own frame while it awaits. Faults alter single steps and
// leave the rest of the handshake as it is.
[[nodiscard]] QCoro::Task<std::shared_ptr<HeadSession>> runResponder(std::shared_ptr<FrameChannel> channel, const HeadSetup* setup)
{
    FrameChannel* ch = channel.get();
    const auto limit = setup->frameTimeout;

    auto readingHello = nextFrame(ch, limit, QStringLiteral("its hello"));
    const QByteArray helloBytes = co_await std::move(readingHello);
    const Json hello = json::parse(helloBytes);
    if (json::getString(hello, "t") != QLatin1String("hello") || json::getInt(hello, "v") != 1)
        throw HeadRefused(QStringLiteral("The device's first message is not a hello"));
    const QByteArray deviceEphemeral = bytesOf(hello, "e", 32);
    const QByteArray deviceNonce = bytesOf(hello, "n", 32);
    const QByteArray pskId = bytesOf(hello, "p", 8);

    // Both this fault and Silence act after the hello has been checked and before any answer is
    // sent. They end in HeadRefused because there is no session to return.
    if (setup->fault == HandshakeFault::CloseEarly) {
        auto closing = ch->close();
        co_await std::move(closing);
        throw HeadRefused(QStringLiteral("Closed instead of answering"));
    }
    if (setup->fault == HandshakeFault::Silence) {
        auto ending = awaitEnd(ch, limit);
        co_await std::move(ending);
        throw HeadRefused(QStringLiteral("Kept silent"));
    }

    // With WrongSecret the psk id could not match the random secret, so that check is skipped. The
    // handshake then goes on to an answer whose box is sealed under keys the device cannot derive.
    const bool wrongSecret = setup->fault == HandshakeFault::WrongSecret;
    const sync::CompanySecret secret =
        wrongSecret ? sync::CompanySecret(secureRandomBytes(32), 0) : setup->secret;
    // The id is recomputed from the secret and the device's nonce, so the device shows which
    // secret it holds without sending it.
    if (!wrongSecret && !sync::constantTimeEqual(pskId, secret.pskId(deviceNonce)))
        throw HeadRefused(QStringLiteral("The device does not hold the company secret"));

    const QByteArray ephemeral = secureRandomBytes(32);
    QByteArray ownPublic = sync::x25519PublicKey(ephemeral);
    // Just the public key that is sent changes. The head still computes its shared secret from the
    // real private key, so the two sides end up with different secrets.
    if (setup->fault == HandshakeFault::LowOrderKey)
        ownPublic = lowOrderX25519Point();
    if (setup->fault == HandshakeFault::ShortEphemeral)
        ownPublic.chop(1);
    Json answer = Json::object();
    answer["e"] = base64::encodeUrl(ownPublic);
    answer["n"] = base64::encodeUrl(secureRandomBytes(32));
    answer["t"] = setup->fault == HandshakeFault::HelloAuth ? "auth" : "hello";
    answer["v"] = setup->fault == HandshakeFault::HelloVersion2 ? 2 : 1;

    // Hashes the canonical form of the parsed hello, not the received bytes, so key order and
    // spacing in the device's text do not affect the transcript.
    const QByteArray h1 = sync::hashOf({sync::canonicalJsonBytes(hello)});
    // Must be computed before "box" is added to the answer: the box is sealed under keys derived
    // from h2 and so cannot be part of it. Values changed by a fault, such as "v": 2, are
    // included.
    const QByteArray h2 = sync::hashOf({h1, sync::canonicalJsonBytes(answer)});
    const QByteArray shared = sync::x25519(ephemeral, deviceEphemeral);
    // Mixing the company secret into the key material means that the ephemeral exchange alone does
    // not give the keys.
    const QByteArray ikm = shared + secret.sessionPsk();
    const QByteArray prk = sync::hkdfExtract(h2, ikm);
    // Each direction has its own box key, which is why both identity boxes can use counter 0
    // without repeating a nonce under one key.
    const QByteArray responderBoxKey = sync::hkdfExpand(prk, labels::sessionResponderBox, 32);
    const QByteArray initiatorBoxKey = sync::hkdfExpand(prk, labels::sessionInitiatorBox, 32);

    const char* signatureLabel = setup->fault == HandshakeFault::WrongLabel ? labels::sessionInitiatorSignature
                                                                              : labels::sessionResponderSignature;
    // The label separates the two roles, so a signature made by one side does not pass as the
    // other's. Building the array from a C string leaves the terminating zero out of the signed
    // bytes.
    const QByteArray signedBytes = QByteArray(signatureLabel) + h2;
    // The substitute key carries the head's device id, but its public key differs from the one in
    // the head's certificate.
    const QByteArray signature = setup->fault == HandshakeFault::BadSignature
        ? sync::P256SoftwareKey::generate(setup->head.id()).signNow(signedBytes)
        : setup->head.key->signNow(signedBytes);
    Json identity = Json::object();
    identity["chain"] = chainJson(setup->head.chain);
    identity["sig"] = base64::encodeUrl(signature);
    // h2 as associated data ties the box to this exchange of hellos; it would not open in another
    // one.
    const QByteArray headBox = sealNow(responderBoxKey, 0, sync::canonicalJsonBytes(identity), h2);
    if (setup->fault != HandshakeFault::MissingBox)
        answer["box"] = base64::encodeUrl(headBox);
    ch->send(json::dump(answer));

    // Message 3: the device's chain and signature.
    auto readingAuth = nextFrame(ch, limit, QStringLiteral("its identity"));
    const QByteArray authBytes = co_await std::move(readingAuth);
    const Json auth = json::parse(authBytes);
    if (json::getString(auth, "t") != QLatin1String("auth"))
        throw HeadRefused(QStringLiteral("Expected the device's auth"));
    const QByteArray deviceBox = bytesOf(auth, "box");
    // Covers the raw box bytes, not their base64 text. With MissingBox the unsent box is still
    // hashed here.
    const QByteArray h3 = sync::hashOf({h2, headBox});
    QByteArray deviceIdentityBytes;
    try {
        deviceIdentityBytes = openNow(initiatorBoxKey, 0, deviceBox, h3);
    } catch (const sync::AeadAuthenticationFailed&) {
        throw HeadRefused(QStringLiteral("The device's box does not open"));
    }
    const Json deviceIdentity = json::parse(deviceIdentityBytes);
    CertificateChain deviceChain;
    for (const Json& cert : json::getArray(deviceIdentity, "chain"))
        deviceChain.append(DeviceCertificate::fromJson(cert));
    // The chain is verified before the signature, because the signature is checked with the key in
    // the chain's leaf.
    try {
        sync::verifyChain(deviceChain, setup->anchor, setup->revoked);
    } catch (const sync::CertificateRejected& e) {
        throw HeadRefused(e.message());
    }
    // Shows that the device holds the private key of its certificate. As h3 is signed, a signature
    // taken from another handshake does not fit.
    if (!sync::verifyP256(deviceChain.first().key, QByteArray(labels::sessionInitiatorSignature) + h3,
                          bytesOf(deviceIdentity, "sig", sync::p256SignatureLength)))
        throw HeadRefused(QStringLiteral("Bad device signature"));

    // The session keys come from the same key material with a new salt that also covers the
    // device's box, so they differ from the box keys and depend on the full handshake.
    const QByteArray h4 = sync::hashOf({h3, deviceBox});
    const QByteArray prk2 = sync::hkdfExtract(h4, ikm);
    // The send key comes first, then the receive key. Both are plain byte arrays, so swapping them
    // would compile, yet neither side could open the other's frames.
    co_return std::make_shared<HeadSession>(channel, setup->head.chain, deviceChain,
                                            sync::hkdfExpand(prk2, labels::sessionResponderToInitiator, 32),
                                            sync::hkdfExpand(prk2, labels::sessionInitiatorToResponder, 32));
}

} // namespace

QByteArray lowOrderX25519Point()
{
    // A point of order 8 (RFC 7748 implementations keep a list of these).
    return QByteArray::fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800");
}

HeadSession::HeadSession(std::shared_ptr<FrameChannel> channel, CertificateChain headChain, CertificateChain deviceChain,
                         QByteArray sendKey, QByteArray receiveKey)
    : m_channel(std::move(channel)), m_headChain(std::move(headChain)), m_deviceChain(std::move(deviceChain)),
      m_sendKey(std::move(sendKey)), m_receiveKey(std::move(receiveKey))
{
}

// The counter advances on sealing, not on sending. If the frame sealed with counter 0 is not sent,
// the next one still goes out under counter 1.
QByteArray HeadSession::seal(const QByteArray& plaintext)
{
    m_lastSent = sealNow(m_sendKey, m_sent++, plaintext);
    return m_lastSent;
}

void HeadSession::send(const QByteArray& plaintext)
{
    m_channel->send(seal(plaintext));
}

void HeadSession::sendJson(const Json& value)
{
    send(json::dump(value));
}

// Leaves the counter and the frame kept for replayLast() untouched.
void HeadSession::sendRaw(const QByteArray& frame)
{
    m_channel->send(frame);
}

// The frame keeps its old counter. Before anything has been sealed, this sends an empty frame.
void HeadSession::replayLast()
{
    m_channel->send(m_lastSent);
}

void HeadSession::sendTampered(const QByteArray& plaintext)
{
    // A copy is altered, so a later replayLast() sends the intact frame. The index is valid even
    // for an empty plaintext, as the frame then holds the tag.
    QByteArray frame = seal(plaintext);
    frame[0] = char(frame[0] ^ 0x01);
    m_channel->send(frame);
}

QCoro::Task<std::optional<QByteArray>> HeadSession::next(std::optional<std::chrono::milliseconds> timeout)
{
    auto receiving = m_channel->incoming().next(timeout);
    const std::optional<QByteArray> frame = co_await std::move(receiving);
    if (!frame)
        co_return std::nullopt;
    // The counter moves on after a successful opening. If frames 0 and 1 opened and a tampered one
    // throws, 2 is still expected and the genuine frame 2 can be read.
    const QByteArray plaintext = openNow(m_receiveKey, m_received, *frame);
    ++m_received;
    co_return plaintext;
}

QCoro::Task<void> HeadSession::close()
{
    auto closing = m_channel->close();
    co_await std::move(closing);
}

QCoro::Task<std::shared_ptr<HeadSession>> respondToSession(std::shared_ptr<FrameChannel> channel, HeadSetup setup)
{
    std::shared_ptr<HeadSession> session;
    // The reason is stored because co_await is not allowed inside a catch handler, and closing the
    // channel has to be awaited.
    std::optional<QString> refusal;
    try {
        QCoro::Task<std::shared_ptr<HeadSession>> responding = runResponder(channel, &setup);
        session = co_await std::move(responding);
    } catch (const HeadRefused& e) {
        refusal = e.message();
    } catch (const std::exception& e) {
        // Timeouts, malformed JSON and other standard exceptions also become HeadRefused, so
        // callers have one type to catch.
        refusal = textOf(e);
    }
    if (refusal) {
        channel->incoming().close();
        auto closing = channel->close();
        co_await std::move(closing);
        throw HeadRefused(*refusal);
    }
    co_return session;
}

TestHeadListener::TestHeadListener()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    m_server.listen(QHostAddress::LocalHost, 0);
}

QCoro::Task<std::shared_ptr<FrameChannel>> TestHeadListener::accept(std::chrono::milliseconds timeout)
{
    QTcpServer* server = &m_server;
    // A connection that is already queued has emitted its signal, so waiting for newConnection
    // would miss it.
    if (!server->hasPendingConnections()) {
        AsyncEvent ready;
        // Owns both the signal connection and the timer callback. It is declared after `ready` and
        // so destroyed first, which keeps a late timer from touching a dead event.
        QObject context;
        QObject::connect(server, &QTcpServer::newConnection, &context, [&ready] { ready.set(); });
        QTimer::singleShot(timeout, &context, [&ready] { ready.set(); });
        co_await ready.wait();
    }
    // The event does not tell whether a connection or the timer set it; a null socket means the
    // time ran out.
    QTcpSocket* socket = server->nextPendingConnection();
    if (!socket)
        throw TimeoutError(QStringLiteral("No device connected within %1 ms").arg(timeout.count()));
    co_return std::make_shared<sync::SocketFrameChannel>(socket, kTestHeadCloseFlush);
}

namespace {

// Writes its result through `pair`, which must stay alive until this task has finished.
[[nodiscard]] QCoro::Task<void> respondInto(std::shared_ptr<FrameChannel> channel, HeadSetup setup, SessionPair* pair)
{
    try {
        QCoro::Task<std::shared_ptr<HeadSession>> responding = respondToSession(std::move(channel), std::move(setup));
        pair->head = co_await std::move(responding);
    } catch (const HeadRefused& e) {
        pair->headRefusal = e.message();
    }
}

} // namespace

QCoro::Task<SessionPair> openSessionPair(std::shared_ptr<FrameChannel> deviceChannel,
                                         std::shared_ptr<FrameChannel> headChannel, DeviceSetup device, HeadSetup head)
{
    SessionPair pair;
    // QCoro tasks start at once, so the head is already waiting for the hello when the device's
    // side begins.
    QCoro::Task<void> headSide = respondInto(std::move(headChannel), std::move(head), &pair);
    std::exception_ptr failure;
    try {
        QCoro::Task<std::shared_ptr<sync::SecureSession>> initiating =
            sync::initiateSession(deviceChannel, device.anchor, device.directory, device.device.identity(),
                                  device.revoked, device.secret, device.handshakeTimeout);
        pair.device = co_await std::move(initiating);
    } catch (...) {
        failure = std::current_exception();
    }
    // Awaited even after a device failure, because the head's task still holds a pointer to the
    // local `pair`.
    co_await std::move(headSide);
    if (failure)
        std::rethrow_exception(failure);
    co_return pair;
}

QCoro::Task<SessionPair> openSessionPairOverTcp(TestHeadListener* listener, DeviceSetup device, HeadSetup head)
{
    // Started before connecting and awaited afterwards, so its default time limit also covers the
    // time spent connecting.
    QCoro::Task<std::shared_ptr<FrameChannel>> accepted = listener->accept();
    auto connecting =
        sync::SocketFrameChannel::connect(QStringLiteral("127.0.0.1"), listener->port(), std::chrono::seconds(5));
    std::shared_ptr<FrameChannel> deviceChannel = co_await std::move(connecting);
    std::shared_ptr<FrameChannel> headChannel = co_await std::move(accepted);
    QCoro::Task<SessionPair> opening =
        openSessionPair(std::move(deviceChannel), std::move(headChannel), std::move(device), std::move(head));
    co_return co_await std::move(opening);
}

} // namespace tarvo::testing

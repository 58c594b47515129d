/*
 * Runs the device's half of a short-code join as strict turns on one channel: send a share, check
 * the head's share and confirmation, send the own confirmation, then open the sealed enrolment
 * code. The helpers throw whatever error fits, and joinWithCode turns each failure of the exchange
 * into one refusal after closing the channel. Success leaves the channel open and passes it on.
 */
#include "sync/enrolment/short_code_join.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/hkdf.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/spake2.h"

namespace tarvo::sync {

namespace {

// The next frame as a JSON object.
[[nodiscard]] QCoro::Task<Json> nextObject(FrameChannel* channel, std::chrono::milliseconds timeout)
{
    std::optional<QByteArray> frame;
    try {
        QCoro::Task<std::optional<QByteArray>> reading = channel->incoming().next(timeout);
        frame = co_await std::move(reading);
    } catch (const TimeoutError&) {
        throw JoinRefused(QStringLiteral("Join timeout"));
    }
    // An empty optional is the end of the stream, unlike a timeout, which arrives as an exception.
    if (!frame)
        throw JoinRefused(QStringLiteral("Channel closed"));
    Json message = json::parse(*frame);
    if (!message.is_object())
        throw FormatError(QStringLiteral("A join message is a JSON object"));
    co_return message;
}

// A base64url value of the message; JoinRefused "No <key>" when it is absent or not a text.
QByteArray binary(const Json& message, const char* key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string())
        throw JoinRefused(QStringLiteral("No ") + QLatin1String(key));
    return base64::decodeUrl(json::asString(*it));
}

[[nodiscard]] QCoro::Task<EnrolmentQr> exchange(FrameChannel* relay, JoinCode code, std::chrono::milliseconds timeout)
{
    // 1: A's share.
    Spake2 side = Spake2::start(labels::joinDevice, labels::joinHead, code.passwordScalar());
    Json hello = Json::object();
    hello["pA"] = base64::encodeUrl(side.share());
    hello["t"] = "join";
    hello["v"] = 1;
    relay->send(canonicalJsonBytes(hello));

    // 2: B's share and confirmation.
    QCoro::Task<Json> replying = nextObject(relay, timeout);
    const Json reply = co_await std::move(replying);
    const Spake2Keys keys = side.finish(binary(reply, "pB"));
    // The head has to prove the password first. With a mistyped code the join ends here, before
    // the device's confirmation is sent.
    if (!keys.confirms(binary(reply, "cB")))
        throw JoinRefused(QStringLiteral("Wrong code"));

    // 3: A's confirmation.
    Json confirmation = Json::object();
    confirmation["cA"] = base64::encodeUrl(keys.confirmationA());
    relay->send(canonicalJsonBytes(confirmation));

    // 4: the enrolment code, sealed under the offer key.
    QCoro::Task<Json> offering = nextObject(relay, timeout);
    const Json sealed = co_await std::move(offering);
    const QByteArray box = binary(sealed, "box");
    // The salt is empty and the SPAKE2 key is the key material; the label ties the 32-byte result
    // to the offer. One box is opened under this key, so the counter nonce is 0.
    const QByteArray offerKey = hkdfExpand(hkdfExtract({}, keys.ke), labels::joinOffer, 32);
    const Json plain = json::parse(open(offerKey, box, counterNonce(0)));
    // A plaintext that is not an object takes the end iterator, so both cases share the refusal
    // below.
    const auto offer = plain.is_object() ? plain.find("offer") : plain.end();
    if (offer == plain.end() || !offer->is_object())
        throw JoinRefused(QStringLiteral("No offer"));
    // Writing the object back to text sends it through the same parser as a full enrolment code,
    // with the same checks.
    co_return EnrolmentQr::parse(QString::fromUtf8(json::dump(*offer)));
}

// Handler order matters: JoinRefused is itself an Error, so it must be caught first to pass
// through unchanged instead of being wrapped again with its type name in the text.
std::exception_ptr asRefusal(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const JoinRefused&) {
        return failure;
    } catch (const Spake2Failed& e) {
        return std::make_exception_ptr(JoinRefused(e.message()));
    } catch (const Error& e) {
        return std::make_exception_ptr(JoinRefused(e.toString()));
    } catch (const std::exception& e) {
        return std::make_exception_ptr(JoinRefused(QString::fromUtf8(e.what())));
    } catch (...) {
        return std::make_exception_ptr(JoinRefused(QStringLiteral("Unknown failure")));
    }
}

} // namespace

QCoro::Task<JoinedHead> joinWithCode(std::shared_ptr<FrameChannel> relay, JoinCode code,
                                     std::chrono::milliseconds frameTimeout)
{
    std::optional<EnrolmentQr> offer;
    // C++ forbids co_await inside a catch block, so the failure is kept here and the channel is
    // closed after the handler has ended.
    std::exception_ptr failure;
    try {
        // The raw pointer stays valid because this coroutine's own relay parameter holds the
        // channel until the exchange is done.
        QCoro::Task<EnrolmentQr> exchanging = exchange(relay.get(), code, frameTimeout);
        offer = co_await std::move(exchanging);
    } catch (...) {
        failure = asRefusal(std::current_exception());
    }
    if (failure) {
        QCoro::Task<void> closing = relay->close();
        co_await std::move(closing);
        std::rethrow_exception(failure);
    }
    // The channel goes on as it is: its incoming queue is the one reader the join used, so frames
    // the head sent after the offer wait there for the enrolment that follows.
    co_return JoinedHead{std::move(*offer), std::move(relay)};
}

} // namespace tarvo::sync

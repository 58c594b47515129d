/*
 * Turns method calls into encoded messages on a named channel and the answers back into responses.
 * On the calling end, a coroutine or a callback waits for the reply bytes. On the handling end,
 * each message is decoded and passed on with a MethodResult that owns the reply. Absent reply
 * bytes mean that no handler is registered, which differs from a response saying the method is not
 * implemented.
 */
#include "embedding/method_channel.h"

#include "embedding/channel_errors.h"

#include <QDebug>

#include <coroutine>

namespace tarvo::embedding {

// Runs when the last owner lets go of the result, including when a handler throws or returns
// without keeping it.
MethodResult::~MethodResult()
{
    if (!m_answered)
        error(QStringLiteral("dropped"), QStringLiteral("The plug-in gave no answer"));
}

void MethodResult::success(EncodableValue value)
{
    respond(MethodResponse::success(std::move(value)));
}

void MethodResult::error(QString code, std::optional<QString> message, EncodableValue details)
{
    respond(MethodResponse::error(std::move(code), std::move(message), std::move(details)));
}

void MethodResult::notImplemented()
{
    respond(MethodResponse::notImplemented());
}

void MethodResult::respond(const MethodResponse& response)
{
    if (m_answered) {
        qWarning() << "A channel call was answered twice; the second answer is dropped";
        return;
    }
    // Set before the reply runs, so that code reached from the reply already sees the call as
    // answered. It is set even when there is no reply to call.
    m_answered = true;
    if (m_reply)
        m_reply(StandardMethodCodec::encodeResponse(response));
}

MethodChannel::MethodChannel(const BinaryMessenger* messenger, QString name)
    : m_messenger(messenger), m_name(std::move(name))
{
}

namespace {

// Shared by the waiting coroutine and the reply callback, whichever comes first.
struct PendingAnswer {
    bool arrived = false;
    std::optional<QByteArray> bytes;
    std::coroutine_handle<> waiter;
};

// Trivially destructible: it holds a plain pointer, the waiting coroutine keeps the answer alive.
struct AnswerAwaiter {
    PendingAnswer* pending;
    // If the reply already ran inside send, as happens when there is no application object to post
    // to, the coroutine goes on without suspending; nobody would resume it later.
    bool await_ready() const noexcept { return pending->arrived; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    void await_resume() const noexcept {}
};

// A free function with parameters taken by value: the coroutine keeps its own channel name and
// arguments, so the MethodChannel may be destroyed while the call waits.
QCoro::Task<MethodResponse> invokeOn(const BinaryMessenger* messenger, QString channel, QString method,
                                     EncodableValue arguments)
{
    auto pending = std::make_shared<PendingAnswer>();
    BinaryReply onAnswer = [pending](std::optional<QByteArray> bytes) {
        // The answer is stored before the waiter resumes, because the coroutine reads it straight
        // away.
        pending->arrived = true;
        pending->bytes = std::move(bytes);
        // The handle is cleared before resuming, so one suspension is never resumed twice.
        if (auto waiter = std::exchange(pending->waiter, {}))
            waiter.resume();
    };
    messenger->send(channel, StandardMethodCodec::encodeMethodCall({method, std::move(arguments)}),
                    std::move(onAnswer));
    // Only a pointer goes to the awaiter; the local shared pointer keeps the state alive across
    // the wait.
    co_await AnswerAwaiter{pending.get()};
    if (!pending->bytes)
        throw MissingPluginError(channel, method);
    co_return StandardMethodCodec::decodeResponse(*pending->bytes);
}

} // namespace

QCoro::Task<MethodResponse> MethodChannel::invoke(QString method, EncodableValue arguments) const
{
    return invokeOn(m_messenger, m_name, std::move(method), std::move(arguments));
}

void MethodChannel::invokeMethod(const QString& method, const EncodableValue& arguments,
                                 std::function<void(std::optional<MethodResponse>)> onAnswer) const
{
    BinaryReply reply;
    if (onAnswer) {
        // The name is captured by value because the channel object may be gone when the answer
        // comes.
        reply = [onAnswer = std::move(onAnswer), channel = m_name](std::optional<QByteArray> bytes) {
            if (!bytes) {
                onAnswer(std::nullopt);
                return;
            }
            try {
                onAnswer(StandardMethodCodec::decodeResponse(*bytes));
            } catch (const CodecError& e) {
                qWarning().noquote() << "Malformed answer on" << channel << ":" << e.toString();
                onAnswer(std::nullopt);
            }
        };
    }
    m_messenger->send(m_name, StandardMethodCodec::encodeMethodCall({method, arguments}), std::move(reply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const
{
    if (!handler) {
        m_messenger->setMessageHandler(m_name, {});
        return;
    }
    BinaryMessageHandler binary = [handler = std::move(handler)](const QByteArray& message, BinaryReply reply) {
        // Made before decoding, so that a message that cannot be decoded still has a result to
        // answer through.
        auto result = std::make_unique<MethodResult>(std::move(reply));
        MethodCall call;
        try {
            call = StandardMethodCodec::decodeMethodCall(message);
        } catch (const CodecError& e) {
            result->error(QStringLiteral("malformed"), e.message());
            return;
        }
        // Ownership passes to the handler, which may keep the result beyond this call; the call
        // itself is lent only until the handler returns, so a late answer needs its own copy of
        // it.
        handler(call, std::move(result));
    };
    m_messenger->setMessageHandler(m_name, std::move(binary));
}

} // namespace tarvo::embedding

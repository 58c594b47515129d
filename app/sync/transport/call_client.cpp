/*
 * Multiplexes remote calls over one session. A call takes the next id, enters the pending table,
 * goes out as canonical JSON and then sleeps until an answer with its id, its deadline or the end
 * of the session settles it; a command is first signed and then takes the same path. All of this
 * works on one CallClientState, which running coroutines share, so it can outlive the CallClient,
 * while the timer and the frame callback hold it weakly. When the session ends, readLoop fails the
 * calls still waiting, announces the end and releases anyone waiting in close().
 */
#include "sync/transport/call_client.h"

#include "core/async.h"
#include "core/base64.h"
#include "core/random.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/protocol_labels.h"

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

namespace tarvo::sync {

namespace detail {

// One call waiting for its answer.
struct PendingCall {
    // Set only after outcome has been filled, because the waiting caller reads outcome as soon as
    // it resumes.
    AsyncEvent done;
    tarvo::detail::Outcome<Json> outcome;
    QString method;
    // Set once the call has been handed to the session: when it fails unanswered.
    std::optional<std::chrono::steady_clock::time_point> deadline;

    // The first settlement wins. An answer that arrives after a time-out, but before the caller
    // has resumed, still finds the call in the table and is ignored here.
    void finish(Json value)
    {
        if (done.isSet())
            return;
        outcome.value.emplace(std::move(value));
        done.set();
    }
    void fail(std::exception_ptr error)
    {
        if (done.isSet())
            return;
        outcome.error = std::move(error);
        done.set();
    }
};

struct CallClientState {
    std::shared_ptr<SecureSession> session;
    std::shared_ptr<DeviceSigner> signer;
    std::chrono::milliseconds callTimeout{};
    const Clock* clock = nullptr;
    QPointer<CallClient> client;
    qint64 nextId = 0;
    QHash<qint64, std::shared_ptr<PendingCall>> pending;
    // One timer for every waiting call: it runs while any call waits, set for the earliest
    // deadline (calls share one time-out, so a later call never waits on an earlier one's).
    std::unique_ptr<QTimer> deadlines;
    // Set by close(), by the destructor or by the read loop; from then on new calls are refused.
    bool closed = false;
    bool unreadable = false; // a frame of the head was not JSON
    // Set as the last act of readLoop; closeClient waits for it.
    AsyncEvent readDone;
};

} // namespace detail

namespace {

using detail::CallClientState;
using detail::PendingCall;

CallFailed sessionEnded()
{
    return CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended"));
}

void requireArgumentsObject(const Json& arguments)
{
    if (!arguments.is_object())
        throw ArgumentError(QStringLiteral("Call arguments must be a JSON object"), QStringLiteral("arguments"),
                            QString::fromUtf8(json::dump(arguments)));
}

// Gives nothing for an id that is absent, fractional or too large, and the message is then
// ignored.
std::optional<qint64> idOf(const Json& message)
{
    const auto it = message.find("id");
    if (it == message.end() || !it->is_number_integer())
        return std::nullopt;
    // Without this check 9223372036854775808, one above the qint64 maximum, would turn negative in
    // the conversion below.
    if (it->is_number_unsigned() && it->get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return it->get<qint64>();
}

QString textOf(const Json& message, const char* key, const QString& otherwise)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_string())
        return otherwise;
    return json::fromUtf8(it->get_ref<const std::string&>());
}

// The pending call with that id leaves the table and gets its outcome.
std::shared_ptr<PendingCall> takePending(CallClientState& s, const Json& message)
{
    const auto id = idOf(message);
    if (!id)
        return nullptr;
    // take() gives a null pointer for an unknown id, so a second answer to the same call, or one
    // that comes after the caller gave up, is dropped.
    return s.pending.take(*id);
}

// Dispatches on "t"; a message of another type, or with none, is ignored. A change notice without
// a usable topic list is still announced, with an empty set.
void handleMessage(CallClientState& s, Json& message)
{
    const QString type = textOf(message, "t", QString());
    if (type == QLatin1String("changed")) {
        QSet<QString> topics;
        const auto list = message.find("topics");
        if (list != message.end() && list->is_array()) {
            for (const Json& topic : *list) {
                if (topic.is_string())
                    topics.insert(json::fromUtf8(topic.get_ref<const std::string&>()));
            }
        }
        // Told from the event loop, in order with the answers' resumptions, never from inside
        // the channel's reading.
        if (s.client) {
            // The client can be destroyed before the queued call runs, so the lambda carries a
            // QPointer and tests it again.
            QMetaObject::invokeMethod(
                s.client.data(),
                [client = s.client, topics] {
                    if (client)
                        Q_EMIT client->changes(topics);
                },
                Qt::QueuedConnection);
        }
    } else if (type == QLatin1String("result")) {
        if (auto call = takePending(s, message)) {
            const auto r = message.find("r");
            // A result without "r" is a success with the value null, not an error.
            call->finish(r == message.end() ? Json(nullptr) : std::move(*r));
        }
    } else if (type == QLatin1String("error")) {
        if (auto call = takePending(s, message)) {
            call->fail(std::make_exception_ptr(
                CallFailed(textOf(message, "code", QStringLiteral("failed")), textOf(message, "msg", QString()))));
        }
    }
}

// One frame of the head, as the session hands it over: an answer settles its call (whose
// caller resumes from the event loop). A frame that is not JSON ends the client.
void receiveFrame(CallClientState& s, const QByteArray& frame)
{
    // Frames that follow an unreadable one are ignored, even if they would parse.
    if (s.unreadable)
        return;
    Json message;
    try {
        message = json::parse(frame);
    } catch (...) {
        s.unreadable = true;
        s.session->incoming().close(); // the read loop ends the client
        return;
    }
    // Valid JSON that is no object, such as 7 or [1], is treated as {}: it has no type and is
    // ignored, whereas text that does not parse ends the client.
    if (!message.is_object())
        message = Json::object();
    handleMessage(s, message);
}

// Waits for the session's end (frames are forwarded to receiveFrame) and ends the client.
[[nodiscard]] QCoro::Task<void> readLoop(std::shared_ptr<CallClientState> s)
{
    while (!s->unreadable) {
        std::optional<QByteArray> frame;
        try {
            auto next = s->session->incoming().next();
            frame = co_await std::move(next);
        } catch (...) {
            break; // a bad frame ended the session
        }
        if (!frame)
            break;
        receiveFrame(*s, *frame);
    }
    // Raised before the table is emptied, so that no new call can enter afterwards and miss the
    // sweep below. Swapping the table out also lets the loop run over a copy that nobody else
    // changes.
    s->closed = true;
    const auto pending = std::exchange(s->pending, {});
    for (const auto& call : pending)
        call->fail(std::make_exception_ptr(sessionEnded()));
    try {
        auto closing = s->session->close();
        co_await std::move(closing);
    } catch (...) {
        // Closing an ended session has nothing left to report.
    }
    // Null once the CallClient is being destroyed; the state lives on here, but no signal is sent.
    if (s->client)
        Q_EMIT s->client->ended();
    s->readDone.set();
}

// Fails every waiting call whose deadline has come, and sets the timer for the earliest left.
void failOverdueCalls(CallClientState& s)
{
    const auto now = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> next;
    for (const auto& call : std::as_const(s.pending)) {
        // A call without a deadline is still being handed to the session, so its time has not
        // started.
        if (!call->deadline || call->done.isSet())
            continue;
        // fail() only settles the call. Its entry is removed by sendCall when the caller resumes,
        // so the table does not change under this loop.
        if (*call->deadline <= now)
            call->fail(std::make_exception_ptr(CallFailed(QStringLiteral("failed"), call->method + QStringLiteral(" timed out"))));
        else if (!next || *call->deadline < *next)
            next = call->deadline;
    }
    // Rounded up so that the timer does not fire just before the deadline: 12.3 ms left becomes
    // 13. With a time-out of 30 s and calls sent at 0 and 10 s, the timer fires at 30 s and is set
    // again for 10 s, even if the first call was answered long before. With no deadline left it
    // stays idle until sendCall starts it.
    if (next)
        s.deadlines->start(std::chrono::ceil<std::chrono::milliseconds>(*next - now));
}

[[nodiscard]] QCoro::Task<Json> sendCall(std::shared_ptr<CallClientState> s, QString method, Json arguments, std::optional<Json> cmd)
{
    if (s->closed)
        throw sessionEnded();
    requireArgumentsObject(arguments);
    const qint64 id = s->nextId;
    Json frame = Json::object();
    frame["a"] = std::move(arguments);
    if (cmd)
        frame["cmd"] = std::move(*cmd);
    frame["id"] = id;
    frame["m"] = method;
    frame["t"] = "call";
    // Arguments without a canonical form fail here, before the id is taken.
    const QByteArray bytes = canonicalJsonBytes(frame);
    ++s->nextId;

    auto call = std::make_shared<PendingCall>();
    call->method = std::move(method);
    // Entered before sending, because the answer can arrive while the send is still being awaited.
    s->pending.insert(id, call);
    bool sent = true;
    try {
        auto sending = s->session->send(bytes);
        co_await std::move(sending);
    } catch (...) {
        sent = false;
    }
    if (!sent) {
        // The entry may already be gone if the read loop emptied the table during the send.
        if (s->pending.value(id) == call)
            s->pending.remove(id);
        throw sessionEnded();
    }

    // Already settled if the answer or the session's end overtook the completion of the send; then
    // no deadline is needed.
    if (!call->done.isSet()) {
        call->deadline = std::chrono::steady_clock::now() + s->callTimeout;
        // A running timer is left alone: with one shared time-out it is already set for an earlier
        // deadline, and failOverdueCalls moves it on from there.
        if (!s->deadlines->isActive())
            s->deadlines->start(s->callTimeout);
    }
    co_await call->done.wait();
    // An answered call has left the table, but a timed-out one is still in it and is removed here.
    if (s->pending.value(id) == call)
        s->pending.remove(id);
    co_return call->outcome.take();
}

[[nodiscard]] QCoro::Task<Json> sendCommand(std::shared_ptr<CallClientState> s, QString method, Json arguments)
{
    // Checked here so that the signer is not asked in vain. sendCall checks again, because the
    // session can end while the signature is being made.
    if (s->closed)
        throw sessionEnded();
    requireArgumentsObject(arguments);
    const qint64 at = s->clock->nowMs();
    const QString nonce = base64::encodeUrl(secureRandomBytes(16));
    // Built before method and arguments are moved into sendCall, and from the same values. The
    // frame carries only the time, the nonce and the signature in "cmd": company and device are
    // signed but not sent along, and the call id is not signed.
    const QByteArray signingBytes =
        commandSigningBytes(method, arguments, at, s->session->peer().company, s->signer->deviceId(), nonce);
    auto signing = s->signer->sign(signingBytes);
    const QByteArray signature = co_await std::move(signing);
    Json cmd = Json::object();
    cmd["at"] = at;
    cmd["n"] = nonce;
    cmd["sig"] = base64::encodeUrl(signature);
    QCoro::Task<Json> sending = sendCall(s, std::move(method), std::move(arguments), std::move(cmd));
    co_return co_await std::move(sending);
}

[[nodiscard]] QCoro::Task<void> closeClient(std::shared_ptr<CallClientState> s)
{
    // Refuses new calls while the session is still closing.
    s->closed = true;
    try {
        auto closing = s->session->close();
        co_await std::move(closing);
    } catch (...) {
    }
    // Returns only after the read loop has failed the waiting calls and emitted ended().
    co_await s->readDone.wait();
}

} // namespace

QString CallFailed::toString() const
{
    return QStringLiteral("CallFailed(") + m_code + QStringLiteral("): ") + message();
}

// Whoever verifies the signature must rebuild exactly these bytes, so a change to the label, a key
// or a value's form makes it fail.
QByteArray commandSigningBytes(const QString& method, const Json& arguments, qint64 at, const QString& company,
                               const QString& device, const QString& nonce)
{
    Json body = Json::object();
    body["a"] = arguments;
    body["at"] = at;
    body["company"] = company;
    body["device"] = device;
    body["m"] = method;
    body["n"] = nonce;
    return QByteArray(labels::command) + canonicalJsonBytes(body);
}

CallClient::CallClient(std::shared_ptr<SecureSession> session, std::shared_ptr<DeviceSigner> signer,
                       std::chrono::milliseconds callTimeout, const Clock* clock, QObject* parent)
    : QObject(parent), m_state(std::make_shared<CallClientState>())
{
    if (!session)
        throw ArgumentError(QStringLiteral("No session"), QStringLiteral("session"));
    if (!signer)
        throw ArgumentError(QStringLiteral("No signer"), QStringLiteral("signer"));
    m_state->session = std::move(session);
    m_state->signer = std::move(signer);
    m_state->callTimeout = callTimeout;
    m_state->clock = clock ? clock : &Clock::system();
    m_state->client = this;
    m_state->deadlines = std::make_unique<QTimer>();
    m_state->deadlines->setSingleShot(true);
    // The state owns the timer and the session, and these hold the callbacks. A shared pointer in
    // a callback would form a cycle that keeps the state alive for good.
    std::weak_ptr<CallClientState> weak = m_state;
    QObject::connect(m_state->deadlines.get(), &QTimer::timeout, [weak] {
        if (auto state = weak.lock())
            failOverdueCalls(*state);
    });
    m_state->session->incoming().forwardTo([weak](QByteArray frame) {
        if (auto state = weak.lock())
            receiveFrame(*state, frame);
    });
    // No call can be made before the constructor returns, so this record is handed to the session
    // ahead of every call.
    fireAndForget(m_state->session->send(canonicalJsonBytes(purposeRecord(SessionPurpose::Calls))),
                  QStringLiteral("Opening the calls session"));
    // The loop holds the state by shared pointer, which keeps it alive after the client is gone
    // until reading has ended.
    fireAndForget(readLoop(m_state), QStringLiteral("Reading call answers"));
}

CallClient::~CallClient()
{
    // Cleared by hand because QPointer becomes null only in the QObject destructor, and no signal
    // may reach a half-destroyed client before then.
    m_state->client = nullptr;
    m_state->closed = true;
    m_state->session->abort();
}

QCoro::Task<Json> CallClient::call(QString method, Json arguments)
{
    return sendCall(m_state, std::move(method), std::move(arguments), std::nullopt);
}

QCoro::Task<Json> CallClient::command(QString method, Json arguments)
{
    return sendCommand(m_state, std::move(method), std::move(arguments));
}

QCoro::Task<void> CallClient::close()
{
    return closeClient(m_state);
}

bool CallClient::isClosed() const
{
    return m_state->closed;
}

SecureSession& CallClient::session() const
{
    return *m_state->session;
}

} // namespace tarvo::sync

#include "moc_call_client.cpp"

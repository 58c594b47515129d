#include "head_link/shell_link.h"

#include "core/async.h"
#include "core/base64.h"
#include "head_link/link_log.h"
#include "sync/identity/certificates.h"
#include "sync/transport/call_client.h"
#include "sync/transport/frame_channel.h"
#include "sync/transport/secure_session.h"

#include <QPointer>
#include <QTimer>

namespace tarvo::head_link {

using sync::CallClient;
using sync::CallFailed;

namespace detail {

struct ShellLinkState : std::enable_shared_from_this<ShellLinkState> {
    std::shared_ptr<HeadLink> link;
    ShellLink::OnEnrolment onEnrolment;
    ShellLinkTimings timings;
    const Clock* clock = nullptr;
    QPointer<ShellLink> owner;
    std::shared_ptr<CallClient> client;
    std::unique_ptr<SharedTask<std::shared_ptr<CallClient>>> connecting;
    std::unique_ptr<QTimer> retryTimer;
    bool closed = false;
    // What the log has said of the link: whether a connection was ever open (a later one is a
    // reconnection), and, while the head cannot be reached, the reason last logged and how many
    // attempts have failed since the link was last online.
    bool wasOnline = false;
    QString lastFailure;
    int failedAttempts = 0;
};

} // namespace detail

namespace {

using State = detail::ShellLinkState;

CallFailed linkClosed()
{
    return CallFailed(QStringLiteral("closed"), QStringLiteral("The link is closed"));
}

bool isOpen(const std::shared_ptr<CallClient>& client)
{
    return client && !client->isClosed();
}

// Clients are QObjects that may be dropped while they emit: delete them from the event loop.
std::shared_ptr<CallClient> ownedClient(CallClient* client)
{
    return std::shared_ptr<CallClient>(client, [](CallClient* c) { c->deleteLater(); });
}

QCoro::Task<bool> reconnectOn(std::shared_ptr<State> s);

void scheduleRetry(const std::shared_ptr<State>& s)
{
    if (s->closed || s->retryTimer->isActive())
        return;
    s->retryTimer->start(s->timings.retryDelay);
}

double retrySeconds(const std::shared_ptr<State>& s)
{
    return double(s->timings.retryDelay.count()) / 1000;
}

// An attempt that found no head: logged when its reason differs from the last one logged since
// the link was online, so a head that stays away for hours leaves one line per reason, not one
// every retry.
void logFailedAttempt(const std::shared_ptr<State>& s, std::exception_ptr failure)
{
    ++s->failedAttempts;
    const QString reason = errorText(std::move(failure));
    if (reason == s->lastFailure) {
        qCDebug(lcLink).noquote() << "Still no connection to the head:" << reason;
        return;
    }
    s->lastFailure = reason;
    qCWarning(lcLink).noquote() << "No connection to the head:" << reason << "- trying again in" << retrySeconds(s)
                                << "s";
}

void logConnected(const std::shared_ptr<State>& s)
{
    const QString line = s->wasOnline ? QStringLiteral("Reconnected to the head") : QStringLiteral("Connected to the head");
    if (s->failedAttempts > 0)
        qCInfo(lcLink).noquote() << line << "after" << s->failedAttempts << "failed attempts";
    else
        qCInfo(lcLink).noquote() << line;
    s->wasOnline = true;
    s->lastFailure.clear();
    s->failedAttempts = 0;
}

// Asks for relay tokens when the wallet runs low. Failures change nothing.
QCoro::Task<void> topUpTokens(std::shared_ptr<State> s, std::shared_ptr<CallClient> client)
{
    const int held = int(s->link->tokens().tokens().size());
    if (held >= ShellLink::kTokenLow)
        co_return;
    // A failed top-up changes nothing and is tried again on the next connection; it is logged
    // here, as nobody waits for it (never a token: only the failure's own text).
    try {
        Json arguments = Json::object();
        arguments["count"] = ShellLink::kTokenTarget - held;
        auto asking = client->call(QStringLiteral("relay.tokens"), std::move(arguments));
        const Json answer = co_await std::move(asking);
        if (!answer.is_object()) {
            qCWarning(lcLink).noquote() << "Relay token top-up failed: the head's answer is" << json::typeNameOf(answer)
                                        << ", not an object";
            co_return;
        }
        const auto list = answer.find("tokens");
        if (list == answer.end() || !list->is_array() || list->empty()) {
            qCInfo(lcLink) << "The head gave no relay tokens; holding" << held;
            co_return;
        }
        const std::vector<sync::RelayToken> tokens = sync::TokenWallet::decode(*list);
        s->link->tokens().add(tokens);
        qCInfo(lcLink) << "Relay tokens topped up from" << held << "to" << s->link->tokens().tokens().size();
    } catch (...) {
        if (!s->closed)
            qCWarning(lcLink).noquote() << "Relay token top-up failed:" << errorText(std::current_exception());
    }
}

// Takes over a newer company secret when the head has one. Failures (a malformed answer among
// them) leave the enrolment as it was and are logged here, as nobody waits for the check; the
// line names the generations and the failure's text, never the secret.
QCoro::Task<void> adoptNewerSecret(std::shared_ptr<State> s, std::shared_ptr<CallClient> client)
{
    try {
        const qint64 held = s->link->enrolment().secret.generation();
        auto asking = client->call(QStringLiteral("head.info"));
        const Json info = co_await std::move(asking);
        const auto reported = json::optInt(info, "secret");
        if (!reported || *reported <= held)
            co_return;
        auto fetching = client->call(QStringLiteral("head.secret"));
        const Json answer = co_await std::move(fetching);
        const auto generation = json::optInt(answer, "generation");
        if (!generation || *generation <= held) {
            qCWarning(lcLink).noquote()
                << QStringLiteral("Company secret check failed: the head reports generation %1 but sent %2; keeping "
                                  "generation %3")
                       .arg(*reported)
                       .arg(generation ? QString::number(*generation) : QStringLiteral("none"))
                       .arg(held);
            co_return;
        }
        const QByteArray bytes = base64::decodeUrl(json::getString(answer, "secret"));
        sync::CompanySecret secret(bytes, *generation);
        if (s->closed)
            co_return;
        // Another connection may have adopted a newer one meanwhile.
        if (s->link->enrolment().secret.generation() >= *generation)
            co_return;
        const DeviceEnrolment updated = s->link->enrolment().withSecret(std::move(secret));
        s->link->setEnrolment(updated);
        qCInfo(lcLink) << "Adopted the company secret of generation" << *generation << "(was" << held << ")";
        if (s->onEnrolment)
            s->onEnrolment(updated);
    } catch (...) {
        // Checked again on the next connection; a link closed meanwhile has nothing to report.
        if (!s->closed)
            qCWarning(lcLink).noquote() << "Company secret check failed:" << errorText(std::current_exception());
    }
}

void onClientEnded(const std::weak_ptr<State>& weak, CallClient* ended)
{
    auto s = weak.lock();
    if (!s || s->client.get() != ended)
        return;
    s->client.reset();
    if (s->closed)
        return;
    qCWarning(lcLink) << "The session with the head ended; trying again in" << retrySeconds(s) << "s";
    if (s->owner)
        Q_EMIT s->owner->connection(false);
    scheduleRetry(s);
}

// Resumes the coroutine from the event loop.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { tarvo::detail::postResume(handle); }
    void await_resume() const noexcept {}
};

// One connection attempt: a session from the head link and a call client over it.
QCoro::Task<std::shared_ptr<CallClient>> attempt(std::shared_ptr<State> s)
{
    // Callers that arrive in the same turn join this attempt, even when the search fails at once.
    co_await NextTurn{};
    std::shared_ptr<sync::SecureSession> session;
    try {
        auto connecting = s->link->connect();
        session = co_await std::move(connecting);
    } catch (...) {
        if (!s->closed)
            logFailedAttempt(s, std::current_exception());
        scheduleRetry(s);
        throw;
    }
    if (s->closed) {
        auto closing = session->close();
        co_await std::move(closing);
        throw linkClosed();
    }
    std::shared_ptr<CallClient> client = ownedClient(new CallClient(
        std::shared_ptr<sync::SecureSession>(std::move(session)), s->link->signer(), s->timings.callTimeout, s->clock));
    s->client = client;
    s->retryTimer->stop();
    logConnected(s);
    if (s->owner)
        Q_EMIT s->owner->connection(true);

    std::weak_ptr<State> weak = s;
    CallClient* raw = client.get();
    QObject::connect(raw, &CallClient::changes, raw, [weak](const QSet<QString>& topics) {
        auto state = weak.lock();
        if (state && state->owner && !state->closed)
            Q_EMIT state->owner->changes(topics);
    });
    QObject::connect(raw, &CallClient::ended, raw, [weak, raw] { onClientEnded(weak, raw); });
    if (raw->isClosed()) {
        // The session ended before its end could be heard (the head went at the end of the
        // handshake): taken as a lost session, so the retry follows.
        onClientEnded(weak, raw);
        throw CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended"));
    }
    // The top-up goes out first: tasks run up to their first wait when they are made.
    fireAndForget(topUpTokens(s, client), QStringLiteral("Topping up relay tokens"));
    fireAndForget(adoptNewerSecret(s, client), QStringLiteral("Checking the company secret"));
    if (s->owner)
        Q_EMIT s->owner->changes(QSet<QString>());
    co_return client;
}

QCoro::Task<std::shared_ptr<CallClient>> openClient(std::shared_ptr<State> s)
{
    if (s->closed)
        throw linkClosed();
    if (isOpen(s->client))
        co_return std::shared_ptr<CallClient>(s->client);
    auto running = s->connecting->run();
    co_return co_await std::move(running);
}

// Whether a call failed because its connection was gone, with no answer of the head.
bool endedUnanswered(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CallFailed& e) {
        return e.code() == QLatin1String("closed");
    } catch (...) {
        return false;
    }
}

QCoro::Task<Json> callOn(std::shared_ptr<State> s, QString method, Json arguments, bool signedCommand)
{
    // A connection that was open before this call may have died unnoticed: a head that restarted,
    // or a network that changed, says nothing until the device sends again.
    const bool wasOpen = isOpen(s->client);
    auto opening = openClient(s);
    const std::shared_ptr<CallClient> client = co_await std::move(opening);
    if (signedCommand) {
        // A command is never sent twice: it may have reached the head before the connection went.
        // Its failure is the link's own interruption, and the lost session brings the retry.
        auto sending = client->command(std::move(method), std::move(arguments));
        co_return co_await std::move(sending);
    }
    std::exception_ptr failure;
    try {
        auto sending = client->call(method, arguments);
        co_return co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    // A query changes nothing on the head, so one that found its old connection gone without an
    // answer is asked once more over a fresh connection.
    if (!wasOpen || s->closed || !client->isClosed() || !endedUnanswered(failure))
        std::rethrow_exception(failure);
    qCInfo(lcLink).noquote() << "The connection to the head had ended unnoticed; asking" << method << "again";
    // The end of the old client is taken now, before a new one is opened in its place.
    onClientEnded(s, client.get());
    auto reopening = openClient(s);
    const std::shared_ptr<CallClient> fresh = co_await std::move(reopening);
    auto sending = fresh->call(std::move(method), std::move(arguments));
    co_return co_await std::move(sending);
}

QCoro::Task<bool> reconnectOn(std::shared_ptr<State> s)
{
    try {
        auto opening = openClient(s);
        co_await std::move(opening);
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// A failed retry schedules the next one through the attempt itself.
QCoro::Task<void> retry(std::shared_ptr<State> s)
{
    auto reconnecting = reconnectOn(std::move(s));
    co_await std::move(reconnecting);
}

QCoro::Task<void> closeOn(std::shared_ptr<State> s)
{
    if (!s->closed)
        qCInfo(lcLink) << "Closing the link to the head";
    s->closed = true;
    s->retryTimer->stop();
    if (auto client = std::exchange(s->client, nullptr)) {
        auto closing = client->close();
        co_await std::move(closing);
    }
    auto stopping = s->link->close();
    co_await std::move(stopping);
}

} // namespace

ShellLink::ShellLink(std::shared_ptr<HeadLink> headLink, OnEnrolment onEnrolment, ShellLinkTimings timings,
                     const Clock* clock, QObject* parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    if (!headLink)
        throw ArgumentError(QStringLiteral("No head link"), QStringLiteral("headLink"));
    m_state->link = std::move(headLink);
    m_state->onEnrolment = std::move(onEnrolment);
    m_state->timings = timings;
    m_state->clock = clock ? clock : &Clock::system();
    m_state->owner = this;
    m_state->retryTimer = std::make_unique<QTimer>();
    m_state->retryTimer->setSingleShot(true);
    std::weak_ptr<State> weak = m_state;
    QObject::connect(m_state->retryTimer.get(), &QTimer::timeout, [weak] {
        if (auto s = weak.lock())
            fireAndForget(retry(std::move(s)), QStringLiteral("Reconnecting to the head"));
    });
    State* raw = m_state.get();
    m_state->connecting = std::make_unique<SharedTask<std::shared_ptr<CallClient>>>(
        [raw] { return attempt(raw->shared_from_this()); });
}

ShellLink::~ShellLink()
{
    m_state->closed = true;
    m_state->owner = nullptr;
    m_state->retryTimer->stop();
    m_state->client.reset();
}

HeadLink& ShellLink::headLink() const
{
    return *m_state->link;
}

QCoro::Task<Json> ShellLink::call(QString method, Json arguments)
{
    return callOn(m_state, std::move(method), std::move(arguments), false);
}

QCoro::Task<Json> ShellLink::command(QString method, Json arguments)
{
    return callOn(m_state, std::move(method), std::move(arguments), true);
}

QCoro::Task<bool> ShellLink::reconnect()
{
    return reconnectOn(m_state);
}

QCoro::Task<void> ShellLink::close()
{
    return closeOn(m_state);
}

bool ShellLink::connected() const
{
    return isOpen(m_state->client);
}

bool ShellLink::isClosed() const
{
    return m_state->closed;
}

bool ShellLink::isRetryPending() const
{
    return m_state->retryTimer->isActive();
}

bool ShellLink::concerns(const QSet<QString>& topics, const QString& topic)
{
    return topics.isEmpty() || topics.contains(topic);
}

TopicChanges* ShellLink::changesOf(const QString& topic, QObject* parent)
{
    return new TopicChanges(this, topic, parent);
}

TopicChanges::TopicChanges(ShellLink* link, QString topic, QObject* parent)
    : QObject(parent), m_topic(std::move(topic))
{
    QObject::connect(link, &ShellLink::changes, this, [this](const QSet<QString>& topics) {
        if (ShellLink::concerns(topics, m_topic))
            Q_EMIT changes(topics);
    });
}

LinkFailure describeLinkFailure(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CallFailed& e) {
        const bool interrupted = e.code() == QLatin1String("closed") || e.code() == QLatin1String("failed");
        QString message = e.message();
        if (message.isEmpty())
            message = QStringLiteral("The head refused the request (%1)").arg(e.code());
        return LinkFailure{interrupted ? LinkFailure::Kind::Interrupted : LinkFailure::Kind::Refused, e.code(),
                           message};
    } catch (const sync::SocketError& e) {
        return LinkFailure{LinkFailure::Kind::Unreachable, {}, QStringLiteral("The head cannot be reached: ") + e.message()};
    } catch (const sync::SessionRejected& e) {
        return LinkFailure{LinkFailure::Kind::Unreachable, {}, QStringLiteral("The head cannot be reached: ") + e.message()};
    } catch (const sync::RelayUnavailable& e) {
        return LinkFailure{LinkFailure::Kind::Unreachable, {}, QStringLiteral("The head cannot be reached: ") + e.message()};
    } catch (const sync::CertificateRejected& e) {
        return LinkFailure{LinkFailure::Kind::Unreachable, {}, QStringLiteral("The head cannot be reached: ") + e.message()};
    } catch (const TimeoutError& e) {
        return LinkFailure{LinkFailure::Kind::Unreachable, {}, QStringLiteral("The head cannot be reached: ") + e.message()};
    } catch (const Error& e) {
        return LinkFailure{LinkFailure::Kind::Other, {}, e.message()};
    } catch (const std::exception& e) {
        return LinkFailure{LinkFailure::Kind::Other, {}, QString::fromUtf8(e.what())};
    } catch (...) {
        return LinkFailure{LinkFailure::Kind::Other, {}, QStringLiteral("Something went wrong")};
    }
}

QString linkFailureMessage(std::exception_ptr failure)
{
    return describeLinkFailure(std::move(failure)).message;
}

} // namespace tarvo::head_link

#include "moc_shell_link.cpp"

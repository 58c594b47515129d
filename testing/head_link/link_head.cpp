/*
 * Runs a test head that accepts devices over TCP or on a given channel, performs the handshake and
 * serves their calls, recording what happened. Each channel gets its own detached serveChannel()
 * coroutine. They share one State, which holds the counters, the recorded calls and the server of
 * the latest session, the target of pushes and drops. ClosingListener instead accepts connections
 * and aborts them at once.
 */
#include "testing/head_link/link_head.h"

#include "core/async.h"

#include <QTcpSocket>

namespace tarvo::testing {

// Kept apart from LinkHead because detached coroutines hold it by shared pointer and may outlive
// the head.
struct LinkHead::State {
    explicit State(HeadSetup s) : setup(std::move(s)) {}
    HeadSetup setup;
    QTcpServer server;
    TestCallServer::Handler handler;
    int sessions = 0;
    int connections = 0;
    QStringList refusals;
    QList<ReceivedCall> calls;
    std::shared_ptr<TestCallServer> current;
    QList<std::shared_ptr<sync::FrameChannel>> channels;
};

namespace {

QCoro::Task<void> serveChannel(std::shared_ptr<LinkHead::State> s, std::shared_ptr<sync::FrameChannel> channel)
{
    std::shared_ptr<HeadSession> session;
    try {
        auto responding = respondToSession(channel, s->setup);
        session = co_await std::move(responding);
    } catch (const HeadRefused& e) {
        // A refused device is recorded but not counted as a session, so connections() can exceed
        // sessions().
        s->refusals.append(e.message());
        co_return;
    }
    ++s->sessions;
    auto server = std::make_shared<TestCallServer>(std::move(session));
    s->current = server;
    // The state holds the server through `current`, so the handler takes a weak pointer back to
    // avoid an ownership cycle.
    std::weak_ptr<LinkHead::State> weak = s;
    auto serving = server->serve([weak](const ReceivedCall& call) -> Json {
        auto state = weak.lock();
        if (!state)
            return nullptr;
        state->calls.append(call);
        // Looked up on each call, so setHandler() also affects sessions that are already open.
        // Without a handler the answer is null.
        return state->handler ? state->handler(call) : Json(nullptr);
    });
    try {
        co_await std::move(serving);
    } catch (...) {
        // The device went away mid-frame.
    }
    // A newer session may have taken over: if B connected while A was served, A's end must leave B
    // in place.
    if (s->current == server)
        s->current.reset();
}

// Holding the server by value keeps it alive until its close has finished.
QCoro::Task<void> closeServer(std::shared_ptr<TestCallServer> server)
{
    auto closing = server->close();
    co_await std::move(closing);
}

} // namespace

LinkHead::LinkHead(HeadSetup setup) : m_state(std::make_shared<State>(std::move(setup)))
{
    m_state->server.listen(QHostAddress::LocalHost, 0);
    std::weak_ptr<State> weak = m_state;
    QObject::connect(&m_state->server, &QTcpServer::newConnection, [weak] {
        auto s = weak.lock();
        if (!s)
            return;
        // Drains the queue, since several connections may be waiting when the signal is handled.
        while (QTcpSocket* socket = s->server.nextPendingConnection()) {
            ++s->connections;
            auto channel = std::make_shared<sync::SocketFrameChannel>(socket);
            s->channels.append(channel);
            fireAndForget(serveChannel(s, channel), QStringLiteral("Serving a device"));
        }
    });
}

// Running coroutines own the state, so releasing it here would not stop them; closing the incoming
// queues ends their waits for frames.
LinkHead::~LinkHead()
{
    m_state->server.close();
    for (const auto& channel : std::as_const(m_state->channels))
        channel->incoming().close();
    m_state->current.reset();
}

quint16 LinkHead::port() const
{
    return m_state->server.serverPort();
}

QString LinkHead::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void LinkHead::setHandler(TestCallServer::Handler handler)
{
    m_state->handler = std::move(handler);
}

// Serves a channel that did not come through the listener, so connections() does not count it.
void LinkHead::serve(std::shared_ptr<sync::FrameChannel> channel)
{
    m_state->channels.append(channel);
    fireAndForget(serveChannel(m_state, std::move(channel)), QStringLiteral("Serving a device"));
}

int LinkHead::sessions() const
{
    return m_state->sessions;
}

int LinkHead::connections() const
{
    return m_state->connections;
}

QStringList LinkHead::refusals() const
{
    return m_state->refusals;
}

QList<ReceivedCall> LinkHead::calls() const
{
    return m_state->calls;
}

QStringList LinkHead::methods() const
{
    QStringList names;
    for (const ReceivedCall& call : m_state->calls)
        names.append(call.method);
    return names;
}

void LinkHead::pushChanged(const QStringList& topics)
{
    if (m_state->current)
        m_state->current->pushChanged(topics);
}

void LinkHead::dropSession()
{
    // Clears `current` before the close begins, so pushChanged() stops using this session
    // immediately.
    if (auto server = std::exchange(m_state->current, nullptr))
        fireAndForget(closeServer(std::move(server)), QStringLiteral("Dropping a session"));
}

ClosingListener::ClosingListener()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->abort();
            // Deletion is deferred to the event loop, as this runs inside a signal handler of the
            // server that created the socket.
            socket->deleteLater();
        }
    });
}

} // namespace tarvo::testing

/*
 * Opens a WebSocket to the relay, waits until the relay says "paired", then carries binary
 * messages as frames. dialRelay() and joinAtRelay() both run connectRelay(), where a RelayListener
 * queues the socket's signals from before the socket is opened until pairing is settled. On
 * success the socket, and whatever was queued behind "paired", pass to a RelayChannel, which
 * connects its own handlers. On failure a RelayUnavailable says whether the relay was reached, and
 * TokenWallet::spend() uses that to decide if the token is spent.
 */
#include "sync/transport/relay_channel.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QWebSocket>

namespace tarvo::sync {

namespace {

// WebSocket close codes from the range left to applications; they select the text in
// pairingMessage().
constexpr int kNoHost = 4404;
constexpr int kOtherHead = 4409;

QString pairingMessage(int closeCode)
{
    if (closeCode == kNoHost)
        return QStringLiteral("No head at the meeting point");
    if (closeCode == kOtherHead)
        return QStringLiteral("Another head hosts this join point");
    return QStringLiteral("Not paired");
}

// Qt reports a refused upgrade only in its error text.
std::optional<int> httpStatusOf(const QString& errorText)
{
    // An error text ending in "http status code: 503" gives 503. Errors without such a text, such
    // as a refused TCP connection, give nothing, and connectRelay() then reports the relay as not
    // reached.
    static const QRegularExpression re(QStringLiteral("http status code: (\\d{3})"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(errorText);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

// Everything a socket being opened and paired reports, in order, so nothing that arrives in
// one read (the upgrade, "paired" and the first frames) is lost between two waits.
struct RelayEvent {
    enum Kind { Connected, Text, Binary, Error, Disconnected } kind;
    QString text;
    QByteArray data;
};

// Must be attached before the socket is opened, or early signals are missed. The listener is the
// context object of its connections, so deleting it ends the queuing.
class RelayListener : public QObject {
public:
    explicit RelayListener(QWebSocket* socket)
    {
        connect(socket, &QWebSocket::connected, this, [this] { events.push({RelayEvent::Connected, {}, {}}); });
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this](const QString& t) { events.push({RelayEvent::Text, t, {}}); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this](const QByteArray& d) { events.push({RelayEvent::Binary, {}, d}); });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket](QAbstractSocket::SocketError) {
            events.push({RelayEvent::Error, socket->errorString(), {}});
        });
        connect(socket, &QWebSocket::disconnected, this, [this] { events.push({RelayEvent::Disconnected, {}, {}}); });
    }
    AsyncQueue<RelayEvent> events;
};

// The next event, or nothing when none came within `limit`.
[[nodiscard]] QCoro::Task<std::optional<RelayEvent>> nextEvent(RelayListener* listener, std::chrono::milliseconds limit)
{
    try {
        auto next = listener->events.next(limit);
        co_return co_await std::move(next);
    } catch (const TimeoutError&) {
        co_return std::nullopt;
    }
}

[[nodiscard]] QCoro::Task<void> awaitDisconnect(QWebSocket* socket, std::chrono::milliseconds limit)
{
    // A socket that is already down will not emit disconnected again, so waiting for it would use
    // up the whole limit. Running into the limit is not an error here; the task simply ends.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    auto disconnected = qCoro(socket, &QWebSocket::disconnected, limit);
    co_await std::move(disconnected);
}

// Tokens and handshakes must not travel in the clear: only wss:// leaves this machine.
bool isAllowedRelay(const QUrl& url)
{
    if (url.scheme() == QLatin1String("wss"))
        return true;
    if (url.scheme() != QLatin1String("ws"))
        return false;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

[[nodiscard]] QCoro::Task<std::shared_ptr<RelayChannel>> connectRelay(QUrl base, QString verb, QString point,
                                                                      std::optional<RelayToken> token, RelayTimings timings)
{
    // Checked before a socket exists, so the token is not sent over a refused address. As reached
    // is false, TokenWallet::spend() puts the token back.
    if (!isAllowedRelay(base))
        throw RelayUnavailable(QStringLiteral("The relay address must use wss://: %1").arg(base.toString()), false, false);
    const QUrl url = relayUri(base, QStringLiteral("v1/%1/%2").arg(verb, point));
    QNetworkRequest request(url);
    if (token)
        request.setRawHeader("authorization", token->header().toUtf8());
    auto socket = std::make_unique<QWebSocket>();
    auto listener = std::make_unique<RelayListener>(socket.get());
    socket->open(request);

    QCoro::Task<std::optional<RelayEvent>> opening = nextEvent(listener.get(), timings.open);
    const auto opened = co_await std::move(opening);
    // Three cases end here: no event in time, an error, or another event before the connection was
    // up. A status in the text proves that the relay answered: 503 gives reached and retryable,
    // 404 gives reached but not retryable. A timeout has no status, so it counts as not reached.
    if (!opened || opened->kind != RelayEvent::Connected) {
        const QString message = !opened ? QStringLiteral("The relay did not answer in time")
            : opened->kind == RelayEvent::Error ? opened->text
                                                 : socket->errorString();
        // The listener goes first, so the signals abort() may raise find no receiver.
        listener.reset();
        socket->abort();
        if (const auto status = httpStatusOf(message))
            throw RelayUnavailable(message, true, *status == 429 || *status == 503);
        throw RelayUnavailable(message, false, false);
    }

    // Pairing has its own limit, counted from the upgrade; with the default timings the two waits
    // can take up to 30 seconds together.
    QCoro::Task<std::optional<RelayEvent>> pairing = nextEvent(listener.get(), timings.pairing);
    const auto first = co_await std::move(pairing);
    if (first && first->kind == RelayEvent::Text && first->text == QLatin1String("paired")) {
        // Frames that came in the same read as "paired" belong to the channel.
        QList<QByteArray> early;
        bool ended = false;
        // There must be no co_await from here until the RelayChannel has connected its handlers. A
        // return to the event loop after the queue is drained could deliver a frame that neither
        // side picks up.
        while (auto e = listener->events.tryNext()) {
            if (e->kind == RelayEvent::Binary)
                early << e->data;
            else if (e->kind == RelayEvent::Disconnected || e->kind == RelayEvent::Error)
                ended = true;
        }
        listener.reset();
        co_return std::make_shared<RelayChannel>(socket.release(), timings, early, ended);
    }

    // The relay's close code is read only if its disconnect was the first event. For a timeout or
    // an unexpected message we close the socket ourselves and the code stays 0, which gives "Not
    // paired". In each of these cases the relay was reached, so the token is spent.
    bool disconnected = first && first->kind == RelayEvent::Disconnected;
    if (!disconnected && socket->state() != QAbstractSocket::UnconnectedState) {
        socket->close();
        QCoro::Task<void> closing = awaitDisconnect(socket.get(), timings.closeWait);
        co_await std::move(closing);
    }
    const int code = disconnected ? int(socket->closeCode()) : 0;
    listener.reset();
    socket->abort();
    throw RelayUnavailable(pairingMessage(code), true, false);
}

} // namespace

// Works on a copy, so the base's other parts stay. A base path of "/relay" and "v1/dial/x" give
// "/relay/v1/dial/x"; an empty base path gives "/v1/dial/x".
QUrl relayUri(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString p = base.path();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    url.setPath(p + path);
    return url;
}

// Not a coroutine itself: the arguments move into the parameters of connectRelay(), whose
// coroutine frame keeps them for as long as the task runs.
QCoro::Task<std::shared_ptr<RelayChannel>> dialRelay(QUrl base, QString meetingPoint, std::optional<RelayToken> token,
                                                     RelayTimings timings)
{
    return connectRelay(std::move(base), QStringLiteral("dial"), std::move(meetingPoint), std::move(token), timings);
}

QCoro::Task<std::shared_ptr<RelayChannel>> joinAtRelay(QUrl base, QString joinPoint, RelayTimings timings)
{
    return connectRelay(std::move(base), QStringLiteral("join"), std::move(joinPoint), std::nullopt, timings);
}

// Early frames are queued before the handlers are connected, which keeps them ahead of later ones.
// If an early frame is too long, take() has already failed the channel, and neither handlers nor
// ping timer are set up. If the connection has ended, the reader still gets the early frames and
// then the end.
RelayChannel::RelayChannel(QWebSocket* socket, RelayTimings timings, const QList<QByteArray>& early, bool ended)
    : m_socket(socket), m_timings(timings), m_ping(new QTimer(this))
{
    socket->setParent(this);
    for (const auto& frame : early) {
        if (!take(frame))
            return;
    }
    if (ended) {
        m_incoming.close();
        return;
    }
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& frame) { take(frame); });
    // Text messages after pairing carry nothing for us.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            return; // the disconnect that follows ends the stream
        m_incoming.fail(SocketError(m_socket ? m_socket->errorString() : QStringLiteral("Relay connection failed")));
    });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this] {
        m_ping->stop();
        m_incoming.close();
    });
    QObject::connect(m_ping, &QTimer::timeout, this, [this] {
        if (m_socket)
            m_socket->ping();
    });
    m_ping->start(m_timings.ping);
}

// The connections are cut before abort(), because its disconnected signal would otherwise run a
// handler on an object being destroyed. The socket itself is a child object and is deleted by the
// QObject base.
RelayChannel::~RelayChannel()
{
    m_incoming.close();
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

bool RelayChannel::take(const QByteArray& frame)
{
    if (m_failed)
        return false;
    // The limit itself is still accepted: 16777216 bytes pass, 16777217 fail the channel.
    if (frame.size() > qsizetype(kMaxReceivedFrame)) {
        // As on TCP: the channel fails and nothing more is read from it.
        m_failed = true;
        m_incoming.fail(std::make_exception_ptr(frameTooLarge(frame.size())));
        // The disconnected handler would stop the timer, but it is cut off just below, so the
        // timer is stopped here.
        m_ping->stop();
        if (m_socket) {
            QObject::disconnect(m_socket, nullptr, this, nullptr);
            m_socket->abort();
        }
        return false;
    }
    m_incoming.push(frame);
    return true;
}

// A frame is dropped silently when the socket is not connected; the sender learns of the end
// through incoming().
void RelayChannel::send(const QByteArray& frame)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendBinaryMessage(frame);
}

// Members are used after the wait, so the channel has to outlive this task. The last
// m_incoming.close() ends the reader even if the peer did not finish the closing handshake within
// closeWait.
QCoro::Task<void> RelayChannel::close()
{
    m_ping->stop();
    QPointer<QWebSocket> socket = m_socket;
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        m_incoming.close();
        co_return;
    }
    socket->close();
    QCoro::Task<void> closing = awaitDisconnect(socket.data(), m_timings.closeWait);
    co_await std::move(closing);
    m_incoming.close();
}

} // namespace tarvo::sync

#include "moc_relay_channel.cpp"

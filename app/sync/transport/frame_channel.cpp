#include "sync/transport/frame_channel.h"

#include "sync/transport/relay_tokens.h"

#include <QCoroAbstractSocket>
#include <QCoroSignal>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace tarvo::sync {

// ---- TCP ----------------------------------------------------------------------------------

SocketFrameChannel::SocketFrameChannel(QTcpSocket* socket, std::chrono::milliseconds closeFlushLimit)
    : m_socket(socket), m_closeFlushLimit(closeFlushLimit)
{
    socket->setParent(this);
    // Frames are whole messages answered by the peer: waiting to fill segments (Nagle) only
    // adds a delayed-acknowledgement stall to every round trip.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_prefix.reserve(4);
    QObject::connect(socket, &QTcpSocket::readyRead, this, &SocketFrameChannel::onData);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onData(); // whatever arrived before the end still counts
            m_incoming.close();
            return;
        }
        fail(std::make_exception_ptr(SocketError(m_socket ? m_socket->errorString() : QStringLiteral("Socket error"))));
    });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this] {
        onData();
        m_incoming.close();
    });
    // Bytes may have arrived before we listened.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SocketFrameChannel::onData, Qt::QueuedConnection);
}

SocketFrameChannel::~SocketFrameChannel()
{
    m_incoming.close();
    destroySocket();
}

namespace {

// True once connected; false on the socket's error or when `timeout` runs out.
QCoro::Task<bool> awaitConnected(QTcpSocket* socket, std::chrono::milliseconds timeout)
{
    AsyncEvent done;
    bool connected = false;
    QObject context;
    QObject::connect(socket, &QTcpSocket::connected, &context, [&] {
        if (!done.isSet()) {
            connected = true;
            done.set();
        }
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, &context, [&] { done.set(); });
    QTimer::singleShot(timeout, &context, [&] { done.set(); });
    co_await done.wait();
    co_return connected;
}

} // namespace

QCoro::Task<std::unique_ptr<SocketFrameChannel>> SocketFrameChannel::connect(QString host, quint16 port,
                                                                             std::chrono::milliseconds timeout)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, port);
    QCoro::Task<bool> connecting = awaitConnected(socket.get(), timeout);
    const bool connected = co_await std::move(connecting);
    if (!connected) {
        const QString reason = socket->error() == QAbstractSocket::UnknownSocketError
            ? QStringLiteral("Connection timed out")
            : socket->errorString();
        socket->abort();
        throw SocketError(QStringLiteral("%1 (%2:%3)").arg(reason, host).arg(port));
    }
    co_return std::make_unique<SocketFrameChannel>(socket.release());
}

void SocketFrameChannel::onData()
{
    if (!m_socket || m_destroyed)
        return;
    const QByteArray chunk = m_socket->readAll();
    qsizetype at = 0;
    while (at < chunk.size()) {
        if (m_expected) {
            const qsizetype take = std::min<qsizetype>(qsizetype(*m_expected) - m_body.size(), chunk.size() - at);
            m_body.append(chunk.constData() + at, take);
            at += take;
            if (m_body.size() == qsizetype(*m_expected)) {
                m_incoming.push(std::move(m_body));
                m_body = QByteArray();
                m_expected.reset();
            }
            continue;
        }
        const qsizetype take = std::min<qsizetype>(4 - m_prefix.size(), chunk.size() - at);
        m_prefix.append(chunk.constData() + at, take);
        at += take;
        if (m_prefix.size() < 4)
            continue;
        const auto* p = reinterpret_cast<const uchar*>(m_prefix.constData());
        const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
        m_prefix.clear();
        if (length > kMaxFrame) {
            fail(std::make_exception_ptr(
                StateError(QStringLiteral("Frame of %1 bytes exceeds %2").arg(length).arg(kMaxFrame))));
            return; // the rest of the chunk is dropped
        }
        if (length == 0) {
            m_incoming.push(QByteArray());
        } else {
            m_expected = length;
            m_body.reserve(qsizetype(std::min<quint32>(length, 1u << 20)));
        }
    }
}

void SocketFrameChannel::send(const QByteArray& frame)
{
    if (!m_socket || m_destroyed)
        return;
    const auto n = quint32(frame.size());
    const char prefix[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    m_socket->write(prefix, 4);
    m_socket->write(frame);
}

void SocketFrameChannel::fail(std::exception_ptr error)
{
    m_incoming.fail(std::move(error));
    destroySocket();
}

void SocketFrameChannel::destroySocket()
{
    if (m_destroyed)
        return;
    m_destroyed = true;
    if (m_socket) {
        QTcpSocket* socket = m_socket;
        m_socket = nullptr;
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}

QCoro::Task<void> SocketFrameChannel::close()
{
    if (m_destroyed || !m_socket)
        co_return;
    QPointer<QTcpSocket> socket = m_socket;
    QElapsedTimer elapsed;
    elapsed.start();
    while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        const auto left = m_closeFlushLimit.count() - elapsed.elapsed();
        if (left <= 0)
            break;
        co_await qCoro(socket.data()).waitForBytesWritten(std::chrono::milliseconds(left));
    }
    m_incoming.close();
    if (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0)
        socket->disconnectFromHost(); // orderly end once everything went out
    destroySocket();
}

// ---- Relay --------------------------------------------------------------------------------

namespace {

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
QCoro::Task<std::optional<RelayEvent>> nextEvent(RelayListener* listener, std::chrono::milliseconds limit)
{
    try {
        auto next = listener->events.next(limit);
        co_return co_await std::move(next);
    } catch (const TimeoutError&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> awaitDisconnect(QWebSocket* socket, std::chrono::milliseconds limit)
{
    if (socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    co_await qCoro(socket, &QWebSocket::disconnected, limit);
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

QCoro::Task<std::unique_ptr<RelayChannel>> connectRelay(QUrl base, QString verb, QString point,
                                                        std::optional<RelayToken> token, RelayTimings timings)
{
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
    if (!opened || opened->kind != RelayEvent::Connected) {
        const QString message = !opened ? QStringLiteral("The relay did not answer in time")
            : opened->kind == RelayEvent::Error ? opened->text
                                                 : socket->errorString();
        listener.reset();
        socket->abort();
        if (const auto status = httpStatusOf(message))
            throw RelayUnavailable(message, true, *status == 429 || *status == 503);
        throw RelayUnavailable(message, false, false);
    }

    QCoro::Task<std::optional<RelayEvent>> pairing = nextEvent(listener.get(), timings.pairing);
    const auto first = co_await std::move(pairing);
    if (first && first->kind == RelayEvent::Text && first->text == QLatin1String("paired")) {
        // Frames that came in the same read as "paired" belong to the channel.
        QList<QByteArray> early;
        bool ended = false;
        while (auto e = listener->events.tryNext()) {
            if (e->kind == RelayEvent::Binary)
                early << e->data;
            else if (e->kind == RelayEvent::Disconnected || e->kind == RelayEvent::Error)
                ended = true;
        }
        listener.reset();
        co_return std::make_unique<RelayChannel>(socket.release(), timings, early, ended);
    }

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

QUrl relayUri(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString p = base.path();
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    url.setPath(p + path);
    return url;
}

QCoro::Task<std::unique_ptr<RelayChannel>> dialRelay(QUrl base, QString meetingPoint, std::optional<RelayToken> token,
                                                     RelayTimings timings)
{
    return connectRelay(std::move(base), QStringLiteral("dial"), std::move(meetingPoint), std::move(token), timings);
}

QCoro::Task<std::unique_ptr<RelayChannel>> joinAtRelay(QUrl base, QString joinPoint, RelayTimings timings)
{
    return connectRelay(std::move(base), QStringLiteral("join"), std::move(joinPoint), std::nullopt, timings);
}

RelayChannel::RelayChannel(QWebSocket* socket, RelayTimings timings, const QList<QByteArray>& early, bool ended)
    : m_socket(socket), m_timings(timings), m_ping(new QTimer(this))
{
    socket->setParent(this);
    for (const auto& frame : early)
        m_incoming.push(frame);
    if (ended) {
        m_incoming.close();
        return;
    }
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray& frame) { m_incoming.push(frame); });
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

RelayChannel::~RelayChannel()
{
    m_incoming.close();
    if (m_socket) {
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

void RelayChannel::send(const QByteArray& frame)
{
    if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->sendBinaryMessage(frame);
}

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

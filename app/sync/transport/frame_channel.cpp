/*
 * Carries whole frames over a TCP stream, each as a four-byte big-endian length followed by that
 * many bytes. onData rebuilds frames from chunks cut at any point, keeping the unfinished part in
 * members between calls, and pushes them to m_incoming. An end by the peer closes m_incoming after
 * the remaining bytes are read, while an error fails it and drops the socket. Once destroySocket
 * has run, sending and reading do nothing.
 */
#include "sync/transport/frame_channel.h"

#include <QCoroAbstractSocket>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

namespace tarvo::sync {

StateError frameTooLarge(qint64 length)
{
    return StateError(QStringLiteral("Frame of %1 bytes exceeds %2").arg(length).arg(kMaxReceivedFrame));
}

SocketFrameChannel::SocketFrameChannel(QTcpSocket* socket, std::chrono::milliseconds closeFlushLimit)
    : m_socket(socket), m_closeFlushLimit(closeFlushLimit)
{
    // The channel takes ownership of the socket.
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
[[nodiscard]] QCoro::Task<bool> awaitConnected(QTcpSocket* socket, std::chrono::milliseconds timeout)
{
    AsyncEvent done;
    bool connected = false;
    // Declared last and so destroyed first: this cuts the connections and the timer before the
    // locals their lambdas refer to go away.
    QObject context;
    QObject::connect(socket, &QTcpSocket::connected, &context, [&] {
        // A connection made after the time-out fired, but before the coroutine resumed, still
        // counts as a failure.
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

QCoro::Task<std::shared_ptr<SocketFrameChannel>> SocketFrameChannel::connect(QString host, quint16 port,
                                                                             std::chrono::milliseconds timeout)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(host, port);
    QCoro::Task<bool> connecting = awaitConnected(socket.get(), timeout);
    const bool connected = co_await std::move(connecting);
    if (!connected) {
        // UnknownSocketError is the value of a socket that has reported no error, so here the
        // timer must have ended the wait.
        const QString reason = socket->error() == QAbstractSocket::UnknownSocketError
            ? QStringLiteral("Connection timed out")
            : socket->errorString();
        socket->abort();
        throw SocketError(QStringLiteral("%1 (%2:%3)").arg(reason, host).arg(port));
    }
    co_return std::make_shared<SocketFrameChannel>(socket.release());
}

// Handles one chunk in a loop, since it may hold several frames or a part of one. For 00 00 00 03
// 61 62 the prefix gives length 3 and the body holds "ab"; when 63 arrives later, "abc" is pushed.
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
        // Checked before any body byte is stored. The failure ends the channel, so reading does
        // not resume at a later frame.
        if (length > kMaxFrame) {
            fail(std::make_exception_ptr(frameTooLarge(length)));
            return; // the rest of the chunk is dropped
        }
        // Pushed at once: if the chunk ended here, the body branch would not run until more bytes
        // came, and the empty frame would be held back.
        if (length == 0) {
            m_incoming.push(QByteArray());
        } else {
            m_expected = length;
            // Reserves at most 1 MiB (1 << 20 bytes) on the strength of the prefix alone; a longer
            // body grows as its bytes arrive.
            m_body.reserve(qsizetype(std::min<quint32>(length, 1u << 20)));
        }
    }
}

void SocketFrameChannel::send(const QByteArray& frame)
{
    if (!m_socket || m_destroyed)
        return;
    const auto n = quint32(frame.size());
    // Most significant byte first, as onData reads it: 300 goes out as 00 00 01 2C.
    const char prefix[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    // Both writes only fill the socket's buffer; close() is what waits for it to drain.
    m_socket->write(prefix, 4);
    m_socket->write(frame);
}

void SocketFrameChannel::fail(std::exception_ptr error)
{
    // Passed on before the socket goes, so the reader learns the cause and not just an end.
    m_incoming.fail(std::move(error));
    destroySocket();
}

void SocketFrameChannel::destroySocket()
{
    if (m_destroyed)
        return;
    // Set first, so that a nested call returns at once.
    m_destroyed = true;
    if (m_socket) {
        QTcpSocket* socket = m_socket;
        m_socket = nullptr;
        // abort() can emit disconnected, which would otherwise run this channel's handlers again.
        QObject::disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        // Not deleted directly, because this can run inside one of the socket's own signals.
        socket->deleteLater();
    }
}

QCoro::Task<void> SocketFrameChannel::close()
{
    if (m_destroyed || !m_socket)
        co_return;
    // An error during the wait can destroy the socket; the QPointer then becomes null and the loop
    // stops.
    QPointer<QTcpSocket> socket = m_socket;
    QElapsedTimer elapsed;
    elapsed.start();
    // One wait may see only part of the buffer written, so it is repeated with the time left: with
    // a limit of 5000 ms and 1200 ms gone, 3800 ms remain.
    while (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        const auto left = m_closeFlushLimit.count() - elapsed.elapsed();
        if (left <= 0)
            break;
        // The wrapper and its task are named: the task may use the wrapper while it waits.
        auto device = qCoro(socket.data());
        auto written = device.waitForBytesWritten(std::chrono::milliseconds(left));
        co_await std::move(written);
    }
    m_incoming.close();
    if (socket && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() == 0)
        socket->disconnectFromHost(); // orderly end once everything went out
    // Bytes still unsent when the limit ran out are discarded by the abort in here.
    destroySocket();
}

} // namespace tarvo::sync

#include "moc_frame_channel.cpp"

#include "tarvo_app/link_hand_off.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

namespace tarvo::app {

Q_LOGGING_CATEGORY(lcLinks, "tarvo.app.links")

namespace {

// How long a connection may take to hand its line over.
constexpr int kReadMs = 3000;

} // namespace

QString LinkHandOff::address(const QString& folder)
{
#ifdef Q_OS_WIN
    // A pipe name of this user's folder.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("tarvo-work-links-") + QString::fromLatin1(digest.toHex().left(24));
#else
    // A socket file beside the lock, in the user's own folder.
    return QDir(folder).filePath(QStringLiteral("tarvo-work.links"));
#endif
}

LinkHandOff::LinkHandOff(std::unique_ptr<QLocalServer> server) : m_server(std::move(server))
{
    connect(m_server.get(), &QLocalServer::newConnection, this, &LinkHandOff::take);
}

LinkHandOff::~LinkHandOff() = default;

std::unique_ptr<LinkHandOff> LinkHandOff::listen(const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return nullptr;
    const QString name = address(folder);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the lock owns the address: what a copy that died left there goes.
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        qCWarning(lcLinks).noquote() << "Links opened while the program runs will not reach it:" << server->errorString();
        return nullptr;
    }
    return std::unique_ptr<LinkHandOff>(new LinkHandOff(std::move(server)));
}

void LinkHandOff::take()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setReadBufferSize(kMaxBytes + 1);
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, &QLocalSocket::abort);
        timer->start(kReadMs);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() > kMaxBytes) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(kMaxBytes).trimmed();
            socket->disconnectFromServer();
            const QUrl link(QString::fromUtf8(line), QUrl::StrictMode);
            if (line.isEmpty() || !link.isValid())
                return;
            emit linkReceived(link);
        });
    }
}

bool handLinkOver(const QString& folder, const QUrl& link, std::chrono::milliseconds wait)
{
    const QByteArray line = link.toString(QUrl::FullyEncoded).toUtf8() + '\n';
    if (line.size() > LinkHandOff::kMaxBytes)
        return false;
    QLocalSocket socket;
    socket.connectToServer(LinkHandOff::address(folder));
    if (!socket.waitForConnected(int(wait.count())))
        return false;
    if (socket.write(line) != line.size() || !socket.waitForBytesWritten(int(wait.count())))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(wait.count()));
    return true;
}

} // namespace tarvo::app

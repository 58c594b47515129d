#include "tarvo_app/link_hand_off.h"

#include "desktop/win32_api.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <vector>

namespace tarvo::app {

Q_LOGGING_CATEGORY(lcLinks, "tarvo.app.links")

namespace {

// How long a connection may take to hand its line over.
constexpr int kReadMs = 3000;

#ifdef Q_OS_WIN

namespace win32 = desktop::win32;

// The token user (win32::TokenUser and the identifier it points into) of a process, in a buffer
// of its own; empty when it cannot be read.
std::vector<unsigned char> tokenUserOf(win32::Handle process)
{
    win32::Handle token = nullptr;
    if (!win32::OpenProcessToken(process, win32::kTokenQuery, &token) || !token)
        return {};
    win32::Dword size = 0;
    win32::GetTokenInformation(token, win32::kTokenUserClass, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool read = size >= sizeof(win32::TokenUser) &&
        win32::GetTokenInformation(token, win32::kTokenUserClass, buffer.data(), size, &size);
    win32::CloseHandle(token);
    return read ? buffer : std::vector<unsigned char>();
}

void* sidIn(const std::vector<unsigned char>& tokenUser)
{
    return reinterpret_cast<const win32::TokenUser*>(tokenUser.data())->sid;
}

// This user's security identifier in its text form.
std::optional<QString> thisUsersSid()
{
    const std::vector<unsigned char> user = tokenUserOf(win32::GetCurrentProcess());
    wchar_t* text = nullptr;
    if (user.empty() || !win32::ConvertSidToStringSidW(sidIn(user), &text) || !text)
        return std::nullopt;
    const QString sid = QString::fromWCharArray(text);
    win32::LocalFree(text);
    return sid;
}

// Whether the process serving the pipe at the other end of `pipe` runs as this user.
bool servedByThisUser(qintptr pipe)
{
    win32::Dword processId = 0;
    if (!win32::GetNamedPipeServerProcessId(reinterpret_cast<win32::Handle>(pipe), &processId))
        return false;
    const win32::Handle server = win32::OpenProcess(win32::kProcessQueryLimitedInformation, 0, processId);
    if (!server)
        return false;
    const std::vector<unsigned char> theirs = tokenUserOf(server);
    win32::CloseHandle(server);
    const std::vector<unsigned char> mine = tokenUserOf(win32::GetCurrentProcess());
    return !theirs.empty() && !mine.empty() && win32::EqualSid(sidIn(theirs), sidIn(mine));
}

#endif

} // namespace

std::optional<QString> handOffPipeName(const QString& sid, const QString& folder)
{
    static const QRegularExpression sidText(QRegularExpression::anchoredPattern(QStringLiteral("S-1-[0-9]+(-[0-9]+){1,15}")));
    if (!sidText.match(sid).hasMatch())
        return std::nullopt;
    // The folder keeps copies of the program that use different lock folders apart.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256);
    return QStringLiteral("tarvo-work-links-") + sid + QLatin1Char('-') + QString::fromLatin1(digest.toHex().left(12));
}

QString LinkHandOff::address(const QString& folder)
{
#ifdef Q_OS_WIN
    // A pipe name of this user's security identifier; none (an address nothing listens on) when it
    // cannot be read.
    const std::optional<QString> sid = thisUsersSid();
    return sid ? handOffPipeName(*sid, folder).value_or(QString()) : QString();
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
    if (name.isEmpty()) {
        qCWarning(lcLinks) << "Links opened while the program runs will not reach it: this user's identity is unknown";
        return nullptr;
    }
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
    const QString name = LinkHandOff::address(folder);
    if (name.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(wait.count())))
        return false;
#ifdef Q_OS_WIN
    // A join link carries an enrolment code: it goes to no one but this user's own copy.
    if (!servedByThisUser(socket.socketDescriptor())) {
        qCWarning(lcLinks) << "A link was not handed over: the program listening for it runs as another user";
        socket.abort();
        return false;
    }
#endif
    if (socket.write(line) != line.size() || !socket.waitForBytesWritten(int(wait.count())))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(int(wait.count()));
    return true;
}

} // namespace tarvo::app

/*
 * Answers HTTP requests on a loopback socket from a table of prepared responses, which can also
 * announce a wrong length, break off or stall. Each accepted socket gathers bytes until the
 * request head is complete; the head is then parsed, recorded and answered from the table. All of
 * this is driven by Qt signals, so nothing is answered unless the server's thread runs its event
 * loop. A response must be in the table before its request's head is complete, as it is looked up
 * just once.
 */
#include "testing/http/test_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace tarvo::testing {

namespace {

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system choose a free port, which url() reads back from the listening socket.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("The test HTTP server cannot listen: %s", qPrintable(m_server.errorString()));
    connect(&m_server, &QTcpServer::newConnection, this, &TestHttpServer::accept);
}

TestHttpServer::~TestHttpServer() = default;

QUrl TestHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void TestHttpServer::serve(const QString& path, TestHttpResponse response)
{
    // A second response for the same path replaces the first.
    m_responses.insert(path, std::move(response));
}

std::unique_ptr<QNetworkAccessManager> TestHttpServer::directClient()
{
    auto client = std::make_unique<QNetworkAccessManager>();
    client->setProxy(QNetworkProxy::NoProxy);
    return client;
}

void TestHttpServer::accept()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Shared by successive readyRead calls, since a request head may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            answer(socket, head);
        });
    }
}

void TestHttpServer::answer(QTcpSocket* socket, const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.path = QString::fromUtf8(requestLine.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (name == "user-agent")
            request.userAgent = line.mid(colon + 1).trimmed();
        else if (name == "cookie")
            request.cookie = line.mid(colon + 1).trimmed();
    }
    m_requests.append(request);

    TestHttpResponse response;
    // The key is the raw request target, so a query string or percent-encoding must match what
    // serve() was given.
    if (const auto it = m_responses.constFind(request.path); it != m_responses.constEnd())
        response = *it;
    else
        response = TestHttpResponse{404, "not found", std::nullopt, std::nullopt, false, {}};

    // With a body of 10 bytes and closeAfter 4, the header still says 10 while 4 are sent, so the
    // client sees a broken transfer.
    const qint64 announced = response.announcedLength.value_or(response.body.size());
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonOf(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(announced) + "\r\n";
    for (const QByteArray& header : response.headers)
        out += header + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += response.closeAfter ? response.body.left(*response.closeAfter) : response.body;
    socket->write(out);
    // disconnectFromHost() sends the pending bytes before closing. A stalled socket stays open
    // until the client leaves or this server is destroyed.
    if (!response.stall)
        socket->disconnectFromHost();
}

} // namespace tarvo::testing

#include "moc_test_http_server.cpp"

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace tarvo::testing {

// What the server answers on one path.
struct TestHttpResponse {
    int status = 200;
    QByteArray body;
    // The Content-Length announced; the body's size when not given.
    std::optional<qint64> announcedLength;
    // Sends only this many bytes of the body and then closes the connection.
    std::optional<qint64> closeAfter;
    // Keeps the connection open after what was sent, without sending more.
    bool stall = false;
    // Further header lines, "Name: value" without the line end.
    QList<QByteArray> headers;
    QByteArray contentType = "application/octet-stream";
};

// An HTTP/1.1 server on 127.0.0.1 that answers GET requests from a table of paths (404 for
// others), one request per connection, and records what it was asked.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString path;
        QByteArray userAgent;
        // The Cookie header, empty when none was sent.
        QByteArray cookie;
    };

    TestHttpServer();
    ~TestHttpServer() override;

    // http://127.0.0.1:<port> followed by `path`.
    QUrl url(const QString& path) const;
    void serve(const QString& path, TestHttpResponse response);

    const QList<Request>& requests() const { return m_requests; }

    // A client that goes straight to the server, whatever proxy the environment names.
    static std::unique_ptr<QNetworkAccessManager> directClient();

private:
    void accept();
    void answer(class QTcpSocket* socket, const QByteArray& head);

    QTcpServer m_server;
    QHash<QString, TestHttpResponse> m_responses;
    QList<Request> m_requests;
};

} // namespace tarvo::testing

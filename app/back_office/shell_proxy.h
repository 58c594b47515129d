#pragma once

#include "back_office/change_feed.h"
#include "back_office/http_server.h"
#include "head_link/console.h"
#include "sync/transport/call_client.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::back_office {

// Carries one console request to the head and gives its answer.
using ConsoleCarrier = std::function<QCoro::Task<head_link::ConsoleResponse>(head_link::ConsoleRequest request)>;
// The text a person reads for a failure of the head or the link.
using DescribeFailure = std::function<QString(const sync::CallFailed& failure)>;

// The carrier over a shell link: one "console.fetch" call per request. A call failure, or a
// FormatError for an answer that is not a console answer, reaches the caller unchanged.
ConsoleCarrier carrierOver(head_link::ShellLink* link);

// The colours of the proxy's own error pages as CSS colours, so that they follow the app's theme.
struct ErrorPageColours {
    QString background;
    QString text;
    QString link;
};

struct ShellProxyOptions {
    std::chrono::milliseconds pingEvery{25000};
    // How long closing waits for the change streams to end before the connections are dropped.
    std::chrono::milliseconds streamEndWait{2000};
    PingTimerFactory timers = makeQtPingTimer;
    // The server's bounds on connections, request heads and drained bodies.
    HttpServerLimits server;
    // Change streams open at once. They stay open for as long as the page shows, so they are not
    // held to the server's connection cap or its wait for a request's head; one more is answered
    // 503 "Too many streams".
    int streamLimit = 8;
    // Read for every error page; none: the browser's own colours.
    std::function<ErrorPageColours()> errorPageColours;
};

// The back office's local HTTP server for the embedded browser, on 127.0.0.1 at a port the system
// picks. It lets in only requests with the Host "127.0.0.1:<port>" and the cookie "tarvo_shell"
// holding this proxy's secret, takes only console paths, and carries each request to the head
// through the carrier; failures become an error page (or a JSON error below /head/api/). It serves
// one path itself: "/head/api/changes", a stream of server-sent events with the head's change
// topics. A head answer with an interim (1xx) status is no answer the browser could take: it is
// refused like one that does not parse. Everything runs on this thread; requests interleave at
// their waits.
class ShellProxy : public std::enable_shared_from_this<ShellProxy> {
public:
    static constexpr qint64 kBodyLimit = 6291456; // 6 MiB
    static constexpr qsizetype kQueryLimit = 8192;
    static constexpr int kRefreshSeconds = 10;
    static constexpr char kCookieName[] = "tarvo_shell";
    static constexpr char kChangesPath[] = "/head/api/changes";

    // Makes the secret, binds the server and serves. SocketError when it cannot listen.
    static std::shared_ptr<ShellProxy> start(ConsoleCarrier carrier, std::shared_ptr<ChangeFeed> changes,
                                             DescribeFailure describe, QString retryLabel,
                                             ShellProxyOptions options = {});
    ~ShellProxy();
    ShellProxy(const ShellProxy&) = delete;
    ShellProxy& operator=(const ShellProxy&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>".
    QString origin() const;
    // The value the browser's "tarvo_shell" cookie must carry: 32 random bytes in base64url
    // without padding. Held in memory only.
    const QString& secret() const { return m_secret; }

    // The address of a console page: the origin followed by `path` unchanged (a query stays).
    // ArgumentError "Not a console page" (named "path") for a reference with a scheme, an
    // authority or a fragment, or whose path is not a console path.
    QString page(const QString& path) const;
    // Whether the address is on this proxy: http, host 127.0.0.1, this port.
    bool isOwn(const QUrl& uri) const;
    // The browser view's navigation rule: anything on this proxy; in frames also "about:blank"
    // and "about:srcdoc".
    bool mayLoad(const QString& url, bool isMainFrame) const;
    // Whether a Location value (as the browser reads it, relative to this proxy) leads to another
    // server on this device. Such a Location is not passed to the browser: cookies are not kept
    // apart by port, and the browser follows a redirect of a picture or a script without asking
    // its navigation gate.
    bool leadsToAnotherLocalServer(const QString& location) const;

    // Ends every open change stream (each closes its answer), then closes the server, dropping
    // the connections still open.
    [[nodiscard]] QCoro::Task<void> close();
    bool isClosed() const { return m_closed; }

    int openStreams() const { return int(m_streams.size()); }
    int openConnections() const;

    struct Stream;

private:
    ShellProxy(ConsoleCarrier carrier, std::shared_ptr<ChangeFeed> changes, DescribeFailure describe,
               QString retryLabel, ShellProxyOptions options);

    [[nodiscard]] static QCoro::Task<void> serve(std::weak_ptr<ShellProxy> weak, std::shared_ptr<HttpExchange> exchange);
    [[nodiscard]] static QCoro::Task<void> serveChecked(std::shared_ptr<ShellProxy> proxy,
                                                       std::shared_ptr<HttpExchange> exchange);
    [[nodiscard]] static QCoro::Task<void> stream(std::shared_ptr<ShellProxy> proxy, std::shared_ptr<HttpExchange> exchange);
    [[nodiscard]] static QCoro::Task<void> closeOf(std::shared_ptr<ShellProxy> proxy);
    [[nodiscard]] QCoro::Task<void> refused(std::shared_ptr<HttpExchange> exchange, QString path,
                                           sync::CallFailed failure) const;
    bool ownHost(const HttpExchange& exchange) const;
    bool carriesSecret(const HttpExchange& exchange) const;

    ConsoleCarrier m_carrier;
    std::shared_ptr<ChangeFeed> m_changes;
    DescribeFailure m_describe;
    QString m_retryLabel;
    ShellProxyOptions m_options;
    QString m_secret;
    std::unique_ptr<HttpServer> m_server;
    std::map<quint64, std::shared_ptr<Stream>> m_streams;
    quint64 m_nextStream = 1;
    bool m_closed = false;
};

// Whether the host names this device: a loopback address (127.0.0.0/8, ::1, also IPv4-mapped),
// the unspecified address (0.0.0.0, ::), or "localhost" and the names below it.
bool namesThisDevice(const QString& host);
// Text made safe inside HTML: & < > " ' and / become character references.
QString htmlEscaped(const QString& text);
// A Location value made local: an absolute address whose path is a console path becomes that
// path and its query; anything else stays as it is.
QString localLocation(const QString& value);
// Compares the two byte strings in a time that does not depend on where they differ.
bool sameBytes(const QByteArray& a, const QByteArray& b);

} // namespace tarvo::back_office

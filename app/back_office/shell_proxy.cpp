#include "back_office/shell_proxy.h"

#include "back_office/back_office_log.h"
#include "back_office/http_server.h"
#include "core/base64.h"
#include "core/json.h"
#include "core/random.h"
#include "head_link/shell_link.h"
#include "sync/transport/frame_channel.h"

#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <deque>

namespace tarvo::back_office {

using head_link::ConsoleRequest;
using head_link::ConsoleResponse;
using sync::CallFailed;

namespace {

// The comparison is exact, so a method sent as "get" is not in the list and is answered 405.
const QList<QByteArray>& allowedMethods()
{
    static const QList<QByteArray> methods{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
    return methods;
}

// The guarded pointer is taken by value, so it stays valid in the coroutine's frame. A link that
// has gone before the call becomes the failure "closed", which refusalFor turns into a 503.
QCoro::Task<ConsoleResponse> fetchOver(QPointer<head_link::ShellLink> link, ConsoleRequest request)
{
    if (!link)
        throw CallFailed(QStringLiteral("closed"), QStringLiteral("The link is closed"));
    auto calling = link->call(QStringLiteral("console.fetch"), request.toArgs());
    const Json result = co_await std::move(calling);
    co_return ConsoleResponse::fromResult(result);
}

// The cookie values of that name in one Cookie header; none when the header does not parse.
std::optional<QList<QByteArray>> cookieValues(const QByteArray& header, QByteArrayView name)
{
    QList<QByteArray> found;
    for (const QByteArray& part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        if (pair.isEmpty())
            continue;
        const qsizetype equals = pair.indexOf('=');
        // One pair without "=" or with nothing before it spoils the whole header: "a=1; b" gives
        // no value, not even for a.
        if (equals <= 0)
            return std::nullopt;
        const QByteArray cookieName = pair.first(equals).trimmed();
        if (cookieName.isEmpty())
            return std::nullopt;
        for (const char c : cookieName) {
            const auto u = static_cast<unsigned char>(c);
            if (u <= 0x20 || u >= 0x7F || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
                return std::nullopt;
        }
        QByteArray value = pair.sliced(equals + 1).trimmed();
        // One pair of surrounding quotes is not part of the value: "x" in quotes and a bare x
        // compare the same. The size test keeps a lone quote from counting as both ends.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.sliced(1, value.size() - 2);
        // A name sent twice keeps both values; carriesSecret accepts the header if one of them
        // matches.
        if (cookieName == name)
            found.append(value);
    }
    return found;
}

HttpHeaderLines plainHeaders()
{
    return {{"content-type", "text/plain; charset=utf-8"}};
}

// Assumes the body has been read or drained already; refuseLocally does the draining for refusals
// made before that.
QCoro::Task<void> answerPlain(std::shared_ptr<HttpExchange> exchange, int status, QString text)
{
    auto answering = exchange->respond(status, plainHeaders(), text.toUtf8());
    co_await std::move(answering);
}

// Drains the body, then answers in plain text.
QCoro::Task<void> refuseLocally(std::shared_ptr<HttpExchange> exchange, int status, QString text)
{
    auto draining = exchange->drain();
    co_await std::move(draining);
    auto answering = answerPlain(exchange, status, std::move(text));
    co_await std::move(answering);
}

// The status is used for every answer built by refused; kind and code appear just in the JSON
// form.
struct Refusal {
    int status;
    const char* kind;
    const char* code;
};

// Codes without a case of their own, among them "closed" and "failed", end as 503, the status for
// which refused adds the automatic reload.
Refusal refusalFor(const QString& code)
{
    if (code == QLatin1String("forbidden"))
        return {403, "Forbidden", "FORBIDDEN"};
    if (code == QLatin1String("unknown"))
        return {404, "NotFound", "NOT_FOUND"};
    if (code == QLatin1String("invalid"))
        return {400, "Validation", "INVALID"};
    return {503, "Infrastructure", "HEAD_UNAVAILABLE"};
}

// The empty line ends the event for the browser's parser. The JSON has to stay on one line, as a
// single data field is written: a ping is "event: ping", then "data: {}", then the empty line.
QByteArray eventBytes(const QString& name, const Json& data)
{
    return "event: " + name.toUtf8() + "\ndata: " + json::dump(data) + "\n\n";
}

// A QSet has no fixed order, so the topics are sorted to give the same bytes for the same set:
// notices and console go out as ["console","notices"].
QByteArray changedEvent(const QSet<QString>& topics)
{
    QStringList sorted(topics.begin(), topics.end());
    std::sort(sorted.begin(), sorted.end());
    Json list = Json::array();
    for (const QString& topic : sorted)
        list.push_back(topic);
    return eventBytes(QStringLiteral("changed"), Json{{"topics", std::move(list)}});
}

} // namespace

// One open change stream: the events waiting to be written, in order, and how it ends.
struct ShellProxy::Stream {
    std::deque<QByteArray> queue;
    // Set (and replaced) when an event is queued or the stream is to end.
    AsyncEvent wake;
    // Set once the stream has closed its answer.
    AsyncEvent finished;
    // Goes from false to true once and never back. Events that arrive afterwards are dropped.
    bool ending = false;
    std::unique_ptr<PingTimer> ping;
    QMetaObject::Connection changes;
    QMetaObject::Connection feedEnded;

    // The fresh event is put in place before the old one is set, so a writer that wakes and waits
    // again waits on an unset event. Setting wake without replacing it would make later waits
    // return at once and the write loop spin.
    void notify()
    {
        AsyncEvent woken = std::exchange(wake, AsyncEvent());
        woken.set();
    }
    void enqueue(QByteArray event)
    {
        if (ending)
            return;
        queue.push_back(std::move(event));
        notify();
    }
    // May be called repeatedly and from several sides: the client leaving, the feed ending, a
    // failed write or the proxy closing. The flag is set before the wake-up so that the write loop
    // sees it when it resumes.
    void end()
    {
        if (ending)
            return;
        ending = true;
        notify();
    }
};

namespace {

// Ends the stream once the client has gone.
QCoro::Task<void> endWhenGone(AsyncEvent gone, std::weak_ptr<ShellProxy::Stream> weak)
{
    co_await gone.wait();
    // The watcher holds the stream weakly, so a stream that finished first can be released while
    // the wait for the client is still pending.
    if (auto stream = weak.lock())
        stream->end();
}

// Takes the event by value because notify replaces stream->wake during the wait; a reference would
// then point at the new event. It also gives closeOf a task that withTimeout can bound.
QCoro::Task<void> waitFor(AsyncEvent event)
{
    co_await event.wait();
}

} // namespace

// The link is not owned. Once it is destroyed the guard is null and the carrier's calls fail with
// "closed" instead of touching it.
ConsoleCarrier carrierOver(head_link::ShellLink* link)
{
    QPointer<head_link::ShellLink> guarded(link);
    return [guarded](ConsoleRequest request) { return fetchOver(guarded, std::move(request)); };
}

// Each proxy draws its own secret: 32 random bytes become 43 base64url characters without padding,
// which need no quoting in a cookie. A cookie from an earlier proxy therefore does not match.
ShellProxy::ShellProxy(ConsoleCarrier carrier, std::shared_ptr<ChangeFeed> changes, DescribeFailure describe,
                       QString retryLabel, ShellProxyOptions options)
    : m_carrier(std::move(carrier)), m_changes(std::move(changes)), m_describe(std::move(describe)),
      m_retryLabel(std::move(retryLabel)), m_options(std::move(options)),
      m_secret(base64::encodeUrlUnpadded(secureRandomBytes(32)))
{
    // A missing feed is replaced by an empty one, so stream can connect to it without a null
    // check; such a stream carries pings alone.
    if (!m_changes)
        m_changes = std::make_shared<ChangeFeed>();
    if (!m_options.timers)
        m_options.timers = makeQtPingTimer;
}

std::shared_ptr<ShellProxy> ShellProxy::start(ConsoleCarrier carrier, std::shared_ptr<ChangeFeed> changes,
                                              DescribeFailure describe, QString retryLabel, ShellProxyOptions options)
{
    std::shared_ptr<ShellProxy> proxy(new ShellProxy(std::move(carrier), std::move(changes), std::move(describe),
                                                     std::move(retryLabel), std::move(options)));
    // The proxy owns the server and the server holds this handler. A shared pointer in the handler
    // would close the circle and keep both alive for good.
    std::weak_ptr<ShellProxy> weak = proxy;
    proxy->m_server = std::make_unique<HttpServer>(
        [weak](std::shared_ptr<HttpExchange> exchange) { return serve(weak, std::move(exchange)); },
        proxy->m_options.server);
    // Port 0 lets the system choose a free port, so origin is known only after this call. A
    // failure throws and the half-built proxy is released.
    if (!proxy->m_server->listen(QHostAddress(QHostAddress::LocalHost), 0))
        throw sync::SocketError(QStringLiteral("The back office cannot listen on 127.0.0.1: ") +
                                proxy->m_server->errorString());
    return proxy;
}

ShellProxy::~ShellProxy()
{
    for (const auto& [id, stream] : m_streams)
        stream->end();
    if (m_server)
        m_server->close();
}

quint16 ShellProxy::port() const
{
    return m_server ? m_server->port() : 0;
}

// Names the address in digits, as isOwn and ownHost do. The name localhost would count as a
// different host in both.
QString ShellProxy::origin() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

int ShellProxy::openConnections() const
{
    return m_server ? m_server->connectionCount() : 0;
}

// Turns a console path, with or without a query, into a full address. A fragment, a leading "//"
// or a scheme at the start throws ArgumentError, since each could change what the joined address
// means.
QString ShellProxy::page(const QString& path) const
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const auto refuse = [&path]() { return ArgumentError(QStringLiteral("Not a console page"), QStringLiteral("path"), path); };
    if (path.contains(QLatin1Char('#')) || path.startsWith(QLatin1String("//")) || scheme.match(path).hasMatch())
        throw refuse();
    const qsizetype question = path.indexOf(QLatin1Char('?'));
    // Only the part before "?" is judged: for "/head/items?from=redirect" that is "/head/items",
    // and the query is kept in the result.
    if (!head_link::isConsolePath(question < 0 ? path : path.first(question)))
        throw refuse();
    return origin() + path;
}

// An address without a port counts as port 80, so it is not taken for this proxy unless the proxy
// really listens there.
bool ShellProxy::isOwn(const QUrl& uri) const
{
    return uri.isValid() && uri.scheme() == QLatin1String("http") && uri.host() == QLatin1String("127.0.0.1") &&
        uri.port(80) == int(port());
}

// A relative location is resolved against the proxy first, so "items" is its own and gives false.
// Port 9000 on localhost gives true, and a host elsewhere gives false. The proxy's own port under
// the name localhost also gives true, because isOwn wants the digits.
bool ShellProxy::leadsToAnotherLocalServer(const QString& location) const
{
    const QUrl target = QUrl(origin() + QLatin1Char('/')).resolved(QUrl(location, QUrl::TolerantMode));
    return namesThisDevice(target.host()) && !isOwn(target);
}

// The main frame may show the proxy's pages alone. Inner frames may also use the two built-in
// blank documents, which are compared as exact text.
bool ShellProxy::mayLoad(const QString& url, bool isMainFrame) const
{
    if (isOwn(QUrl(url, QUrl::TolerantMode)))
        return true;
    if (isMainFrame)
        return false;
    return url == QLatin1String("about:blank") || url == QLatin1String("about:srcdoc");
}

bool ShellProxy::ownHost(const HttpExchange& exchange) const
{
    const QList<QByteArray> hosts = exchange.request().values("host");
    return hosts.size() == 1 && hosts.front() == "127.0.0.1:" + QByteArray::number(port());
}

// A Cookie header that does not parse is skipped, and another one may still carry the secret.
bool ShellProxy::carriesSecret(const HttpExchange& exchange) const
{
    const QByteArray secret = m_secret.toUtf8();
    bool carries = false;
    for (const QByteArray& header : exchange.request().values("cookie")) {
        const std::optional<QList<QByteArray>> values = cookieValues(header, kCookieName);
        if (!values)
            continue;
        // The comparison stands before "||", so it also runs for values after a match; swapping
        // the operands would skip those.
        for (const QByteArray& value : *values)
            carries = sameBytes(value, secret) || carries;
    }
    return carries;
}

QCoro::Task<void> ShellProxy::serve(std::weak_ptr<ShellProxy> weak, std::shared_ptr<HttpExchange> exchange)
{
    // Held for the whole request, so the proxy outlives the awaits below even if its owner lets
    // go. When it has gone or is closed, the exchange is dropped without an answer.
    auto proxy = weak.lock();
    if (!proxy || proxy->m_closed)
        co_return;
    // C++ forbids co_await inside a catch block, so the failure is noted here and answered after
    // it.
    bool failed = false;
    try {
        auto serving = serveChecked(proxy, exchange);
        co_await std::move(serving);
    } catch (const HttpClientGone&) {
        co_return;
    } catch (const std::exception& e) {
        qCWarning(lcBackOffice).noquote() << "A back-office request failed:" << failureText(e);
        failed = true;
    }
    // An answer that has been started cannot be followed by a 500, and a client that left cannot
    // read one.
    if (!failed || exchange->answered() || exchange->clientGone())
        co_return;
    try {
        auto answering = answerPlain(exchange, 500, QStringLiteral("Failed"));
        co_await std::move(answering);
    } catch (const std::exception&) {
        // Nothing more can be said to this client.
    }
}

// The checks run from cheap to costly, with Host and secret first, so a request without them
// learns nothing about paths or limits. Refusals before readBody drain the body through
// refuseLocally; later ones answer directly because the body has been consumed.
QCoro::Task<void> ShellProxy::serveChecked(std::shared_ptr<ShellProxy> proxy, std::shared_ptr<HttpExchange> exchange)
{
    const HttpRequestHead& head = exchange->request();
    if (!proxy->ownHost(*exchange) || !proxy->carriesSecret(*exchange)) {
        auto refusing = refuseLocally(exchange, 403, QStringLiteral("Forbidden"));
        co_await std::move(refusing);
        co_return;
    }

    // The target as sent: the path stays percent-encoded, so encoded slashes and dots are seen.
    const QString target = QString::fromLatin1(head.target);
    const qsizetype question = target.indexOf(QLatin1Char('?'));
    const QString path = question < 0 ? target : target.first(question);
    const QString query = question < 0 ? QString() : target.sliced(question + 1);
    if (!head_link::isConsolePath(path)) {
        auto refusing = refuseLocally(exchange, 404, QStringLiteral("Not found"));
        co_await std::move(refusing);
        co_return;
    }
    // This comes before the carrier because the stream is made here from the feed. Other methods
    // on the same path carry on as ordinary console requests.
    if (head.method == "GET" && path == QLatin1String(kChangesPath)) {
        auto streaming = stream(proxy, exchange);
        co_await std::move(streaming);
        co_return;
    }
    if (!allowedMethods().contains(head.method)) {
        auto refusing = refuseLocally(exchange, 405, QStringLiteral("Method not allowed"));
        co_await std::move(refusing);
        co_return;
    }
    if (query.size() > kQueryLimit) {
        auto refusing = refuseLocally(exchange, 414, QStringLiteral("Too long"));
        co_await std::move(refusing);
        co_return;
    }
    // A body whose declared length is over the limit is refused without being collected. One
    // without a declared length is caught by readBody, which reports tooLarge.
    if (head.body == HttpRequestHead::Body::length && head.contentLength > kBodyLimit) {
        auto refusing = refuseLocally(exchange, 413, QStringLiteral("Too large"));
        co_await std::move(refusing);
        co_return;
    }
    HttpExchange::Body body;
    bool malformed = false;
    try {
        auto reading = exchange->readBody(kBodyLimit);
        body = co_await std::move(reading);
    } catch (const HttpBadRequest&) {
        malformed = true;
    }
    if (malformed) {
        auto answering = answerPlain(exchange, 400, QStringLiteral("Bad request"));
        co_await std::move(answering);
        co_return;
    }
    if (body.tooLarge) {
        auto answering = answerPlain(exchange, 413, QStringLiteral("Too large"));
        co_await std::move(answering);
        co_return;
    }

    // Header names are lowered and repeats gathered under the first: "Accept: a" and "accept: b"
    // become one entry "accept" with the values a and b, in that order.
    head_link::RawHeaders raw;
    for (const auto& [name, value] : head.headers) {
        const QString lower = QString::fromLatin1(name).toLower();
        const auto same = std::find_if(raw.begin(), raw.end(), [&lower](const auto& entry) { return entry.first == lower; });
        if (same != raw.end())
            same->second.append(QString::fromUtf8(value));
        else
            raw.append({lower, QStringList{QString::fromUtf8(value)}});
    }
    ConsoleRequest request{QString::fromLatin1(head.method), path, query, head_link::passableHeaders(raw, true),
                           std::move(body.bytes)};

    // The three kinds of exception are brought to one CallFailed. CallFailed keeps its own code,
    // and so its own status; an unreadable answer becomes "failed" and other errors "closed", both
    // of which give 503.
    std::optional<CallFailed> failure;
    ConsoleResponse response;
    try {
        auto carrying = proxy->m_carrier(std::move(request));
        response = co_await std::move(carrying);
    } catch (const CallFailed& e) {
        failure = e;
    } catch (const FormatError& e) {
        failure = CallFailed(QStringLiteral("failed"), e.message());
    } catch (const std::exception& e) {
        failure = CallFailed(QStringLiteral("closed"), failureText(e));
    }
    // An interim status written as the answer would leave the browser waiting for the real one.
    if (!failure && response.status < 200)
        failure = CallFailed(QStringLiteral("failed"), QStringLiteral("The head answered with the interim status %1").arg(response.status));
    if (failure) {
        if (exchange->clientGone())
            co_return;
        auto refusing = proxy->refused(exchange, path, *failure);
        co_await std::move(refusing);
        co_return;
    }

    // This is a default: a cache-control that passes the filter from the head replaces it in the
    // loop below.
    HttpHeaderLines headers{{"cache-control", "no-store"}};
    head_link::RawHeaders answerHeaders;
    for (const auto& [name, value] : response.headers)
        answerHeaders.append({name, QStringList{value}});
    for (const auto& [name, value] : head_link::passableHeaders(answerHeaders, false)) {
        const QByteArray key = name.toLatin1();
        const bool isLocation = name == QLatin1String("location");
        // The rewriting has to come before the check. A redirect to the head's own absolute
        // address on this device becomes a plain path and passes; checked as it came, it would be
        // dropped as another server.
        const QString passed = isLocation ? localLocation(value) : value;
        // The browser would follow it, and send its cookie to whatever listens there.
        if (isLocation && proxy->leadsToAnotherLocalServer(passed)) {
            qCInfo(lcBackOffice) << "A redirect of the head to another server on this device was not passed on";
            continue;
        }
        const QByteArray text = passed.toUtf8();
        // Headers are kept once per name, and a later value overwrites an earlier one.
        const auto same = std::find_if(headers.begin(), headers.end(), [&key](const auto& entry) { return entry.first == key; });
        if (same != headers.end())
            same->second = text;
        else
            headers.emplaceBack(key, text);
    }
    auto answering = exchange->respond(response.status, std::move(headers), std::move(response.body));
    co_await std::move(answering);
}

// Explains a failed call in the form the caller can use: JSON under /head/api/, an HTML page
// elsewhere. It works on the proxy across an await, so the caller must hold the proxy until it is
// done, as serveChecked does.
QCoro::Task<void> ShellProxy::refused(std::shared_ptr<HttpExchange> exchange, QString path, CallFailed failure) const
{
    const Refusal refusal = refusalFor(failure.code());
    const QString message = m_describe ? m_describe(failure) : failure.message();
    HttpHeaderLines headers{{"cache-control", "no-store"}};
    QByteArray body;
    if (path.startsWith(QLatin1String("/head/api/"))) {
        headers.emplaceBack("content-type", "application/json; charset=utf-8");
        Json error = Json::object();
        error["kind"] = refusal.kind;
        error["code"] = refusal.code;
        error["message"] = message;
        body = json::dump(Json{{"error", std::move(error)}});
    } else {
        headers.emplaceBack("content-type", "text/html; charset=utf-8");
        // Only a 503 reloads by itself, as the head may become reachable again; the other refusals
        // leave it to the link.
        const QString refresh = refusal.status == 503
            ? QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">").arg(kRefreshSeconds)
            : QString();
        // The page takes the app's colours (light or dark) when it has them.
        QString bodyColours;
        QString linkColour;
        if (m_options.errorPageColours) {
            const ErrorPageColours colours = m_options.errorPageColours();
            // The text colour is applied together with a background or not at all, so it never
            // lands on a background it was not chosen for.
            if (!colours.background.isEmpty())
                bodyColours = QStringLiteral("background:%1;color:%2;").arg(htmlEscaped(colours.background), htmlEscaped(colours.text));
            if (!colours.link.isEmpty())
                linkColour = QStringLiteral("color:%1;").arg(htmlEscaped(colours.link));
        }
        // All five values go in with one arg call, which replaces them in a single pass: a "%1"
        // inside the message stays text. The empty href leads to the same address again, which
        // makes the link a retry.
        body = QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\">"
                              "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">%1"
                              "<title>Tarvo</title></head>"
                              "<body style=\"%4font-family:sans-serif;margin:24px;line-height:1.5\">"
                              "<p>%2</p><p><a href=\"\" style=\"%5font-weight:600\">%3</a></p></body></html>")
                   .arg(refresh, htmlEscaped(message), htmlEscaped(m_retryLabel), bodyColours, linkColour)
                   .toUtf8();
    }
    auto answering = exchange->respond(refusal.status, std::move(headers), std::move(body));
    co_await std::move(answering);
}

QCoro::Task<void> ShellProxy::stream(std::shared_ptr<ShellProxy> proxy, std::shared_ptr<HttpExchange> exchange)
{
    auto draining = exchange->drain();
    co_await std::move(draining);
    // Nothing is awaited between this test and the emplace below, so the count cannot change in
    // between. With a limit of 2 and two streams open, the third gets a 503.
    if (int(proxy->m_streams.size()) >= proxy->m_options.streamLimit) {
        qCInfo(lcBackOffice) << "A change stream was refused:" << proxy->m_options.streamLimit << "are open already";
        auto answering = answerPlain(exchange, 503, QStringLiteral("Too many streams"));
        co_await std::move(answering);
        co_return;
    }
    // The stream holds its place from here, so streams that start together stay within the limit.
    auto stream = std::make_shared<Stream>();
    const quint64 id = proxy->m_nextStream++;
    proxy->m_streams.emplace(id, stream);
    try {
        auto starting = exchange->startStream(200, {{"content-type", "text/event-stream"}, {"cache-control", "no-cache"}});
        co_await std::move(starting);
    } catch (...) {
        // The place is given back and finished is set before rethrowing. Otherwise the failed
        // stream would count against the limit, and closeOf would wait for it until the timeout.
        proxy->m_streams.erase(id);
        stream->finished.set();
        throw;
    }
    std::weak_ptr<Stream> weak = stream;
    stream->changes = QObject::connect(proxy->m_changes.get(), &ChangeFeed::changes, [weak](const QSet<QString>& topics) {
        if (auto s = weak.lock())
            s->enqueue(changedEvent(topics));
    });
    stream->feedEnded = QObject::connect(proxy->m_changes.get(), &ChangeFeed::ended, [weak] {
        if (auto s = weak.lock())
            s->end();
    });
    // Looked at after connecting: a feed that ended before this client came would not be noticed
    // through the signal, and the stream would stay open.
    if (proxy->m_changes->hasEnded())
        stream->end();
    stream->ping = proxy->m_options.timers();
    stream->ping->start(proxy->m_options.pingEvery, [weak] {
        // Pings go through the same queue as changes, so two writes never overlap.
        if (auto s = weak.lock())
            s->enqueue(eventBytes(QStringLiteral("ping"), Json::object()));
    });
    fireAndForget(endWhenGone(exchange->gone(), weak), QStringLiteral("Following a change stream's client"));

    // Events go out one after another, each once the one before has been written.
    while (!stream->ending) {
        if (stream->queue.empty()) {
            // Nothing is awaited between the empty test and taking wake, so an event queued later
            // sets the very wake this wait holds.
            auto waiting = waitFor(stream->wake);
            co_await std::move(waiting);
            continue;
        }
        QByteArray event = std::move(stream->queue.front());
        stream->queue.pop_front();
        try {
            auto writing = exchange->writePiece(std::move(event));
            co_await std::move(writing);
        } catch (const std::exception&) {
            stream->end();
        }
    }

    // The sources are cut off and the place freed before the last await, so a slow client no
    // longer counts against the limit while its answer is being closed.
    stream->ping.reset();
    QObject::disconnect(stream->changes);
    QObject::disconnect(stream->feedEnded);
    stream->queue.clear();
    proxy->m_streams.erase(id);
    if (!exchange->clientGone()) {
        try {
            auto ending = exchange->endStream();
            co_await std::move(ending);
        } catch (const std::exception&) {
            // The client went away meanwhile.
        }
    }
    // Comes last on purpose: closeOf takes it as the sign that the answer is closed and the server
    // may go.
    stream->finished.set();
}

// The shared pointer goes into the coroutine, so the proxy survives its own closing even if the
// caller drops it meanwhile.
QCoro::Task<void> ShellProxy::close()
{
    return closeOf(shared_from_this());
}

QCoro::Task<void> ShellProxy::closeOf(std::shared_ptr<ShellProxy> proxy)
{
    if (proxy->m_closed)
        co_return;
    // Set before the first await: from here new requests are dropped by serve, and a second close
    // returns at once without waiting for the first.
    proxy->m_closed = true;
    // A copy, because each stream removes itself from m_streams as it ends, which would upset a
    // loop over the map.
    std::vector<std::shared_ptr<Stream>> streams;
    for (const auto& [id, stream] : proxy->m_streams)
        streams.push_back(stream);
    // All are told to end before the first is awaited, so they wind down side by side.
    for (const auto& stream : streams)
        stream->end();
    // A client that reads nothing more cannot hold the close up: its stream is dropped with the
    // connections after a while.
    for (const auto& stream : streams) {
        try {
            auto waiting = withTimeout(waitFor(stream->finished), proxy->m_options.streamEndWait);
            co_await std::move(waiting);
        } catch (const TimeoutError&) {
            // One stream that runs out of time ends the waiting for the rest as well.
            break;
        }
    }
    proxy->m_server->close();
}

// Judges the text alone and looks no name up. "LOCALHOST." is lowered and loses its dot, "[::1]"
// loses its brackets, and both are true; a name that is neither localhost nor a literal address is
// false.
bool namesThisDevice(const QString& host)
{
    QString name = host.toLower();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.sliced(1, name.size() - 2);
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address;
    if (name.isEmpty() || !address.setAddress(name))
        return false;
    if (address.isLoopback() || address == QHostAddress(QHostAddress::AnyIPv6))
        return true;
    bool isIPv4 = false;
    const quint32 v4 = address.toIPv4Address(&isIPv4);
    return isIPv4 && ((v4 >> 24) == 127 || v4 == 0);
}

// Works character by character, so the "&" of an inserted entity is not escaped again: "<b>"
// becomes "&lt;b&gt;". Quotes are covered too, as refused puts values inside style attributes.
QString htmlEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&#39;"); break;
        case '/': escaped += QLatin1String("&#47;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Reduces an absolute address with a console path to path and query, so the browser stays on the
// proxy: path "/head/items" with query "from=redirect" gives "/head/items?from=redirect". A
// fragment is lost on the way. Relative, invalid and other addresses come back unchanged.
QString localLocation(const QString& value)
{
    const QUrl url(value, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return value;
    // Kept percent-encoded, so an encoded slash is judged and passed on as it was written.
    const QString path = url.path(QUrl::FullyEncoded);
    if (!head_link::isConsolePath(path))
        return value;
    return url.hasQuery() ? path + QLatin1Char('?') + url.query(QUrl::FullyEncoded) : path;
}

// Runs through the common length without stopping at the first difference, so the time taken does
// not show where the values part. The lengths go in first: "ab" and "abc" give 2 ^ 3 = 1 and
// differ, although the compared bytes are equal. Two empty arrays are equal.
bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    quint64 difference = quint64(a.size()) ^ quint64(b.size());
    const qsizetype shorter = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < shorter; ++i)
        difference |= quint64(static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]));
    return difference == 0;
}

} // namespace tarvo::back_office

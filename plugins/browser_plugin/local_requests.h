#pragma once

#include <QString>
#include <QUrl>

// What a view's documents may fetch from this machine. Cookies are kept apart by host, not by
// port, so the cookie of a local server the application runs would go with any request to
// another local port: whatever listens there would receive it. A request to this machine
// therefore goes only to the origin of the document the view shows.
namespace webview2 {

// Whether the host names this machine: a loopback address (127.0.0.0/8, ::1, also as an
// IPv4-mapped IPv6 address), the unspecified address (0.0.0.0, ::), or "localhost" and the
// names below it.
bool isThisMachine(const QString& host);

// Whether a request of a document of the view (an image, a script, a style sheet, a fetch, a
// frame's content) may go ahead while the view shows `document`: always, unless it goes to this
// machine; then only when scheme, host and port are those of `document`. New documents of the
// main frame are the navigation gate's business, not this rule's.
bool mayFetch(const QUrl& request, const QUrl& document);

} // namespace webview2

/*
 * Judges a request by its host first and its origin second. What isThisMachine() does not
 * recognise passes mayFetch(); the rest must match the document's scheme, host and port. Names are
 * compared as text and never looked up.
 */
#include "plugins/browser_plugin/local_requests.h"

#include <QHostAddress>

namespace webview2 {

namespace {

int defaultPortOf(const QString& scheme)
{
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    return -1;
}

} // namespace

bool isThisMachine(const QString& host)
{
    QString name = host.toLower();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.sliced(1, name.size() - 2);
    // "localhost." with its root dot names the same host as "localhost".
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

bool mayFetch(const QUrl& request, const QUrl& document)
{
    if (!isThisMachine(request.host()))
        return true;
    if (!document.isValid() || document.host().isEmpty())
        return false;
    const QString scheme = request.scheme().toLower();
    return scheme == document.scheme().toLower() && request.host().compare(document.host(), Qt::CaseInsensitive) == 0 &&
        request.port(defaultPortOf(scheme)) == document.port(defaultPortOf(scheme));
}

} // namespace webview2

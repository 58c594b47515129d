/*
 * Turns locations into pages. Router follows redirects, matches the path to a route and replaces
 * its single page, while Navigator stacks pages over a base. Each deletes its stacked widget on
 * destruction, but a window may have deleted it earlier, so the pointer is a guarded one. Routes
 * must be added before the first go or refresh, which throws when none matches.
 */
#include "ui/router.h"

#include "core/error.h"

#include <QStackedWidget>
#include <QUrl>

namespace tarvo {

namespace {

// Empty parts are dropped, so "/a", "/a/" and "//a" all give one segment and "/" gives none.
QStringList segmentsOf(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

void tellCurrent(QWidget* page, bool current)
{
    if (auto* aware = dynamic_cast<RouteAware*>(page))
        aware->setRouteCurrent(current);
}

} // namespace

Router::Router(QString initialLocation, QObject* parent)
    : QObject(parent), m_stack(new QStackedWidget), m_initial(std::move(initialLocation))
{
    m_stack->setObjectName(QStringLiteral("router"));
}

Router::~Router()
{
    delete m_stack.data(); // unless the window that holds it went first
}

void Router::addRoute(const QString& path, PageFactory factory)
{
    m_routes.push_back(Route{path, segmentsOf(path), std::move(factory)});
}

void Router::setRedirect(Redirect redirect)
{
    m_redirect = std::move(redirect);
}

void Router::setRefresh(RouterRefresh* refresh)
{
    // Without this, the earlier source would go on triggering refreshes. Passing null only
    // disconnects.
    if (m_refresh)
        disconnect(m_refresh, nullptr, this, nullptr);
    m_refresh = refresh;
    if (refresh)
        connect(refresh, &RouterRefresh::refreshed, this, &Router::refresh);
}

QWidget* Router::widget() const
{
    return m_stack;
}

QWidget* Router::currentPage() const
{
    return m_page;
}

// Routes are tried in the order they were added and the first fit wins, so "/a/new" must be added
// before "/a/:id" to be reached. With the latter, "/a/7" gives id the value 7.
std::optional<RouteMatch> Router::match(const QString& location) const
{
    // A query or fragment plays no part in matching, but the factory still gets it in the full
    // location.
    const QString path = QUrl(location).path();
    const QStringList parts = segmentsOf(path);
    for (const auto& route : m_routes) {
        if (route.segments.size() != parts.size())
            continue;
        RouteMatch m{location, route.path, {}};
        bool ok = true;
        for (qsizetype i = 0; i < parts.size() && ok; ++i) {
            const QString& seg = route.segments[i];
            if (seg.startsWith(QLatin1Char(':')))
                m.params.insert(seg.mid(1), parts[i]);
            else
                ok = seg == parts[i];
        }
        if (ok)
            return m;
    }
    return std::nullopt;
}

QString Router::resolve(const QString& location) const
{
    QString target = location;
    // Allows ten changes of location, provided the eleventh call settles by returning nothing or
    // the same location; an eleventh change throws.
    for (int i = 0; m_redirect && i <= kMaxRedirects; ++i) {
        const auto next = m_redirect(target);
        if (!next || *next == target)
            return target;
        target = *next;
    }
    if (m_redirect)
        throw StateError(QStringLiteral("Too many redirects from %1").arg(location));
    return target;
}

void Router::go(const QString& location)
{
    show(resolve(location));
}

void Router::refresh()
{
    // The location is empty until a page has been shown.
    show(resolve(m_location.isEmpty() ? m_initial : m_location));
}

void Router::show(const QString& location)
{
    if (location == m_location && m_page)
        return;
    const auto m = match(location);
    if (!m)
        throw ArgumentError(QStringLiteral("No route for %1").arg(location), QStringLiteral("location"), location);
    QWidget* page = nullptr;
    for (const auto& route : m_routes) {
        if (route.path == m->path) {
            page = route.factory(*m);
            break;
        }
    }
    // Nothing has been changed up to here, so after a throw the current page and location stay as
    // they were.
    if (!page)
        throw StateError(QStringLiteral("The page factory for %1 built nothing").arg(location));
    // The new page and location are stored before the old page is told, so its handler already
    // sees the new state.
    QWidget* old = m_page;
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    m_page = page;
    m_location = location;
    if (old) {
        tellCurrent(old, false);
        m_stack->removeWidget(old);
        // removeWidget doesn't delete the page. Deletion waits for the event loop, because the
        // navigation may have started in the page's own handler.
        old->deleteLater();
    }
    tellCurrent(page, true);
    emit locationChanged(location);
}

Navigator::Navigator(QWidget* base, QObject* parent) : QObject(parent), m_stack(new QStackedWidget)
{
    m_stack->setObjectName(QStringLiteral("navigator"));
    m_stack->addWidget(base);
}

Navigator::~Navigator()
{
    delete m_stack.data();
}

QWidget* Navigator::widget() const
{
    return m_stack;
}

QWidget* Navigator::current() const
{
    return m_stack->currentWidget();
}

int Navigator::depth() const
{
    return m_stack->count();
}

// The stack becomes the page's parent, and pop later deletes it.
void Navigator::push(QWidget* page)
{
    QWidget* previous = current();
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    announce(previous);
}

bool Navigator::pop()
{
    if (m_stack->count() <= 1)
        return false;
    QWidget* top = m_stack->widget(m_stack->count() - 1);
    m_stack->removeWidget(top);
    m_stack->setCurrentIndex(m_stack->count() - 1);
    // The page being removed hears that it is no longer current before the one below hears that it
    // is.
    tellCurrent(top, false);
    top->deleteLater();
    tellCurrent(current(), true);
    emit currentChanged(current());
    return true;
}

void Navigator::announce(QWidget* previous)
{
    if (previous)
        tellCurrent(previous, false);
    tellCurrent(current(), true);
    emit currentChanged(current());
}

} // namespace tarvo

#include "moc_router.cpp"

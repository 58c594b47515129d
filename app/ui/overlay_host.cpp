/*
 * Keeps the stack of overlay routes and the floating widgets of one window, and steers the
 * keyboard focus between them. of() finds or makes the window's host, push() puts a route on top,
 * and the route's closed signal takes it off again and hands the focus back. m_routes runs from
 * the oldest to the newest, so the top route is the last one that is not closed. Window resizes
 * lay everything out again, and floating widgets are raised above each new route.
 */
#include "ui/overlay_host.h"

#include "ui/bottom_nav_bar.h"

#include "core/error.h"

#include <QApplication>
#include <QEvent>
#include <QInputMethod>

namespace tarvo::ui {

// The host is a child of the window, which both ends its life with the window and lets of() find
// it.
OverlayHost::OverlayHost(QWidget* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("overlay-host"));
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &OverlayHost::onFocusChanged);
    if (QInputMethod* im = QGuiApplication::inputMethod())
        connect(im, &QInputMethod::keyboardRectangleChanged, this, &OverlayHost::placeFloating);
}

// Gives the one host of the widget's window, made on first use. Only direct children are searched,
// as the constructor parents the host to the window itself. Throws ArgumentError on null.
OverlayHost* OverlayHost::of(QWidget* widget)
{
    if (!widget)
        throw ArgumentError(QStringLiteral("An overlay needs a widget of the window to show in"),
                            QStringLiteral("context"), QStringLiteral("null"));
    QWidget* window = widget->window();
    if (auto* host = window->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly))
        return host;
    return new OverlayHost(window);
}

OverlayRoute* OverlayHost::push(QWidget* panel, OverlayOptions options, std::shared_ptr<detail::RouteState> state)
{
    if (!panel)
        throw ArgumentError(QStringLiteral("An overlay needs a panel"), QStringLiteral("panel"), QStringLiteral("null"));
    // The control that had the focus gets it back when the route closes (a dialog's button, say),
    // rather than the first control of the window.
    QPointer<QWidget> opener = QApplication::focusWidget();
    // Focus in another window is not this route's to give back.
    if (opener && opener->window() != m_window)
        opener = nullptr;
    auto* route = new OverlayRoute(m_window, panel, std::move(options), std::move(state));
    route->m_host = this;
    // Listed before it is shown and focused, so that onFocusChanged() already takes it for the top
    // route and does not pull the focus back to the one below.
    m_routes.push_back(route);
    connect(route, &OverlayRoute::closed, this, [this, route, opener] {
        // Removed first, so that topRoute() gives the route below and the focus change that
        // follows is judged against that one.
        m_routes.removeAll(route);
        OverlayRoute* top = topRoute();
        // With another route still open, the opener gets the focus only if it lies inside that
        // route; otherwise it would be under the scrim.
        if (opener && opener->isVisible() && opener->isEnabled() && (!top || top->isAncestorOf(opener))) {
            opener->setFocus(Qt::OtherFocusReason);
            return;
        }
        if (top && !top->isAncestorOf(QApplication::focusWidget()))
            top->focusFirst();
    });
    route->relayout();
    route->show();
    route->raise();
    // raise() has just put the route above the floating widgets too, so they are lifted again.
    raiseFloating();
    route->focusFirst();
    return route;
}

// Takes the route off the list without moving the focus, unlike the closed handler in push().
void OverlayHost::forget(OverlayRoute* route)
{
    m_routes.removeAll(route);
}

OverlayRoute* OverlayHost::topRoute() const
{
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        if (!(*it)->isClosed())
            return *it;
    }
    return nullptr;
}

QList<OverlayRoute*> OverlayHost::routes() const
{
    QList<OverlayRoute*> out;
    for (OverlayRoute* r : m_routes) {
        if (!r->isClosed())
            out.push_back(r);
    }
    return out;
}

// `place` gets the window's size and returns the widget's rectangle in window coordinates; it is
// called again at each placement. Entries whose widget is null are dropped here and skipped
// elsewhere.
void OverlayHost::addFloating(QWidget* widget, std::function<QRect(const QSize&)> place)
{
    m_floating.removeIf([](const Floating& f) { return !f.widget; });
    widget->setParent(m_window);
    m_floating.push_back(Floating{widget, std::move(place)});
    placeFloating();
    // Changing the parent hides a widget, so it has to be shown again, and by now it has its
    // place.
    widget->show();
    widget->raise();
}

void OverlayHost::placeFloating()
{
    for (const Floating& f : m_floating) {
        if (f.widget)
            f.widget->setGeometry(f.place(m_window->size()));
    }
}

void OverlayHost::raiseFloating()
{
    for (const Floating& f : m_floating) {
        if (f.widget)
            f.widget->raise();
    }
}

void OverlayHost::layoutAll()
{
    for (OverlayRoute* r : m_routes) {
        if (!r->isClosed())
            r->relayout();
    }
    placeFloating();
}

double OverlayHost::keyboardInset()
{
    QInputMethod* im = QGuiApplication::inputMethod();
    if (!im || !im->isVisible())
        return 0;
    return im->keyboardRectangle().height();
}

// The height taken by visible bottom bars, measured from the top of the highest one. In a window
// 800 high, a bar at 744 with a height of 56 has its bottom() at 799, which passes the limit of
// 798, and gives 56.
int OverlayHost::bottomBarInset() const
{
    int inset = 0;
    for (const BottomNavBar* bar : m_window->findChildren<BottomNavBar*>()) {
        if (!bar->isVisible())
            continue;
        const QRect onWindow(bar->mapTo(m_window, QPoint(0, 0)), bar->size());
        // Only a bar along the window's bottom edge is in the way.
        if (onWindow.bottom() >= m_window->height() - 2)
            inset = std::max(inset, m_window->height() - onWindow.top());
    }
    return inset;
}

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        layoutAll();
    // The resize is only observed; the window still handles it itself.
    return QObject::eventFilter(watched, event);
}

void OverlayHost::onFocusChanged(QWidget*, QWidget* now)
{
    // Focus that wanders under the scrim of this window is brought back into the top route.
    OverlayRoute* top = topRoute();
    // Nothing to do without an open route, when the focus left the application, when it went to
    // another window, or when it is already in the top route. This last test also ends the chain
    // when focusFirst() below triggers this slot again.
    if (!top || !now || now->window() != m_window || top == now || top->isAncestorOf(now))
        return;
    // Floating widgets lie above the routes and may keep the focus.
    for (const Floating& f : m_floating) {
        if (f.widget && (f.widget == now || f.widget->isAncestorOf(now)))
            return;
    }
    top->focusFirst();
}

// The state is taken by value, so the coroutine holds a share of it for as long as it waits, even
// if the route has gone.
QCoro::Task<void> waitForRoute(std::shared_ptr<detail::RouteState> state)
{
    co_await state->done.wait();
}

} // namespace tarvo::ui

#include "moc_overlay_host.cpp"

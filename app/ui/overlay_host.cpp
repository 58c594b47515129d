#include "ui/overlay_host.h"

#include "core/error.h"
#include "ui/paint.h"

#include <QApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tarvo::ui {

// ---- OverlayRoute

OverlayRoute::OverlayRoute(QWidget* window, QWidget* panel, OverlayOptions options)
    : QWidget(window), m_panel(panel), m_options(std::move(options)), m_outcome(std::make_shared<detail::RouteOutcome>())
{
    setObjectName(m_options.objectName);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    m_panel->setParent(this);
    m_panel->installEventFilter(this);
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window)
        m_previousFocus = focus;
}

OverlayRoute::~OverlayRoute()
{
    // A route that goes with its window completes as dismissed.
    if (!m_outcome->done.isSet())
        m_outcome->done.set();
}

OverlayRoute* OverlayRoute::enclosing(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<OverlayRoute*>(const_cast<QWidget*>(w)))
            return route;
    }
    return nullptr;
}

void OverlayRoute::close(std::any value)
{
    if (m_closed)
        return;
    m_closed = true;
    m_outcome->value = std::move(value);
    m_outcome->done.set();
    const QPointer<QWidget> previous = m_previousFocus;
    hide();
    if (previous && previous->isVisible() && previous->isEnabled())
        previous->setFocus(Qt::OtherFocusReason);
    emit closed();
    deleteLater();
}

QRect OverlayRoute::panelGeometry() const
{
    const QRect area = rect().marginsRemoved(m_options.insets);
    int width = area.width();
    if (m_options.maxWidth > 0)
        width = std::min(width, m_options.maxWidth);
    if (m_options.placement == OverlayPlacement::center) {
        const int wanted = std::max(m_panel->sizeHint().width(), m_panel->minimumWidth());
        width = std::min(width, std::max(wanted, std::min(280, width)));
    }
    width = std::max(width, 0);
    int height = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
    const int maxHeight = static_cast<int>(area.height() * m_options.maxHeightFactor);
    height = std::clamp(height, 0, std::max(0, maxHeight));
    const int x = area.left() + (area.width() - width) / 2;
    const int y = m_options.placement == OverlayPlacement::center ? area.top() + (area.height() - height) / 2
                                                                   : area.bottom() + 1 - height;
    return QRect(x, y, width, height);
}

void OverlayRoute::relayout()
{
    if (QWidget* w = parentWidget())
        setGeometry(w->rect());
    m_panel->setGeometry(panelGeometry());
}

QList<QWidget*> OverlayRoute::focusables() const
{
    QList<QWidget*> out;
    QWidget* w = m_panel;
    do {
        if (w != m_panel && m_panel->isAncestorOf(w) && w->isVisibleTo(m_panel) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            out.push_back(w);
        w = w->nextInFocusChain();
    } while (w && w != m_panel);
    return out;
}

void OverlayRoute::focusFirst()
{
    if (QWidget* proxy = m_panel->focusProxy(); proxy && proxy->isEnabled()) {
        proxy->setFocus(Qt::OtherFocusReason);
        return;
    }
    const QList<QWidget*> candidates = focusables();
    if (!candidates.isEmpty())
        candidates.front()->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

bool OverlayRoute::focusNextPrevChild(bool next)
{
    // Tab and Backtab go round the panel's controls only.
    const QList<QWidget*> list = focusables();
    if (list.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    QWidget* current = QApplication::focusWidget();
    qsizetype i = list.indexOf(current);
    if (i < 0)
        i = next ? -1 : 0;
    const qsizetype n = list.size();
    const qsizetype target = ((next ? i + 1 : i - 1) % n + n) % n;
    list[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void OverlayRoute::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), schemeFor(this).scrim);
}

void OverlayRoute::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (m_options.barrierDismissible && !m_panel->geometry().contains(event->position().toPoint()))
        dismiss();
}

void OverlayRoute::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (m_options.escapeDismisses)
            dismiss();
        return;
    }
    // Keys the panel did not take stop here, so nothing under the scrim sees them.
    event->accept();
}

bool OverlayRoute::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::LayoutRequest && !m_closed)
        m_panel->setGeometry(panelGeometry());
    return QWidget::eventFilter(watched, event);
}

// ---- OverlayHost

OverlayHost::OverlayHost(QWidget* window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("overlay-host"));
    window->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &OverlayHost::onFocusChanged);
    if (QInputMethod* im = QGuiApplication::inputMethod())
        connect(im, &QInputMethod::keyboardRectangleChanged, this, &OverlayHost::placeFloating);
}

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

OverlayRoute* OverlayHost::push(QWidget* panel, OverlayOptions options)
{
    if (!panel)
        throw ArgumentError(QStringLiteral("An overlay needs a panel"), QStringLiteral("panel"), QStringLiteral("null"));
    auto* route = new OverlayRoute(m_window, panel, std::move(options));
    m_routes.push_back(route);
    connect(route, &OverlayRoute::closed, this, [this, route] {
        m_routes.removeAll(QPointer<OverlayRoute>(route));
        m_routes.removeAll(QPointer<OverlayRoute>());
        if (OverlayRoute* top = topRoute(); top && !top->isAncestorOf(QApplication::focusWidget()))
            top->focusFirst();
    });
    route->relayout();
    route->show();
    route->raise();
    raiseFloating();
    route->focusFirst();
    return route;
}

OverlayRoute* OverlayHost::topRoute() const
{
    for (auto it = m_routes.crbegin(); it != m_routes.crend(); ++it) {
        if (*it && !(*it)->isClosed())
            return *it;
    }
    return nullptr;
}

QList<OverlayRoute*> OverlayHost::routes() const
{
    QList<OverlayRoute*> out;
    for (const auto& r : m_routes) {
        if (r && !r->isClosed())
            out.push_back(r);
    }
    return out;
}

void OverlayHost::addFloating(QWidget* widget, std::function<QRect(const QSize&)> place)
{
    m_floating.removeIf([](const Floating& f) { return !f.widget; });
    widget->setParent(m_window);
    m_floating.push_back(Floating{widget, std::move(place)});
    placeFloating();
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
    for (const auto& r : m_routes) {
        if (r && !r->isClosed())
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

bool OverlayHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Resize)
        layoutAll();
    return QObject::eventFilter(watched, event);
}

void OverlayHost::onFocusChanged(QWidget*, QWidget* now)
{
    // Focus that wanders under the scrim of this window is brought back into the top route.
    OverlayRoute* top = topRoute();
    if (!top || !now || now->window() != m_window || top == now || top->isAncestorOf(now))
        return;
    for (const Floating& f : m_floating) {
        if (f.widget && (f.widget == now || f.widget->isAncestorOf(now)))
            return;
    }
    top->focusFirst();
}

QCoro::Task<std::any> waitForRoute(std::shared_ptr<detail::RouteOutcome> outcome)
{
    co_await outcome->done.wait();
    co_return std::move(outcome->value);
}

void dismissEnclosingRoute(const QWidget* inside)
{
    if (OverlayRoute* route = OverlayRoute::enclosing(inside))
        route->dismiss();
}

} // namespace tarvo::ui

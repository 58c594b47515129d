/*
 * Turns Qt's geometry, visibility, parent and overlay events into calls of the controller's
 * place(). Changes of page or overlay go through routeMoved(), which hides at once but shows only
 * after a delay, and leave their verdict in m_shown through cover(). Geometry changes go straight
 * to scheduleFrame(), which folds a burst of events into one frame(). There m_shown meets the
 * widget's present rectangle, so the controller gets both together.
 */
#include "webview2/webview2_widget.h"

#include "ui/overlay_host.h"

#include <QChildEvent>
#include <QEvent>

namespace tarvo::webview2 {

WebView2Widget::WebView2Widget(std::shared_ptr<WebView2Controller> controller, QWidget* parent, ViewTimerFactory timers)
    : QWidget(parent),
      m_controller(std::move(controller)),
      m_showTimer(timers ? timers() : makeQtViewTimer()),
      m_frameTimer(makeQtViewTimer())
{
    setObjectName(QStringLiteral("webview2"));
    setFocusPolicy(Qt::NoFocus);
    watchAncestors();
    scheduleFrame();
}

// Both timers stop before the view is hidden, so no pending callback can place it again.
WebView2Widget::~WebView2Widget()
{
    m_showTimer->stop();
    m_frameTimer->stop();
    if (m_controller)
        m_controller->place(false);
}

void WebView2Widget::setController(std::shared_ptr<WebView2Controller> controller)
{
    if (controller == m_controller)
        return;
    // The former view is hidden at once; the new one waits for the next frame, which measures the
    // rectangle afresh.
    if (m_controller)
        m_controller->place(false);
    m_controller = std::move(controller);
    scheduleFrame();
}

void WebView2Widget::setRouteCurrent(bool current)
{
    m_routeCurrent = current;
    routeMoved();
}

bool WebView2Widget::event(QEvent* event)
{
    switch (event->type()) {
    // The new chain is watched first, because routeMoved() judges coverage from the overlays that
    // watchAncestors() finds.
    case QEvent::ParentChange:
        watchAncestors();
        routeMoved();
        scheduleFrame();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        scheduleFrame();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool WebView2Widget::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        routeMoved();
        scheduleFrame();
        break;
    // ChildAdded can arrive while the child is still under construction, when the cast to
    // OverlayRoute fails; ChildPolished comes later, with the full type. Seeing both is harmless,
    // as watchOverlay() ignores a known overlay.
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        if (widget && widget->isWindow()) {
            auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
            if (child && qobject_cast<ui::OverlayRoute*>(child))
                watchOverlay(child);
        }
        break;
    case QEvent::ChildRemoved:
        if (widget && widget->isWindow()) {
            // The child may be half destroyed here, so its pointer serves only as a key and is not
            // cast.
            auto* child = static_cast<QChildEvent*>(event)->child();
            if (m_overlays.remove(child))
                routeMoved();
        }
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (widget && m_overlays.contains(widget))
            routeMoved();
        scheduleFrame();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        scheduleFrame();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void WebView2Widget::watchAncestors()
{
    for (const auto& ancestor : std::as_const(m_ancestors)) {
        if (ancestor)
            ancestor->removeEventFilter(this);
    }
    m_ancestors.clear();
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        m_ancestors << ancestor;
        // The walk ends at the window, since frame() measures against it. Overlays already among
        // its children send no further ChildAdded, hence the scan.
        if (ancestor->isWindow()) {
            for (QObject* child : ancestor->children()) {
                if (auto* overlay = qobject_cast<ui::OverlayRoute*>(child))
                    watchOverlay(overlay);
            }
            break;
        }
    }
}

void WebView2Widget::watchOverlay(QWidget* overlay)
{
    if (m_overlays.contains(overlay))
        return;
    m_overlays.insert(overlay);
    overlay->installEventFilter(this);
    connect(overlay, &QObject::destroyed, this, [this, overlay] {
        if (m_overlays.remove(overlay))
            routeMoved();
    });
    if (auto* route = qobject_cast<ui::OverlayRoute*>(overlay))
        connect(route, &ui::OverlayRoute::closed, this, &WebView2Widget::routeMoved);
    routeMoved();
}

bool WebView2Widget::coveredByOverlay() const
{
    for (QObject* overlay : m_overlays) {
        auto* route = qobject_cast<ui::OverlayRoute*>(overlay);
        if (!route || route->isClosed() || !route->isVisible())
            continue;
        // An overlay that holds this widget does not cover it, so a browser inside a dialog stays
        // visible.
        if (!route->isAncestorOf(this))
            return true;
    }
    return false;
}

void WebView2Widget::routeMoved()
{
    // Until setRouteCurrent() is first called the page counts as current.
    const bool settled = m_routeCurrent.value_or(true) && !coveredByOverlay();
    // Each call restarts the wait: while hidden, settled calls at 0 and 200 ms show the browser at
    // 550 ms, not 350.
    m_showTimer->stop();
    if (!settled) {
        cover(false);
        return;
    }
    if (!m_shown) {
        QPointer<WebView2Widget> self = this;
        m_showTimer->start(kShowDelay, [self] {
            if (self)
                self->cover(true);
        });
    }
}

void WebView2Widget::cover(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    scheduleFrame();
}

void WebView2Widget::scheduleFrame()
{
    // A frame already pending serves later requests too, because frame() reads the state when it
    // runs.
    if (m_frameTimer->isActive())
        return;
    QPointer<WebView2Widget> self = this;
    m_frameTimer->start(std::chrono::milliseconds(0), [self] {
        if (self)
            self->frame();
    });
}

void WebView2Widget::frame()
{
    if (!m_controller)
        return;
    std::optional<QRectF> rect;
    QWidget* top = window();
    if (isVisible() && top) {
        const qreal ratio = devicePixelRatioF();
        // At a ratio of 1.5, a 300 x 200 widget at (10, 20) gives a 450 x 300 rectangle at (15,
        // 30).
        const QPointF topLeft = mapTo(top, QPoint(0, 0));
        rect = QRectF(topLeft * ratio, QSizeF(size()) * ratio);
    }
    const bool visible = m_shown && rect && rect->width() > 0 && rect->height() > 0;
    m_controller->place(visible, rect);
}

} // namespace tarvo::webview2

#include "moc_webview2_widget.cpp"

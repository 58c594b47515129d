/*
 * Implements one modal layer of a window: a full-size widget that holds a panel, works out its
 * place, keeps mouse and keys from what lies below, and signals its end through a shared state. It
 * ends either by dismiss() or by plain destruction, and both set the state's event, so a waiter is
 * released either way. Placement comes from panelGeometry(), applied by relayout() and again when
 * the panel's layout changes.
 */
#include "ui/overlay_route.h"

#include "ui/overlay_host.h"

#include "ui/paint.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace tarvo::ui {

OverlayRoute::OverlayRoute(QWidget* window, QWidget* panel, OverlayOptions options,
                           std::shared_ptr<detail::RouteState> state)
    : QWidget(window), m_panel(panel), m_options(std::move(options)),
      m_state(state ? std::move(state) : std::make_shared<detail::RouteState>())
{
    // Closers reach the route through this pointer. Until it is set, a closer called while the
    // panel is still being built finds no route, and the value it was given is dropped.
    m_state->route = this;
    setObjectName(m_options.objectName);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    m_panel->setParent(this);
    m_panel->installEventFilter(this);
    // Read before focus moves into the panel, and kept only if it belongs to this window, so that
    // dismiss() can give it back.
    if (QWidget* focus = QApplication::focusWidget(); focus && focus->window() == window)
        m_previousFocus = focus;
}

OverlayRoute::~OverlayRoute()
{
    // Deleted directly rather than dismissed: leave the host's stack before the widget under
    // this route goes (its focus moves then, and the host looks for the top route).
    m_closed = true;
    if (m_host)
        m_host->forget(this);
    // A route that goes with its window completes as dismissed.
    if (!m_state->done.isSet())
        m_state->done.set();
}

OverlayRoute* OverlayRoute::enclosing(const QWidget* widget)
{
    // Starts at the widget itself, so a route passed in returns itself, and nested routes give the
    // innermost. A null widget skips the loop.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* route = qobject_cast<OverlayRoute*>(const_cast<QWidget*>(w)))
            return route;
    }
    return nullptr;
}

void OverlayRoute::dismiss()
{
    if (m_closed)
        return;
    // Set before hide(), the focus change and closed(), since code run by them may call dismiss()
    // again. RouteCloser::close() has stored its value by now, so a waiter finds it.
    m_closed = true;
    m_state->done.set();
    const QPointer<QWidget> previous = m_previousFocus;
    hide();
    // Comes after hide(), because hiding a widget that holds focus makes Qt move the focus
    // elsewhere. The guarded pointer is null if the old focus widget has been deleted meanwhile.
    if (previous && previous->isVisible() && previous->isEnabled())
        previous->setFocus(Qt::OtherFocusReason);
    emit closed();
    // Deferred because the call often comes from a handler of a control inside the panel, which
    // must outlive its own event.
    deleteLater();
}

QRect OverlayRoute::panelGeometry() const
{
    if (m_options.placement == OverlayPlacement::page)
        return rect();
    const QRect area = rect().marginsRemoved(m_options.insets);
    if (m_options.placement == OverlayPlacement::anchored)
        return anchoredGeometry(area);
    int width = area.width();
    if (m_options.maxWidth > 0)
        width = std::min(width, m_options.maxWidth);
    if (m_options.placement == OverlayPlacement::center) {
        const int wanted = std::max(m_panel->sizeHint().width(), m_panel->minimumWidth());
        // A dialog is at least 280 wide where there is room: with 368 available and a panel asking
        // for 200, the width is 280; with 240 available, it is 240.
        width = std::min(width, std::max(wanted, std::min(280, width)));
    }
    width = std::max(width, 0);
    int height = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
    // The cap is a share of the area inside the insets: 768 high with a factor of 0.9 gives 691.
    const int maxHeight = static_cast<int>(area.height() * m_options.maxHeightFactor);
    height = std::clamp(height, 0, std::max(0, maxHeight));
    const int x = area.left() + (area.width() - width) / 2;
    // QRect::bottom() is the last row inside, hence the + 1: an area from 16 with height 768 has
    // bottom() 783, so a sheet 300 high starts at 484.
    const int y = m_options.placement == OverlayPlacement::center ? area.top() + (area.height() - height) / 2
                                                                   : area.bottom() + 1 - height;
    return QRect(x, y, width, height);
}

QRect OverlayRoute::anchoredGeometry(const QRect& area) const
{
    const int wanted = std::max(m_panel->sizeHint().width(), m_panel->minimumWidth());
    int width = std::min(area.width(), m_options.maxWidth > 0 ? std::min(wanted, m_options.maxWidth) : wanted);
    width = std::max(width, 0);
    int height = m_panel->hasHeightForWidth() ? m_panel->heightForWidth(width) : m_panel->sizeHint().height();
    height = std::clamp(height, 0, std::max(0, area.height()));
    const QRect anchor = m_options.anchor.isValid() ? m_options.anchor : QRect(area.center(), QSize(1, 1));
    // Right edges line up: an anchor whose right() is 391 and a width of 200 give x = 192. The
    // inner max keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    const int x = std::clamp(anchor.right() + 1 - width, area.left(), std::max(area.left(), area.right() + 1 - width));
    int y = anchor.bottom() + 1 + kAnchorGap;
    // With area.bottom() 799, an anchor spanning rows 661 to 700 and a height of 200, y = 705
    // would end past 800, so the popup goes above, to 457. The clamp below handles the case where
    // neither side has room.
    if (y + height > area.bottom() + 1)
        y = anchor.top() - kAnchorGap - height;
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - height));
    return QRect(x, y, width, height);
}

void OverlayRoute::relayout()
{
    // The route is resized first, since panelGeometry() measures from its rect().
    if (QWidget* w = parentWidget())
        setGeometry(w->rect());
    m_panel->setGeometry(panelGeometry());
}

QList<QWidget*> OverlayRoute::focusables() const
{
    QList<QWidget*> out;
    QWidget* w = m_panel;
    // The focus chain is a ring through the whole window, so the walk ends on returning to the
    // panel and filters out widgets outside it. isVisibleTo() also works before the route is
    // shown.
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
    // With nothing to focus, the route itself takes the focus, so Escape still reaches
    // keyPressEvent().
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
    // When focus is on none of the controls, Tab lands on the first and Backtab on the last: with
    // three controls, 0 - 1 wraps to 2. Adding n is needed because % keeps a negative sign in C++.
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
    // A page hides what lies below it; a dialog or sheet dims it; a popup leaves it as it is.
    if (m_options.placement == OverlayPlacement::anchored)
        return;
    p.fillRect(rect(), m_options.placement == OverlayPlacement::page ? tokensFor(this).background
                                                                      : schemeFor(this).scrim);
}

void OverlayRoute::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // A press the panel ignored also arrives here, so the position is tested to tell it from one
    // on the scrim.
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
    // The panel's size hint may have changed, so only the panel is placed again; the route's own
    // size is unaffected.
    if (watched == m_panel && event->type() == QEvent::LayoutRequest && !m_closed)
        m_panel->setGeometry(panelGeometry());
    return QWidget::eventFilter(watched, event);
}

void dismissEnclosingRoute(const QWidget* inside)
{
    if (OverlayRoute* route = OverlayRoute::enclosing(inside))
        route->dismiss();
}

} // namespace tarvo::ui

#include "moc_overlay_route.cpp"

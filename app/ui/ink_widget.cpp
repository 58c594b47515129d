/*
 * Turns mouse, keyboard and accessibility presses into one clicked signal and keeps the state that
 * its feedback is painted from. Event handlers set the hover, press and focus flags and ask for a
 * repaint; a subclass's paintEvent() then calls paintInk(), and event() adds the focus ring
 * afterwards. Presses go through activate(), which asks acceptsTaps() again at the moment of the
 * action. Being disabled and enabled again is handled in two steps, focusOutEvent() and then
 * changeEvent(), so that the focus can return.
 */
#include "ui/ink_widget.h"

#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tarvo::ui {

InkWidget::InkWidget(QWidget* parent) : QWidget(parent)
{
    installAccessibility();
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    m_rippleAnimation = new QVariantAnimation(this);
    m_rippleAnimation->setStartValue(0.0);
    m_rippleAnimation->setEndValue(1.0);
    m_rippleAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // The animation drives m_ripple from 0 to 1, and paintInk() reads it at each repaint.
    connect(m_rippleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_ripple = v.toDouble();
        update();
    });
    // Back to 0 means no ripple: paintInk() draws one only strictly between 0 and 1.
    connect(m_rippleAnimation, &QVariantAnimation::finished, this, [this] {
        m_ripple = 0;
        update();
    });
}

// Subclasses that narrow this should call refreshFocusPolicy() when their answer changes, since
// the focus policy is stored and not asked for again.
bool InkWidget::acceptsTaps() const
{
    return isEnabled();
}

void InkWidget::addAccessibleState(QAccessible::State& state) const
{
    if (!acceptsTaps())
        state.disabled = true;
}

void InkWidget::activate()
{
    if (!acceptsTaps())
        return;
    emit clicked();
}

QPainterPath InkWidget::inkShape() const
{
    return roundedRect(QRectF(rect()), inkRadius());
}

QColor InkWidget::inkColor() const
{
    return tokensFor(this).foreground;
}

// Brings the Tab order in line with acceptsTaps(). A press under way is dropped as well, so a
// release that comes after the control stopped taking taps does not activate it.
void InkWidget::refreshFocusPolicy()
{
    setFocusPolicy(acceptsTaps() ? Qt::StrongFocus : Qt::NoFocus);
    if (!acceptsTaps()) {
        m_pressed = false;
        m_ripple = 0;
    }
    update();
}

void InkWidget::paintInk(QPainter& painter) const
{
    if (!acceptsTaps())
        return;
    const QPainterPath shape = inkShape();
    QColor overlay = inkColor();
    const double opacity = overlayOpacity();
    painter.save();
    painter.setPen(Qt::NoPen);
    if (m_hovered || m_pressed) {
        overlay.setAlphaF(opacity);
        painter.fillPath(shape, overlay);
    }
    if (hasRipple() && m_ripple > 0 && m_ripple < 1) {
        const QRectF r = shape.boundingRect();
        // The distance from the press point to the farthest corner, so the full circle covers the
        // whole shape. In a 100 by 40 box pressed at (20, 10) the larger sides are 80 and 30,
        // which gives a radius of about 85.4.
        const double far = std::hypot(std::max(m_rippleCentre.x() - r.left(), r.right() - m_rippleCentre.x()),
                                      std::max(m_rippleCentre.y() - r.top(), r.bottom() - m_rippleCentre.y()));
        QPainterPath circle;
        circle.addEllipse(m_rippleCentre, far * m_ripple, far * m_ripple);
        QColor ripple = inkColor();
        // The ripple fades as it grows: with an opacity of 0.08 it is down to 0.04 when m_ripple
        // is 0.5.
        ripple.setAlphaF(opacity * (1.0 - m_ripple));
        painter.fillPath(shape.intersected(circle), ripple);
    }
    painter.restore();
}

bool InkWidget::event(QEvent* event)
{
    // paintEvent() runs inside this call and its painter is finished on return, so
    // paintFocusRing() can open its own on the same widget.
    const bool handled = QWidget::event(event);
    // The ring goes over whatever the control drew, so every subclass gets it the same way.
    if (event->type() == QEvent::Paint && showsFocusRing())
        paintFocusRing();
    return handled;
}

void InkWidget::paintFocusRing()
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = tokensFor(this);
    const double radius = inkRadius();
    const QRectF box(rect());
    p.setBrush(Qt::NoBrush);
    // Each stroke is 2 wide and centred on its path. The ring, 1 in from the edge, covers 0 to 2,
    // and the gap, 3 in, covers 2 to 4, so they touch without overlapping. Each radius shrinks by
    // its inset to keep the corners parallel, down to 0 at the least.
    if (focusRingNeedsGap()) {
        p.setPen(QPen(t.background, kFocusRingWidth));
        p.drawPath(roundedRect(box.adjusted(3, 3, -3, -3), std::max(0.0, radius - 3)));
    }
    p.setPen(QPen(t.ring, kFocusRingWidth));
    p.drawPath(roundedRect(box.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)));
}

void InkWidget::startRipple(const QPointF& centre)
{
    m_rippleCentre = centre;
    // Stopping early does not emit finished, so the branch without an animation has to clear
    // m_ripple itself.
    m_rippleAnimation->stop();
    const int ms = Animations::duration(kRippleMs);
    if (ms <= 0 || !hasRipple()) {
        m_ripple = 0;
        return;
    }
    m_rippleAnimation->setDuration(ms);
    m_rippleAnimation->start();
}

void InkWidget::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void InkWidget::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

void InkWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !acceptsTaps()) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    startRipple(event->position());
    update();
    event->accept();
}

void InkWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Dragging out cancels the press for good: coming back with the button still down does not set
    // m_pressed again.
    if (m_pressed && !rect().contains(event->position().toPoint())) {
        m_pressed = false;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void InkWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The flag is cleared before activate() runs, so handlers of clicked already see the control
    // released.
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && rect().contains(event->position().toPoint()))
        activate();
    event->accept();
}

void InkWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Auto-repeat is left out so that a held key activates once. Keys with a modifier go to the
    // base class.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat()
        && event->modifiers() == Qt::NoModifier) {
        if (acceptsTaps()) {
            startRipple(QRectF(rect()).center());
            activate();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void InkWidget::focusInEvent(QFocusEvent* event)
{
    // Focus gained by a mouse click or set by code shows no ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void InkWidget::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    // Disabled while it had the focus (the flag is set before the focus moves on).
    if (!isEnabled())
        m_focusBack = true;
    update();
    QWidget::focusOutEvent(event);
}

void InkWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            m_hovered = false;
            // The focus has already moved on by the time this event arrives, so the widget that
            // holds it now is the one that got it through the disabling, not by the person's
            // choice.
            if (m_focusBack)
                m_focusTakenBy = QApplication::focusWidget();
        } else if (m_focusBack) {
            m_focusBack = false;
            QWidget* now = QApplication::focusWidget();
            // Takes the focus back only if nobody has it or it still sits where the disabling left
            // it, in this window. Any other holder means that it was moved since, and it stays
            // there.
            if (isVisible() && (!now || (now == m_focusTakenBy && now->window() == window())))
                setFocus(Qt::OtherFocusReason);
            m_focusTakenBy = nullptr;
        }
        // A control enabled after it was built joins the Tab order again.
        refreshFocusPolicy();
    }
    QWidget::changeEvent(event);
}

} // namespace tarvo::ui

#include "moc_ink_widget.cpp"

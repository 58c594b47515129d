/*
 * Lays out a row of equal segments and fades the raised look from one to another. Mouse and
 * keyboard input both end in tap(), which moves the selection and then reports the index. Each
 * segment has a weight from 0 to 1 that the animation moves and paintEvent() turns into fill and
 * shadow, while font and text colour follow the selected index at once. Setting the selection from
 * code goes through setSelected() alone and emits nothing.
 */
#include "ui/app_segmented.h"

#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QFontMetricsF>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tarvo::ui {

AppSegmented::AppSegmented(const QStringList& segments, int selected, QWidget* parent)
    : QWidget(parent), m_segments(segments), m_selected(selected)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // One weight per segment. The initial selection starts at full weight, so it shows without a
    // fade; an index out of range leaves them all at 0.
    m_now.assign(static_cast<std::size_t>(segments.size()), 0.0);
    if (selected >= 0 && selected < segments.size())
        m_now[static_cast<std::size_t>(selected)] = 1.0;
    m_from = m_now;
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        for (std::size_t i = 0; i < m_now.size(); ++i) {
            const double target = static_cast<int>(i) == m_selected ? 1.0 : 0.0;
            // A linear blend from the weight held when the change began: from 0.4 towards 1 at t =
            // 0.25 gives 0.55.
            m_now[i] = m_from[i] + (target - m_from[i]) * t;
        }
        update();
    });
    setAccessibleName(segments.join(QLatin1Char('/')));
}

void AppSegmented::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    setAccessibleDescription(index >= 0 && index < m_segments.size() ? m_segments[index] : QString());
    m_animation->stop();
    // The fade starts from what is on screen now, so a change in the middle of a fade goes on
    // without a jump. This copy has to be made before start(), as the ticks read m_from.
    m_from = m_now;
    const int ms = Animations::duration(kAnimationMs);
    // With no duration the weights are set to their end values directly, since no ticks will do
    // it.
    if (ms <= 0) {
        for (std::size_t i = 0; i < m_now.size(); ++i)
            m_now[i] = static_cast<int>(i) == m_selected ? 1.0 : 0.0;
        update();
        return;
    }
    m_animation->setDuration(ms);
    m_animation->start();
}

double AppSegmented::selectionOf(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_now.size())
        return 0;
    return m_now[static_cast<std::size_t>(index)];
}

QRectF AppSegmented::segmentRect(int index) const
{
    const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
    // At least 1, so an empty list does not divide by zero. With three segments in a width of 306,
    // the 3-pixel padding leaves 300, so segment 1 spans 103 to 203.
    const int n = std::max<qsizetype>(1, m_segments.size());
    const double w = inner.width() / n;
    return QRectF(inner.left() + w * index, inner.top(), w, inner.height());
}

QFont AppSegmented::fontOf(int index) const
{
    return textStyles().bodyMedium.withSize(13).withWeight(index == m_selected ? 600 : 500).font();
}

QColor AppSegmented::textColorOf(int index) const
{
    const auto& t = tokensFor(this);
    return index == m_selected ? t.foreground : t.mutedForeground;
}

QSize AppSegmented::sizeHint() const
{
    double widest = 0;
    // All segments share one width, so the widest text plus 24 sets it for the whole row. The 6
    // added below is the track's padding on both sides.
    for (int i = 0; i < m_segments.size(); ++i)
        widest = std::max(widest, QFontMetricsF(fontOf(i)).horizontalAdvance(m_segments[i]) + 24);
    const double h = 6 + 16 + QFontMetricsF(fontOf(0)).height();
    return QSize(static_cast<int>(std::ceil(6 + widest * m_segments.size())), static_cast<int>(std::ceil(h)));
}

QSize AppSegmented::minimumSizeHint() const
{
    return QSize(static_cast<int>(6 + 24 * m_segments.size()), sizeHint().height());
}

void AppSegmented::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = tokensFor(this);
    p.fillPath(roundedRect(QRectF(rect()), 10), t.muted);
    for (int i = 0; i < m_segments.size(); ++i) {
        const QRectF seg = segmentRect(i);
        const double s = selectionOf(i);
        const QPainterPath shape = roundedRect(seg, 8);
        if (s > 0) {
            // Shadow and fill both scale with the weight: at 0.5 the shadow has opacity 0.04 and
            // the fill is half transparent.
            paintShadow(p, shape, theme::BoxShadow{theme::withOpacity(Qt::black, 0.08 * s), QPointF(0, 1), 3});
            QColor fill = t.background;
            fill.setAlphaF(s);
            p.fillPath(shape, fill);
        }
        p.setFont(fontOf(i));
        p.setPen(textColorOf(i));
        p.drawText(seg, Qt::AlignCenter, m_segments[i]);
    }
    // Keyboard focus rings the whole track; the segments keep their look.
    if (m_keyboardFocus && hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(t.ring, 2));
        p.drawPath(roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9));
    }
}

void AppSegmented::focusInEvent(QFocusEvent* event)
{
    // Focus gained by a mouse click does not count, so clicking a segment draws no ring.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason
        || event->reason() == Qt::ShortcutFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void AppSegmented::focusOutEvent(QFocusEvent* event)
{
    m_keyboardFocus = false;
    update();
    QWidget::focusOutEvent(event);
}

void AppSegmented::tap(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    // The selection moves first, so a slot on segmentTapped already reads the new selected(). For
    // the current segment setSelected() returns early, yet the signal still goes out.
    setSelected(index);
    emit segmentTapped(index);
}

void AppSegmented::mousePressEvent(QMouseEvent* event)
{
    m_pressed = -1;
    for (int i = 0; i < m_segments.size(); ++i) {
        // Neighbours share an edge and QRectF::contains() includes edges. The loop runs on after a
        // hit, so a press exactly on the border goes to the right-hand segment.
        if (segmentRect(i).contains(event->position()))
            m_pressed = i;
    }
    event->accept();
}

void AppSegmented::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_pressed;
    m_pressed = -1;
    // A tap needs press and release in the same segment; sliding off before release cancels it.
    if (pressed >= 0 && segmentRect(pressed).contains(event->position()))
        tap(pressed);
    event->accept();
}

void AppSegmented::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        // The arrows stop at the ends and do not wrap: Left on segment 0 taps 0 again and reports
        // it. With no segments the results are 0 here and -1 for Right, and tap() rejects both.
        tap(std::max(0, m_selected - 1));
        break;
    case Qt::Key_Right:
        tap(std::min(static_cast<int>(m_segments.size()) - 1, m_selected + 1));
        break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        tap(m_selected);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace tarvo::ui

#include "moc_app_segmented.cpp"

/*
 * Paints a label on a rounded fill whose colours, outline and font weight all follow one selected
 * flag. The size comes from the label in its current weight, so a change of text or selection asks
 * for a new layout as well as a repaint.
 */
#include "ui/app_chip.h"

#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarvo::ui {

AppChip::AppChip(const QString& label, bool selected, QWidget* parent)
    : InkWidget(parent), m_label(label), m_selected(selected)
{
    setAccessibleName(label);
    // Fixed both ways: a layout gives the chip its sizeHint() and does not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AppChip::setLabel(const QString& label)
{
    m_label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void AppChip::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The label's weight goes between 500 and 600 with the selection, which can change its width.
    updateGeometry();
    update();
}

void AppChip::addAccessibleState(QAccessible::State& state) const
{
    InkWidget::addAccessibleState(state);
    state.checkable = true;
    state.checked = m_selected;
}

QFont AppChip::labelFont() const
{
    return textStyles().labelLarge.withSize(kFontSize).withWeight(labelWeight()).font();
}

QColor AppChip::fillColor() const
{
    const auto& t = tokensFor(this);
    return m_selected ? t.foreground : t.background;
}

QColor AppChip::labelColor() const
{
    const auto& t = tokensFor(this);
    return m_selected ? t.background : t.mutedForeground;
}

QColor AppChip::outlineColor() const
{
    // An invalid colour stands for no outline; paintEvent() tests isValid() and then skips the
    // stroke.
    return m_selected ? QColor() : tokensFor(this).input;
}

QSize AppChip::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    // Padding counts on both sides: a label 40 wide and 15 high gives 28 + 40 = 68 by 14 + 15 =
    // 29.
    return QSize(ceilInt(2 * kPaddingX + fm.horizontalAdvance(m_label)), ceilInt(2 * kPaddingY + fm.height()));
}

double AppChip::inkRadius() const
{
    return radiiFor(this).full;
}

void AppChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const double r = radiiFor(this).full;
    p.fillPath(roundedRect(box, r), fillColor());
    if (const QColor outline = outlineColor(); outline.isValid()) {
        p.setPen(QPen(outline, 1));
        p.drawPath(roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r));
    }
    paintInk(p);
    p.setFont(labelFont());
    p.setPen(labelColor());
    p.drawText(box.adjusted(kPaddingX, 0, -kPaddingX, 0), Qt::AlignCenter, m_label);
}

} // namespace tarvo::ui

#include "moc_app_chip.cpp"

/*
 * Paints a label on a rounded, tinted background, with the tone choosing both the text and the
 * fill colour. Measuring, shortening and drawing share one font and the same 20 pixels of side
 * padding, so a badge at its preferred width shows its whole label and a narrower one shortens it.
 */
#include "ui/status_badge.h"

#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarvo::ui {

StatusBadge::StatusBadge(const QString& label, StatusTone tone, QWidget* parent)
    : QWidget(parent), m_label(label), m_tone(tone)
{
    installAccessibility();
    setAccessibleName(label);
    // The preferred width is the upper limit: a layout may squeeze the badge down to its minimum
    // hint but not stretch it. The height is fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusBadge::setLabel(const QString& label)
{
    m_label = label;
    setAccessibleName(label);
    // The preferred width depends on the label, so the layout must ask again; a new tone needs
    // only a repaint.
    updateGeometry();
    update();
}

void StatusBadge::setTone(StatusTone tone)
{
    m_tone = tone;
    update();
}

QFont StatusBadge::labelFont() const
{
    return textStyles().labelMedium.withSize(11.5).withWeight(600).font();
}

QColor StatusBadge::textColor() const
{
    const auto& t = tokensFor(this);
    switch (m_tone) {
    case StatusTone::success:
        return t.success;
    case StatusTone::warning:
        return t.warning;
    case StatusTone::danger:
        return t.destructive;
    case StatusTone::info:
        return t.info;
    case StatusTone::neutral:
        return t.mutedForeground;
    }
    // Reached only by a value outside the enum. With no default case, compilers can warn about a
    // tone that is not handled.
    return t.mutedForeground;
}

QColor StatusBadge::fillColor() const
{
    const auto& c = colorsFor(this);
    switch (m_tone) {
    case StatusTone::success:
        return c.successTint();
    case StatusTone::warning:
        return c.warningTint();
    case StatusTone::danger:
        return c.tintOf(c.tokens.destructive);
    case StatusTone::info:
        return c.infoTint();
    case StatusTone::neutral:
        return c.tokens.muted;
    }
    return c.tokens.muted;
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    // Rounding up keeps a fraction of a pixel from shortening the label: a text 41.3 wide gives
    // 62, which leaves 42 for it.
    return QSize(ceilInt(20 + fm.horizontalAdvance(m_label)), ceilInt(8 + fm.height()));
}

QSize StatusBadge::minimumSizeHint() const
{
    // 20 is the side padding alone, so at this width no room is left for text.
    return QSize(20, sizeHint().height());
}

QString StatusBadge::displayedLabel() const
{
    // A badge 50 wide leaves 30 for the text; below 20 the room is held at 0 instead of going
    // negative.
    return QFontMetricsF(labelFont()).elidedText(m_label, Qt::ElideRight, std::max(0, width() - 20));
}

void StatusBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(QRectF(rect()), 6), fillColor());
    p.setFont(labelFont());
    p.setPen(textColor());
    p.drawText(QRectF(rect()).adjusted(10, 4, -10, -4), Qt::AlignCenter, displayedLabel());
}

} // namespace tarvo::ui

#include "moc_status_badge.cpp"

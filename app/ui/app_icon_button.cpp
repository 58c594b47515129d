/*
 * Draws a square button around one icon in layers: the ink, then an optional outline, then the
 * icon. The setters store a value and ask for a repaint, and colours and corner radius are fetched
 * from the theme while painting.
 */
#include "ui/app_icon_button.h"

#include "ui/paint.h"

#include <QPainter>

namespace tarvo::ui {

AppIconButton::AppIconButton(const QString& icon, AppIconButtonVariant variant, QWidget* parent)
    : InkWidget(parent), m_icon(icon), m_variant(variant)
{
    setFixedSize(static_cast<int>(kSide), static_cast<int>(kSide));
    setAccessibleName(icon);
}

void AppIconButton::setIcon(const QString& icon)
{
    m_icon = icon;
    // With a tooltip set, its text stays the accessible name when the icon changes.
    if (toolTip().isEmpty())
        setAccessibleName(icon);
    update();
}

void AppIconButton::setVariant(AppIconButtonVariant variant)
{
    m_variant = variant;
    update();
}

void AppIconButton::setTooltip(const QString& tooltip)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip.isEmpty() ? m_icon : tooltip);
}

QColor AppIconButton::outlineColor() const
{
    // An invalid colour stands for no outline; paintEvent() tests for it.
    return m_variant == AppIconButtonVariant::outline ? tokensFor(this).input : QColor();
}

QColor AppIconButton::iconColor() const
{
    QColor colour = tokensFor(this).foreground;
    // Without an action the icon is dimmed, as the toolkit's disabled icons are.
    if (!acceptsTaps())
        colour.setAlphaF(kDisabledOpacity);
    return colour;
}

double AppIconButton::inkRadius() const
{
    return radiiFor(this).medium;
}

void AppIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = radiiFor(this).medium;
    paintInk(p);
    const QColor outline = outlineColor();
    if (outline.isValid()) {
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1-pixel pen on the outermost pixels: at 40 wide the
        // path runs from 0.5 to 39.5, so the stroke is not clipped at the edge.
        p.drawPath(roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r));
    }
    paintIcon(p, QRectF(rect()), m_icon, iconColor(), kIconSize);
}

} // namespace tarvo::ui

#include "moc_app_icon_button.cpp"

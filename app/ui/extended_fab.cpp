/*
 * Paints a raised button with an icon and a label, and measures the space they need. The widget is
 * larger than the visible face by kShadowRoom on each side, so painting and the ink shape start
 * from faceRect(), not rect(). Size and painting share the same horizontal measures, which must
 * change together.
 */
#include "ui/extended_fab.h"

#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarvo::ui {

ExtendedFab::ExtendedFab(const QString& icon, const QString& label, QWidget* parent)
    : InkWidget(parent), m_icon(icon), m_label(label)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(label);
    refreshFocusPolicy();
}

void ExtendedFab::setLabel(const QString& label)
{
    m_label = label;
    setAccessibleName(label);
    // The width hint follows the label, so the layout has to ask for it again; a repaint alone
    // would keep the old width.
    updateGeometry();
    update();
}

QFont ExtendedFab::labelFont() const
{
    return textStyles().labelLarge.font();
}

QSize ExtendedFab::sizeHint() const
{
    const double text = QFontMetricsF(labelFont()).horizontalAdvance(m_label);
    // Left padding, icon, gap, label, right padding. A label 80.4 wide gives 152.4, rounded up to
    // 153; with the shadow room the widget is 169 by 72.
    const int width = static_cast<int>(std::ceil(16 + 24 + 12 + text + 20));
    return QSize(width + 2 * kShadowRoom, kHeight + 2 * kShadowRoom);
}

QRectF ExtendedFab::faceRect() const
{
    return QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
}

QPainterPath ExtendedFab::inkShape() const
{
    return roundedRect(faceRect(), 16);
}

QColor ExtendedFab::fillColor() const
{
    return tokensFor(this).primary;
}

QColor ExtendedFab::contentColor() const
{
    return tokensFor(this).primaryForeground;
}

QColor ExtendedFab::inkColor() const
{
    return contentColor();
}

void ExtendedFab::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF face = faceRect();
    const QPainterPath shape = roundedRect(face, 16);
    paintShadow(p, shape, theme::BoxShadow{QColor(0, 0, 0, 40), QPointF(0, 3), 6});
    p.fillPath(shape, fillColor());
    paintInk(p);
    const QRectF iconBox(face.left() + 16, face.center().y() - 12, 24, 24);
    paintIcon(p, iconBox, m_icon, contentColor(), 24);
    p.setFont(labelFont());
    p.setPen(contentColor());
    // The text starts 52 from the face's left edge and stops 20 before its right, the same sums as
    // in sizeHint().
    p.drawText(QRectF(iconBox.right() + 12, face.top(), face.right() - iconBox.right() - 12 - 20, face.height()),
               Qt::AlignVCenter | Qt::AlignLeft, m_label);
}

} // namespace tarvo::ui

#include "moc_extended_fab.cpp"

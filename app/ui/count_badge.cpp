/*
 * Draws a count as a small pill whose label, width and accessible name all come from text(). The
 * setters store the new number and then renew all three.
 */
#include "ui/count_badge.h"

#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarvo::ui {

CountBadge::CountBadge(int count, int max, QWidget* parent) : QWidget(parent), m_count(count), m_max(max)
{
    installAccessibility();
    setAccessibleName(text());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountBadge::setCount(int count)
{
    m_count = count;
    setAccessibleName(text());
    // A new text can need a new width, so the layout is told; update() repaints even when the size
    // stays the same.
    updateGeometry();
    update();
}

void CountBadge::setMax(int max)
{
    m_max = max;
    setAccessibleName(text());
    updateGeometry();
    update();
}

QString CountBadge::text() const
{
    // With a max of 99, a count of 99 reads "99" and 100 reads "99+".
    if (m_count <= m_max)
        return QString::number(m_count);
    return QString::number(m_max) + QLatin1Char('+');
}

QFont CountBadge::textFont() const
{
    return textStyles().labelSmall.withSize(10).withWeight(700).font();
}

QSize CountBadge::sizeHint() const
{
    // Four pixels on each side of the text. A single narrow digit still gets 16 by 16, which the
    // corner radius of 8 turns into a circle.
    const double w = 8 + QFontMetricsF(textFont()).horizontalAdvance(text());
    return QSize(std::max(16, ceilInt(w)), 16);
}

void CountBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = tokensFor(this);
    p.fillPath(roundedRect(QRectF(rect()), 8), t.primary);
    p.setFont(textFont());
    p.setPen(t.primaryForeground);
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

} // namespace tarvo::ui

#include "moc_count_badge.cpp"

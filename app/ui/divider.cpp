/*
 * Draws a one-pixel line across the widget's full width, m_gap pixels down; the default gap of 8
 * makes the widget 17 high.
 */
#include "ui/divider.h"

#include "ui/paint.h"

#include <QPainter>

namespace tarvo::ui {

Divider::Divider(int gap, QWidget* parent) : QWidget(parent), m_gap(gap)
{
    setObjectName(QStringLiteral("divider"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, m_gap, width(), 1), tokensFor(this).border);
}

} // namespace tarvo::ui

#include "moc_divider.cpp"

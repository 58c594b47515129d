/*
 * Holds a fraction and paints it as a rounded fill over a full-width track, renewing the
 * accessible percentage and the picture each time the value is set.
 */
#include "ui/progress_bar.h"

#include "ui/paint.h"

#include <QPainter>

#include <algorithm>

namespace tarvo::ui {

ProgressBar::ProgressBar(double value, QWidget* parent) : QWidget(parent)
{
    installAccessibility();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setValue(value);
}

void ProgressBar::setValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
    // The conversion cuts off decimals, so 0.999 is described as 99%.
    setAccessibleDescription(QStringLiteral("%1%").arg(int(m_value * 100)));
    update();
}

QRectF ProgressBar::filledRect() const
{
    // Centres the track vertically: in a widget 20 pixels high it starts at (20 - 6) / 2 = 7.
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    return QRectF(track.left(), track.top(), track.width() * m_value, track.height());
}

void ProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::ColorTokens& tokens = tokensFor(this);
    const QRectF track(0, (height() - kHeight) / 2.0, width(), kHeight);
    p.fillPath(roundedRect(track, kHeight / 2.0), tokens.muted);
    const QRectF filled = filledRect();
    if (filled.width() > 0)
        p.fillPath(roundedRect(filled, kHeight / 2.0), tokens.primary);
}

} // namespace tarvo::ui

#include "moc_progress_bar.cpp"

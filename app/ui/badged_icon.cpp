/*
 * Draws one icon and keeps a small count badge over its upper right part. The constructor creates
 * the badge as a hidden child outside any layout, so setCount and resizeEvent both go through
 * placeBadge to size and position it by hand. The icon itself is painted directly, in a colour
 * looked up at each paint.
 */
#include "ui/badged_icon.h"

#include "ui/count_badge.h"
#include "ui/paint.h"

#include <QPainter>

#include <cmath>

namespace tarvo::ui {

BadgedIcon::BadgedIcon(const QString& icon, double iconSize, QWidget* parent)
    : QWidget(parent), m_icon(icon), m_iconSize(iconSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    m_badge = new CountBadge(0, 99, this);
    m_badge->setObjectName(QStringLiteral("badge"));
    m_badge->hide();
}

void BadgedIcon::setIcon(const QString& icon)
{
    m_icon = icon;
    update();
}

void BadgedIcon::setColorToken(theme::ColorToken colour)
{
    m_token = colour;
    update();
}

void BadgedIcon::setColor(const QColor& colour)
{
    m_color = colour;
    update();
}

QColor BadgedIcon::color() const
{
    return m_color.isValid() ? m_color : tokensFor(this).*m_token;
}

void BadgedIcon::setCount(std::optional<int> count)
{
    m_count = count;
    m_badge->setCount(count.value_or(0));
    m_badge->setVisible(showsBadge());
    placeBadge();
}

bool BadgedIcon::showsBadge() const
{
    return m_count.value_or(0) > 0;
}

QSize BadgedIcon::sizeHint() const
{
    // At the default 24 this gives 48 by 30: 12 spare pixels on each side and 6 above the icon,
    // since iconRect keeps the icon on the bottom edge.
    const int side = static_cast<int>(std::ceil(m_iconSize));
    return QSize(side + 2 * kBadgeRoom, side + kBadgeRoom / 2);
}

QRectF BadgedIcon::iconRect() const
{
    return QRectF((width() - m_iconSize) / 2.0, height() - m_iconSize, m_iconSize, m_iconSize);
}

void BadgedIcon::resizeEvent(QResizeEvent*)
{
    placeBadge();
}

void BadgedIcon::placeBadge()
{
    // The badge's left edge sits a little inside the icon's right half, its top at the widget's top.
    const QRectF icon = iconRect();
    const QSize size = m_badge->sizeHint();
    int x = static_cast<int>(std::lround(icon.center().x() + m_iconSize * 0.15));
    // Pulls a wide badge back left so the widget's right edge does not cut it.
    x = std::min(x, width() - size.width());
    m_badge->setGeometry(x, 0, size.width(), size.height());
}

void BadgedIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintIcon(p, iconRect(), m_icon, color(), m_iconSize);
}

} // namespace tarvo::ui

#include "moc_badged_icon.cpp"

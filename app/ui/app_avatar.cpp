/*
 * Draws a round avatar with initials and picks its colours from the name. The fill and the text
 * colour both start from avatarPaletteIndex, so they stay a matching pair, and both are looked up
 * at paint time from the widget's theme. The free functions give the same initials and colours to
 * code that has no AppAvatar.
 */
#include "ui/app_avatar.h"

#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace tarvo::ui {

QString avatarInitials(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Outer blanks and runs of blanks yield no parts, so a name made of blanks counts as empty.
    // "anna maria berg" gives "AB", and "anna" alone gives "AN".
    const QStringList parts = name.trimmed().split(blanks, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QStringLiteral("?");
    if (parts.size() == 1)
        return parts.front().left(2).toUpper();
    return (parts.front().left(1) + parts.back().left(1)).toUpper();
}

int avatarPaletteIndex(const QString& name)
{
    // FNV-1a over the UTF-16 code units: the same name gets the same colours on every run.
    quint32 hash = 2166136261u;
    for (QChar c : name) {
        // The XOR comes before the multiplication, which wraps at 32 bits by design. The text is
        // hashed as given, with its case and blanks. "A" ends at index 0, "B" at 1, and an empty
        // name keeps the start value, which gives 1.
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return static_cast<int>(hash % 4u);
}

AppAvatar::AppAvatar(const QString& name, double size, QWidget* parent) : QWidget(parent), m_name(name), m_size(size)
{
    installAccessibility();
    setAccessibleName(name);
    // The widget gets whole pixels from ceilInt, while the circle is painted with the exact
    // m_size.
    setFixedSize(ceilInt(size), ceilInt(size));
}

void AppAvatar::setName(const QString& name)
{
    m_name = name;
    setAccessibleName(name);
    update();
}

void AppAvatar::setDiameter(double size)
{
    m_size = size;
    setFixedSize(ceilInt(size), ceilInt(size));
    update();
}

QColor avatarFillColor(const QWidget* widget, const QString& name)
{
    const auto& c = colorsFor(widget);
    switch (avatarPaletteIndex(name)) {
    case 0:
        // The accent pair: the brand red's tint with a red that reads on it in both themes.
        return c.tokens.accent;
    case 1:
        return c.infoTint();
    case 2:
        return c.successTint();
    default:
        return c.warningTint();
    }
}

QColor avatarTextColor(const QWidget* widget, const QString& name)
{
    const auto& t = tokensFor(widget);
    // The cases have to stay in step with avatarFillColor, or a text colour would land on another
    // pair's tint.
    switch (avatarPaletteIndex(name)) {
    case 0:
        return t.accentForeground;
    case 1:
        return t.info;
    case 2:
        return t.success;
    default:
        return t.warning;
    }
}

QColor AppAvatar::fillColor() const
{
    return avatarFillColor(this, m_name);
}

QColor AppAvatar::textColor() const
{
    return avatarTextColor(this, m_name);
}

QSize AppAvatar::sizeHint() const
{
    return QSize(ceilInt(m_size), ceilInt(m_size));
}

void AppAvatar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawEllipse(QRectF(0, 0, m_size, m_size));
    // The font follows the diameter: 32 gives 32 * 0.36 = 11.52.
    p.setFont(textStyles().labelLarge.withSize(fontSize()).withWeight(800).font());
    // Text is drawn with the pen, which was switched off so that the circle has no outline.
    p.setPen(textColor());
    p.drawText(QRectF(0, 0, m_size, m_size), Qt::AlignCenter, initials());
}

} // namespace tarvo::ui

#include "moc_app_avatar.cpp"

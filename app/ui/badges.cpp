/*
 * Paints four small label widgets: a selectable chip, a status label, a count pill and an avatar
 * with initials. They store plain values and work out font, colours and text from these and the
 * theme while measuring or painting, so sizeHint and paintEvent have to agree on font and padding.
 * Where a new value can change the wanted size, the setter tells the layout as well as repainting.
 * Setters that change the text also renew the accessible name.
 */
#include "ui/badges.h"

#include "ui/accessibility.h"
#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>
#include <cstdlib>

namespace tarvo::ui {

namespace {
int ceilInt(double v)
{
    return static_cast<int>(std::ceil(v));
}
} // namespace

// ---- AppChip

AppChip::AppChip(const QString& label, bool selected, QWidget* parent)
    : InkWidget(parent), m_label(label), m_selected(selected)
{
    setAccessibleName(label);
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
    // labelWeight goes from 500 to 600 when selected, so the label's width, and with it sizeHint,
    // can change.
    updateGeometry();
    update();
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
    // An invalid QColor means no outline, and paintEvent skips the stroke for it.
    return m_selected ? QColor() : tokensFor(this).input;
}

QSize AppChip::sizeHint() const
{
    const QFontMetricsF fm(labelFont());
    // Padding counts once per side: 28 pixels across and 14 down on top of the text. Rounding up
    // keeps a fractional text width from being cut.
    return QSize(ceilInt(2 * kPaddingX + fm.horizontalAdvance(m_label)), ceilInt(2 * kPaddingY + fm.height()));
}

QPainterPath AppChip::inkShape() const
{
    return roundedRect(QRectF(rect()), radiiFor(this).full);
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
        // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke
        // inside the widget.
        p.drawPath(roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), r));
    }
    // Ink comes after the fill and before the label, so it does not cover the text.
    paintInk(p);
    p.setFont(labelFont());
    p.setPen(labelColor());
    p.drawText(box.adjusted(kPaddingX, 0, -kPaddingX, 0), Qt::AlignCenter, m_label);
}

// ---- StatusBadge

StatusBadge::StatusBadge(const QString& label, StatusTone tone, QWidget* parent)
    : QWidget(parent), m_label(label), m_tone(tone)
{
    installAccessibility();
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusBadge::setLabel(const QString& label)
{
    m_label = label;
    setAccessibleName(label);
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
    // 20 and 8 are the 10 and 4 pixel insets of paintEvent, counted for both sides. displayedLabel
    // subtracts the same 20, so these numbers have to change together.
    return QSize(ceilInt(20 + fm.horizontalAdvance(m_label)), ceilInt(8 + fm.height()));
}

QSize StatusBadge::minimumSizeHint() const
{
    // The width may shrink to the side padding alone, because displayedLabel shortens the label to
    // fit; the height has no such give.
    return QSize(20, sizeHint().height());
}

QString StatusBadge::displayedLabel() const
{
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

// ---- CountBadge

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
    // The limit itself still shows as a number: with a max of 99, 99 reads "99" and 100 reads
    // "99+".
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
    const double w = 8 + QFontMetricsF(textFont()).horizontalAdvance(text());
    // The floor of 16 equals the height, so with the corner radius of 8 a short number sits in a
    // circle and a longer one stretches it into a pill.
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

// ---- AppAvatar

QString avatarInitials(const QString& name)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // A blank name yields no parts at all. "red" gives "RE" and "red green blue" gives "RB":
    // middle words are ignored.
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
    // Unsigned arithmetic wraps at 32 bits, which the hash relies on. The name is hashed as it
    // stands, so case and spaces count. An empty name leaves the start value, whose remainder by 4
    // is 1.
    for (QChar c : name) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    return static_cast<int>(hash % 4u);
}

AppAvatar::AppAvatar(const QString& name, double size, QWidget* parent) : QWidget(parent), m_name(name), m_size(size)
{
    installAccessibility();
    setAccessibleName(name);
    // The widget takes whole pixels, rounded up, while paintEvent draws the circle at the exact
    // size: 32.5 gives a 33 pixel widget.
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

QColor AppAvatar::fillColor() const
{
    const auto& c = colorsFor(this);
    switch (avatarPaletteIndex(m_name)) {
    case 0:
        return c.primaryTint();
    case 1:
        return c.infoTint();
    case 2:
        return c.successTint();
    default:
        return c.warningTint();
    }
}

QColor AppAvatar::textColor() const
{
    const auto& t = tokensFor(this);
    // The cases have to pair up with those in fillColor, so that the initials get the full colour
    // belonging to the tint behind them.
    switch (avatarPaletteIndex(m_name)) {
    case 0:
        return t.primary;
    case 1:
        return t.info;
    case 2:
        return t.success;
    default:
        return t.warning;
    }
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
    p.setFont(textStyles().labelLarge.withSize(fontSize()).withWeight(800).font());
    p.setPen(textColor());
    p.drawText(QRectF(0, 0, m_size, m_size), Qt::AlignCenter, initials());
}

} // namespace tarvo::ui

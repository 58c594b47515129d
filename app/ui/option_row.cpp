/*
 * Draws one selectable line of text whose weight, colours and width depend on whether it is
 * selected. Text and selection are fixed at construction, which is why the height can be set once
 * there. sizeHint() and paintEvent() use the same measures, 20 at each side and 8 plus 18 for the
 * check mark, and must be changed together.
 */
#include "ui/option_row.h"

#include "ui/paint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarvo::ui {

OptionRow::OptionRow(const QString& text, bool selected, QWidget* parent) : InkWidget(parent), m_text(text), m_selected(selected)
{
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
}

void OptionRow::addAccessibleState(QAccessible::State& state) const
{
    InkWidget::addAccessibleState(state);
    state.selectable = true;
    state.selected = m_selected;
}

QFont OptionRow::font() const
{
    return textStyles().bodyMedium.withWeight(m_selected ? 600 : 400).font();
}

QColor OptionRow::fillColor() const
{
    return m_selected ? colorsFor(this).primaryTint() : QColor(Qt::transparent);
}

QColor OptionRow::textColor() const
{
    const auto& t = tokensFor(this);
    return m_selected ? t.primary : t.foreground;
}

// The feedback overlay follows the text, so a selected row is tinted with the primary colour.
QColor OptionRow::inkColor() const
{
    return textColor();
}

QSize OptionRow::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Rounded up so that the text is not elided at its own hint: a selected text 50.2 wide needs
    // 40 + 50.2 + 26 = 116.2, which becomes 117.
    const double w = 40 + fm.horizontalAdvance(m_text) + (m_selected ? 8 + 18 : 0);
    const double h = 26 + std::max(fm.height(), m_selected ? 18.0 : 0.0);
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void OptionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), fillColor());
    paintInk(p);
    const QFont f = font();
    const QFontMetricsF fm(f);
    // At a width of 200 the text ends at 180, or at 154 when selected, which leaves 160 or 134 for
    // it after the left padding.
    const double textRight = width() - 20 - (m_selected ? 18 + 8 : 0);
    const QString shown = fm.elidedText(m_text, Qt::ElideRight, std::max(0.0, textRight - 20));
    p.setFont(f);
    p.setPen(textColor());
    p.drawText(QPointF(20, (height() - fm.height()) / 2 + fm.ascent()), shown);
    if (m_selected)
        paintIcon(p, QRectF(width() - 20 - 18, (height() - 18) / 2.0, 18, 18), QStringLiteral("check"), textColor(), 18);
}

} // namespace tarvo::ui

#include "moc_option_row.cpp"

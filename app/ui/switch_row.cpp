/*
 * Lets layouts place the title and subtitle but paints the switch itself, in space kept free by
 * the right margin. A click leads to flip(), which changes the state, informs assistive technology
 * and emits toggled. setChecked() only stores and repaints, so an owner can call it from a toggled
 * handler without causing a loop.
 */
#include "ui/switch_row.h"

#include "ui/app_text.h"
#include "ui/paint.h"
#include "ui/side_inset.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::ui {

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, bool checked, QWidget* parent)
    : InkWidget(parent), m_checked(checked)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setMinimumHeight(56);
    auto* row = new QHBoxLayout(this);
    // The right margin is 16 + 44 + 16 = 76: the outer inset, the track, and a gap between text
    // and switch.
    row->setContentsMargins(16, 10, 16 + kTrackWidth + 16, 10);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new AppText(title, textStyles().bodyLarge, &theme::ColorTokens::foreground);
    m_title->setWrap(true);
    m_subtitle = new AppText(subtitle, textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_subtitle->setWrap(true);
    // A hidden widget takes no room in the layout, so without a subtitle the title stands alone.
    m_subtitle->setVisible(!subtitle.isEmpty());
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    row->addLayout(column, 1);
    setAccessibleName(title);
    connect(this, &InkWidget::clicked, this, &SwitchRow::flip);
    refreshFocusPolicy();
}

void SwitchRow::setChecked(bool checked)
{
    if (m_checked == checked)
        return;
    m_checked = checked;
    update();
}

QString SwitchRow::title() const
{
    return m_title->text();
}

QString SwitchRow::subtitle() const
{
    return m_subtitle->text();
}

void SwitchRow::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
}

void SwitchRow::addAccessibleState(QAccessible::State& state) const
{
    // The base class fills in its states first; the switch then adds its own.
    InkWidget::addAccessibleState(state);
    state.checkable = true;
    state.checked = m_checked;
}

void SwitchRow::flip()
{
    // Changed before anyone is notified, so listeners that call isChecked() see the new state.
    m_checked = !m_checked;
    update();
    if (QAccessible::isActive()) {
        QAccessible::State changed;
        // This flag says which state changed, not its new value; true is right when switching off
        // too. The value itself comes from addAccessibleState().
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
    emit toggled(m_checked);
}

QColor SwitchRow::trackColor() const
{
    const auto& tokens = tokensFor(this);
    QColor colour = m_checked ? tokens.primary : tokens.input;
    // Only the track is dimmed; the thumb keeps its full colour.
    if (!isEnabled())
        colour = theme::withOpacity(colour, 0.38);
    return colour;
}

QColor SwitchRow::thumbColor() const
{
    const auto& tokens = tokensFor(this);
    return m_checked ? tokens.primaryForeground : tokens.card;
}

QRectF SwitchRow::switchRect() const
{
    // A row 300 wide and 56 high with the fallback inset puts the track at x 240 to 284 and y 16
    // to 40. A side inset set on the row moves it.
    return QRectF(width() - sideInset(this, 16) - kTrackWidth, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
}

void SwitchRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintInk(p);
    const QRectF track = switchRect();
    p.fillPath(roundedRect(track, kTrackHeight / 2.0), trackColor());
    // The thumb is 24 - 6 = 18 across, with 3 pixels around it. In a track from 240 to 284 it
    // starts at 243 when off and at 263 when on.
    const double thumb = kTrackHeight - 6;
    const double x = m_checked ? track.right() - 3 - thumb : track.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(thumbColor());
    p.drawEllipse(QRectF(x, track.top() + 3, thumb, thumb));
}

} // namespace tarvo::ui

#include "moc_switch_row.cpp"

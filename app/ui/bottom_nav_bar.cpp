/*
 * Builds a row of navigation entries with one selected, each with an icon, a label and a count
 * badge. setEntries creates the items and connects their clicks to choose, which selects through
 * setCurrentIndex and then emits currentChanged; calling setCurrentIndex directly emits nothing.
 * The selection lives in m_current and is copied to the items, whose refresh turns it into font
 * and colours. Badge counts live in the items, so after new entries setBadge has to be called
 * again.
 */
#include "ui/bottom_nav_bar.h"

#include "ui/app_text.h"
#include "ui/badged_icon.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace tarvo::ui {

NavBarItem::NavBarItem(const NavBarEntry& entry, QWidget* parent) : InkWidget(parent), m_entry(entry)
{
    setObjectName(QStringLiteral("nav-") + entry.id);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_icon = new BadgedIcon(entry.icon, 24, this);
    // Without this the icon, and likewise the label, would take the mouse presses meant for the
    // item under them.
    m_icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_label = new AppText(entry.label, textStyles().labelMedium, &theme::ColorTokens::mutedForeground, this);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(entry.label);
    refreshFocusPolicy();
    refresh();
}

void NavBarItem::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refresh();
}

void NavBarItem::setBadge(std::optional<int> count)
{
    m_icon->setCount(count);
    const int shown = count.value_or(0);
    // Puts the count into the accessible name: "Inbox" with 3 becomes "Inbox, 3". An absent, zero
    // or negative count leaves the plain label, matching when the badge shows.
    setAccessibleName(shown > 0 ? QStringLiteral("%1, %2").arg(m_entry.label).arg(shown) : m_entry.label);
}

void NavBarItem::addAccessibleState(QAccessible::State& state) const
{
    InkWidget::addAccessibleState(state);
    state.selectable = true;
    state.selected = m_selected;
}

QSize NavBarItem::sizeHint() const
{
    return QSize(std::max(kIndicatorWidth + 16, m_label->sizeHint().width() + 12), BottomNavBar::kHeight);
}

QSize NavBarItem::minimumSizeHint() const
{
    return QSize(kIndicatorWidth + 8, BottomNavBar::kHeight);
}

QRectF NavBarItem::indicatorRect() const
{
    return QRectF((width() - kIndicatorWidth) / 2.0, 6, kIndicatorWidth, kIndicatorHeight);
}

QPainterPath NavBarItem::inkShape() const
{
    return roundedRect(indicatorRect(), kIndicatorHeight / 2.0);
}

void NavBarItem::resizeEvent(QResizeEvent*)
{
    const QRectF indicator = indicatorRect();
    // The 24 pixel icon fills the bottom of a 30 pixel high BadgedIcon, so a bottom edge 12 below
    // the indicator's centre centres the icon and leaves the 6 spare pixels above it.
    const QSize iconSize = m_icon->sizeHint();
    // The icon sits in the middle of the indicator; the badge room lies above and beside it.
    const int iconTop = static_cast<int>(indicator.center().y() + 12 - iconSize.height());
    m_icon->setGeometry((width() - iconSize.width()) / 2, iconTop, iconSize.width(), iconSize.height());
    const int labelTop = static_cast<int>(indicator.bottom()) + 4;
    m_label->setGeometry(4, labelTop, width() - 8, 16);
}

void NavBarItem::refresh()
{
    const auto& styles = textStyles();
    m_label->setStyle(m_selected ? styles.labelMedium.withWeight(700) : styles.labelMedium);
    m_label->setColorToken(m_selected ? &theme::ColorTokens::foreground : &theme::ColorTokens::mutedForeground);
    m_icon->setColorToken(m_selected ? &theme::ColorTokens::primary : &theme::ColorTokens::mutedForeground);
    update();
}

void NavBarItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected)
        p.fillPath(roundedRect(indicatorRect(), kIndicatorHeight / 2.0), colorsFor(this).primaryTint());
    paintInk(p);
}

BottomNavBar::BottomNavBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("bottom-nav-bar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 0, 8, 0);
    m_row->setSpacing(4);
}

void BottomNavBar::setEntries(const QList<NavBarEntry>& entries)
{
    // A slot reached from an item's own click may call setEntries, so the old items are deleted
    // only once control is back in the event loop. Removing and hiding them takes them off the bar
    // at once.
    for (NavBarItem* item : std::as_const(m_items)) {
        m_row->removeWidget(item);
        item->hide();
        item->deleteLater();
    }
    m_items.clear();
    for (int i = 0; i < entries.size(); ++i) {
        auto* item = new NavBarItem(entries[i], this);
        item->installEventFilter(this);
        // The index is looked up at the click; an item that has left m_items gives -1, which
        // choose ignores.
        connect(item, &NavBarItem::clicked, this, [this, item] { choose(int(m_items.indexOf(item))); });
        m_row->addWidget(item, 1);
        m_items.append(item);
    }
    // Selects again among the new items, cut to their range: index 4 with three entries becomes 2.
    setCurrentIndex(m_current);
}

NavBarItem* BottomNavBar::item(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

int BottomNavBar::indexOf(const QString& id) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->entry().id == id)
            return i;
    }
    return -1;
}

void BottomNavBar::setCurrentIndex(int index)
{
    // std::clamp needs an upper bound not below the lower one, so an empty bar is handled apart.
    // An index set before there are entries becomes 0.
    m_current = m_items.isEmpty() ? 0 : std::clamp(index, 0, int(m_items.size()) - 1);
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(i == m_current);
}

void BottomNavBar::setBadge(int index, std::optional<int> count)
{
    if (NavBarItem* entry = item(index))
        entry->setBadge(count);
}

void BottomNavBar::choose(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    setCurrentIndex(index);
    // Emitted even when the entry picked was already selected.
    emit currentChanged(index);
}

bool BottomNavBar::eventFilter(QObject* watched, QEvent* event)
{
    // Left and Right move the focus between the entries, as in a tab bar.
    if (event->type() == QEvent::KeyPress) {
        auto* item = qobject_cast<NavBarItem*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (item && (key == Qt::Key_Left || key == Qt::Key_Right)) {
            const int at = int(m_items.indexOf(item));
            const int next = key == Qt::Key_Left ? at - 1 : at + 1;
            if (NavBarItem* target = this->item(next))
                target->setFocus(Qt::TabFocusReason);
            // The key is swallowed at both ends too, where there is no neighbour and the focus
            // stays. Only the focus moves here, not the selection.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BottomNavBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& tokens = tokensFor(this);
    p.fillRect(rect(), tokens.card);
    p.fillRect(QRect(0, 0, width(), 1), tokens.border);
}

} // namespace tarvo::ui

#include "moc_bottom_nav_bar.cpp"

/*
 * Builds a list row from an icon, a column of two texts, an optional trailing widget and a box
 * that keeps room for the chevron. Setters store their value in a child or a flag, and those that
 * affect the layout end in refresh(), which works out margins, visibility, minimum height and
 * accessible name afresh. The side inset lives in a dynamic property of the row, so sideInset()
 * and setSideInset() also work on widgets that are not tiles. Press handling comes from InkWidget
 * and is switched on by setTappable().
 */
#include "ui/list_tile.h"

#include "ui/app_text.h"
#include "ui/badged_icon.h"
#include "ui/paint.h"
#include "ui/side_inset.h"
#include "ui/switch_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::ui {

// The inset set on the row, or `fallback` when none was set; an inset of 0 counts as set.
int sideInset(const QWidget* row, int fallback)
{
    const QVariant inset = row->property(kSideInsetProperty);
    return inset.isValid() ? inset.toInt() : fallback;
}

void setSideInset(QWidget* row, int inset)
{
    // The property has to be stored first, because the tile's refresh() reads it back through
    // sideInset().
    row->setProperty(kSideInsetProperty, inset);
    // A tile has a layout too, but margins written straight into it would be lost at its next
    // refresh(), so it is handled before the general case.
    if (auto* tile = qobject_cast<ListTile*>(row)) {
        tile->setTitle(tile->title()); // lays the tile out again with the inset
    } else if (QLayout* layout = row->layout()) {
        // A switch row keeps the switch's width and a gap free at its end.
        const QMargins m = layout->contentsMargins();
        const int end = qobject_cast<SwitchRow*>(row) ? inset + SwitchRow::kTrackWidth + 16 : inset;
        layout->setContentsMargins(inset, m.top(), end, m.bottom());
    }
    row->update();
}

ListTile::ListTile(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent)
    : InkWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_row = new QHBoxLayout(this);
    m_row->setSpacing(12);
    m_icon = new BadgedIcon(icon, 24);
    m_icon->setObjectName(QStringLiteral("list-tile-icon"));
    m_row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    m_title = new AppText(title, textStyles().bodyLarge, &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("list-tile-title"));
    m_title->setWrap(true);
    m_subtitle = new AppText(subtitle, textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    m_subtitle->setObjectName(QStringLiteral("list-tile-subtitle"));
    m_subtitle->setWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    m_row->addLayout(column, 1);

    m_chevronBox = new QWidget;
    m_chevronBox->setFixedSize(kChevronSize, kChevronSize);
    // Clicks on the chevron's box fall through to the tile and count as taps on it.
    m_chevronBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(m_chevronBox, 0, Qt::AlignVCenter);
    // m_tappable starts false, so this takes away the focus policy that InkWidget's constructor
    // gave. The call is needed here because that constructor cannot reach this class's
    // acceptsTaps().
    refreshFocusPolicy();
    refresh();
}

QString ListTile::title() const
{
    return m_title->text();
}

void ListTile::setTitle(const QString& title)
{
    m_title->setText(title);
    refresh();
}

QString ListTile::subtitle() const
{
    return m_subtitle->text();
}

void ListTile::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    refresh();
}

QString ListTile::icon() const
{
    return m_icon->icon();
}

void ListTile::setIcon(const QString& icon)
{
    m_icon->setIcon(icon);
    refresh();
}

void ListTile::setIconColorToken(theme::ColorToken colour)
{
    m_icon->setColorToken(colour);
}

void ListTile::setBadge(std::optional<int> count)
{
    m_icon->setCount(count);
}

// Replaces the trailing widget and deletes the former one; null just removes it. The new one goes
// in before the chevron's box, so the chevron stays last.
void ListTile::setTrailing(QWidget* trailing)
{
    if (m_trailing) {
        m_row->removeWidget(m_trailing);
        m_trailing->deleteLater();
    }
    m_trailing = trailing;
    if (trailing)
        m_row->insertWidget(m_row->indexOf(m_chevronBox), trailing, 0, Qt::AlignVCenter);
}

void ListTile::setChevron(bool chevron)
{
    m_chevron = chevron;
    refresh();
}

// The focus policy depends on m_tappable through acceptsTaps(), so it is refreshed after the flag
// changes.
void ListTile::setTappable(bool tappable)
{
    m_tappable = tappable;
    refreshFocusPolicy();
    refresh();
}

void ListTile::setDense(bool dense)
{
    m_dense = dense;
    m_title->setStyle(dense ? textStyles().bodyMedium : textStyles().bodyLarge);
    m_subtitle->setStyle(dense ? textStyles().bodySmall : textStyles().bodyMedium);
    refresh();
}

// isTappable() gives the flag alone, while this also needs the row to be enabled.
bool ListTile::acceptsTaps() const
{
    return m_tappable && InkWidget::acceptsTaps();
}

// Safe to call repeatedly, as everything is derived from the current state. Hidden children take
// no room in the layout, so an empty icon or subtitle leaves no hole.
void ListTile::refresh()
{
    const int padY = m_dense ? 6 : 10;
    const int padX = sideInset(this, kPaddingX);
    m_row->setContentsMargins(padX, padY, padX, padY);
    m_icon->setVisible(!m_icon->icon().isEmpty());
    m_subtitle->setVisible(!m_subtitle->text().isEmpty());
    m_chevronBox->setVisible(m_chevron);
    // A minimum and not a fixed height, so that wrapped text can make the row taller.
    setMinimumHeight(m_dense ? 44 : 56);
    // Screen readers get both lines as one name: "Name" with the subtitle "Detail" reads "Name,
    // Detail".
    setAccessibleName(m_subtitle->text().isEmpty() ? m_title->text()
                                                   : m_title->text() + QStringLiteral(", ") + m_subtitle->text());
    update();
}

void ListTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (acceptsTaps())
        paintInk(p);
    // The box is an empty widget, so the tile paints the icon itself, at the place where the
    // layout put the box.
    if (m_chevron) {
        const QRectF box = QRectF(m_chevronBox->geometry());
        paintIcon(p, box, QStringLiteral("chevron_right"), tokensFor(this).mutedForeground, kChevronSize);
    }
}

} // namespace tarvo::ui

#include "moc_list_tile.cpp"

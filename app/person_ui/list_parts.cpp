/*
 * Builds the plain pieces of list pages: headings, rules, empty lines, the scrolling column or
 * record list that fills a page, and the placing of its back and floating buttons. The small
 * pieces are returned without a parent, so the caller has to put them in a layout or delete them.
 * The two list builders instead put what they return into the content widget they are given, which
 * then owns it.
 */
#include "person_ui/list_parts.h"

#include "ui/app_bar.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/keyed_column.h"
#include "ui/list_tile.h"
#include "ui/paint.h"
#include "ui/scroll_column.h"
#include "ui/section_navigator.h"
#include "ui/tile_list_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::person_ui {

QWidget* listHeading(const QString& text, const QString& objectName)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(ui::ListTile::kPaddingX, 20, ui::ListTile::kPaddingX, 6);
    auto* heading = new ui::AppText(text, ui::textStyles().titleMedium, &theme::ColorTokens::foreground);
    heading->setObjectName(objectName);
    heading->setWrap(true);
    row->addWidget(heading);
    return box;
}

QWidget* listRule()
{
    auto* rule = new QFrame;
    rule->setObjectName(QStringLiteral("list-rule"));
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    return rule;
}

QWidget* emptyListLine(const QString& text, const QString& objectName)
{
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(ui::ListTile::kPaddingX, 24, ui::ListTile::kPaddingX, 24);
    auto* line = new ui::AppText(text, ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    line->setObjectName(objectName);
    line->setWrap(true);
    line->setAlignment(Qt::AlignCenter);
    row->addWidget(line);
    return box;
}

// The content must not have a layout yet: Qt does not replace an existing one, and the column
// would not be laid out.
ui::ScrollColumn* listColumn(QWidget* content, const QString& objectName, int bottomGap)
{
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new ui::ScrollColumn(kListColumnWidth, 0);
    scroll->setObjectName(objectName);
    scroll->column()->setContentsMargins(0, 8, 0, bottomGap);
    outer->addWidget(scroll);
    return scroll;
}

ui::TileListView* recordList(QWidget* content, const QString& objectName, int bottomGap)
{
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* list = new ui::TileListView;
    list->setObjectName(objectName);
    list->setContentWidth(kListColumnWidth);
    list->setTrailingSpace(bottomGap);
    outer->addWidget(list);
    return list;
}

QList<ui::TileRowRef> tilesWithPrefix(const ui::TileListView* list, const QString& prefix)
{
    QList<ui::TileRowRef> out;
    for (const ui::TileRowRef& tile : list->tiles()) {
        if (tile.key().startsWith(prefix))
            out.append(tile);
    }
    return out;
}

// Keys follow the place and not the record: three rows give "0", "1", "2", and after the first is
// removed the keys left are "0" and "1", so each remaining row takes over its neighbour's key.
QStringList placeKeys(std::size_t count)
{
    QStringList keys;
    for (std::size_t i = 0; i < count; ++i)
        keys.append(QString::number(i));
    return keys;
}

QList<ui::ListTile*> tileRows(const ui::KeyedColumn* column)
{
    QList<ui::ListTile*> tiles;
    // The cast is unchecked, so every row of the column has to be a ListTile.
    for (QWidget* row : column->rows())
        tiles.append(static_cast<ui::ListTile*>(row));
    return tiles;
}

void backToPrevious(ui::AppBar* bar, QWidget* page, const QString& tooltip)
{
    bar->setBackButton(true, tooltip);
    // The page is the connection's context, so the link ends with it. The navigator is looked up
    // at each press, which lets the button be set up before the page is placed; with no navigator
    // a press does nothing.
    QObject::connect(bar, &ui::AppBar::backRequested, page, [page] {
        if (auto* navigator = ui::SectionNavigator::of(page))
            navigator->pop();
    });
}

// The place is worked out from the page's size at this moment and no layout keeps it, so it has to
// be called again whenever the page is resized.
void placeFloatingButton(QWidget* page, QWidget* button)
{
    const QSize size = button->sizeHint();
    button->setGeometry(page->width() - ui::ExtendedFab::kMargin - size.width(),
                        page->height() - ui::ExtendedFab::kMargin - size.height(), size.width(), size.height());
    // Keeps the button above sibling widgets that would otherwise cover it.
    button->raise();
}

} // namespace tarvo::person_ui

#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstddef>

namespace tarvo::ui {
class TileListView;
class TileRowRef;
class AppBar;
class KeyedColumn;
class ListTile;
class ScrollColumn;
} // namespace tarvo::ui

namespace tarvo::person_ui {

// The pieces the staff-record pages put between their rows.
// A heading in the title style over a group of rows, lined up with the rows' text.
QWidget* listHeading(const QString& text, const QString& objectName);
// A thin rule across the list.
QWidget* listRule();
// A centred line of text in place of a list that has nothing to show.
QWidget* emptyListLine(const QString& text, const QString& objectName);

// The widest a staff-record page's column grows.
inline constexpr int kListColumnWidth = 720;
// Room a list leaves below its last row for a floating button.
inline constexpr int kFloatingButtonGap = 88;

// A keyed record list for a staff-record page, filling `content`: its rows are centred in a
// column kListColumnWidth wide at the most, and it leaves `bottomGap` free below its last row (an
// empty row of its own, see ui::TileListView::setTrailingSpace).
ui::TileListView* recordList(QWidget* content, const QString& objectName, int bottomGap = 24);
// The tiles of `list` whose keys begin with `prefix`, in order.
QList<ui::TileRowRef> tilesWithPrefix(const ui::TileListView* list, const QString& prefix);

// Fills `content` with a scrolling column (centred, kListColumnWidth at the most) that leaves
// `bottomGap` below its last row; rows go into its column().
ui::ScrollColumn* listColumn(QWidget* content, const QString& objectName, int bottomGap = 24);
// The keys "0", "1", ... of `count` rows kept by their place in a list.
QStringList placeKeys(std::size_t count);
// The rows of a keyed column made of list tiles.
QList<ui::ListTile*> tileRows(const ui::KeyedColumn* column);
// Gives a page on top of a section's navigator its back button.
void backToPrevious(ui::AppBar* bar, QWidget* page, const QString& tooltip);
// Puts a floating button at the bottom right corner of its page.
void placeFloatingButton(QWidget* page, QWidget* button);

} // namespace tarvo::person_ui

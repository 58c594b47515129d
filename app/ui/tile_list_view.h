#pragma once

#include "ui/keyed_list_model.h"

#include <QListView>
#include <QStyledItemDelegate>

namespace tarvo::ui {

// What a tile row shows besides its title (Qt::DisplayRole).
enum TileRole : int {
    TileSubtitleRole = Qt::UserRole + 1,
    // Text for a round avatar at the start of the row (its first character is drawn).
    TileAvatarRole,
    // A Material Icons name drawn at the start of the row when it has no avatar.
    TileIconRole,
    // A short text at the end of the row (a status, say), in the subtitle's style.
    TileTrailingRole,
};

// What a row's avatar shows: the first character of its text as written, "?" for no text.
QString tileAvatarLetter(const QString& text);

// A row for a TileListView.
KeyedRow tileRow(QString key, QString title, QString subtitle = {}, bool enabled = true);

// Draws one row of a TileListView: an avatar or an icon, the title and a muted subtitle, each cut
// with an ellipsis, and a trailing text kept whole at the end; disabled rows are dimmed.
class TileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    static constexpr int kOneLineHeight = 56;
    static constexpr int kTwoLineHeight = 68;
    static constexpr int kAvatar = 40;
    static constexpr int kPaddingX = 16;
    static constexpr int kTrailingGap = 12;
    static constexpr double kDisabledOpacity = 0.38;
};

// A list of tile rows over a KeyedListModel: a tap, Enter, Return or Space on an enabled row
// emits rowActivated. It can leave room below its last row (for a floating button over it).
class TileListView : public QListView {
    Q_OBJECT
public:
    explicit TileListView(QWidget* parent = nullptr);

    KeyedListModel* keyedModel() const { return m_model; }
    // Room, in logical pixels, that the list leaves free below its last row.
    void setBottomGap(int gap);
    int bottomGap() const { return m_bottomGap; }

Q_SIGNALS:
    void rowActivated(const QString& key, int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void updateGeometries() override;

private:
    void activateRow(const QModelIndex& index);

    KeyedListModel* m_model;
    int m_bottomGap = 0;
};

} // namespace tarvo::ui

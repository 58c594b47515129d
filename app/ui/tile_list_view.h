#pragma once

#include "ui/keyed_list_model.h"

#include <QListView>
#include <QStyledItemDelegate>

#include <algorithm>
#include <optional>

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
    // What the row is (TileKind); a plain tile when unset.
    TileKindRole,
    // True: the title in bold (an unread post, say).
    TileStrongRole,
    // True: the icon in the theme's primary colour.
    TileAccentRole,
    // The label of a button at the end of the row ("Mark as paid"); with TileActionIconRole, the
    // tooltip and accessible name of an icon button there instead.
    TileActionRole,
    // A Material Icons name: the button at the end of the row is an icon button.
    TileActionIconRole,
    // The height of a space row.
    TileSpaceRole,
    // A Material Icons name drawn at the end of the row in the theme's error colour (a flag on a
    // row that needs a look).
    TileMarkRole,
};

// The kinds of row a TileListView draws besides its tiles; none of them can be chosen.
enum class TileKind : int {
    tile,
    // A heading in the title style over a group of rows.
    heading,
    // A thin rule across the list.
    divider,
    // A centred, muted line of text (in place of an empty list, say).
    note,
    // Empty room of the height in TileSpaceRole (below the last row, for a floating button).
    space,
    // A title wrapped over as many lines as it needs (a message, say), with its subtitle on one
    // line under it; it cannot be chosen.
    paragraph,
};

// What a row's avatar shows: the first character of its text as written, "?" for no text.
QString tileAvatarLetter(const QString& text);

// A row for a TileListView.
KeyedRow tileRow(QString key, QString title, QString subtitle = {}, bool enabled = true);
// The other kinds of row.
KeyedRow headingRow(QString key, QString text);
KeyedRow dividerRow(QString key);
KeyedRow noteRow(QString key, QString text);
KeyedRow paragraphRow(QString key, QString text, QString subtitle = {});

// Draws one row of a TileListView: an avatar or an icon, the title and a muted subtitle, each cut
// with an ellipsis, and a trailing text kept whole at the end; disabled rows are dimmed.
class TileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the button at the end of a row lies, for a row drawn in `rect`; empty without one.
    static QRect actionRect(const QRect& rect, const QModelIndex& index);

    static constexpr int kOneLineHeight = 56;
    static constexpr int kTwoLineHeight = 68;
    static constexpr int kHeadingHeight = 52;
    static constexpr int kDividerHeight = 17;
    static constexpr int kNoteHeight = 72;
    static constexpr int kParagraphPaddingY = 12;
    static constexpr int kActionHeight = 32;
    static constexpr int kIconActionSize = 40;
    static constexpr int kAvatar = 40;
    static constexpr int kPaddingX = 16;
    static constexpr int kTrailingGap = 12;
    static constexpr double kDisabledOpacity = 0.38;
};

class TileListView;

// One row of a TileListView as a test or an assistive reader sees it.
class TileRowRef {
public:
    TileRowRef(const TileListView* list, int row) : m_list(list), m_row(row) {}
    int row() const { return m_row; }
    QString key() const;
    QString title() const;
    QString subtitle() const;
    QString icon() const;
    QString trailing() const;
    // The icon name of the mark at the row's end; empty without one.
    QString mark() const;
    bool isStrong() const;
    bool isAccented() const;
    bool isEnabled() const;
    // The label of the row's end button; empty without one.
    QString action() const;
    bool hasAction() const { return !action().isEmpty(); }
    QString actionIcon() const;
    // Taps the row, or its end button.
    void activate() const;
    void activateAction() const;

private:
    QVariant data(int role) const;
    const TileListView* m_list;
    int m_row;
};

// A list of rows over a KeyedListModel: a tap, Enter, Return or Space on an enabled tile emits
// rowActivated; a tap on a row's end button, or Enter while the button has the focus (Right
// arrow moves the focus onto it, Left back), emits actionActivated. It can leave room below its
// last row (for a floating button over it).
class TileListView : public QListView {
    Q_OBJECT
public:
    explicit TileListView(QWidget* parent = nullptr);

    KeyedListModel* keyedModel() const { return m_model; }
    // Shows `rows` in place of the rows shown: rows are followed by their keys, and the row the
    // person is looking at (the current row while it is in view, else the top one) stays where
    // it stands on the screen when rows come or go above it.
    void showRows(QList<KeyedRow> rows);
    // The tiles (headings, rules and notes left out), in order.
    QList<TileRowRef> tiles() const;
    // The first note row shown, if any.
    std::optional<TileRowRef> note() const;
    bool isActionFocused() const { return m_actionFocus; }
    // Room that showRows() leaves below the last row it shows (for a floating button over the
    // list), as an empty row of its own: the rows and the room scroll as one, so the scroll bar
    // comes or goes once when the room decides whether the list scrolls.
    void setTrailingSpace(int space) { m_trailingSpace = std::max(0, space); }
    int trailingSpace() const { return m_trailingSpace; }
    // The widest a row's content grows; wider lists centre it (0: the full width).
    void setContentWidth(int width);
    int contentWidth() const { return m_contentWidth; }
    // Where the content of a row drawn in `rect` lies.
    QRect contentRectOf(const QRect& rect) const;
    // Where the end button of `row` lies, in the viewport; empty without one.
    QRect actionRectAt(int row) const;

    void activateRowAt(int row);
    void activateActionAt(int row);

Q_SIGNALS:
    void rowActivated(const QString& key, int row);
    void actionActivated(const QString& key, int row);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void onClicked(const QModelIndex& index);
    void activateRow(const QModelIndex& index);

    KeyedListModel* m_model;
    int m_contentWidth = 0;
    int m_trailingSpace = 0;
    // Whether a shown row's height follows the list's width.
    bool m_hasParagraphs = false;
    bool m_actionFocus = false;
    QPoint m_releasedAt;
};

} // namespace tarvo::ui

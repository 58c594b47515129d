/*
 * Turns keyed rows of role data into a scrolling list of tiles, headings, rules, notes, paragraphs
 * and spacers, and turns clicks and keys into signals. The row builders fill in roles, showRows()
 * hands the rows to the model, and the delegate reads the roles back to measure and paint them.
 * Measuring and painting repeat the same widths, fonts and offsets, so a change to one needs the
 * matching change in the other. The end button's rectangle comes from one function that serves
 * both drawing and hit testing. Clicks, keys and row references end in the same two activation
 * methods, which check the row before they emit.
 */
#include "ui/tile_list_view.h"

#include "ui/app_avatar.h"
#include "ui/paint.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace tarvo::ui {

QString tileAvatarLetter(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("?");
    // The first character as a reader sees it (a letter with its accents, an emoji).
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // toNextBoundary() gives -1 when it finds no boundary, and then one UTF-16 unit is taken. An
    // "e" followed by a combining accent has its boundary at 2, so both units are kept.
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

// Sets no TileKindRole: kindOf() reads a missing kind as a tile.
KeyedRow tileRow(QString key, QString title, QString subtitle, bool enabled)
{
    KeyedRow row;
    row.key = std::move(key);
    row.data.insert(Qt::DisplayRole, title);
    // One string holds both lines for a screen reader: "Rent" with "Due Friday" becomes "Rent, Due
    // Friday", and without a subtitle there is no stray comma.
    row.data.insert(Qt::AccessibleTextRole, subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    if (!subtitle.isEmpty())
        row.data.insert(TileSubtitleRole, subtitle);
    row.enabled = enabled;
    return row;
}

KeyedRow headingRow(QString key, QString text)
{
    KeyedRow row;
    row.key = std::move(key);
    row.data.insert(Qt::DisplayRole, text);
    row.data.insert(Qt::AccessibleTextRole, text);
    row.data.insert(TileKindRole, int(TileKind::heading));
    row.enabled = false;
    return row;
}

KeyedRow dividerRow(QString key)
{
    KeyedRow row;
    row.key = std::move(key);
    row.data.insert(TileKindRole, int(TileKind::divider));
    row.enabled = false;
    return row;
}

// Takes the text, accessible text and disabled state of a heading; the second insert() then
// replaces the heading kind stored under the same role.
KeyedRow noteRow(QString key, QString text)
{
    KeyedRow row = headingRow(std::move(key), std::move(text));
    row.data.insert(TileKindRole, int(TileKind::note));
    return row;
}

// Built on a disabled tile so that the accessible text joins title and subtitle in the same way;
// only the kind has to be added.
KeyedRow paragraphRow(QString key, QString text, QString subtitle)
{
    KeyedRow row = tileRow(std::move(key), std::move(text), std::move(subtitle), false);
    row.data.insert(TileKindRole, int(TileKind::paragraph));
    return row;
}

namespace {
// An unset role yields an invalid QVariant, whose toInt() is 0, the value of TileKind::tile. The
// enum must therefore keep `tile` first, or rows without a kind would change their look and
// behaviour.
TileKind kindOf(const QModelIndex& index)
{
    return TileKind(index.data(TileKindRole).toInt());
}

// Where a paragraph row's text goes within a content `width`, from its top.
QRect paragraphTextRect(int width)
{
    // The great height leaves wrapping limited by the width alone. At a content width of 320 the
    // text gets 320 - 2 * 16 = 288 pixels; below 33 the width stays at 1 instead of reaching zero
    // or less.
    return QRect(TileDelegate::kPaddingX, TileDelegate::kParagraphPaddingY, std::max(1, width - 2 * TileDelegate::kPaddingX),
                 QWIDGETSIZE_MAX / 2);
}

// Must measure with the font, width and wrap flag that paint() draws with. Otherwise the row would
// cut off its last lines or leave a gap under them.
int paragraphTextHeight(const QString& text, int width)
{
    if (text.isEmpty())
        return 0;
    return QFontMetrics(textStyles().bodyLarge.font()).boundingRect(paragraphTextRect(width), Qt::TextWordWrap, text).height();
}

// The cut is measured in `font`, so it has to be the font the painter draws the result with.
QString elided(const QString& text, const QFont& font, double width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}
} // namespace

// Kinds other than a tile are drawn inside the switch and return there, so each of those branches
// needs its own restore() to match the save(). A tile is laid out from both ends: `x` moves right
// past the avatar or icon, `right` moves left past the button, mark and trailing text, and the
// title and subtitle share what is left between them.
void TileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    const auto& tokens = tokensFor(view);
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    const auto* list = qobject_cast<const TileListView*>(view);
    // With a content width set, drawing keeps to the centred part of the row, hover fill and rings
    // included. In a view that is not a TileListView the whole row is used.
    const QRect content = list ? list->contentRectOf(option.rect) : option.rect;
    const QRectF box(content);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    switch (kindOf(index)) {
    case TileKind::heading: {
        const QFont font = textStyles().titleMedium.font();
        painter->setFont(font);
        painter->setPen(tokens.foreground);
        const double width = std::max(0.0, box.width() - 2 * kPaddingX);
        // The text is aligned to the bottom of a box that stops 8 pixels short, which sets the
        // heading closer to the rows it introduces than to those above.
        painter->drawText(QRectF(box.left() + kPaddingX, box.top(), width, box.height() - 8),
                          Qt::AlignLeft | Qt::AlignBottom, elided(index.data().toString(), font, width));
        painter->restore();
        return;
    }
    case TileKind::divider:
        painter->setPen(QPen(tokens.border, 1));
        painter->drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
        painter->restore();
        return;
    case TileKind::note:
        painter->setFont(textStyles().bodyMedium.font());
        painter->setPen(tokens.mutedForeground);
        painter->drawText(box.adjusted(kPaddingX, 0, -kPaddingX, 0), Qt::AlignCenter | Qt::TextWordWrap,
                          index.data().toString());
        painter->restore();
        return;
    case TileKind::space:
        painter->restore();
        return;
    case TileKind::paragraph: {
        const QRect text = paragraphTextRect(content.width()).translated(content.topLeft());
        const QString title = index.data().toString();
        // Measured again at the same content width as in sizeHint(), because the subtitle's
        // position depends on how many lines the title took.
        const int height = paragraphTextHeight(title, content.width());
        painter->setFont(textStyles().bodyLarge.font());
        painter->setPen(tokens.foreground);
        painter->drawText(QRect(text.left(), text.top(), text.width(), height), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                          title);
        const QFont subtitleFont = textStyles().bodyMedium.font();
        painter->setFont(subtitleFont);
        painter->setPen(tokens.mutedForeground);
        // The gap of 2 and the line of 22 make up the 24 pixels that sizeHint() adds for a
        // subtitle.
        painter->drawText(QRectF(text.left(), text.top() + height + 2, text.width(), 22), Qt::AlignLeft | Qt::AlignTop,
                          elided(index.data(TileSubtitleRole).toString(), subtitleFont, text.width()));
        painter->restore();
        return;
    }
    case TileKind::tile:
        break;
    }
    if (enabled && option.state.testFlag(QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::withOpacity(tokens.foreground, 0.04));
        painter->drawRect(box);
    }
    // This is a state of the whole list, so it means something only together with `focused`, which
    // picks out the row. The two decide whether the ring goes round the row or round its button.
    const bool onAction = list && list->isActionFocused();
    const bool focused = option.state.testFlag(QStyle::State_HasFocus) && view && view->hasFocus();
    if (focused && !onAction) {
        QPen ring(tokens.ring, 2);
        painter->setPen(ring);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(roundedRect(box.adjusted(2, 2, -2, -2), radiiFor(view).medium));
    }
    // Set after the hover fill and the row's ring, so a focused disabled row keeps a ring at full
    // strength while the contents drawn from here on are dimmed. The final restore() undoes it.
    if (!enabled)
        painter->setOpacity(kDisabledOpacity);

    double x = box.left() + kPaddingX;
    const QString avatar = index.data(TileAvatarRole).toString();
    const QString icon = index.data(TileIconRole).toString();
    // Tests whether the role is set, not whether its text is empty: a row with an empty avatar
    // text still gets a circle, showing "?". The icon is considered only when the role is unset.
    if (index.data(TileAvatarRole).isValid()) {
        const QRectF circle(x, box.center().y() - kAvatar / 2.0, kAvatar, kAvatar);
        painter->setPen(Qt::NoPen);
        painter->setBrush(avatarFillColor(view, avatar));
        painter->drawEllipse(circle);
        painter->setPen(avatarTextColor(view, avatar));
        painter->setFont(textStyles().labelLarge.withSize(16).withWeight(700).font());
        painter->drawText(circle, Qt::AlignCenter, tileAvatarLetter(avatar));
        x += kAvatar + kPaddingX;
    } else if (!icon.isEmpty()) {
        const bool accent = index.data(TileAccentRole).toBool();
        paintIcon(*painter, QRectF(x, box.center().y() - 12, 24, 24), icon,
                  accent ? tokens.primary : tokens.mutedForeground, 24);
        // The extra 8 pixels put the title 16 + 24 + 24 = 64 pixels from the content's left edge;
        // after an avatar it starts at 16 + 40 + 16 = 72.
        x += 24 + kPaddingX + 8;
    }

    double right = box.right() - kPaddingX;
    // Must be given the content rectangle, as onClicked() does, or the button would be drawn in
    // one place and react in another.
    const QRect action = actionRect(content, index);
    if (!action.isEmpty()) {
        const QString actionIcon = index.data(TileActionIconRole).toString();
        const QRectF button(action);
        if (focused && onAction) {
            painter->setPen(QPen(tokens.ring, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(roundedRect(button.adjusted(-2, -2, 2, 2), radiiFor(view).medium));
        }
        if (!actionIcon.isEmpty()) {
            paintIcon(*painter, QRectF(button.center().x() - 12, button.center().y() - 12, 24, 24), actionIcon,
                      tokens.foreground, 24);
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::withOpacity(tokens.primary, 0.12));
            painter->drawPath(roundedRect(button, radiiFor(view).medium));
            painter->setFont(textStyles().labelLarge.font());
            painter->setPen(tokens.primary);
            painter->drawText(button, Qt::AlignCenter, index.data(TileActionRole).toString());
        }
        // The button, mark and trailing text each move this edge only when present, so a missing
        // one leaves no hole.
        right = button.left() - kTrailingGap;
    }
    const QString mark = index.data(TileMarkRole).toString();
    if (!mark.isEmpty()) {
        paintIcon(*painter, QRectF(right - 24, box.center().y() - 12, 24, 24), mark, tokens.destructive, 20);
        right -= 24 + kTrailingGap;
    }
    const QString trailing = index.data(TileTrailingRole).toString();
    if (!trailing.isEmpty()) {
        const QFont trailingFont = textStyles().bodyMedium.font();
        // Rounded up so that a fraction of a pixel is not lost. The full width is taken before the
        // title gets its share, so it is the title that gives way in a narrow list.
        const double trailingWidth = std::ceil(QFontMetricsF(trailingFont).horizontalAdvance(trailing));
        painter->setFont(trailingFont);
        painter->setPen(tokens.mutedForeground);
        painter->drawText(QRectF(right - trailingWidth, box.top(), trailingWidth, box.height()),
                          Qt::AlignRight | Qt::AlignVCenter, trailing);
        right -= trailingWidth + kTrailingGap;
    }
    // In a very narrow list `right` can end up left of `x`; the width then stays at 0 instead of
    // going negative.
    const double width = std::max(0.0, right - x);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(TileSubtitleRole).toString();
    // The weight is settled before eliding because bold text is wider and has to be cut sooner.
    const QFont titleFont = textStyles().bodyLarge.withWeight(index.data(TileStrongRole).toBool() ? 700 : 400).font();
    const QFont subtitleFont = textStyles().bodyMedium.font();
    if (subtitle.isEmpty()) {
        painter->setFont(titleFont);
        painter->setPen(tokens.foreground);
        painter->drawText(QRectF(x, box.top(), width, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          elided(title, titleFont, width));
    } else {
        // The two lines meet at the middle of the row. In a row 68 high the middle is 34: the
        // title's box covers 10 to 34 with its text at the bottom, the subtitle's covers 34 to 56
        // with its text at the top.
        const double middle = box.center().y();
        painter->setFont(titleFont);
        painter->setPen(tokens.foreground);
        painter->drawText(QRectF(x, middle - 24, width, 24), Qt::AlignLeft | Qt::AlignBottom,
                          elided(title, titleFont, width));
        painter->setFont(subtitleFont);
        painter->setPen(tokens.mutedForeground);
        painter->drawText(QRectF(x, middle, width, 22), Qt::AlignLeft | Qt::AlignTop,
                          elided(subtitle, subtitleFont, width));
    }
    painter->restore();
}

// The height depends on the row's kind and data, while the width is the one offered, or 320 when
// none is.
QSize TileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    int height = kOneLineHeight;
    switch (kindOf(index)) {
    case TileKind::heading:
        height = kHeadingHeight;
        break;
    case TileKind::divider:
        height = kDividerHeight;
        break;
    case TileKind::note:
        height = kNoteHeight;
        break;
    case TileKind::space:
        // A missing, zero or negative height becomes 1, so the row still has a size.
        height = std::max(1, index.data(TileSpaceRole).toInt());
        break;
    case TileKind::paragraph: {
        const auto* list = qobject_cast<const TileListView*>(option.widget);
        // The width comes from the viewport through contentRectOf(), so the text wraps here as it
        // will when painted. Outside a TileListView 320 is assumed.
        const int width = list ? list->contentRectOf(list->viewport()->rect()).width() : 320;
        // A text 40 pixels high with a subtitle gives 2 * 12 + 40 + 24 = 88.
        height = 2 * kParagraphPaddingY + paragraphTextHeight(index.data().toString(), width)
                 + (index.data(TileSubtitleRole).toString().isEmpty() ? 0 : 24);
        break;
    }
    case TileKind::tile:
        height = index.data(TileSubtitleRole).toString().isEmpty() ? kOneLineHeight : kTwoLineHeight;
        break;
    }
    return QSize(option.rect.width() > 0 ? option.rect.width() : 320, height);
}

QRect TileDelegate::actionRect(const QRect& rect, const QModelIndex& index)
{
    if (kindOf(index) != TileKind::tile)
        return {};
    // The label decides whether there is a button at all: an icon name without a label gives none,
    // since an icon button needs the label as its name.
    const QString label = index.data(TileActionRole).toString();
    if (label.isEmpty())
        return {};
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1. For a
    // rectangle from 0 with width 320 this is 319 - 16 + 1 = 304, the same edge paint() starts
    // from. The + 1 in the vertical positions corrects center() likewise: in a row 56 high it is
    // 27, so an icon button starts at 27 - 20 + 1 = 8 and leaves 8 pixels above and below.
    const int right = rect.right() - kPaddingX + 1;
    if (index.data(TileActionIconRole).isValid())
        return QRect(right - kIconActionSize, rect.center().y() - kIconActionSize / 2 + 1, kIconActionSize,
                     kIconActionSize);
    // The 24 pixels are the padding, 12 on either side of the centred label.
    const int width = int(std::ceil(QFontMetricsF(textStyles().labelLarge.font()).horizontalAdvance(label))) + 24;
    return QRect(right - width, rect.center().y() - kActionHeight / 2 + 1, width, kActionHeight);
}

TileListView::TileListView(QWidget* parent) : QListView(parent), m_model(new KeyedListModel(this))
{
    setObjectName(QStringLiteral("tile-list"));
    setModel(m_model);
    setItemDelegate(new TileDelegate(this));
    setFrameShape(QFrame::NoFrame);
    // The list lies on the page: no frame or fill of its own, whatever the theme's lists have.
    setStyleSheet(QStringLiteral("QListView { border: none; background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // Rows are not selected; the view still has a current row, which the keys act on and the focus
    // ring marks.
    setSelectionMode(QAbstractItemView::NoSelection);
    // showRows() corrects the scroll bar by a distance in pixels, which would be wrong if its
    // value counted items.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights differ by kind, so the view must ask for each size instead of reusing the first.
    setUniformItemSizes(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QListView::clicked, this, &TileListView::onClicked);
}

void TileListView::showRows(QList<KeyedRow> rows)
{
    // What the person looks at: the current row while it is in view, else the top row shown.
    QString anchor;
    // Together with the anchor's key this records where that row stood in the viewport. Both have
    // to be taken before the model changes.
    int anchorTop = 0;
    if (m_model->rowCount() > 0) {
        const QRect seen = viewport()->rect();
        // A list scrolled to its very top gets no anchor unless its current row is in view, so
        // rows added at the start show up instead of being pushed out of sight.
        QModelIndex at = currentIndex();
        if (!at.isValid() || !seen.intersects(visualRect(at)))
            at = verticalScrollBar()->value() > 0 ? indexAt(QPoint(seen.width() / 2, 0)) : QModelIndex();
        if (at.isValid()) {
            // The key is kept rather than the index, as the row may have another number after the
            // change.
            anchor = m_model->keyAt(at.row());
            anchorTop = visualRect(at).top();
        }
    }
    if (m_trailingSpace > 0) {
        KeyedRow space;
        // The leading control character keeps this key apart from ordinary keys given by callers.
        space.key = QStringLiteral("\u0001space");
        space.data.insert(TileKindRole, int(TileKind::space));
        space.data.insert(TileSpaceRole, m_trailingSpace);
        space.enabled = false;
        rows.append(space);
    }
    // Has to be worked out before the next statement moves `rows` away.
    m_hasParagraphs = std::any_of(rows.cbegin(), rows.cend(), [](const KeyedRow& row) {
        return row.data.value(TileKindRole).toInt() == int(TileKind::paragraph);
    });
    m_model->setRows(std::move(rows));
    if (anchor.isEmpty())
        return;
    // If the anchor row is gone there is nothing to hold in place, and the scroll position is left
    // as the view has it.
    const std::optional<int> row = m_model->rowOf(anchor);
    if (!row)
        return;
    // The view puts off its layout after a model change. Without forcing it here, visualRect()
    // could still answer from the old positions.
    executeDelayedItemsLayout();
    // If the anchor stood at 40 and a row of 56 came in above it, it is now at 96; scrolling 56
    // further brings it back to 40. setValue() keeps to the bar's range, so near either end the
    // row may still shift.
    const int moved = visualRect(m_model->index(*row)).top() - anchorTop;
    if (moved != 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
}

// The references hold this list and a row number, so they describe these tiles only until the rows
// change.
QList<TileRowRef> TileListView::tiles() const
{
    QList<TileRowRef> out;
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (kindOf(m_model->index(i)) == TileKind::tile)
            out.append(TileRowRef(this, i));
    }
    return out;
}

std::optional<TileRowRef> TileListView::note() const
{
    for (int i = 0; i < m_model->rowCount(); ++i) {
        if (kindOf(m_model->index(i)) == TileKind::note)
            return TileRowRef(this, i);
    }
    return std::nullopt;
}

void TileListView::setContentWidth(int width)
{
    m_contentWidth = std::max(0, width);
    viewport()->update();
}

QRect TileListView::contentRectOf(const QRect& rect) const
{
    if (m_contentWidth <= 0 || rect.width() <= m_contentWidth)
        return rect;
    // Half of the spare width goes to the left: a row 1000 wide with a content width of 600 starts
    // its content at 200.
    return QRect(rect.left() + (rect.width() - m_contentWidth) / 2, rect.top(), m_contentWidth, rect.height());
}

QRect TileListView::actionRectAt(int row) const
{
    const QModelIndex index = m_model->index(row);
    return index.isValid() ? TileDelegate::actionRect(contentRectOf(visualRect(index)), index) : QRect();
}

void TileListView::activateRowAt(int row)
{
    activateRow(m_model->index(row));
}

// Applies to a tap, a key and a TileRowRef alike, and does nothing for a disabled row or one
// without a button label.
void TileListView::activateActionAt(int row)
{
    const QModelIndex index = m_model->index(row);
    if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsEnabled) || index.data(TileActionRole).toString().isEmpty())
        return;
    Q_EMIT actionActivated(m_model->keyAt(row), row);
}

void TileListView::onClicked(const QModelIndex& index)
{
    // clicked() carries an index but no position, so the point saved on release tells a hit on the
    // button from one on the rest of the row. A hit on the button does not activate the row as
    // well.
    if (index.isValid() && TileDelegate::actionRect(contentRectOf(visualRect(index)), index).contains(m_releasedAt)) {
        activateActionAt(index.row());
        return;
    }
    activateRow(index);
}

void TileListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Must be stored before the base class runs, because that call emits clicked() and so reaches
    // onClicked(). The point is in viewport coordinates, like visualRect().
    m_releasedAt = event->position().toPoint();
    QListView::mouseReleaseEvent(event);
}

void TileListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The focus goes back to the row itself when the current row changes; the new one may have no
    // button to hold it.
    m_actionFocus = false;
    QListView::currentChanged(current, previous);
}

void TileListView::activateRow(const QModelIndex& index)
{
    if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsEnabled) || kindOf(index) != TileKind::tile)
        return;
    Q_EMIT rowActivated(m_model->keyAt(index.row()), index.row());
}

void TileListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter, Return and Space act on whichever part of the current row carries the ring.
        if (m_actionFocus)
            activateActionAt(currentIndex().row());
        else
            activateRow(currentIndex());
        event->accept();
        return;
    case Qt::Key_Right:
    case Qt::Key_Left: {
        const bool toAction = event->key() == Qt::Key_Right;
        const QModelIndex at = currentIndex();
        // Repaints only if the row has a button and the focus really moves: Right on a focused
        // button or Left on the row changes nothing.
        if (at.isValid() && !at.data(TileActionRole).toString().isEmpty() && m_actionFocus != toAction) {
            m_actionFocus = toAction;
            viewport()->update(visualRect(at));
        }
        // Accepted even when nothing moved, so the base class does not handle the arrow in its own
        // way.
        event->accept();
        return;
    }
    default:
        QListView::keyPressEvent(event);
    }
}

// Only paragraphs have a height that depends on the width, so other lists skip the work. The
// layout is scheduled, not run at once, which lets several quick resizes share one pass.
void TileListView::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // A wrapped row's height follows the width: lay the rows out again when it changes.
    if (m_hasParagraphs && event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

} // namespace tarvo::ui

namespace tarvo::ui {

// Looks the row up afresh on each call, so after showRows() the same reference may describe a
// different row. An invalid index gives an invalid QVariant, which the accessors turn into an
// empty string or false.
QVariant TileRowRef::data(int role) const
{
    return m_list->model()->index(m_row, 0).data(role);
}

QString TileRowRef::key() const
{
    return m_list->keyedModel()->keyAt(m_row);
}

QString TileRowRef::title() const
{
    return data(Qt::DisplayRole).toString();
}

QString TileRowRef::subtitle() const
{
    return data(TileSubtitleRole).toString();
}

QString TileRowRef::icon() const
{
    return data(TileIconRole).toString();
}

QString TileRowRef::trailing() const
{
    return data(TileTrailingRole).toString();
}

QString TileRowRef::mark() const
{
    return data(TileMarkRole).toString();
}

bool TileRowRef::isStrong() const
{
    return data(TileStrongRole).toBool();
}

bool TileRowRef::isAccented() const
{
    return data(TileAccentRole).toBool();
}

bool TileRowRef::isEnabled() const
{
    return m_list->model()->index(m_row, 0).flags().testFlag(Qt::ItemIsEnabled);
}

QString TileRowRef::action() const
{
    return data(TileActionRole).toString();
}

QString TileRowRef::actionIcon() const
{
    return data(TileActionIconRole).toString();
}

// The reference keeps a const pointer because tiles() and note() are const, but activating emits
// the list's signals and needs a mutable one. The list must outlive the reference. A row that
// ignores taps ignores this too.
void TileRowRef::activate() const
{
    const_cast<TileListView*>(m_list)->activateRowAt(m_row);
}

// Works whether or not the button has the keyboard focus.
void TileRowRef::activateAction() const
{
    const_cast<TileListView*>(m_list)->activateActionAt(m_row);
}

} // namespace tarvo::ui

#include "moc_tile_list_view.cpp"

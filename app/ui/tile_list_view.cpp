#include "ui/tile_list_view.h"

#include "ui/app_avatar.h"
#include "ui/paint.h"

#include <QKeyEvent>
#include <QPainter>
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
    const qsizetype end = graphemes.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

KeyedRow tileRow(QString key, QString title, QString subtitle, bool enabled)
{
    KeyedRow row;
    row.key = std::move(key);
    row.data.insert(Qt::DisplayRole, title);
    row.data.insert(Qt::AccessibleTextRole, subtitle.isEmpty() ? title : title + QStringLiteral(", ") + subtitle);
    if (!subtitle.isEmpty())
        row.data.insert(TileSubtitleRole, subtitle);
    row.enabled = enabled;
    return row;
}

namespace {
QString elided(const QString& text, const QFont& font, double width)
{
    return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}
} // namespace

void TileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* view = option.widget;
    const auto& tokens = tokensFor(view);
    const bool enabled = index.flags().testFlag(Qt::ItemIsEnabled);
    const QRectF box(option.rect);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (enabled && option.state.testFlag(QStyle::State_MouseOver)) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme::withOpacity(tokens.foreground, 0.04));
        painter->drawRect(box);
    }
    const bool focused = option.state.testFlag(QStyle::State_HasFocus) && view && view->hasFocus();
    if (focused) {
        QPen ring(tokens.ring, 2);
        painter->setPen(ring);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(roundedRect(box.adjusted(2, 2, -2, -2), radiiFor(view).medium));
    }
    if (!enabled)
        painter->setOpacity(kDisabledOpacity);

    double x = box.left() + kPaddingX;
    const QString avatar = index.data(TileAvatarRole).toString();
    const QString icon = index.data(TileIconRole).toString();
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
        paintIcon(*painter, QRectF(x, box.center().y() - 12, 24, 24), icon, tokens.mutedForeground, 24);
        x += 24 + kPaddingX + 8;
    }

    double right = box.right() - kPaddingX;
    const QString trailing = index.data(TileTrailingRole).toString();
    if (!trailing.isEmpty()) {
        const QFont trailingFont = textStyles().bodyMedium.font();
        const double trailingWidth = std::ceil(QFontMetricsF(trailingFont).horizontalAdvance(trailing));
        painter->setFont(trailingFont);
        painter->setPen(tokens.mutedForeground);
        painter->drawText(QRectF(right - trailingWidth, box.top(), trailingWidth, box.height()),
                          Qt::AlignRight | Qt::AlignVCenter, trailing);
        right -= trailingWidth + kTrailingGap;
    }
    const double width = std::max(0.0, right - x);
    const QString title = index.data(Qt::DisplayRole).toString();
    const QString subtitle = index.data(TileSubtitleRole).toString();
    const QFont titleFont = textStyles().bodyLarge.font();
    const QFont subtitleFont = textStyles().bodyMedium.font();
    if (subtitle.isEmpty()) {
        painter->setFont(titleFont);
        painter->setPen(tokens.foreground);
        painter->drawText(QRectF(x, box.top(), width, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          elided(title, titleFont, width));
    } else {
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

QSize TileDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int height = index.data(TileSubtitleRole).toString().isEmpty() ? kOneLineHeight : kTwoLineHeight;
    return QSize(option.rect.width() > 0 ? option.rect.width() : 320, height);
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
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QListView::clicked, this, &TileListView::activateRow);
}

void TileListView::setBottomGap(int gap)
{
    m_bottomGap = std::max(0, gap);
    updateGeometries();
}

void TileListView::activateRow(const QModelIndex& index)
{
    if (!index.isValid() || !index.flags().testFlag(Qt::ItemIsEnabled))
        return;
    Q_EMIT rowActivated(m_model->keyAt(index.row()), index.row());
}

void TileListView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        activateRow(currentIndex());
        event->accept();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}

void TileListView::updateGeometries()
{
    QListView::updateGeometries();
    if (m_bottomGap <= 0)
        return;
    // Scrolling goes on until the last row stands the gap above the bottom edge.
    const int content = contentsSize().height();
    const int room = viewport()->height();
    verticalScrollBar()->setRange(0, std::max(0, content + m_bottomGap - room));
}

} // namespace tarvo::ui

/*
 * Supplies the small widgets and layout helpers that the approval screens are put together from.
 * LeadingMark, CheckLine and the divider paint themselves from the theme's tokens, while InfoLine
 * and DialogPanel arrange texts and child widgets in layouts. linesColumn() and replaceScrolled()
 * are a pair: the first makes a detached column, the second swaps it into a scroll area and keeps
 * the scroll position. WrapRowLayout measures and places with the same routine, so its height for
 * a width agrees with what it lays out.
 */
#include "approvals/screens/approval_widgets.h"

#include "approvals/approval_strings.h"

#include "theme/app_theme.h"
#include "ui/app_text.h"
#include "ui/fit_scroll_area.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvo::approvals {

namespace {
constexpr int kMark = 24;
constexpr int kBadge = 28;
constexpr int kGap = 16;
// Between a line's mark and its text, so that texts line up with those of the tile lists.
constexpr int kLeadingGap = 24;
// The width at which a trailing text starts to wrap.
constexpr int kTrailingWidth = 280;
} // namespace

// ---- LeadingMark -------------------------------------------------------------------------------

LeadingMark::LeadingMark(QString text, bool badge, QWidget* parent) : QWidget(parent), m_text(std::move(text)), m_badge(badge)
{
    // Fixed both ways, so a row can't stretch the mark and sizeHint() alone decides its size.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

LeadingMark* LeadingMark::icon(const QString& name, QWidget* parent)
{
    auto* mark = new LeadingMark(name, false, parent);
    mark->setObjectName(QStringLiteral("line-icon"));
    return mark;
}

LeadingMark* LeadingMark::badge(const QString& text, QWidget* parent)
{
    auto* mark = new LeadingMark(text, true, parent);
    mark->setObjectName(QStringLiteral("line-badge"));
    return mark;
}

void LeadingMark::setText(const QString& text)
{
    // For an icon mark this is the icon's name, for a badge the letters drawn in it. The size
    // depends on the kind and not on the text, so a repaint is enough and no new layout is needed.
    m_text = text;
    update();
}

QSize LeadingMark::sizeHint() const
{
    const int side = m_badge ? kBadge : kMark;
    return QSize(side, side);
}

void LeadingMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = ui::tokensFor(this);
    const QRectF box(0, 0, width(), height());
    if (!m_badge) {
        ui::paintIcon(p, box, m_text, t.mutedForeground, kMark);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ui::colorsFor(this).primaryTint());
    // Half a pixel off each side keeps the smoothed edge inside the widget: a badge of 28 gets a
    // circle 27 wide.
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    p.setPen(t.primary);
    p.setFont(ui::textStyles().labelMedium.withWeight(700).font());
    p.drawText(box, Qt::AlignCenter, m_text);
}

// ---- InfoLine ----------------------------------------------------------------------------------

InfoLine::InfoLine(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(kLineInset, 10, kLineInset, 10);
    m_row->setSpacing(kLeadingGap);
    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_title = new ui::AppText(title, ui::textStyles().bodyLarge, &theme::ColorTokens::foreground, this);
    m_title->setObjectName(QStringLiteral("line-title"));
    m_title->setWrap(true);
    m_subtitle = new ui::AppText(subtitle, ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground, this);
    m_subtitle->setObjectName(QStringLiteral("line-subtitle"));
    m_subtitle->setWrap(true);
    // Hidden rather than left out: the layout then reserves no room or spacing for it, m_subtitle
    // is never null, and subtitle() can tell from the hidden state that there is none.
    if (subtitle.isEmpty())
        m_subtitle->hide();
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    // The stretch gives the texts all spare width, which moves whatever trails them to the end of
    // the line.
    m_row->addLayout(texts, 1);
}

void InfoLine::setLeading(LeadingMark* mark)
{
    m_leading = mark;
    // Index 0 keeps the mark ahead of the texts, even when something trailing was added before it.
    m_row->insertWidget(0, mark, 0, Qt::AlignVCenter);
}

void InfoLine::setTrailingText(const QString& text)
{
    // Made on first use, so a line without a trailing value has no extra item in its row. Later
    // calls change the text alone.
    if (!m_trailingText) {
        m_trailingText = new ui::AppText(text, ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground, this);
        m_trailingText->setObjectName(QStringLiteral("line-trailing"));
        // A long value (a reason, say) wraps at the end of the line rather than pushing the title out.
        m_trailingText->setWrap(true);
        m_trailingText->setMaxTextWidth(kTrailingWidth);
        m_trailingText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_row->addWidget(m_trailingText, 0, Qt::AlignVCenter);
    }
    m_trailingText->setText(text);
}

void InfoLine::setTrailing(QWidget* trailing)
{
    m_trailing = trailing;
    // Appended at the end of the row, so a widget set after a trailing text stands beyond it.
    m_row->addWidget(trailing, 0, Qt::AlignVCenter);
}

void InfoLine::setDense(bool dense)
{
    m_dense = dense;
    m_row->setContentsMargins(m_inset, dense ? 6 : 10, m_inset, dense ? 6 : 10);
    m_title->setStyle(dense ? ui::textStyles().bodyMedium : ui::textStyles().bodyLarge);
}

void InfoLine::setInset(int inset)
{
    m_inset = inset;
    // Runs setDense() again with the present density, because that is where the margins are put on
    // the row.
    setDense(m_dense);
}

QString InfoLine::title() const
{
    return m_title->text();
}

QString InfoLine::subtitle() const
{
    // isVisible() would be false for as long as the window isn't shown and would hide a subtitle
    // that is there. isVisibleTo(this) asks just whether the label itself was hidden.
    return m_subtitle->isVisibleTo(this) ? m_subtitle->text() : QString();
}

QString InfoLine::trailingText() const
{
    return m_trailingText ? m_trailingText->text() : QString();
}

// ---- CheckLine ---------------------------------------------------------------------------------

namespace {
constexpr int kCheckSide = 20;
constexpr int kCheckPadY = 8;
} // namespace

CheckLine::CheckLine(const QString& title, bool checked, QWidget* parent) : ui::InkWidget(parent), m_checked(checked)
{
    m_title = new ui::AppText(title, ui::textStyles().bodyLarge, &theme::ColorTokens::foreground, this);
    m_title->setWrap(true);
    // The label covers most of the line and would take the presses on it. Passing them through
    // makes the text clickable along with the box.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A click flips the state before it emits toggled, so a handler that calls isChecked-style
    // accessors or reads the argument meets the new state.
    connect(this, &ui::InkWidget::clicked, this, [this] {
        m_checked = !m_checked;
        update();
        Q_EMIT toggled(m_checked);
    });
}

void CheckLine::setChecked(bool checked)
{
    // Setting the state from code emits nothing, unlike a click, so a toggled handler may call
    // this without starting a loop.
    if (m_checked == checked)
        return;
    m_checked = checked;
    update();
}

QString CheckLine::title() const
{
    return m_title->text();
}

void CheckLine::addAccessibleState(QAccessible::State& state) const
{
    ui::InkWidget::addAccessibleState(state);
    state.checkable = true;
    state.checked = m_checked;
}

int CheckLine::textWidth(int width) const
{
    return std::max(0, width - kCheckSide - kGap);
}

int CheckLine::heightForWidth(int width) const
{
    // The taller of the wrapped title and the box, with 8 above and below: a title of 48 gives 64,
    // a title of 16 gives 20 + 16 = 36.
    return std::max(m_title->heightForWidth(textWidth(width)), kCheckSide) + 2 * kCheckPadY;
}

QSize CheckLine::sizeHint() const
{
    // The height is worked out for the same width that is returned, so the two parts of the hint
    // belong together. A title 300 wide asks for 336.
    const int width = std::max(200, m_title->sizeHint().width() + kCheckSide + kGap);
    return QSize(width, heightForWidth(width));
}

QSize CheckLine::minimumSizeHint() const
{
    // Its height follows its width (heightForWidth); at the least it is one line high, so that a
    // scrolling column around it is not made taller than its lines need.
    return QSize(120, std::max(m_title->minimumSizeHint().height(), kCheckSide) + 2 * kCheckPadY);
}

void CheckLine::resizeEvent(QResizeEvent* event)
{
    ui::InkWidget::resizeEvent(event);
    // The title is in no layout and is placed by hand, right of the box and centred in the height.
    // It uses the same textWidth() as heightForWidth(), so it wraps here just as it was measured.
    const int text = textWidth(width());
    const int height = m_title->heightForWidth(text);
    m_title->setGeometry(kCheckSide + kGap, (this->height() - height) / 2, text, height);
}

QRectF CheckLine::boxRect() const
{
    return QRectF(0, (height() - kCheckSide) / 2.0, kCheckSide, kCheckSide);
}

void CheckLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& t = ui::tokensFor(this);
    if (!isEnabled())
        p.setOpacity(0.38);
    const QRectF box = boxRect();
    // A pen 2 wide is centred on the path and reaches 1 to each side, so the inset of 1 keeps the
    // outline inside the box.
    const QPainterPath shape = ui::roundedRect(box.adjusted(1, 1, -1, -1), theme::themeconst::checkboxRadius);
    if (m_checked) {
        p.fillPath(shape, t.primary);
        ui::paintIcon(p, box, QStringLiteral("check"), t.primaryForeground, 16);
    } else {
        p.setPen(QPen(t.mutedForeground, 2));
        p.drawPath(shape);
    }
    // Back to full before the ink is painted, so the fading of a disabled line stays on the box.
    p.setOpacity(1);
    paintInk(p);
}

// ---- headings, dividers ------------------------------------------------------------------------

QWidget* sectionHeading(const QString& text, int inset, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QVBoxLayout(holder);
    row->setContentsMargins(inset, 12, inset, 4);
    auto* heading = new ui::AppText(text, ui::textStyles().titleSmall.withWeight(700), &theme::ColorTokens::foreground);
    heading->setObjectName(QStringLiteral("approval-heading"));
    heading->setWrap(true);
    row->addWidget(heading);
    return holder;
}

namespace {
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("approval-divider"));
        // Made of 8 above, the line of 1 and 8 below. The 8 in paintEvent() depends on this
        // height.
        setFixedHeight(17);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRectF(0, 8, width(), 1), ui::tokensFor(this).border);
    }
};
} // namespace

QWidget* divider(QWidget* parent)
{
    return new Divider(parent);
}

// ---- DialogPanel -------------------------------------------------------------------------------

DialogPanel::DialogPanel(const QString& name, const QString& title, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    // The title and the actions stay put; only the content between them scrolls when the window
    // is too low for it all, so the buttons are always within reach.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 12);
    outer->setSpacing(12);
    auto* heading = new ui::AppText(title, ui::textStyles().titleLarge.withWeight(600), &theme::ColorTokens::foreground);
    heading->setObjectName(QStringLiteral("dialog-title"));
    heading->setWrap(true);
    outer->addWidget(heading);
    auto* scroll = new ui::FitScrollArea;
    scroll->setObjectName(QStringLiteral("dialog-scroll"));
    // Keeps the scroll area itself out of the tab order, so focus moves between the dialog's own
    // fields and buttons.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(8);
    scroll->setWidget(content);
    // Comes after setWidget(), which turns the fill on; otherwise the content would cover the
    // panel's own colour.
    content->setAutoFillBackground(false);
    m_actions = new QHBoxLayout;
    m_actions->setContentsMargins(0, 4, 0, 0);
    m_actions->setSpacing(8);
    // Stands before any action, so the buttons added later gather at the trailing end in the order
    // of their addAction() calls.
    m_actions->addStretch(1);
    outer->addLayout(m_actions);
}

void DialogPanel::addAction(QWidget* action)
{
    m_actions->addWidget(action);
}

QSize DialogPanel::sizeHint() const
{
    // kWidth is the least width asked for here and the greatest one allowed in dialogOverlay().
    return QSize(std::max(QWidget::sizeHint().width(), kWidth), QWidget::sizeHint().height());
}

void DialogPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the rounded shape is filled, so what lies behind the panel can show at its corners.
    p.fillPath(ui::roundedRect(QRectF(rect()), theme::themeconst::dialogRadius), ui::tokensFor(this).popover);
}

QScrollArea* pageScroll(const QString& name)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // The area takes the height the page leaves it and scrolls its column: the column's own height
    // is no need of the page (a page over it, e.g. a row of buttons, is never pushed out by it).
    scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    return scroll;
}

QVBoxLayout* linesColumn(int top, int bottom)
{
    // The widget made here has no parent yet, and the caller reaches it through the layout's
    // parentWidget(). Until it is put somewhere, as replaceScrolled() does, nothing else owns it.
    auto* lines = new QVBoxLayout(new QWidget);
    lines->setContentsMargins(0, top, 0, bottom);
    lines->setSpacing(0);
    return lines;
}

void replaceScrolled(QScrollArea* scroll, QVBoxLayout* lines)
{
    QWidget* column = lines->parentWidget();
    // Read before the old column is taken out, because the scroll range changes with it.
    const int scrolled = scroll->verticalScrollBar()->value();
    // takeWidget() hands ownership back, so the old column has to be deleted here. That happens at
    // once and not through the event loop, so no handler of a widget in that column may still be
    // running.
    delete scroll->takeWidget();
    scroll->setWidget(column);
    column->setAutoFillBackground(false);
    // The scroll bar limits the value to its range, so with a shorter column the view ends at the
    // bottom.
    scroll->verticalScrollBar()->setValue(scrolled);
}

ui::OverlayOptions dialogOverlay(const QString& name)
{
    ui::OverlayOptions options;
    options.placement = ui::OverlayPlacement::center;
    options.insets = QMargins(16, 16, 16, 16);
    options.maxWidth = DialogPanel::kWidth;
    options.objectName = name;
    return options;
}

// ---- WrapRowLayout -----------------------------------------------------------------------------

WrapRowLayout::WrapRowLayout(QWidget* parent, int spacing) : QLayout(parent), m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

WrapRowLayout::~WrapRowLayout()
{
    // A QLayout subclass has to free its own items. takeAt(0) gives null once the list is empty,
    // which ends the loop. The widgets themselves belong to their parent widget and aren't deleted
    // with the items.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void WrapRowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* WrapRowLayout::itemAt(int index) const
{
    // Qt walks a layout by raising the index until it gets null, so an index past the end is a
    // normal question and not an error. takeAt() keeps to the same rule.
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* WrapRowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int WrapRowLayout::heightForWidth(int width) const
{
    // A dry run of the same arrangement that setGeometry() uses. The height of the rectangle plays
    // no part, so 0 will do.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize WrapRowLayout::sizeHint() const
{
    // The preferred size is a single row: items of 80 and 100 with a gap of 8 ask for 188. Hidden
    // widgets count as empty items and take neither width nor gap.
    int width = 0;
    int height = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_gap : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize WrapRowLayout::minimumSize() const
{
    // At its narrowest the layout has one item in each row, so the minimum is that of the largest
    // item and not the sum.
    QSize size;
    for (QLayoutItem* item : m_items) {
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void WrapRowLayout::setGeometry(const QRect& rect)
{
    // The base class stores the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int WrapRowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    // Rows are filled in order; each row is then placed against the trailing edge.
    QList<QList<QLayoutItem*>> rows{{}};
    int used = 0;
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const int w = item->sizeHint().width();
        // In a width of 300 with a gap of 8, items of 120 and 100 use 228; a third of 90 would
        // need 326 and so starts a new row. The first test lets an item wider than the whole area
        // stand in a row of its own instead of leaving an empty row before it.
        if (!rows.back().isEmpty() && used + m_gap + w > area.width()) {
            rows.append(QList<QLayoutItem*>());
            used = 0;
        }
        used += (rows.back().isEmpty() ? 0 : m_gap) + w;
        rows.back().append(item);
    }
    int y = area.top();
    for (const auto& row : rows) {
        // Only the first row can be empty, when no item is visible. Skipping it leaves y at the
        // top, so the height is that of the margins alone.
        if (row.isEmpty())
            continue;
        int rowWidth = 0;
        int rowHeight = 0;
        for (QLayoutItem* item : row) {
            rowWidth += (rowWidth > 0 ? m_gap : 0) + std::min(item->sizeHint().width(), area.width());
            rowHeight = std::max(rowHeight, item->sizeHint().height());
        }
        // QRect::right() is the last pixel inside, hence the + 1. The row of 228 in an area from 0
        // to 299 starts at 72.
        int x = area.right() + 1 - rowWidth;
        for (QLayoutItem* item : row) {
            // An item wider than the area is cut down to it. rowWidth above uses the same limit,
            // and the two must agree or the row would miss the trailing edge.
            const int w = std::min(item->sizeHint().width(), area.width());
            if (place)
                item->setGeometry(QRect(std::max(x, area.left()), y, w, rowHeight));
            x += w + m_gap;
        }
        y += rowHeight + m_gap;
    }
    const QMargins m = contentsMargins();
    // Each row has added a gap after itself, so the last one is taken off again: two rows of 36
    // with a gap of 8 give 88 - 8 = 80. Without rows there is no gap to remove.
    return (y - area.top() - (y > area.top() ? m_gap : 0)) + m.top() + m.bottom();
}

} // namespace tarvo::approvals

#include "moc_approval_widgets.cpp"

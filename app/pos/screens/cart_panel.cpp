/*
 * Shows the cart beside the product list and turns clicks, drags and keys into calls on the cart
 * controller. Tiles, the order discount row and the editor only report what the user asks for;
 * CartPanel passes that to the controller, whose changed() signal leads back to refresh(). That
 * method rereads cart, session and product feed and brings every part of the panel up to date, so
 * the widgets hold only copies for display. Tiles are matched to lines by stock key. Without an
 * open shift, an overlay covers the panel and Pay is disabled.
 */
#include "pos/screens/cart_panel.h"

#include "core/async.h"
#include "pos/cart_controller.h"
#include "pos/pos_strings.h"
#include "pos/ports.h"
#include "pos/providers.h"
#include "pos/screens/pos_widgets.h"
#include "pos/screens/summary_row.h"
#include "pos/session_controller.h"
#include "ui/app_button.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_segmented.h"
#include "ui/app_text.h"
#include "ui/bottom_sheet.h"
#include "ui/count_badge.h"
#include "ui/paint.h"
#include "ui/status_badge.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo::pos {

namespace {
// The line's buttons are as large as a finger needs.
constexpr int kTouchTarget = 44;

// Makes one stepper button without a parent; the layout it is added to gives it one.
ui::AppIconButton* qtyButton(const QString& icon, const QString& name)
{
    auto* b = new ui::AppIconButton(icon, ui::AppIconButtonVariant::outline);
    b->setObjectName(name);
    b->setFixedSize(kTouchTarget, kTouchTarget);
    return b;
}

// Fixed widths keep the steppers and amounts of all lines in one column, and keep them from
// shifting when a number gains a digit.
constexpr int kQtyWidth = 34;
constexpr int kNetWidth = 86;

// The keys a focused line steps its quantity with.
bool isStepKey(int key)
{
    return key == Qt::Key_Plus || key == Qt::Key_Equal || key == Qt::Key_Minus;
}
} // namespace

// ---- DiscountEditor

DiscountEditor::DiscountEditor(Discount initial, bool isInline, QWidget* parent)
    : QWidget(parent), m_inline(isInline), m_kind(initial.type)
{
    // The editor has two modes. Inline, it reports each change through m_onChanged and has a clear
    // button; in a sheet, it reports nothing until Remove or Apply closes the sheet with a result.
    setObjectName(QStringLiteral("discount-editor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(space(posSpacing().sm));
    auto* row = new QHBoxLayout;
    row->setSpacing(space(posSpacing().xs));
    m_type = new ui::AppSegmented({QStringLiteral("%"), QStringLiteral("Rp")},
                                  initial.type == DiscountType::percent ? 0 : 1);
    m_type->setObjectName(QStringLiteral("discount-type"));
    m_type->setFixedWidth(120);
    connect(m_type, &ui::AppSegmented::segmentTapped, this, [this](int index) {
        // m_kind must be set before emitCurrent(), because current() reads it. The typed number
        // stays when the kind changes, so the same digits are then read as the other kind.
        m_kind = index == 0 ? DiscountType::percent : DiscountType::fixed;
        m_type->setSelected(index);
        emitCurrent();
    });
    row->addWidget(m_type, 0, Qt::AlignBottom);
    m_value = new ui::AppField(QString());
    m_value->setObjectName(QStringLiteral("discount-value"));
    if (auto* label = m_value->findChild<QWidget*>(QStringLiteral("label")))
        label->hide();
    m_value->setHint(t("cart.discountValue"));
    m_value->setKeyboardType(ui::AppKeyboardType::number);
    // A discount of zero leaves the field empty, so the hint shows instead of a "0". The text is
    // set before textChanged is connected, so filling in the initial value reports no change; the
    // updateClear() call at the end of the constructor makes up for that.
    if (initial.value >= 1)
        m_value->setText(QString::number(initial.value));
    connect(m_value, &ui::AppField::textChanged, this, [this] {
        updateClear();
        emitCurrent();
    });
    row->addWidget(m_value, 1);
    if (m_inline) {
        m_clear = new ui::AppIconButton(QStringLiteral("close"));
        m_clear->setObjectName(QStringLiteral("discount-clear"));
        m_clear->setTooltip(t("common.close"));
        connect(m_clear, &ui::AppIconButton::clicked, this, [this] {
            m_value->setText(QString());
            // Clear reports Discount::none() itself after emptying the field, so the last value
            // the receiver gets is "no discount" and not one of the chosen kind read from empty
            // text.
            if (m_onChanged)
                m_onChanged(Discount::none());
            // updateClear() hides this button when the field is empty, so the focus goes to the
            // field, ready for a new value.
            m_value->lineEdit()->setFocus();
        });
        row->addWidget(m_clear, 0, Qt::AlignBottom);
    }
    column->addLayout(row);
    if (!m_inline) {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(space(posSpacing().sm));
        auto* remove = new ui::AppButton(t("cart.remove"), ui::AppButtonVariant::secondary);
        remove->setObjectName(QStringLiteral("discount-remove"));
        remove->setExpand(true);
        connect(remove, &ui::AppButton::clicked, this, [this] {
            // Remove closes with an explicit Discount::none(). That is a chosen value, which
            // editDiscount() sets on the line, whereas an empty result leaves the line's discount
            // as it was.
            if (m_closer)
                m_closer->close(Discount::none());
        });
        auto* close = new ui::AppButton(t("cart.apply"), ui::AppButtonVariant::primary);
        close->setObjectName(QStringLiteral("discount-apply"));
        close->setExpand(true);
        connect(close, &ui::AppButton::clicked, this, [this] {
            if (m_closer)
                m_closer->close(current());
        });
        // Submitting the field emits the Apply button's own clicked signal, so both ways run the
        // handler above and give the same result.
        connect(m_value, &ui::AppField::submitted, close, &ui::AppButton::clicked);
        buttons->addWidget(remove, 1);
        buttons->addWidget(close, 1);
        column->addLayout(buttons);
    }
    // Needed once here, since nothing else has set the clear button's visibility for the initial
    // text yet.
    updateClear();
}

// Reads the discount from the field and the chosen kind at the moment of the call. A percentage is
// capped at 100: a parsed 5000 gives 100 as a percentage but stays 5000 as a fixed amount. The
// field's text is not corrected, so switching the kind back gives 5000 again. Fixed amounts have
// no upper limit here.
Discount DiscountEditor::current() const
{
    qint64 value = parseRupiah(m_value->text());
    if (m_kind == DiscountType::percent)
        value = std::min<qint64>(value, 100);
    return Discount{m_kind, value};
}

void DiscountEditor::emitCurrent()
{
    // In a sheet the result leaves only through m_closer, so nothing is reported while the user
    // types.
    if (m_inline && m_onChanged)
        m_onChanged(current());
}

void DiscountEditor::updateClear()
{
    // m_clear exists only in the inline mode and is null in a sheet.
    if (m_clear)
        m_clear->setVisible(!m_value->text().isEmpty());
}

// Opens the editor in a bottom sheet and completes with the discount it was closed with, or with
// nothing when none was chosen. The name and the initial discount are taken by value, because a
// coroutine's reference parameters could dangle once it is suspended. The builder copies the
// initial discount for the same reason.
QCoro::Task<std::optional<Discount>> showItemDiscountSheet(QWidget* context, QString lineName, Discount initial)
{
    const QString title = t("cart.itemDiscount") + QStringLiteral(" · ") + lineName;
    std::function<QWidget*(ui::RouteCloser<Discount>)> build = [initial](ui::RouteCloser<Discount> closer) {
        auto* editor = new DiscountEditor(initial, false);
        editor->setCloser(std::move(closer));
        editor->valueField()->setAutofocus(true);
        return editor;
    };
    auto showing = ui::showAppBottomSheet<Discount>(context, title, std::move(build));
    std::optional<Discount> chosen = co_await std::move(showing);
    co_return chosen;
}

// ---- CartLineTile

CartLineTile::CartLineTile(QWidget* parent) : QWidget(parent)
{
    // The tile has no layout of its own. Its widgets sit in m_content, which placeContent()
    // positions by hand so that it can slide left under a drag while the tile stays where it is
    // and paints what lies beneath. The price is that the size must be kept up by hand, with
    // setMinimumHeight() here and in setLine().
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("line-content"));
    m_content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    // Two rows: the name (up to two lines) and the line's amount; then the unit price with the
    // discount, and the controls: remove, minus, the quantity, plus.
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 10, 8, 8);
    column->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setSpacing(space(posSpacing().xs));
    m_name = new ui::AppText(QString(), ui::textStyles().bodyMedium.withWeight(600), &theme::ColorTokens::foreground);
    m_name->setObjectName(QStringLiteral("line-name"));
    m_name->setWrap(true);
    m_name->setMaxLines(2);
    top->addWidget(m_name, 1, Qt::AlignTop);
    m_net = new ui::AppText(QString(), ui::textStyles().bodyMedium.withWeight(700), &theme::ColorTokens::foreground);
    m_net->setObjectName(QStringLiteral("line-net"));
    m_net->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_net->setFixedWidth(kNetWidth);
    top->addSpacing(4);
    top->addWidget(m_net, 0, Qt::AlignTop);
    column->addLayout(top);
    auto* row = new QHBoxLayout;
    row->setSpacing(space(posSpacing().xxs));
    auto* unitRow = new QHBoxLayout;
    unitRow->setSpacing(6);
    m_unit = new ui::AppText(QString(), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    m_badge = new ui::StatusBadge(QString(), ui::StatusTone::success);
    m_badge->setObjectName(QStringLiteral("line-discount"));
    unitRow->addWidget(m_unit);
    unitRow->addWidget(m_badge);
    unitRow->addStretch(1);
    row->addLayout(unitRow, 1);
    m_remove = new ui::AppIconButton(QStringLiteral("delete_outline"));
    m_remove->setObjectName(QStringLiteral("line-remove"));
    m_remove->setTooltip(tPos(QStringLiteral("cart.removeLine")));
    m_remove->setFixedSize(kTouchTarget, kTouchTarget);
    m_minus = qtyButton(QStringLiteral("remove"), QStringLiteral("line-minus"));
    m_plus = qtyButton(QStringLiteral("add"), QStringLiteral("line-plus"));
    m_qty = new ui::AppText(QString(), ui::textStyles().bodyMedium.withWeight(700), &theme::ColorTokens::foreground);
    m_qty->setObjectName(QStringLiteral("line-qty"));
    m_qty->setAlignment(Qt::AlignCenter);
    m_qty->setFixedWidth(kQtyWidth);
    row->addWidget(m_remove);
    row->addSpacing(space(posSpacing().xxs));
    row->addWidget(m_minus);
    row->addWidget(m_qty);
    row->addWidget(m_plus);
    column->addLayout(row);
    connect(m_remove, &ui::AppIconButton::clicked, this, &CartLineTile::removeRequested);
    // The handlers read m_line at the moment of the click, so they step from the quantity shown
    // last. Lowering passes no limit; raising passes the known stock along with the request.
    connect(m_minus, &ui::AppIconButton::clicked, this, [this] { emit qtyRequested(m_line.qty - 1, std::nullopt); });
    connect(m_plus, &ui::AppIconButton::clicked, this, [this] {
        if (!atLimit())
            emit qtyRequested(m_line.qty + 1, m_stock);
    });
    // With no layout on the tile, nothing else would reserve the content's height, and the list
    // could squeeze the line.
    setMinimumHeight(m_content->sizeHint().height());
}

// Fills the tile from a line and is called again at each refresh of the panel, so one tile serves
// its line for as long as that line is in the cart. The tile never changes its own quantity: a
// click only emits a request, and the new number arrives here. Without a stock value the plus
// button stays enabled.
void CartLineTile::setLine(const PosCartLine& line, std::optional<qint64> stock)
{
    m_line = line;
    m_stock = stock;
    setObjectName(QStringLiteral("line-") + line.stockKey());
    setAccessibleName(line.name);
    m_name->setText(line.name);
    m_unit->setText(rupiah(line.unitPrice));
    const qint64 off = line.discountAmount();
    m_badge->setLabel(QStringLiteral("-") + rupiah(off));
    // The badge is filled even for a zero discount but shown only above zero, so "-" and a zero
    // amount never appear.
    m_badge->setVisible(off > 0);
    m_qty->setText(QString::number(line.qty));
    m_net->setText(rupiah(line.net()));
    // With 5 in stock, plus is disabled once the line holds 5. It is enabled again when the
    // quantity falls or a later refresh brings more stock.
    m_plus->setEnabled(!atLimit());
    // A new name may wrap to a second line, so the height is measured again after all the texts
    // are set.
    setMinimumHeight(m_content->sizeHint().height());
    updateGeometry();
}

void CartLineTile::setMarked(bool marked)
{
    // Skips the repaint when nothing changes, as the panel calls this on every tile whenever a
    // mark moves.
    if (marked == m_marked)
        return;
    m_marked = marked;
    update();
}

bool CartLineTile::atLimit() const
{
    // An unknown stock is no limit. The comparison is "at or above", so a line of 6 whose stock
    // has dropped to 4 can't be raised either, but can still be lowered.
    return m_stock && m_line.qty >= *m_stock;
}

QString CartLineTile::netText() const
{
    return m_net->text();
}

void CartLineTile::placeContent()
{
    // The content keeps the tile's full width and only moves left, so the texts don't wrap anew
    // during a drag. The part beyond the tile's left edge is clipped, as with any child widget.
    m_content->setGeometry(QRect(-static_cast<int>(m_drag), 0, width(), height()));
}

void CartLineTile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Has to follow each resize, because no layout does it for the content.
    placeContent();
}

// Paints from the bottom up: the removal colour and its icon while a drag is under way, then the
// card moved left by m_drag, then the outline. The texts and buttons are child widgets, which Qt
// paints afterwards, and placeContent() has shifted them by the same distance.
void CartLineTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& tokens = ui::tokensFor(this);
    // Inset by half a pixel so that a one-pixel outline is centred on whole pixels and not cut off
    // at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double r = ui::radiiFor(this).medium;
    if (m_drag > 0) {
        // Under the tile while it is dragged: the colour of removal and a delete icon at the end edge.
        p.fillPath(ui::roundedRect(box, r), tokens.destructive);
        ui::paintIcon(p, QRectF(box.right() - 48, box.top(), 40, box.height()), QStringLiteral("delete"),
                      tokens.destructiveForeground, 22);
    }
    const QRectF card = box.translated(-m_drag, 0);
    // The line just added or changed stands out on the `muted` fill, in a stronger outline.
    p.fillPath(ui::roundedRect(card, r), m_marked ? tokens.muted : tokens.card);
    const bool focused = hasFocus();
    // Focus takes precedence over the mark for the outline's colour; either one makes it 2 wide.
    p.setPen(QPen(focused ? tokens.ring : (m_marked ? tokens.input : tokens.border), focused || m_marked ? 2.0 : 1.0));
    p.drawPath(ui::roundedRect(card, r));
}

void CartLineTile::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressAt = event->position().toPoint();
    event->accept();
}

void CartLineTile::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt)
        return;
    // Positive to the left: pressed at x 200 and now at 150 gives 50. Both positions are in the
    // tile's own coordinates, and the tile doesn't move while its content slides, so the distance
    // doesn't feed back on itself.
    const int dx = m_pressAt->x() - event->position().toPoint().x();
    // Up to 8 pixels still count as a tap, so an unsteady finger doesn't start a drag. Once begun,
    // the drag lasts until the release, even if the pointer goes back.
    if (!m_dragging && dx > 8)
        m_dragging = true;
    if (m_dragging) {
        // The clamp stops the content from moving right of its place or further left than the tile
        // is wide.
        m_drag = std::clamp<double>(dx, 0, width());
        placeContent();
        update();
    }
}

void CartLineTile::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressAt)
        return;
    // Ends the gesture. A drag that reaches the fraction kRemoveFraction of the width asks for
    // removal, a shorter one slides back, and neither opens the discount.
    m_pressAt.reset();
    if (m_dragging) {
        m_dragging = false;
        // Decided before m_drag is reset, which would lose the distance. The signal comes last,
        // because its receiver may take this tile out of the cart while it runs.
        const bool remove = m_drag >= width() * kRemoveFraction;
        m_drag = 0;
        placeContent();
        update();
        if (remove)
            emit removeRequested();
        return;
    }
    // A tap counts only if it ends inside the tile; moving off it before letting go cancels it.
    if (rect().contains(event->position().toPoint()))
        emit discountRequested();
}

bool CartLineTile::event(QEvent* event)
{
    // The line claims its step keys, so that nothing that takes typed characters from a focused
    // control (the selling page hands them to its search field) takes these.
    if (event->type() == QEvent::ShortcutOverride && isStepKey(static_cast<QKeyEvent*>(event)->key())) {
        // Qt sends ShortcutOverride ahead of a key press. Accepting it makes the key arrive as a
        // plain key press, which keyPressEvent() then handles.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void CartLineTile::keyPressEvent(QKeyEvent* event)
{
    // The keyboard gives the same requests as the mouse: Delete or Backspace for the remove drag,
    // Enter or Space for a tap, plus and minus for the steppers. Other keys go to the base class,
    // which lets them pass on to the parent.
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        emit removeRequested();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        emit discountRequested();
        return;
    case Qt::Key_Plus:
    // On many layouts "+" is Shift with the "=" key, so plain "=" steps up as well and no Shift is
    // needed.
    case Qt::Key_Equal:
        // The disabled plus button doesn't stop the keyboard, so the limit is checked here too.
        if (!atLimit())
            emit qtyRequested(m_line.qty + 1, m_stock);
        return;
    case Qt::Key_Minus:
        emit qtyRequested(m_line.qty - 1, std::nullopt);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void CartLineTile::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // paintEvent() draws the focus ring from hasFocus(), so the tile is repainted whenever that
    // changes.
    update();
}

void CartLineTile::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- OrderDiscountRow

OrderDiscountRow::OrderDiscountRow(QWidget* parent) : QWidget(parent)
{
    // A clickable row that shows the order's discount, with an inline DiscountEditor below it
    // while expanded. The editor exists only then; editor() is null when the row is collapsed.
    setObjectName(QStringLiteral("order-discount"));
    setFocusPolicy(Qt::StrongFocus);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(space(posSpacing().md), 0, space(posSpacing().md), 0);
    m_column->setSpacing(0);
    m_row = new QWidget;
    m_row->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(space(posSpacing().xs));
    m_tag = new PosIcon(QStringLiteral("local_offer"), &theme::ColorTokens::mutedForeground, 18);
    m_label = new ui::AppText(t("cart.addDiscount"), ui::textStyles().bodyMedium.withWeight(600),
                              &theme::ColorTokens::foreground);
    m_label->setObjectName(QStringLiteral("order-discount-text"));
    m_chevron = new PosIcon(QStringLiteral("expand_more"), &theme::ColorTokens::mutedForeground, 20);
    row->addWidget(m_tag);
    row->addWidget(m_label, 1);
    row->addWidget(m_chevron);
    m_column->addWidget(m_row);
}

void OrderDiscountRow::setDiscount(const Discount& discount)
{
    // An open editor is deliberately left out of this: each edit comes back here through the cart
    // and refresh(), and rewriting the field then would disturb the user's typing. The stored
    // value is used when the editor is next opened.
    m_discount = discount;
    // A value of zero means no discount, whatever its kind. A percentage of 10 reads "10%", and a
    // fixed amount is written by rupiah().
    if (discount.value > 0) {
        const QString value = discount.type == DiscountType::percent ? QString::number(discount.value) + QLatin1Char('%')
                                                                     : rupiah(discount.value);
        m_label->setText(PosStrings::instance().discountOf(value));
        m_label->setColorToken(&theme::ColorTokens::success);
        m_tag->setColorToken(&theme::ColorTokens::success);
    } else {
        m_label->setText(t("cart.addDiscount"));
        m_label->setColorToken(&theme::ColorTokens::foreground);
        m_tag->setColorToken(&theme::ColorTokens::mutedForeground);
    }
}

QString OrderDiscountRow::text() const
{
    return m_label->text();
}

void OrderDiscountRow::setExpanded(bool expanded)
{
    // refresh() collapses the row each time it finds the cart empty, so repeated calls must do
    // nothing.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_chevron->setLigature(expanded ? QStringLiteral("expand_less") : QStringLiteral("expand_more"));
    if (expanded) {
        // A new editor is built at each opening, so it starts from the discount shown now and not
        // from an earlier edit.
        m_editor = new DiscountEditor(m_discount, true);
        m_editor->setOnChanged([this](Discount d) { emit discountChanged(d); });
        m_editor->setContentsMargins(0, 0, 0, space(posSpacing().sm));
        m_column->addWidget(m_editor);
    } else if (m_editor) {
        // Hidden at once, since deleteLater() removes it only when control is back in the event
        // loop. That delay keeps the editor alive if the collapse happens during one of its own
        // signals. The pointer is cleared so that refresh() leaves the editor out of the Tab
        // order.
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
}

void OrderDiscountRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the header row toggles. A release in the area of the open editor must not close it.
    if (m_row->geometry().contains(event->position().toPoint()))
        setExpanded(!m_expanded);
}

void OrderDiscountRow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        setExpanded(!m_expanded);
        // Opening by keyboard moves the focus on to the value field, so typing can start at once.
        // This has to follow setExpanded(), which creates the editor.
        if (m_expanded && m_editor)
            m_editor->valueField()->lineEdit()->setFocus();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OrderDiscountRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& tokens = ui::tokensFor(this);
    // The hairline at the top separates the row from the lines above it. The focus ring goes
    // around the header row alone, not around the open editor.
    p.fillRect(QRect(0, 0, width(), 1), tokens.border);
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(tokens.ring, 2));
        p.drawPath(ui::roundedRect(QRectF(m_row->geometry()).adjusted(-4, 2, 4, -2), ui::radiiFor(this).small));
    }
}

void OrderDiscountRow::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void OrderDiscountRow::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// ---- ShiftGateOverlay

ShiftGateOverlay::ShiftGateOverlay(QWidget* parent) : QWidget(parent)
{
    // Fills the panel with a notice, centred between two equal stretches, that a shift must be
    // open. CartPanel places it by hand over its other widgets and shows it while there is none.
    setObjectName(QStringLiteral("shift-gate"));
    auto* column = new QVBoxLayout(this);
    const int pad = space(posSpacing().xl);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(space(posSpacing().sm));
    column->addStretch(1);
    auto* circle = new PosBox(&theme::ColorTokens::warning, &theme::ColorTokens::warning);
    circle->setFixedSize(64, 64);
    auto* circleLayout = new QVBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    circleLayout->addWidget(new PosIcon(QStringLiteral("shield"), &theme::ColorTokens::warning, 30), 0, Qt::AlignCenter);
    column->addWidget(circle, 0, Qt::AlignHCenter);
    const auto addText = [column](const QString& text, const theme::TextStyle& style, theme::ColorToken colour,
                                  const char* name) {
        auto* label = new ui::AppText(text, style, colour);
        label->setObjectName(QString::fromLatin1(name));
        label->setWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        column->addWidget(label);
    };
    addText(t("gate.title"), ui::textStyles().titleMedium.withWeight(700), &theme::ColorTokens::foreground,
            "shift-gate-title");
    addText(t("gate.body"), ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground, "shift-gate-body");
    addText(t("gate.hint"), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground, "shift-gate-hint");
    column->addStretch(1);
}

void ShiftGateOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QColor fill = ui::tokensFor(this).background;
    // At 0.9 the panel beneath still shows faintly, so the overlay reads as a cover over the cart
    // and not as another page.
    fill.setAlphaF(0.9);
    p.fillRect(rect(), fill);
}

void ShiftGateOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept(); // nothing under the gate reacts
}

// ---- CartPanel

CartPanel::CartPanel(Deps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps))
{
    // The widgets are built from top to bottom: header, line list, order discount, totals with
    // Pay. Then come the overlay and the connections. The closing refresh() uses nearly all of
    // them, so it has to stay last.
    setObjectName(QStringLiteral("cart-panel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("cart-header"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(space(posSpacing().md), space(posSpacing().sm), space(posSpacing().md),
                                  space(posSpacing().sm));
    headerRow->setSpacing(space(posSpacing().xs));
    headerRow->addWidget(new PosIcon(QStringLiteral("shopping_cart"), &theme::ColorTokens::foreground, 20));
    auto* title = new ui::AppText(t("cart.title"), ui::textStyles().titleMedium.withWeight(700),
                                  &theme::ColorTokens::foreground);
    headerRow->addWidget(title);
    m_count = new ui::CountBadge(0, 99);
    m_count->setObjectName(QStringLiteral("cart-count"));
    headerRow->addWidget(m_count);
    headerRow->addStretch(1);
    m_clear = new ui::AppButton(t("cart.clear"), ui::AppButtonVariant::ghost, ui::AppButtonSize::small);
    m_clear->setObjectName(QStringLiteral("cart-clear"));
    connect(m_clear, &ui::AppButton::clicked, this, [this] { m_deps.cart.clear(); });
    headerRow->addWidget(m_clear);
    header->setMinimumHeight(52);
    column->addWidget(header);
    // Drawn in the theme's `border` at every paint (a palette set once kept the light line in dark).
    auto* headerLine = new PosBox(&theme::ColorTokens::border);
    headerLine->setFixedHeight(1);
    headerLine->setObjectName(QStringLiteral("cart-header-border"));
    column->addWidget(headerLine);

    // The order of the pages matters, because refresh() selects them by index: 0 the empty state,
    // 1 the lines, 2 the blank page.
    m_body = new QStackedWidget;
    auto* empty = new ui::AppEmptyState(QStringLiteral("shopping_cart"), t("cart.empty"), t("cart.emptyHint"));
    empty->setObjectName(QStringLiteral("cart-empty"));
    m_body->addWidget(empty);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("cart-lines"));
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* linesHost = new QWidget;
    linesHost->setAutoFillBackground(false);
    m_lines = new QVBoxLayout(linesHost);
    const int pad = space(posSpacing().sm);
    m_lines->setContentsMargins(pad, pad, pad, pad);
    m_lines->setSpacing(space(posSpacing().xs));
    // This stretch stays the last item, as refresh() inserts the tiles before it. It takes up the
    // spare height, so a few lines sit together at the top.
    m_lines->addStretch(1);
    m_scroll->setWidget(linesHost);
    linesHost->setAutoFillBackground(false); // setWidget turns it on
    // The lines' new height reaches the scroll bar after the change: the marked line is brought
    // into view again then.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &CartPanel::bringMarkedIntoView);
    m_body->addWidget(m_scroll);
    // Under the shift gate the body shows nothing (the empty cart's text would show through).
    m_body->addWidget(new QWidget);
    // The lines give way first when the window is low: the body scrolls, the totals stay.
    m_body->setMinimumHeight(0);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    column->addWidget(m_body, 1);

    m_orderDiscount = new OrderDiscountRow;
    // Each edit goes straight to the cart, so the totals follow while the user types.
    connect(m_orderDiscount, &OrderDiscountRow::discountChanged, this,
            [this](Discount d) { m_deps.cart.setOrderDiscount(d); });
    column->addWidget(m_orderDiscount);

    auto* totals = new PosBox(&theme::ColorTokens::border, &theme::ColorTokens::muted);
    totals->setObjectName(QStringLiteral("cart-totals"));
    auto* totalsColumn = new QVBoxLayout(totals);
    totalsColumn->setContentsMargins(space(posSpacing().md), space(posSpacing().sm), space(posSpacing().md),
                                     space(posSpacing().md));
    totalsColumn->setSpacing(6);
    m_subtotalRow = new PosSummaryRow(t("cart.subtotal"), rupiah(0));
    m_subtotalRow->setObjectName(QStringLiteral("cart-subtotal"));
    m_discountRow = new PosSummaryRow(t("cart.discount"), QString(), {}, false, &theme::ColorTokens::success);
    m_discountRow->setObjectName(QStringLiteral("cart-discount"));
    m_taxRow = new PosSummaryRow(PosStrings::instance().tax(m_deps.taxPercent), rupiah(0), {}, false, &theme::ColorTokens::mutedForeground);
    m_taxRow->setObjectName(QStringLiteral("cart-tax"));
    m_totalRow = new PosSummaryRow(t("cart.total"), rupiah(0), {}, true, std::nullopt, 17);
    m_totalRow->setObjectName(QStringLiteral("cart-total"));
    totalsColumn->addWidget(m_subtotalRow);
    totalsColumn->addWidget(m_discountRow);
    totalsColumn->addWidget(m_taxRow);
    auto* divider = new PosBox(&theme::ColorTokens::border);
    divider->setObjectName(QStringLiteral("cart-totals-divider"));
    divider->setFixedHeight(1);
    totalsColumn->addWidget(divider);
    totalsColumn->addWidget(m_totalRow);
    m_pay = new ui::AppButton(QString(), ui::AppButtonVariant::primary, ui::AppButtonSize::large);
    m_pay->setObjectName(QStringLiteral("pos-pay"));
    m_pay->setLeadingIcon(QStringLiteral("payments"));
    m_pay->setExpand(true);
    // The panel takes no payment itself; it only passes the click on as checkoutRequested.
    connect(m_pay, &ui::AppButton::clicked, this, &CartPanel::checkoutRequested);
    totalsColumn->addSpacing(space(posSpacing().xs));
    totalsColumn->addWidget(m_pay);
    auto* payKey = new ui::AppText(t("cart.payKey"), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    payKey->setObjectName(QStringLiteral("pos-pay-key"));
    payKey->setAlignment(Qt::AlignCenter);
    totalsColumn->addWidget(payKey);
    column->addWidget(totals);

    // A child of the panel but not in its layout, so that it can cover everything. refresh() and
    // resizeEvent() keep its geometry equal to the panel's.
    m_gate = new ShiftGateOverlay(this);

    // All three sources lead to the same full refresh, so it makes no difference which of them
    // changes first. The product feed matters because a new stock figure may enable or disable a
    // line's plus button.
    connect(&m_deps.cart, &PosCartController::changed, this, &CartPanel::refresh);
    connect(&m_deps.session, &PosSessionController::changed, this, &CartPanel::refresh);
    connect(&m_deps.products, &PosProductsFeed::changed, this, &CartPanel::refresh);
    refresh();
}

CartPanel::~CartPanel() = default;

QList<CartLineTile*> CartPanel::tiles() const
{
    QList<CartLineTile*> out;
    // The layout is read because it has the tiles in display order, while m_tiles is a hash
    // without a useful order. The cast passes over the stretch, which has no widget.
    for (int i = 0; i < m_lines->count(); ++i) {
        if (auto* tile = qobject_cast<CartLineTile*>(m_lines->itemAt(i)->widget()))
            out << tile;
    }
    return out;
}

std::optional<qint64> CartPanel::stockOf(const QString& stockKey) const
{
    const PosProductsFeed& feed = m_deps.products;
    // While the feed is loading or has failed, its figures aren't used. The stock then counts as
    // unknown, which sets no limit, so a cart can still be changed. A product that the feed
    // doesn't have is treated the same way.
    if (feed.isLoading() || feed.error())
        return std::nullopt;
    if (const PosProduct* p = feed.find(stockKey))
        return p->stock;
    return std::nullopt;
}

// Brings the whole panel in line with the cart, the session and the product feed. It can be called
// at any time and as often as needed: tiles are reused, and nothing is assumed about what changed.
// Order counts in one place: m_tiles must hold the new set of tiles before markChanged() runs.
void CartPanel::refresh()
{
    const PosCart& cart = m_deps.cart.state();
    const CartTotals totals = m_deps.cart.totals();
    const auto& session = m_deps.session.state();
    const bool shiftOpen = session.shift && session.shift->isOpen();

    // Capped before the cast, because a 64-bit count could overflow int.
    m_count->setCount(static_cast<int>(std::min<qint64>(totals.itemCount, 1000000)));
    m_count->setVisible(totals.itemCount > 0);
    m_clear->setVisible(!cart.isEmpty());

    // Lines: kept by stock key so a focused stepper survives a change of its own line.
    QHash<QString, CartLineTile*> keep;
    int position = 0;
    for (const auto& line : cart.lines) {
        // take() removes the tile from m_tiles, so after the loop m_tiles holds just the tiles
        // whose lines have left the cart.
        CartLineTile* tile = m_tiles.take(line.stockKey());
        if (!tile) {
            tile = new CartLineTile;
            // The handlers capture a copy of the key and not the line, since the cart's lines may
            // be replaced while the tile lives on.
            const QString key = line.stockKey();
            connect(tile, &CartLineTile::qtyRequested, this, [this, key](int qty, std::optional<qint64> max) {
                m_deps.cart.setQty(key, qty, max);
            });
            connect(tile, &CartLineTile::removeRequested, this,
                    [this, key] { m_deps.cart.remove(key); });
            connect(tile, &CartLineTile::discountRequested, this, [this, key] { editDiscount(key); });
        }
        tile->setLine(line, stockOf(line.stockKey()));
        // Inserting a tile that is already in the layout moves it, so the tiles follow the cart's
        // order even when that changes.
        m_lines->insertWidget(position++, tile);
        keep.insert(line.stockKey(), tile);
    }
    for (auto* gone : std::as_const(m_tiles)) {
        // Read before hide(), because hiding a focused widget takes its focus away. The focus may
        // be on the tile itself or on one of its buttons.
        const bool hadFocus = gone->isAncestorOf(QApplication::focusWidget()) || gone->hasFocus();
        gone->hide();
        gone->deleteLater();
        // Keeps the keyboard in the cart after a focused line is removed. Which remaining line
        // gets the focus is up to the hash's order. With no line left, this sets no focus.
        if (hadFocus && !keep.isEmpty())
            keep.begin().value()->setFocus();
    }
    m_tiles = std::move(keep);
    // The missing shift is tested first, so a cart with lines also shows the blank page until a
    // shift is open.
    m_body->setCurrentIndex(!shiftOpen ? 2 : (cart.isEmpty() ? 0 : 1));
    markChanged(cart);
    // Tab goes down the panel: Clear, each line and its steppers, the order discount, Pay.
    QList<QWidget*> chain{m_clear};
    for (CartLineTile* tile : tiles())
        chain << tile << tile->removeButton() << tile->minusButton() << tile->plusButton();
    chain << m_orderDiscount;
    // The open editor's controls belong between its row and Pay; while the row is collapsed there
    // is no editor to add.
    if (DiscountEditor* editor = m_orderDiscount->editor())
        chain << editor->typeChoice() << editor->valueField()->lineEdit();
    chain << m_pay;
    // setTabOrder() links only two widgets at a time, so the chain is joined pair by pair: Clear
    // to the first tile, that tile to its remove button, and so on to Pay.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    m_orderDiscount->setVisible(!cart.isEmpty());
    // An emptied cart also closes the editor, so the next cart starts with the row collapsed.
    if (cart.isEmpty())
        m_orderDiscount->setExpanded(false);
    m_orderDiscount->setDiscount(cart.orderDiscount);

    m_subtotalRow->setValue(rupiah(totals.subtotal));
    m_discountRow->setValue(QStringLiteral("-") + rupiah(totals.discountAmount));
    m_discountRow->setVisible(totals.discountAmount > 0);
    m_taxRow->setValue(rupiah(totals.tax));
    m_totalRow->setValue(rupiah(totals.total));
    m_pay->setLabel(PosStrings::instance().payAmount(totals.total));
    // Pay needs both a line to sell and an open shift. The overlay stops only mouse presses, so
    // the button itself has to be disabled as well.
    m_pay->setEnabled(!cart.isEmpty() && shiftOpen);

    m_gate->setVisible(!shiftOpen);
    m_gate->setGeometry(rect());
    // Raised each time so that no sibling widget ends up above the overlay.
    m_gate->raise();
}

// Finds the changed line by comparing quantities with those of the last refresh. A line not seen
// before counts as 0 there, so adding it is a change. With A 1 and B 2 shown before, a cart of A
// 1, B 3 and C 1 differs at B and then at C, and C, the later one, is marked.
void CartPanel::markChanged(const PosCart& cart)
{
    // The line added or changed last is marked and brought into view.
    QHash<QString, int> now;
    std::optional<QString> changed;
    for (const auto& line : cart.lines) {
        now.insert(line.stockKey(), line.qty);
        if (m_shownQty.value(line.stockKey(), 0) != line.qty)
            changed = line.stockKey();
    }
    // Stored before the early return, so that a removed line is forgotten. Adding it again with
    // the same quantity then counts as a change.
    m_shownQty = std::move(now);
    // A removal, a new discount or a stock update changes no quantity of a remaining line, so the
    // mark and the scroll position stay as they are.
    if (!changed)
        return;
    // Visits every tile, so the previous mark is cleared in the same pass and at most one line is
    // marked.
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it)
        it.value()->setMarked(it.key() == *changed);
    m_inView = *changed;
    bringMarkedIntoView();
}

void CartPanel::bringMarkedIntoView()
{
    // The key may belong to a line that has since been removed. value() then gives null and the
    // list isn't scrolled.
    if (CartLineTile* tile = m_tiles.value(m_inView))
        m_scroll->ensureWidgetVisible(tile, 0, space(posSpacing().xs));
}

void CartPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_gate->setGeometry(rect());
}

void CartPanel::editDiscount(const QString& stockKey)
{
    // Allows one discount sheet at a time. The flag is set before the coroutine starts and cleared
    // when its sheet has closed, so a second tap in between does nothing.
    if (m_editing)
        return;
    const PosCartLine* line = m_deps.cart.state().lineOf(stockKey);
    if (!line)
        return;
    m_editing = true;
    // The lambda captures nothing and takes its data as parameters, because those are copied into
    // the coroutine's frame, while captures would be gone with the lambda object after the first
    // suspension. Name and discount are copies as well, since `line` points into the cart's state,
    // which may change while the sheet is open.
    fireAndForget(
        [](QPointer<CartPanel> self, QString key, QString name, Discount initial) -> QCoro::Task<void> {
            auto asking = showItemDiscountSheet(self.data(), name, initial);
            const std::optional<Discount> chosen = co_await std::move(asking);
            // The panel may have been deleted while the sheet was open. The QPointer is then null,
            // and no member may be touched.
            if (!self)
                co_return;
            self->m_editing = false;
            if (chosen)
                self->m_deps.cart.setLineDiscount(key, *chosen);
            // The tile is looked up again by key, because the refresh or a change made meanwhile
            // may have removed it. If it is still there, it gets the focus back, so the keyboard
            // goes on from the same line.
            if (auto* tile = self->tileOf(key))
                tile->setFocus();
        }(QPointer<CartPanel>(this), stockKey, line->name, line->discount),
        QStringLiteral("Item discount"));
}

} // namespace tarvo::pos

#include "moc_cart_panel.cpp"

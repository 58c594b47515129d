/*
 * Builds the till's modal dialogs for taking a payment, showing the receipt, closing a shift,
 * leaving the program and waiting on a sale. The four show functions share one path: a build
 * callback makes the dialog and gives it its closer, the overlay shows it, a button or key closes
 * the route with a value or dismisses it, and the awaiting coroutine resumes. Dialog buttons do
 * nothing until the closer is set, so it is set before the dialog is handed to the overlay. The
 * payment and shift dialogs keep one amount as state and redraw what depends on it through a
 * single refresh method, which their constructors call last. The waiting dialog is not awaited:
 * its opener gets a handle at once and closes it through that.
 */
#include "pos/screens/sale_dialogs.h"

#include "pos/cart_controller.h"
#include "pos/labels.h"
#include "pos/ports.h"
#include "pos/pos_strings.h"
#include "pos/providers.h"
#include "pos/screens/gate_scaffold.h"
#include "pos/screens/pos_widgets.h"
#include "pos/screens/rupiah_field.h"
#include "pos/screens/summary_row.h"
#include "pos/session_controller.h"
#include "ui/app_button.h"
#include "ui/app_chip.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/ink_widget.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"
#include "ui/toast.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
// One flag rules both ways out that bypass the buttons, a press outside the dialog and Escape. The
// receipt and the waiting dialog pass false, so those two gestures leave them up; the payment,
// shift and exit dialogs pass true.
ui::OverlayOptions dialogOptions(int maxWidth, bool barrierDismisses, const QString& name)
{
    ui::OverlayOptions options;
    options.placement = ui::OverlayPlacement::center;
    options.barrierDismissible = barrierDismisses;
    options.escapeDismisses = barrierDismisses;
    // The same gap on all four sides keeps the dialog off the window's edges when the window is
    // narrower than maxWidth.
    const int edge = space(posSpacing().lg);
    options.insets = QMargins(edge, edge, edge, edge);
    options.maxWidth = maxWidth;
    options.objectName = name;
    return options;
}

// Made without a parent, like the other widgets here: adding it to a layout hands it to the widget
// that owns the layout.
QWidget* divider()
{
    auto* line = new PosBox(&theme::ColorTokens::border);
    line->setFixedHeight(1);
    return line;
}

// The cut between the parts of a receipt: a dashed line that shows on the receipt's fill.
class ReceiptRule : public QWidget {
public:
    // An odd height puts the middle at 5 / 2.0 = 2.5, so a pen of width 1 covers the pixel row
    // from 2 to 3 exactly and is not smeared over two rows.
    ReceiptRule() { setFixedHeight(5); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QPen pen(ui::tokensFor(this).mutedForeground, 1, Qt::CustomDashLine);
        // Dash lengths count in pen widths; at width 1 this gives 4 pixels drawn and 3 left open.
        pen.setDashPattern({4, 3});
        p.setPen(pen);
        p.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
    }
};

// A typed character that starts a code (a keyboard-style reader types the code, then Enter).
bool startsACode(const QKeyEvent* key)
{
    // Enter gives a control character and a space is ruled out by name, so both keep their usual
    // effect on the focused button. A key with no text, such as Shift alone, fails the size test.
    const QString text = key->text();
    // Shift and the keypad flag may be set, since they belong to ordinary typing: Shift+A passes
    // as "A". Ctrl, Alt or Meta leaves a bit after the mask and the key counts as a shortcut
    // instead.
    return text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace() &&
           !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier));
}

ui::AppText* text(const QString& value, const theme::TextStyle& style, theme::ColorToken colour,
                  const QString& name = {})
{
    // The object name is set only when one is given. It is more than a label: refreshDifference
    // finds the shift's duration text by it.
    auto* label = new ui::AppText(value, style, colour);
    if (!name.isEmpty())
        label->setObjectName(name);
    return label;
}

QString methodIcon(PosPaymentMethod method)
{
    // There is no default case, so a compiler that checks enum switches can point here when a
    // method is added. The return below the switch answers for a value outside the listed ones.
    switch (method) {
    case PosPaymentMethod::cash:
        return QStringLiteral("payments");
    case PosPaymentMethod::card:
        return QStringLiteral("credit_card");
    case PosPaymentMethod::qris:
        return QStringLiteral("qr_code_2");
    }
    return QStringLiteral("payments");
}

// One payment method to choose: its icon and name on a tile as tall as a finger needs. The chosen
// one is filled in the text colour (neutral: red is kept for errors and the main action).
class PaymentMethodTile : public ui::InkWidget {
public:
    PaymentMethodTile(PosPaymentMethod method, bool selected) : m_method(method), m_selected(selected)
    {
        setObjectName(QStringLiteral("payment-method-") + paymentMethodName(method));
        setAccessibleName(paymentMethodLabel(method));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(kHeight);
        refreshFocusPolicy();
    }

    // Changes the look alone. A click does not select the tile by itself: it goes to
    // PaymentDialog::selectMethod, whose refresh then sets the state of the whole row, so two
    // tiles cannot end up chosen together.
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }
    void addAccessibleState(QAccessible::State& state) const override
    {
        // The base fills in the general state first, then the tile adds that it can be checked and
        // whether it is, so that a screen reader can tell the chosen method without seeing the
        // fill.
        InkWidget::addAccessibleState(state);
        state.checkable = true;
        state.checked = m_selected;
    }
    QSize sizeHint() const override
    {
        // Icon, gap of 8, label and 16 of padding on both sides: a label 60 wide asks for 22 + 8 +
        // 60 + 32 = 122. The width is a wish, since the expanding policy lets the row share its
        // space out.
        const QFontMetrics fm(font());
        return QSize(kIcon + 8 + fm.horizontalAdvance(paymentMethodLabel(m_method)) + 2 * 16, kHeight);
    }

    static constexpr int kHeight = 56;
    static constexpr int kIcon = 22;

protected:
    // The painted shape takes its corners from here too, so the press effect and the tile keep the
    // same outline.
    double inkRadius() const override { return ui::radiiFor(this).medium; }
    QColor inkColor() const override { return labelColor(); }

    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& t = ui::tokensFor(this);
        // Moving the edges in by half a pixel centres the outline of width 1 on whole pixels; on
        // the bare rect half of it would fall outside the widget.
        const QPainterPath shape = ui::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), inkRadius());
        p.fillPath(shape, m_selected ? t.foreground : t.background);
        if (!m_selected) {
            p.setPen(QPen(t.input, 1));
            p.drawPath(shape);
        }
        // Painted after the fill, which would cover it, and before the icon and label, so the
        // effect does not tint them.
        paintInk(p);
        const QFont label = ui::textStyles().labelLarge.withSize(14).withWeight(m_selected ? 700 : 600).font();
        const QString text = paymentMethodLabel(m_method);
        const double textWidth = QFontMetricsF(label).horizontalAdvance(text);
        // Centres icon, gap and label as one group. In a tile 200 wide with a label 60 wide, left
        // is (200 - 90) / 2 = 55 and the label starts at 85.
        const double left = (width() - (kIcon + 8 + textWidth)) / 2;
        ui::paintIcon(p, QRectF(left, 0, kIcon, height()), methodIcon(m_method), labelColor(), kIcon);
        p.setFont(label);
        p.setPen(labelColor());
        // The extra 1 in the width leaves room for rounding, so the last glyph is not clipped by a
        // box of exactly the measured width.
        p.drawText(QRectF(left + kIcon + 8, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }

private:
    // The reverse of the fill chosen in paintEvent. The two must change together, or the label
    // would take the colour of its own background.
    QColor labelColor() const
    {
        const auto& t = ui::tokensFor(this);
        return m_selected ? t.background : t.foreground;
    }

    PosPaymentMethod m_method;
    bool m_selected;
};

// Stands in the place of the cash part for methods where no amount is typed. Both hints are built
// once and refresh shows the one that belongs to the method.
QWidget* methodHint(const QString& icon, const QString& message, bool large, const QString& name)
{
    auto* box = new PosBox(&theme::ColorTokens::border, &theme::ColorTokens::mutedForeground);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    const int pad = space(posSpacing().md);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(space(posSpacing().sm));
    column->addWidget(new PosIcon(icon, &theme::ColorTokens::foreground, large ? 120 : 48), 0, Qt::AlignHCenter);
    auto* line = text(message, ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    line->setWrap(true);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    column->addWidget(line);
    return box;
}
} // namespace

// ---- PaymentDialog

PaymentDialog::PaymentDialog(const PosConfig& config, qint64 total, std::optional<PosPaymentMethod> method,
                             QWidget* parent)
    : PosDialogPanel(QStringLiteral("payment-dialog"), parent), m_config(config),
      m_method(method.value_or(m_config.paymentMethods.value(0, PosPaymentMethod::cash))), m_total(total),
      m_tendered(m_total)
{
    // As wide as it may be, so the confirm button's two shares hold its longest label.
    setPreferredWidth(kMaxWidth);
    // The starting method is the one asked for, else the first one configured, else cash when the
    // list is empty. Tiles are made from the configured list alone, so a requested method missing
    // from it is in force without a tile showing it as chosen.
    QVBoxLayout* c = column();
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(space(posSpacing().sm));
    titleRow->addWidget(new PosIcon(QStringLiteral("payments"), &theme::ColorTokens::primary, 24));
    titleRow->addWidget(text(t("payment.title"), ui::textStyles().titleLarge.withWeight(700),
                             &theme::ColorTokens::foreground),
                        1);
    auto* close = new ui::AppIconButton(QStringLiteral("close"));
    close->setObjectName(QStringLiteral("payment-close"));
    close->setTooltip(t("common.close"));
    // Dismissing passes no value, unlike confirm, which closes with a payment. The test covers a
    // dialog that was built but not yet given its closer.
    connect(close, &ui::AppIconButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    titleRow->addWidget(close);
    c->addLayout(titleRow);

    // The amount due, strong and neutral: the shortfall and the change have their own colours.
    auto* due = new PosBox(&theme::ColorTokens::input, &theme::ColorTokens::foreground);
    due->setObjectName(QStringLiteral("payment-due"));
    auto* dueRow = new QHBoxLayout(due);
    dueRow->setContentsMargins(16, 12, 16, 12);
    dueRow->setSpacing(space(posSpacing().sm));
    auto* dueLabel = text(t("payment.amountDue"), ui::textStyles().bodyMedium.withWeight(600),
                          &theme::ColorTokens::foreground);
    dueLabel->setWrap(true);
    dueRow->addWidget(dueLabel, 1, Qt::AlignVCenter);
    auto* amount = text(rupiah(m_total), ui::textStyles().headlineSmall.withWeight(800), &theme::ColorTokens::foreground,
                        QStringLiteral("payment-total"));
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dueRow->addWidget(amount);
    // Beside what is due, for cash, the change or the shortfall.
    auto* summary = new QHBoxLayout;
    summary->setSpacing(space(posSpacing().xs));
    summary->addWidget(due, 1);
    c->addLayout(summary);

    c->addWidget(text(t("payment.method"), ui::textStyles().labelLarge.withWeight(600), &theme::ColorTokens::foreground));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(space(posSpacing().xs));
    // The order of the configuration is the order on screen, and equal stretch gives the tiles
    // equal shares of the row. The click handler captures the method by value because the loop
    // variable is gone by the time it runs.
    for (const PosPaymentMethod m : m_config.paymentMethods) {
        auto* tile = new PaymentMethodTile(m, m == m_method);
        connect(tile, &ui::InkWidget::clicked, this, [this, m] { selectMethod(m); });
        tiles->addWidget(tile, 1);
        m_methodTiles.append({m, tile});
    }
    c->addLayout(tiles);

    // Cash.
    m_cashPart = new QWidget;
    auto* cashColumn = new QVBoxLayout(m_cashPart);
    cashColumn->setContentsMargins(0, 0, 0, 0);
    cashColumn->setSpacing(space(posSpacing().sm));
    // The field and m_tendered both start at the total, so the dialog opens as an exact cash
    // payment that can be confirmed without typing.
    m_cash = new RupiahField(t("payment.cashReceived"), m_tendered, m_config.maxAmount, std::nullopt, true);
    m_cash->setObjectName(QStringLiteral("payment-cash"));
    m_cash->setAutofocus(true);
    // Writes the zero out as a digit when there is nothing to pay. It runs before amountChanged is
    // connected, so it cannot alter m_tendered.
    if (m_total < 1)
        m_cash->lineEdit()->setText(groupThousands(0));
    // User edits come in here, while amounts set by code go through setTendered. Both store the
    // amount first and then refresh, since refresh reads m_tendered and not the field.
    connect(m_cash, &RupiahField::amountChanged, this, [this](qint64 amount) {
        m_tendered = amount;
        refresh();
    });
    connect(m_cash->lineEdit(), &QLineEdit::returnPressed, this, &PaymentDialog::confirm);
    cashColumn->addWidget(m_cash);
    // The quick amounts in two columns, each wide enough for its whole label.
    auto* quick = new QGridLayout;
    quick->setSpacing(space(posSpacing().xs));
    int i = 0;
    for (const qint64 amount : suggestCashAmounts(m_total)) {
        // The suggestion equal to the total is worded as the exact amount; the others show their
        // figure. The button's name carries its position and not its amount, so it stays the same
        // for different totals.
        auto* button = new ui::AppButton(amount == m_total ? t("payment.exact") : rupiah(amount),
                                         ui::AppButtonVariant::secondary, ui::AppButtonSize::medium);
        button->setObjectName(QStringLiteral("payment-quick-%1").arg(i));
        button->setExpand(true);
        connect(button, &ui::AppButton::clicked, this, [this, amount] { setTendered(amount); });
        // Fills row by row: number 0 goes to row 0 column 0, number 1 beside it, and number 3 to
        // row 1 column 1.
        quick->addWidget(button, i / 2, i % 2);
        ++i;
    }
    cashColumn->addLayout(quick);
    m_status = new PosBox(&theme::ColorTokens::success, &theme::ColorTokens::success);
    m_status->setObjectName(QStringLiteral("payment-status"));
    auto* statusRow = new QHBoxLayout(m_status);
    statusRow->setContentsMargins(14, 12, 14, 12);
    m_statusIcon = new PosIcon(QStringLiteral("check_circle"), &theme::ColorTokens::success, 20);
    statusRow->addWidget(m_statusIcon);
    m_statusLabel = text(QString(), ui::textStyles().bodyMedium.withWeight(600), &theme::ColorTokens::foreground,
                         QStringLiteral("payment-status-label"));
    statusRow->addWidget(m_statusLabel, 1);
    m_change = text(QString(), ui::textStyles().titleMedium.withWeight(800), &theme::ColorTokens::success,
                    QStringLiteral("payment-change"));
    statusRow->addWidget(m_change);
    // The status box sits in the row of the amount due, outside m_cashPart. Hiding m_cashPart
    // therefore does not hide it, and refresh has to switch it separately.
    summary->addWidget(m_status, 1);
    c->addWidget(m_cashPart);

    m_qrisHint = methodHint(QStringLiteral("qr_code_2"), t("payment.qrisHint"), true, QStringLiteral("payment-qris-hint"));
    m_cardHint = methodHint(QStringLiteral("credit_card"), t("payment.cardHint"), false,
                            QStringLiteral("payment-card-hint"));
    c->addWidget(m_qrisHint);
    c->addWidget(m_cardHint);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space(posSpacing().sm));
    auto* cancel = new ui::AppButton(t("common.cancel"), ui::AppButtonVariant::secondary, ui::AppButtonSize::large);
    cancel->setObjectName(QStringLiteral("payment-cancel"));
    cancel->setExpand(true);
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    // Made without a label: refresh gives it the words and the icon of the chosen method.
    m_confirm = new ui::AppButton(QString(), ui::AppButtonVariant::primary, ui::AppButtonSize::large);
    m_confirm->setObjectName(QStringLiteral("payment-confirm"));
    m_confirm->setExpand(true);
    connect(m_confirm, &ui::AppButton::clicked, this, &PaymentDialog::confirm);
    buttons->addWidget(cancel, 1);
    // Twice the share of the cancel button, for the longer labels that refresh may set.
    buttons->addWidget(m_confirm, 2);
    footer()->addLayout(buttons);
    // Has to stay last, since refresh uses the tiles, the cash part, both hints, the status
    // widgets and the confirm button through pointers set above.
    refresh();
}

bool PaymentDialog::isEnough() const
{
    // Card and QRIS count as enough whatever m_tendered holds. Cash needs at least the total: with
    // 50.000 due, 49.999 is short and 50.000 is enough.
    return m_method != PosPaymentMethod::cash || m_tendered >= m_total;
}

void PaymentDialog::selectMethod(PosPaymentMethod method)
{
    // m_tendered is left alone, so a cashier who looks at another method and comes back finds the
    // amount typed before. The refresh comes before the focus because it is what makes the cash
    // field visible again.
    m_method = method;
    refresh();
    if (method == PosPaymentMethod::cash)
        m_cash->lineEdit()->setFocus();
}

void PaymentDialog::setTendered(qint64 amount)
{
    // setAmount does not emit amountChanged, so the amount is stored here by hand and the refresh
    // is called directly. Without these two the field would show the new amount while the change
    // and the confirm button still followed the old one.
    m_tendered = amount;
    m_cash->setAmount(amount);
    if (amount < 1)
        m_cash->lineEdit()->setText(groupThousands(0));
    refresh();
}

void PaymentDialog::keyPressEvent(QKeyEvent* event)
{
    // Lets Enter complete the payment when the focus is not in the cash field, as with card or
    // QRIS. The key is accepted even if confirm turns the payment down, so that it does not travel
    // on to a parent widget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        confirm();
        event->accept();
        return;
    }
    PosDialogPanel::keyPressEvent(event);
}

void PaymentDialog::confirm()
{
    // The check is repeated here because Enter reaches this method without passing through the
    // button, so the button being disabled does not stop it.
    if (!isEnough() || !m_closer)
        return;
    // The tendered amount is handed over as last typed, for card and QRIS too. What is paid and
    // what is change is worked out by settle from the method, the amount and the total.
    m_closer->close(PosPayment::settle(m_method, m_tendered, m_total));
}

void PaymentDialog::refresh()
{
    // The list holds the tiles under a general widget type because their class is local to this
    // source file. The cast holds as long as the constructor appends nothing but
    // PaymentMethodTile.
    for (const auto& [m, tile] : std::as_const(m_methodTiles))
        static_cast<PaymentMethodTile*>(tile)->setSelected(m == m_method);
    const bool cash = m_method == PosPaymentMethod::cash;
    m_cashPart->setVisible(cash);
    // The texts below are still updated while the box is hidden, so it is already right when cash
    // is chosen again.
    m_status->setVisible(cash);
    m_qrisHint->setVisible(m_method == PosPaymentMethod::qris);
    m_cardHint->setVisible(m_method == PosPaymentMethod::card);
    const bool enough = isEnough();
    if (enough) {
        m_status->setTone(&theme::ColorTokens::success, &theme::ColorTokens::success);
        m_statusIcon->setLigature(QStringLiteral("check_circle"));
        m_statusIcon->setColorToken(&theme::ColorTokens::success);
        m_statusLabel->setText(t("payment.change"));
        // The floor at 0 matters for the other methods: with 50.000 due and 20.000 typed before
        // switching to card, isEnough is true and the plain difference would be -30.000. For cash
        // this branch has no negative difference.
        m_change->setText(rupiah(std::max<qint64>(0, m_tendered - m_total)));
        m_change->show();
    } else {
        m_status->setTone(&theme::ColorTokens::destructive, &theme::ColorTokens::destructive);
        m_statusIcon->setLigature(QStringLiteral("error_outline"));
        m_statusIcon->setColorToken(&theme::ColorTokens::destructive);
        // Reached for cash alone, with less than the total, so the missing amount is positive:
        // 50.000 due and 20.000 given leaves 30.000. The change figure is hidden because there is
        // none to hand back.
        m_statusLabel->setText(PosStrings::instance().paymentShort(m_total - m_tendered));
        m_change->hide();
    }
    switch (m_method) {
    case PosPaymentMethod::cash:
        m_confirm->setLabel(t("payment.complete"));
        break;
    case PosPaymentMethod::card:
        m_confirm->setLabel(PosStrings::instance().processMethod(paymentMethodLabel(PosPaymentMethod::card)));
        break;
    case PosPaymentMethod::qris:
        m_confirm->setLabel(t("payment.confirm"));
        break;
    }
    m_confirm->setLeadingIcon(methodIcon(m_method));
    // Follows the same isEnough that confirm tests, so the button's look and what Enter does
    // agree.
    m_confirm->setEnabled(enough);
    // Showing and hiding the parts changes the height the dialog needs, so the route has to place
    // it again. During the constructor the dialog is not in a route yet, which is why the result
    // is tested.
    if (auto* route = ui::OverlayRoute::enclosing(this))
        route->relayout();
}

QCoro::Task<std::optional<PosPayment>> showPaymentDialog(QWidget* context, PosConfig config, qint64 total,
                                                         std::optional<PosPaymentMethod> method)
{
    // Config is taken by value and copied into the callback, since a coroutine can outlive the
    // caller's objects while it waits. A reference could be left pointing at a configuration that
    // is gone.
    std::function<QWidget*(ui::RouteCloser<PosPayment>)> build = [config, total,
                                                                   method](ui::RouteCloser<PosPayment> closer) {
        auto* dialog = new PaymentDialog(config, total, method);
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<PosPayment>(
        context, std::move(build), dialogOptions(PaymentDialog::kMaxWidth, true, QStringLiteral("payment-route")));
    // Resumes when the route ends. The value is empty when the dialog was left without confirming,
    // so the caller has to test it before recording a payment.
    std::optional<PosPayment> payment = co_await std::move(showing);
    co_return payment;
}

// ---- ReceiptDialog

ReceiptDialog::ReceiptDialog(const PosConfig& config, const Sale& sale, QWidget* parent)
    : PosDialogPanel(QStringLiteral("receipt-dialog"), parent)
{
    // As wide as it may be: the receipt and its two equal buttons take the dialog's full width.
    setPreferredWidth(kMaxWidth);
    // The receipt goes into the column, while the change to hand over and the buttons go into the
    // footer. Anything that must stay in view beside a long receipt belongs in the footer.
    QVBoxLayout* c = column();
    c->addWidget(new PosIcon(QStringLiteral("check_circle"), &theme::ColorTokens::success, 48), 0, Qt::AlignHCenter);
    auto* title = text(t("receipt.success"), ui::textStyles().titleLarge.withWeight(700), &theme::ColorTokens::foreground,
                       QStringLiteral("receipt-title"));
    title->setAlignment(Qt::AlignCenter);
    c->addWidget(title);

    auto* box = new PosBox(&theme::ColorTokens::input, &theme::ColorTokens::mutedForeground);
    box->setObjectName(QStringLiteral("receipt-box"));
    auto* r = new QVBoxLayout(box);
    r->setContentsMargins(16, 16, 16, 16);
    r->setSpacing(6);
    const auto& styles = ui::textStyles();
    auto* company = text(config.companyName, styles.bodyMedium.withWeight(700), &theme::ColorTokens::foreground,
                         QStringLiteral("receipt-company"));
    company->setAlignment(Qt::AlignCenter);
    r->addWidget(company);
    auto* branch = text(config.branchName, styles.bodySmall, &theme::ColorTokens::mutedForeground);
    branch->setAlignment(Qt::AlignCenter);
    r->addWidget(branch);
    r->addWidget(text(PosStrings::instance().receiptNumber(sale.number), styles.bodySmall,
                      &theme::ColorTokens::foreground, QStringLiteral("receipt-number")));
    // The moment of sale is turned into the till's local time before it is written; formatting it
    // directly would print the hour of whatever time zone the value carries.
    r->addWidget(text(sale.createdAt.toLocalTime().toString(QStringLiteral("dd/MM/yyyy HH.mm")), styles.bodySmall,
                      &theme::ColorTokens::foreground, QStringLiteral("receipt-time")));
    r->addWidget(text(PosStrings::instance().receiptCashier(sale.cashierName), styles.bodySmall,
                      &theme::ColorTokens::foreground, QStringLiteral("receipt-cashier")));
    r->addWidget(new ReceiptRule);
    int i = 0;
    // A sale line takes two rows: the name alone, free to wrap, then quantity and unit price on
    // the left with the net amount on the right. The net is the line's own figure and is not
    // multiplied out here. The counter numbers the amounts from receipt-line-0.
    for (const auto& line : sale.lines) {
        auto* name = text(line.name, styles.bodySmall.withWeight(600), &theme::ColorTokens::foreground);
        name->setWrap(true);
        r->addWidget(name);
        auto* row = new QHBoxLayout;
        row->addWidget(text(QString::number(line.qty) + QStringLiteral(" × ") + rupiah(line.unitPrice),
                            styles.bodySmall, &theme::ColorTokens::mutedForeground),
                       1);
        auto* net = text(rupiah(line.net()), styles.bodySmall, &theme::ColorTokens::foreground,
                         QStringLiteral("receipt-line-%1").arg(i++));
        net->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(net);
        r->addLayout(row);
    }
    r->addWidget(new ReceiptRule);
    const CartTotals& totals = sale.totals;
    // Adds a row to the receipt under a name of its own. It captures the layout pointer by value
    // and is used only while the constructor runs.
    const auto summary = [r](const QString& label, const QString& value, const QString& name, bool emphasized = false,
                             double size = 13, std::optional<theme::ColorToken> colour = std::nullopt) {
        auto* row = new PosSummaryRow(label, value, {}, emphasized, colour, size);
        row->setObjectName(name);
        r->addWidget(row);
    };
    summary(t("cart.subtotal"), rupiah(totals.subtotal), QStringLiteral("receipt-subtotal"));
    // A receipt without a discount gets no row for it. The amount is held as a positive number, so
    // the minus sign is put in front here.
    if (totals.discountAmount > 0)
        summary(t("cart.discount"), QStringLiteral("-") + rupiah(totals.discountAmount),
                QStringLiteral("receipt-discount"));
    // The rate in the caption comes from the configuration and the amount from the sale, so the
    // caller has to pass the configuration the sale was made under for the two to agree.
    if (totals.tax > 0)
        summary(PosStrings::instance().tax(config.taxPercent), rupiah(totals.tax), QStringLiteral("receipt-tax"));
    summary(t("cart.total"), rupiah(totals.total), QStringLiteral("receipt-total"), true, 15);
    summary(PosStrings::instance().receiptPaid(paymentMethodLabel(sale.payment.method)),
            rupiah(sale.payment.amountPaid), QStringLiteral("receipt-paid"));
    // Shown for cash even when the change is 0; card and QRIS receipts end with the amount paid.
    if (sale.payment.method == PosPaymentMethod::cash)
        summary(t("receipt.change"), rupiah(sale.payment.change), QStringLiteral("receipt-change"), true, 13,
                &theme::ColorTokens::success);
    // This local name hides the panel's footer() for the rest of the constructor, which is why the
    // calls further down spell out PosDialogPanel::footer().
    auto* footer = text(config.receiptFooter, styles.bodySmall, &theme::ColorTokens::mutedForeground);
    footer->setWrap(true);
    footer->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    r->addSpacing(6);
    r->addWidget(footer);
    c->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space(posSpacing().sm));
    auto* print = new ui::AppButton(t("receipt.print"), ui::AppButtonVariant::secondary);
    print->setObjectName(QStringLiteral("receipt-print"));
    print->setLeadingIcon(QStringLiteral("print"));
    print->setExpand(true);
    connect(print, &ui::AppButton::clicked, this,
            [this] { ui::showAppToast(this, t("receipt.noPrinter"), ui::AppAlertTone::info); });
    auto* next = new ui::AppButton(t("receipt.newSale"), ui::AppButtonVariant::primary);
    next->setObjectName(QStringLiteral("receipt-new-sale"));
    next->setExpand(true);
    // The value true tells the caller nothing more: showReceiptDialog drops it and merely waits
    // for the receipt to be gone.
    connect(next, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->close(true);
    });
    m_newSale = next;
    // The next sale is what the cashier does next: it has the focus, so Enter starts it.
    setFocusProxy(next);
    // Equal widths, each wide enough for the longer label, so the dialog grows to fit both
    // (within its largest width) rather than cutting a label short.
    const int buttonWidth = std::max(print->sizeHint().width(), next->sizeHint().width());
    print->setMinimumWidth(buttonWidth);
    next->setMinimumWidth(buttonWidth);
    buttons->addWidget(print, 1);
    buttons->addWidget(next, 1);
    // The change is what the cashier reads out and hands over: the largest figure of all, and in
    // view however long the receipt is.
    if (sale.payment.method == PosPaymentMethod::cash) {
        auto* due = new PosBox(&theme::ColorTokens::success, &theme::ColorTokens::success);
        due->setObjectName(QStringLiteral("receipt-change-due"));
        auto* dueRow = new QHBoxLayout(due);
        dueRow->setContentsMargins(16, 10, 16, 10);
        dueRow->addWidget(text(t("receipt.change"), styles.titleSmall.withWeight(700), &theme::ColorTokens::foreground),
                          1, Qt::AlignVCenter);
        auto* amount = text(rupiah(sale.payment.change), styles.headlineSmall.withWeight(800),
                            &theme::ColorTokens::success, QStringLiteral("receipt-change-amount"));
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        dueRow->addWidget(amount);
        // Added before the buttons so that it stands directly above them.
        PosDialogPanel::footer()->addWidget(due);
    }
    PosDialogPanel::footer()->addLayout(buttons);
}

void ReceiptDialog::keyPressEvent(QKeyEvent* event)
{
    // A code scanned while the receipt shows is the next customer's: the receipt closes and the
    // code goes on to the selling page, which takes the rest of it.
    if (startsACode(event) && m_closer && m_onTypedAhead) {
        // Copied first because closing may bring the dialog and its members to an end. After the
        // close the code touches just this copy and the event.
        const auto onTypedAhead = m_onTypedAhead;
        m_closer->close(true);
        // The receipt has to be closed before the key is passed on, so that the selling page is no
        // longer covered when it gets it. For a code beginning with 8, this call carries the 8
        // itself; without it the code would arrive one character short.
        onTypedAhead(event);
        event->accept();
        return;
    }
    PosDialogPanel::keyPressEvent(event);
}

// Finishes when the receipt is closed, by the new sale button or by a typed character, and returns
// nothing to choose from. If onTypedAhead is empty, typed characters stay with the panel and do
// not close the receipt.
QCoro::Task<void> showReceiptDialog(QWidget* context, PosConfig config, Sale sale, TypedAhead onTypedAhead)
{
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [config, sale,
                                                            onTypedAhead](ui::RouteCloser<bool> closer) {
        auto* dialog = new ReceiptDialog(config, sale);
        dialog->setCloser(std::move(closer));
        dialog->setOnTypedAhead(onTypedAhead);
        return dialog;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         dialogOptions(ReceiptDialog::kMaxWidth, false, QStringLiteral("receipt-route")));
    co_await std::move(showing);
}

// ---- CloseShiftDialog

namespace {
// How a result of the count is shown. The word is a key for t() and not the text itself; it points
// at a string literal, so nobody has to free it.
struct DifferenceLook {
    QString icon;
    theme::ColorToken colour;
    const char* word;
};

DifferenceLook lookOf(CashDifferenceStatus status)
{
    switch (status) {
    case CashDifferenceStatus::balanced:
        return {QStringLiteral("check_circle"), &theme::ColorTokens::success, "close.balanced"};
    case CashDifferenceStatus::over:
        return {QStringLiteral("trending_up"), &theme::ColorTokens::info, "close.over"};
    // Leaves the switch for the return below, so a shortage and a value outside the enum look the
    // same: the alarming look is the fallback, not the balanced one.
    case CashDifferenceStatus::short_:
        break;
    }
    return {QStringLiteral("trending_down"), &theme::ColorTokens::destructive, "close.short"};
}

// One figure of the shift: an icon, the value (made smaller until it fits the tile's width) and a
// caption that wraps rather than being cut.
class StatTile : public PosBox {
public:
    StatTile(const QString& icon, const QString& value, const QString& caption, const QString& name)
    {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setSpacing(4);
        column->addWidget(new PosIcon(icon, &theme::ColorTokens::foreground, 20));
        // The value's name is the tile's name with "-value" added.
        // CloseShiftDialog::refreshDifference depends on this form to find "close-duration-value".
        m_value = text(value, ui::textStyles().titleSmall.withWeight(700), &theme::ColorTokens::foreground,
                       name + QStringLiteral("-value"));
        column->addWidget(m_value);
        auto* label = text(caption, ui::textStyles().labelSmall, &theme::ColorTokens::mutedForeground);
        label->setWrap(true);
        column->addWidget(label);
        column->addStretch(1);
        setMinimumWidth(0);
    }

protected:
    // The fit is worked out on a resize and not when the text changes, so a longer text set later
    // keeps the current size until the tile is next resized.
    void resizeEvent(QResizeEvent* event) override
    {
        PosBox::resizeEvent(event);
        // The value keeps its one line: its size steps down until it fits.
        const int room = contentsRect().width() - 20;
        // Starts again from the full size and not from the current one, so a value that was made
        // smaller grows back when the tile gets wider.
        theme::TextStyle style = ui::textStyles().titleSmall.withWeight(700);
        // Stops at 11 even if the text is still too wide. A size of 14 would be tried at 14, 13
        // and 12, and 11 then taken without measuring.
        while (style.size > 11 && QFontMetricsF(style.font()).horizontalAdvance(m_value->text()) > room)
            style = style.withSize(style.size - 1);
        // A style that has not changed is not set again, which spares the label a new layout on
        // resizes that make no difference.
        if (style.size != m_value->style().size)
            m_value->setStyle(style);
    }

private:
    ui::AppText* m_value;
};

// The layout belongs to the host from the start. Margins are cleared so that both columns of the
// shift dialog line up with the header above them.
QVBoxLayout* columnIn(QWidget* host, int spacing)
{
    auto* column = new QVBoxLayout(host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}
} // namespace

CloseShiftDialog::CloseShiftDialog(std::optional<Shift> shift, const PosConfig& config, const Clock& clock,
                                   QWidget* parent)
    : PosDialogPanel(QStringLiteral("close-shift-dialog"), parent), m_clock(&clock), m_shift(std::move(shift))
{
    // Returning here leaves the member widgets unmade, so code that uses them needs a shift first.
    // refreshDifference tests for one, while status and differenceText touch no widget and count
    // the expected cash as 0.
    if (!m_shift)
        return; // without a shift the dialog shows nothing
    // Two columns: the shift's figures, and beside them what the cashier does (count, see the
    // difference, note), so that the counted cash, the difference and "Close shift" show together
    // even in the smaller window.
    setPreferredWidth(kMaxWidth);
    QVBoxLayout* c = column();
    auto* close = new ui::AppIconButton(QStringLiteral("close"));
    close->setObjectName(QStringLiteral("close-dismiss"));
    close->setTooltip(t("common.close"));
    connect(close, &ui::AppIconButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    c->addWidget(new PosGateHeader(QStringLiteral("payments"), t("close.title"), t("close.subtitle"),
                                   &theme::ColorTokens::warning, close));

    auto* columns = new QHBoxLayout;
    columns->setSpacing(space(posSpacing().xl));
    auto* figures = new QWidget;
    figures->setObjectName(QStringLiteral("close-figures"));
    QVBoxLayout* f = columnIn(figures, space(posSpacing().xs));
    auto* actions = new QWidget;
    actions->setObjectName(QStringLiteral("close-count"));
    QVBoxLayout* a = columnIn(actions, space(posSpacing().sm));
    // Equal stretch gives the columns the same width. Aligning both to the top keeps the shorter
    // one from being spread out to the height of the taller.
    columns->addWidget(figures, 1, Qt::AlignTop);
    columns->addWidget(actions, 1, Qt::AlignTop);
    c->addLayout(columns);

    const auto& styles = ui::textStyles();
    // Holds the styles by reference, which is enough because it is called only inside this
    // constructor.
    const auto caption = [f, &styles](const char* key) {
        f->addWidget(text(t(key), styles.labelLarge.withWeight(700), &theme::ColorTokens::foreground));
    };
    caption("close.summary");
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(space(posSpacing().xs));
    // The duration is measured at the moment of building. refreshDifference measures it again
    // later and finds the text through the name given here.
    tiles->addWidget(new StatTile(QStringLiteral("schedule"),
                                  formatShiftDuration(m_shift->durationAt(m_clock->now().toLocalTime())),
                                  t("close.duration"), QStringLiteral("close-duration")),
                     1);
    tiles->addWidget(new StatTile(QStringLiteral("shopping_cart"), QString::number(m_shift->totalTransactions),
                                  t("close.orders"), QStringLiteral("close-orders")),
                     1);
    tiles->addWidget(new StatTile(QStringLiteral("trending_up"), rupiah(m_shift->totalSales), t("close.totalSales"),
                                  QStringLiteral("close-total-sales")),
                     1);
    f->addLayout(tiles);

    f->addSpacing(space(posSpacing().xxs));
    caption("close.breakdown");
    f->addWidget(new PosSummaryRow(t("payment.cash"), rupiah(m_shift->cashSales)));
    f->addWidget(new PosSummaryRow(t("payment.card"), rupiah(m_shift->cardSales)));
    f->addWidget(new PosSummaryRow(t("payment.qris"), rupiah(m_shift->qrisSales)));

    f->addSpacing(space(posSpacing().xxs));
    caption("close.reconciliation");
    // Opening cash and cash sales stand above the divider; card and QRIS sales are left out, since
    // they put no cash in the drawer.
    f->addWidget(new PosSummaryRow(t("close.openingCash"), rupiah(m_shift->openingCash)));
    f->addWidget(new PosSummaryRow(t("close.cashPayments"), rupiah(m_shift->cashSales), {}, false,
                                   &theme::ColorTokens::success));
    f->addWidget(divider());
    // Taken from the shift and not added up from the rows above. The difference is measured
    // against the same call, so the figure shown and the figure compared agree.
    auto* expected = new PosSummaryRow(t("close.expectedCash"), rupiah(m_shift->expectedCash()), {}, true);
    expected->setObjectName(QStringLiteral("close-expected"));
    f->addWidget(expected);

    // Opens at 0, unlike the payment field, which opens at the amount due: the expected cash is
    // not offered as the count.
    m_cash = new RupiahField(t("close.closingCash") + QStringLiteral(" *"), 0, config.maxAmount, t("close.countHint"),
                             true);
    m_cash->setObjectName(QStringLiteral("close-cash"));
    m_cash->setAutofocus(true);
    // Stores the count before refreshing, since both the look and the text of the difference are
    // worked out from m_counted.
    connect(m_cash, &RupiahField::amountChanged, this, [this](qint64 amount) {
        m_counted = amount;
        refreshDifference();
    });
    // Enter closes the shift, as it completes the other cash dialogs.
    connect(m_cash->lineEdit(), &QLineEdit::returnPressed, this, &CloseShiftDialog::submit);
    a->addWidget(m_cash);

    m_difference = new PosBox(&theme::ColorTokens::success, &theme::ColorTokens::success);
    m_difference->setObjectName(QStringLiteral("close-difference"));
    auto* row = new QHBoxLayout(m_difference);
    row->setContentsMargins(14, 12, 14, 12);
    // The icon, the value and the word start empty. The refresh at the end of the constructor
    // fills them, so the box is not seen blank.
    m_differenceIcon = new PosIcon(QString(), &theme::ColorTokens::success, 22);
    row->addWidget(m_differenceIcon);
    m_differenceLabel = text(t("close.difference"), styles.bodyMedium.withWeight(600), &theme::ColorTokens::foreground);
    m_differenceLabel->setWrap(true);
    row->addWidget(m_differenceLabel, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    m_differenceValue = text(QString(), styles.titleMedium.withWeight(800), &theme::ColorTokens::success,
                             QStringLiteral("close-difference-value"));
    m_differenceValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_differenceWord = text(QString(), styles.labelSmall.withWeight(600), &theme::ColorTokens::success,
                            QStringLiteral("close-difference-word"));
    m_differenceWord->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(m_differenceValue);
    right->addWidget(m_differenceWord);
    row->addLayout(right);
    a->addWidget(m_difference);

    m_notes = new ui::AppField(t("common.notes") + QLatin1Char(' ') + t("common.optional"), 3);
    m_notes->setObjectName(QStringLiteral("close-notes"));
    m_notes->setHint(t("common.closingNotesHint"));
    a->addWidget(m_notes);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space(posSpacing().sm));
    auto* cancel = new ui::AppButton(t("common.cancel"), ui::AppButtonVariant::secondary);
    cancel->setObjectName(QStringLiteral("close-cancel"));
    cancel->setExpand(true);
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    auto* submitButton = new ui::AppButton(t("close.title"), ui::AppButtonVariant::primary);
    submitButton->setObjectName(QStringLiteral("close-submit"));
    submitButton->setExpand(true);
    connect(submitButton, &ui::AppButton::clicked, this, &CloseShiftDialog::submit);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(submitButton, 1);
    footer()->addLayout(buttons);
    // Comes after the difference widgets and the duration tile are in place, as it writes to them.
    refreshDifference();
}

void CloseShiftDialog::submit()
{
    // A difference does not hold the shift open: a short or an over count is passed on just as a
    // balanced one is. The count and the note go out together, and judging them is left to the
    // caller.
    if (m_closer)
        m_closer->close(CloseShiftInput{m_counted, m_notes->text()});
}

CashDifferenceStatus CloseShiftDialog::status() const
{
    // The count comes first and the expected cash second; swapping them would turn a shortage into
    // a surplus.
    return cashDifferenceStatus(m_counted, m_shift ? m_shift->expectedCash() : 0);
}

QString CloseShiftDialog::differenceText() const
{
    // With 500.000 expected, a count of 510.000 gives 10.000 with a plus and 480.000 gives
    // -20.000, passed to rupiah with no sign added here. An exact count gives 0, which also gets
    // the plus.
    const qint64 difference = m_counted - (m_shift ? m_shift->expectedCash() : 0);
    return (difference >= 0 ? QStringLiteral("+") : QString()) + rupiah(difference);
}

void CloseShiftDialog::refreshDifference()
{
    if (!m_shift)
        return;
    // The look is picked once and used for the box, the icon, the value and the word, so that they
    // cannot disagree on the colour.
    const DifferenceLook look = lookOf(status());
    m_difference->setTone(look.colour, look.colour);
    m_differenceIcon->setLigature(look.icon);
    m_differenceIcon->setColorToken(look.colour);
    m_differenceValue->setText(differenceText());
    m_differenceValue->setColorToken(look.colour);
    m_differenceWord->setText(t(look.word));
    m_differenceWord->setColorToken(look.colour);
    // Moves the duration on while the dialog is open. It follows edits of the count and no timer,
    // so it stands still while nothing is typed. The lookup is tested because it goes by name and
    // gives null if the tile is renamed.
    if (auto* duration = findChild<ui::AppText*>(QStringLiteral("close-duration-value")))
        duration->setText(formatShiftDuration(m_shift->durationAt(m_clock->now().toLocalTime())));
}

QCoro::Task<std::optional<CloseShiftInput>> showCloseShiftDialog(QWidget* context, std::optional<Shift> shift,
                                                                 PosConfig config, const Clock* clock)
{
    // The shift and the configuration are copied, but the clock is shared by pointer and the
    // dialog keeps its address. It must not be null and has to outlive the dialog.
    std::function<QWidget*(ui::RouteCloser<CloseShiftInput>)> build =
        [shift, config, clock](ui::RouteCloser<CloseShiftInput> closer) {
            auto* dialog = new CloseShiftDialog(shift, config, *clock);
            dialog->setCloser(std::move(closer));
            return dialog;
        };
    auto showing = ui::showOverlay<CloseShiftInput>(
        context, std::move(build), dialogOptions(CloseShiftDialog::kMaxWidth, true, QStringLiteral("close-shift-route")));
    // Empty when the cashier left without closing the shift. A count of 0 is a value and not an
    // empty result, so test the optional and not the amount.
    std::optional<CloseShiftInput> input = co_await std::move(showing);
    co_return input;
}

// ---- ExitDialog

ExitDialog::ExitDialog(bool hasOpenShift, QWidget* parent) : PosDialogPanel(QStringLiteral("exit-dialog"), parent)
{
    QVBoxLayout* c = column();
    auto* circle = new PosBox(&theme::ColorTokens::warning, &theme::ColorTokens::warning);
    circle->setFixedSize(64, 64);
    auto* circleLayout = new QVBoxLayout(circle);
    circleLayout->setContentsMargins(0, 0, 0, 0);
    circleLayout->addWidget(new PosIcon(QStringLiteral("warning_amber"), &theme::ColorTokens::warning, 30), 0,
                            Qt::AlignCenter);
    c->addWidget(circle, 0, Qt::AlignHCenter);
    auto* title = text(t("exit.title"), ui::textStyles().titleLarge.withWeight(700), &theme::ColorTokens::foreground,
                       QStringLiteral("exit-title"));
    title->setAlignment(Qt::AlignCenter);
    c->addWidget(title);
    auto* body = text(hasOpenShift ? t("exit.activeBody") : t("exit.confirm"), ui::textStyles().bodyMedium,
                      &theme::ColorTokens::mutedForeground, QStringLiteral("exit-body"));
    body->setWrap(true);
    body->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    c->addWidget(body);
    // Copied into the click handlers below, so it remains valid after the constructor returns. It
    // captures the dialog and not the closer, which is set later and read at the click.
    const auto choose = [this](ExitChoice choice) {
        if (m_closer)
            m_closer->close(choice);
    };
    // Offered only with an open shift, so without one closeAndExit cannot be chosen and the caller
    // need not handle that pairing.
    if (hasOpenShift) {
        auto* closeAndExit =
            new ui::AppButton(t("exit.closeAndExit"), ui::AppButtonVariant::primary, ui::AppButtonSize::large);
        closeAndExit->setObjectName(QStringLiteral("exit-close-and-exit"));
        closeAndExit->setExpand(true);
        connect(closeAndExit, &ui::AppButton::clicked, this, [choose] { choose(ExitChoice::closeAndExit); });
        c->addWidget(closeAndExit);
    }
    // The same choice in both cases with different words: next to the button that closes the shift
    // it has to say that it exits and nothing more.
    auto* exitOnly = new ui::AppButton(hasOpenShift ? t("exit.exitOnly") : t("exit.exit"),
                                       ui::AppButtonVariant::secondary, ui::AppButtonSize::large);
    exitOnly->setObjectName(QStringLiteral("exit-only"));
    exitOnly->setExpand(true);
    connect(exitOnly, &ui::AppButton::clicked, this, [choose] { choose(ExitChoice::exitOnly); });
    c->addWidget(exitOnly);
    auto* cancel = new ui::AppButton(t("common.cancel"), ui::AppButtonVariant::ghost);
    cancel->setObjectName(QStringLiteral("exit-cancel"));
    cancel->setExpand(true);
    // Cancelling is the absence of a choice, not a third value: the route is dismissed and
    // showExitDialog returns an empty optional.
    connect(cancel, &ui::AppButton::clicked, this, [this] {
        if (m_closer)
            m_closer->dismiss();
    });
    c->addWidget(cancel);
}

QCoro::Task<std::optional<ExitChoice>> showExitDialog(QWidget* context, bool hasOpenShift)
{
    std::function<QWidget*(ui::RouteCloser<ExitChoice>)> build = [hasOpenShift](ui::RouteCloser<ExitChoice> closer) {
        auto* dialog = new ExitDialog(hasOpenShift);
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<ExitChoice>(context, std::move(build),
                                               dialogOptions(ExitDialog::kMaxWidth, true, QStringLiteral("exit-route")));
    // An empty result comes from Cancel, Escape or a press outside the dialog, so the caller must
    // treat it as staying in the program.
    std::optional<ExitChoice> choice = co_await std::move(showing);
    co_return choice;
}

// ---- Processing

ProcessingDialog::ProcessingDialog(QWidget* parent) : PosDialogPanel(QStringLiteral("processing-dialog"), parent)
{
    QVBoxLayout* c = column();
    c->addWidget(new PosSpinner(56), 0, Qt::AlignHCenter);
    const auto line = [c](const QString& value, const theme::TextStyle& style, theme::ColorToken colour) {
        auto* label = text(value, style, colour);
        label->setWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        c->addWidget(label);
    };
    line(t("processing.title"), ui::textStyles().titleMedium.withWeight(700), &theme::ColorTokens::foreground);
    line(t("processing.body"), ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    line(t("processing.wait"), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    // The panel holds no button or field, so the panel itself is made able to take the keyboard
    // focus.
    setFocusPolicy(Qt::StrongFocus);
}

ProcessingHandle ProcessingHandle::open(QWidget* context)
{
    // The route and the handle share this state. It is what lets the handle end the dialog later
    // without keeping a pointer to the widget.
    auto state = std::make_shared<ui::detail::ResultState<bool>>();
    // The host is used without a test, so context has to lie within one. Outside presses and
    // Escape are switched off and the dialog has no button, so it stays until the work is over and
    // close() is called.
    ui::OverlayHost::of(context)->push(new ProcessingDialog,
                                       dialogOptions(ProcessingDialog::kMaxWidth, false,
                                                     QStringLiteral("processing-route")),
                                       state);
    ProcessingHandle handle;
    handle.m_closer = ui::RouteCloser<bool>(state);
    return handle;
}

void ProcessingHandle::close()
{
    // A handle that was not made by open has no closer, and closing it does nothing. The value
    // true is just a result to end the route with.
    if (m_closer)
        m_closer->close(true);
}

} // namespace tarvo::pos

#include "moc_sale_dialogs.cpp"

/*
 * Builds the till's selling screen and runs the checkout, shift-close and exit flows that start
 * from it. The header, the reminder banner and the tab bar redraw their text from shared
 * controllers when those signal a change, and the page switches between a side-by-side and a
 * tabbed layout by its own width. While the page shows, an application-wide event filter turns the
 * pay key into a checkout and stray characters into search input. The three flows are static
 * coroutines that hold the page through a QPointer, test it after a wait before using it again,
 * and share one busy flag so that they do not overlap.
 */
#include "pos/screens/pos_page.h"

#include "core/async.h"
#include "core/local_dates.h"
#include "pos/cart_controller.h"
#include "pos/checkout_controller.h"
#include "pos/labels.h"
#include "pos/ports.h"
#include "pos/pos_strings.h"
#include "pos/providers.h"
#include "pos/screens/cart_panel.h"
#include "pos/screens/pos_widgets.h"
#include "pos/screens/product_grid.h"
#include "pos/screens/sale_dialogs.h"
#include "pos/session_controller.h"
#include "ui/app_avatar.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/count_badge.h"
#include "ui/paint.h"
#include "ui/toast.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
// A small rounded chip of the header: an icon and a label.
class HeaderChip : public PosBox {
public:
    HeaderChip(const QString& icon, const QString& name) : PosBox(&theme::ColorTokens::border, &theme::ColorTokens::mutedForeground)
    {
        setObjectName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 5, 12, 5);
        row->setSpacing(6);
        row->addWidget(new PosIcon(icon, &theme::ColorTokens::mutedForeground, 16));
        m_label = new ui::AppText(QString(), ui::textStyles().labelMedium.withWeight(600), &theme::ColorTokens::foreground);
        m_label->setObjectName(name + QStringLiteral("-label"));
        row->addWidget(m_label);
        // The fixed policy keeps the chip at its size hint, so the stretch at the end of the chip
        // row takes the spare width instead of the chips.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setText(const QString& text) { m_label->setText(text); }
    QString text() const { return m_label->text(); }

private:
    ui::AppText* m_label;
};

// The header stores its chips as plain QWidget pointers because HeaderChip is local to this file.
// The cast is unchecked, so pass only widgets that were created as HeaderChip.
HeaderChip* chip(QWidget* w)
{
    return static_cast<HeaderChip*>(w);
}

// A shift that is in the session but no longer open counts as none. The optional is tested before
// it is read, so an empty session gives false.
bool hasOpenShift(const PosSession& session)
{
    return session.shift && session.shift->isOpen();
}
} // namespace

// ---- PosHeader

PosHeader::PosHeader(PosSessionController& session, PosClock& ticks, const Clock& now, const PosConfig& config,
                     QWidget* parent)
    : QWidget(parent), m_session(&session), m_ticks(&ticks), m_now(&now), m_terminalName(config.terminalName)
{
    setObjectName(QStringLiteral("pos-header"));
    auto* row = new QHBoxLayout(this);
    // The extra pixel at the bottom leaves room for the border line that paintEvent draws there.
    row->setContentsMargins(space(posSpacing().md), space(posSpacing().xs), space(posSpacing().sm),
                            space(posSpacing().xs) + 1);
    row->setSpacing(space(posSpacing().sm));

    // A scroll area does not pass the width of its content on as its own minimum, so on a narrow
    // window the chips are cut off at the edge instead of forcing the whole header wider. Both
    // scroll bars are off because they would cover the 36 pixel strip.
    auto* chipsScroll = new QScrollArea;
    chipsScroll->setObjectName(QStringLiteral("pos-header-chips"));
    chipsScroll->setFocusPolicy(Qt::NoFocus);
    chipsScroll->setFrameShape(QFrame::NoFrame);
    chipsScroll->setWidgetResizable(true);
    chipsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no background of its own the viewport lets the card colour painted by the header show
    // through.
    chipsScroll->viewport()->setAutoFillBackground(false);
    chipsScroll->setFixedHeight(36);
    auto* chips = new QWidget;
    chips->setAutoFillBackground(false);
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(space(posSpacing().xs));
    m_terminalChip = new HeaderChip(QStringLiteral("desktop_windows"), QStringLiteral("header-terminal"));
    m_shiftChip = new HeaderChip(QStringLiteral("schedule"), QStringLiteral("header-shift"));
    m_ordersChip = new HeaderChip(QStringLiteral("shopping_cart"), QStringLiteral("header-orders"));
    chipRow->addWidget(m_terminalChip);
    chipRow->addWidget(m_shiftChip);
    chipRow->addWidget(m_ordersChip);
    chipRow->addStretch(1);
    chipsScroll->setWidget(chips);
    chips->setAutoFillBackground(false); // setWidget turns it on
    row->addWidget(chipsScroll, 1);

    m_avatar = new ui::AppAvatar(QString(), 36);
    m_avatar->setObjectName(QStringLiteral("header-avatar"));
    row->addWidget(m_avatar);
    m_who = new QWidget;
    auto* who = new QVBoxLayout(m_who);
    who->setContentsMargins(0, 0, 0, 0);
    who->setSpacing(0);
    m_name = new ui::AppText(QString(), ui::textStyles().bodyMedium.withWeight(700), &theme::ColorTokens::foreground);
    m_name->setObjectName(QStringLiteral("header-name"));
    m_role = new ui::AppText(QString(), ui::textStyles().labelSmall, &theme::ColorTokens::mutedForeground);
    who->addWidget(m_name);
    who->addWidget(m_role);
    row->addWidget(m_who);

    m_clock = new QWidget;
    m_clock->setObjectName(QStringLiteral("header-clock"));
    auto* clock = new QVBoxLayout(m_clock);
    clock->setContentsMargins(space(posSpacing().xs), 0, 0, 0);
    clock->setSpacing(0);
    m_time = new ui::AppText(QString(), ui::textStyles().titleSmall.withWeight(700), &theme::ColorTokens::foreground);
    m_time->setObjectName(QStringLiteral("header-time"));
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_date = new ui::AppText(QString(), ui::textStyles().labelSmall, &theme::ColorTokens::mutedForeground);
    m_date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    clock->addWidget(m_time);
    clock->addWidget(m_date);
    row->addWidget(m_clock);

    m_reload = new ui::AppIconButton(QStringLiteral("refresh"));
    m_reload->setObjectName(QStringLiteral("header-reload"));
    m_reload->setTooltip(t("header.reload"));
    connect(m_reload, &ui::AppIconButton::clicked, this, &PosHeader::reloadRequested);
    m_exit = new ui::AppIconButton(QStringLiteral("logout"), ui::AppIconButtonVariant::outline);
    m_exit->setObjectName(QStringLiteral("header-exit"));
    m_exit->setTooltip(t("header.exit"));
    connect(m_exit, &ui::AppIconButton::clicked, this, &PosHeader::exitRequested);
    row->addWidget(m_reload);
    row->addWidget(m_exit);

    // These connections and the first refresh come last because refresh writes to nearly every
    // widget built above. The session signal covers cashier and shift changes, the tick keeps the
    // running time and the clock moving.
    connect(m_session, &PosSessionController::changed, this, &PosHeader::refresh);
    connect(m_ticks, &PosClock::ticked, this, &PosHeader::refresh);
    refresh();
}

// Before the first tick the ticking clock holds an invalid time, so the plain clock stands in and
// the header has a time from its first refresh.
QDateTime PosHeader::now() const
{
    const QDateTime& ticked = m_ticks->now();
    return ticked.isValid() ? ticked : m_now->now().toLocalTime();
}

void PosHeader::setCompact(bool compact)
{
    m_compact = compact;
    refresh();
}

QString PosHeader::runningText() const
{
    return chip(m_shiftChip)->text();
}

// Tests visibility relative to the header, so the answer is right even while the header itself is
// not on screen. The check matters because refresh hides the chip without clearing it, and the old
// count would otherwise still be reported.
QString PosHeader::ordersText() const
{
    return m_ordersChip->isVisibleTo(this) ? chip(m_ordersChip)->text() : QString();
}

void PosHeader::refresh()
{
    const PosSession& session = m_session->state();
    // Read once, so that the shift duration and the displayed time in one refresh come from the
    // same moment.
    const QDateTime current = now();
    chip(m_terminalChip)->setText(m_terminalName);
    // Only the presence of a shift counts here, not whether it is open, unlike hasOpenShift.
    if (session.shift) {
        chip(m_shiftChip)->setText(
            PosStrings::instance().headerRunning(formatShiftDuration(session.shift->durationAt(current))));
        chip(m_ordersChip)->setText(PosStrings::instance().headerOrders(session.shift->totalTransactions));
        m_ordersChip->show();
    } else {
        chip(m_shiftChip)->setText(t("header.noShift"));
        m_ordersChip->hide();
    }
    m_avatar->setVisible(session.cashier.has_value());
    // The compact header drops the name and role but keeps the avatar. Without a cashier all of
    // them are hidden, and their old texts stay in place unseen until the next sign-in overwrites
    // them.
    m_who->setVisible(session.cashier.has_value() && !m_compact);
    if (session.cashier) {
        m_avatar->setName(session.cashier->name);
        m_name->setText(session.cashier->name);
        m_role->setText(roleLabel(session.cashier->role));
    }
    m_clock->setVisible(!m_compact);
    // A ticked time comes back from now() as it is, so it is converted here. Five past two in the
    // afternoon then shows as 14.05, and the date follows the language of the app.
    const QDateTime local = current.toLocalTime();
    m_time->setText(local.toString(QStringLiteral("HH.mm")));
    m_date->setText(languageLocale().toString(local.date(), QStringLiteral("ddd, d MMM")));
}

void PosHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& tokens = ui::tokensFor(this);
    p.fillRect(rect(), tokens.card);
    p.fillRect(QRect(0, height() - 1, width(), 1), tokens.border);
}

// ---- ShiftReminderBanner

ShiftReminderBanner::ShiftReminderBanner(ShiftReminder& reminder, ShiftReminderSnooze& snooze,
                                         PosSessionController& session, PosClock& ticks, const Clock& clock,
                                         QWidget* parent)
    : QWidget(parent), m_reminder(&reminder), m_session(&session), m_ticks(&ticks), m_clock(&clock)
{
    setObjectName(QStringLiteral("shift-reminder"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(space(posSpacing().md), 10, space(posSpacing().xs), 10);
    outer->setSpacing(space(posSpacing().sm));
    outer->addWidget(new PosIcon(QStringLiteral("warning_amber"), &theme::ColorTokens::warning, 22));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ui::AppText(QString(), ui::textStyles().bodyMedium.withWeight(600), &theme::ColorTokens::foreground);
    m_title->setObjectName(QStringLiteral("shift-reminder-title"));
    auto* body = new ui::AppText(t("reminder.body"), ui::textStyles().bodySmall, &theme::ColorTokens::mutedForeground);
    body->setObjectName(QStringLiteral("shift-reminder-body"));
    body->setWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(body);
    m_body = body;
    outer->addLayout(texts, 1);
    auto* close = new ui::AppButton(t("reminder.closeShift"), ui::AppButtonVariant::primary, ui::AppButtonSize::small);
    close->setObjectName(QStringLiteral("shift-reminder-close"));
    connect(close, &ui::AppButton::clicked, this, &ShiftReminderBanner::closeShiftRequested);
    outer->addWidget(close);
    auto* later = new ui::AppIconButton(QStringLiteral("close"));
    later->setObjectName(QStringLiteral("shift-reminder-later"));
    later->setTooltip(t("reminder.later"));
    // The button goes straight to the snooze object and does not hide the banner itself. The
    // banner disappears when refresh next finds that the reminder is not shown, so its visibility
    // has a single source.
    connect(later, &ui::AppIconButton::clicked, &snooze, &ShiftReminderSnooze::snooze);
    outer->addWidget(later);
    connect(m_reminder, &ShiftReminder::changed, this, &ShiftReminderBanner::refresh);
    connect(m_ticks, &PosClock::ticked, this, &ShiftReminderBanner::refresh);
    refresh();
}

QString ShiftReminderBanner::titleText() const
{
    return m_title->text();
}

void ShiftReminderBanner::setCompact(bool compact)
{
    m_body->setVisible(!compact);
}

// Visibility is settled first and the title is left alone while hidden, so titleText can return an
// older duration then. A shown banner without a shift in the session also keeps its last title.
void ShiftReminderBanner::refresh()
{
    const bool shown = m_reminder->isShown();
    setVisible(shown);
    if (!shown)
        return;
    const PosSession& session = m_session->state();
    QDateTime now = m_ticks->now();
    if (!now.isValid())
        now = m_clock->now().toLocalTime();
    if (session.shift)
        m_title->setText(PosStrings::instance().reminderTitle(formatShiftDuration(session.shift->durationAt(now))));
}

void ShiftReminderBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const auto& colors = ui::colorsFor(this);
    p.fillRect(rect(), colors.warningTint());
    p.fillRect(QRect(0, height() - 1, width(), 1), colors.tokens.warning);
    p.fillRect(QRect(0, 0, width(), 1), colors.tokens.warning);
}

// ---- PosPage

PosPage::PosPage(Deps deps, QWidget* parent) : QWidget(parent), m_deps(std::move(deps))
{
    setObjectName(QStringLiteral("pos-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The parts are built from m_deps because the constructor argument has already been moved
    // from. They have no parent yet; adding them to the layout gives them one, which then owns
    // them.
    m_header = new PosHeader(m_deps.session, m_deps.ticks, m_deps.clock, m_deps.config);
    connect(m_header, &PosHeader::exitRequested, this, &PosPage::exit);
    connect(m_header, &PosHeader::reloadRequested, this, &PosPage::refreshProducts);
    column->addWidget(m_header);
    m_banner = new ShiftReminderBanner(m_deps.reminder, m_deps.snooze, m_deps.session, m_deps.ticks, m_deps.clock);
    connect(m_banner, &ShiftReminderBanner::closeShiftRequested, this, &PosPage::closeShift);
    column->addWidget(m_banner);

    m_body = new QWidget;
    m_bodyRow = new QHBoxLayout(m_body);
    m_bodyRow->setContentsMargins(0, 0, 0, 0);
    m_bodyRow->setSpacing(0);
    m_grid = new ProductGrid(ProductGrid::Deps{m_deps.products, m_deps.filtered, m_deps.filter, m_deps.cart,
                                               m_deps.images, m_deps.config.lowStockThreshold, m_deps.scanner});
    m_cart = new CartPanel(CartPanel::Deps{m_deps.cart, m_deps.session, m_deps.products, m_deps.config.taxPercent});
    // The lambda lets the default argument of checkout apply, so the flow starts without a payment
    // method.
    connect(m_cart, &CartPanel::checkoutRequested, this, [this] { checkout(); });
    m_divider = new PosBox(&theme::ColorTokens::border, &theme::ColorTokens::border);
    m_divider->setObjectName(QStringLiteral("pos-divider"));
    m_divider->setFixedWidth(1);
    m_bodyRow->addWidget(m_grid, 1);
    m_bodyRow->addWidget(m_divider);
    m_bodyRow->addWidget(m_cart);
    column->addWidget(m_body, 1);

    m_tabs = new QWidget;
    m_tabs->setObjectName(QStringLiteral("pos-tabs"));
    m_tabs->setFixedHeight(64);
    auto* tabRow = new QHBoxLayout(m_tabs);
    tabRow->setContentsMargins(space(posSpacing().sm), 8, space(posSpacing().sm), 8);
    tabRow->setSpacing(space(posSpacing().xs));
    m_productsTab = new ui::AppButton(t("products.products"), ui::AppButtonVariant::tint, ui::AppButtonSize::large);
    m_productsTab->setObjectName(QStringLiteral("pos-tab-products"));
    m_productsTab->setLeadingIcon(QStringLiteral("grid_view"));
    m_productsTab->setExpand(true);
    connect(m_productsTab, &ui::AppButton::clicked, this, [this] { setTabIndex(0); });
    m_cartTab = new ui::AppButton(t("products.cart"), ui::AppButtonVariant::ghost, ui::AppButtonSize::large);
    m_cartTab->setObjectName(QStringLiteral("pos-tab-cart"));
    m_cartTab->setLeadingIcon(QStringLiteral("shopping_cart"));
    m_cartTab->setExpand(true);
    connect(m_cartTab, &ui::AppButton::clicked, this, [this] { setTabIndex(1); });
    // The badge sits on the cart destination, at its top right.
    m_cartBadge = new ui::CountBadge(0, 99, m_cartTab);
    m_cartBadge->setObjectName(QStringLiteral("pos-tab-cart-badge"));
    // The badge lies on the button outside any layout, so it has to be placed again when the
    // button changes size. This filter is separate from the application-wide one and works while
    // the page is hidden too.
    m_cartTab->installEventFilter(this);
    // On the products tab the total and Pay stay in reach beside the tabs (the cart tab has its own).
    m_tabPay = new ui::AppButton(QString(), ui::AppButtonVariant::primary, ui::AppButtonSize::large);
    m_tabPay->setObjectName(QStringLiteral("pos-tab-pay"));
    m_tabPay->setLeadingIcon(QStringLiteral("payments"));
    m_tabPay->setExpand(true);
    m_tabPay->setToolTip(t("cart.payKey"));
    connect(m_tabPay, &ui::AppButton::clicked, this, [this] { checkout(); });
    tabRow->addWidget(m_productsTab, 1);
    tabRow->addWidget(m_cartTab, 1);
    tabRow->addWidget(m_tabPay, 1);
    column->addWidget(m_tabs);

    connect(&m_deps.cart, &PosCartController::changed, this, &PosPage::refreshTabs);
    connect(&m_deps.session, &PosSessionController::changed, this, &PosPage::refreshTabs);
    // Both calls need the grid, the cart panel and the tab bar to exist, so they end the
    // constructor.
    refreshTabs();
    applyLayout();
}

PosPage::~PosPage() = default;

// The resize is only observed and still reaches the button. For a key press, paying is tried
// before the redirect, and a true result stops the key from reaching its target.
bool PosPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_cartTab && event->type() == QEvent::Resize)
        placeCartBadge();
    if (event->type() == QEvent::KeyPress && payByKey(watched, event))
        return true;
    if (event->type() == QEvent::KeyPress && redirectToSearch(watched, event))
        return true;
    return QWidget::eventFilter(watched, event);
}

bool PosPage::payByKey(QObject* watched, QEvent* event)
{
    // Once, at the focused widget: the key travels on to its parents afterwards.
    auto* key = static_cast<QKeyEvent*>(event);
    // Modifiers must be absent altogether, so Shift with the pay key does nothing here.
    if (key->key() != kPayKey || key->modifiers() != Qt::NoModifier || watched != QApplication::focusWidget())
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // isAncestorOf does not look across window borders, so a key pressed in a separate dialog
    // window is left to that dialog. Asking the cart panel's button keeps one rule for when a sale
    // can be paid, shared by the key, the panel and the tab bar.
    if (!target || (target != this && !isAncestorOf(target)) || !m_cart->payButton()->isEnabled())
        return false;
    checkout();
    return true;
}

bool PosPage::redirectToSearch(QObject* watched, QEvent* event)
{
    auto* target = qobject_cast<QWidget*>(watched);
    // On the cart tab of the narrow layout the grid is hidden and there is no search field to
    // receive the key, so the focused control keeps it.
    if (!target || !isAncestorOf(target) || !m_grid->isVisible())
        return false;
    if (qobject_cast<QLineEdit*>(target) || qobject_cast<QTextEdit*>(target) ||
        qobject_cast<QPlainTextEdit*>(target) || qobject_cast<QAbstractSpinBox*>(target))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Enter and Tab fail the printable test, and space is refused because it presses a focused
    // button. Shift and the keypad are allowed, so a capital A or a keypad 5 is redirected, while
    // Ctrl or Alt combinations stay with the control.
    if (text.size() != 1 || !text.at(0).isPrint() || text.at(0).isSpace() ||
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)))
        return false;
    // A control that claims the key for itself keeps it.
    QKeyEvent claim(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text());
    // Events start out accepted, so the flag is cleared first and only an explicit accept by the
    // control counts as a claim. The probe is sent synchronously, which makes the answer ready on
    // return, and its type is not KeyPress, so it does not enter this redirect again.
    claim.setAccepted(false);
    QApplication::sendEvent(target, &claim);
    if (claim.isAccepted())
        return false;
    m_grid->focusSearch();
    QWidget* search = QApplication::focusWidget();
    // If the focus did not land inside the grid, the original key goes on to its target as usual
    // instead of being lost or sent to the wrong widget.
    if (!search || search == target || !m_grid->isAncestorOf(search))
        return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    // The original event was aimed at the old control, so a copy goes to the field and the
    // original is swallowed. When a reader types 123, the 1 arrives through this copy, and the 2
    // and 3 go straight to the field that now has the focus.
    QApplication::sendEvent(search, &copy);
    return true;
}

void PosPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Keys reach the page's controls before they do: watch them while the page shows.
    qApp->installEventFilter(this);
    // Ready for a code at once, unless a text field of the page already has the keyboard.
    QTimer::singleShot(0, this, [this] {
        QWidget* focused = QApplication::focusWidget();
        const bool typing = focused && isAncestorOf(focused) && qobject_cast<QLineEdit*>(focused);
        if (isVisible() && m_grid->isVisible() && !typing)
            m_grid->focusSearch();
    });
}

void PosPage::hideEvent(QHideEvent* event)
{
    // Pairs with the install in showEvent. Left in place, the filter would go on inspecting the
    // events of the whole application while the page is hidden.
    qApp->removeEventFilter(this);
    QWidget::hideEvent(event);
}

void PosPage::placeCartBadge()
{
    const QSize size = m_cartBadge->sizeHint();
    // The badge starts 24 pixels right of the button's centre and 4 below its top: on a button 200
    // wide its left edge is at 124. The size hint is read anew on each call, so it follows the
    // current count.
    m_cartBadge->setGeometry(m_cartTab->width() / 2 + 24, 4, size.width(), size.height());
}

void PosPage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), ui::schemeFor(this).surfaceContainerLow);
}

void PosPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void PosPage::applyLayout()
{
    const int w = width();
    // At 839 wide the tabs show, at 840 both parts show with a cart of 380, and from 1200 the cart
    // is 420. The chosen tab is kept while wide, so narrowing the window again returns to it.
    m_wide = w >= kWideFrom;
    m_header->setCompact(!m_wide);
    m_banner->setCompact(!m_wide);
    m_tabs->setVisible(!m_wide);
    m_divider->setVisible(m_wide);
    if (m_wide) {
        m_cart->setFixedWidth(w >= kLargeFrom ? 420 : 380);
        m_grid->show();
        m_cart->show();
    } else {
        // setFixedWidth sets both the minimum and the maximum, so both must be released here.
        // Otherwise the cart tab would stay 380 or 420 wide after the window became narrow.
        m_cart->setMinimumWidth(0);
        m_cart->setMaximumWidth(QWIDGETSIZE_MAX);
        m_grid->setVisible(m_tab == 0);
        m_cart->setVisible(m_tab == 1);
    }
}

// In the wide layout this only records the tab and updates the hidden bar, since applyLayout shows
// grid and cart together there. The checkout flow can therefore call it without asking which
// layout is active.
void PosPage::setTabIndex(int index)
{
    m_tab = index;
    refreshTabs();
    applyLayout();
}

void PosPage::refreshTabs()
{
    const qint64 count = m_deps.cart.totals().itemCount;
    // The count is 64 bit and the badge takes an int, so it is capped before the cast to keep a
    // huge quantity from overflowing.
    m_cartBadge->setCount(static_cast<int>(std::min<qint64>(count, 1000000)));
    m_cartBadge->setVisible(count > 0);
    placeCartBadge();
    m_productsTab->setVariant(m_tab == 0 ? ui::AppButtonVariant::tint : ui::AppButtonVariant::ghost);
    m_cartTab->setVariant(m_tab == 1 ? ui::AppButtonVariant::tint : ui::AppButtonVariant::ghost);
    m_tabPay->setLabel(PosStrings::instance().payAmount(m_deps.cart.totals().total));
    m_tabPay->setEnabled(m_cart->payButton()->isEnabled());
    // Hiding this button on the cart tab leaves its share of the row to the two tabs.
    m_tabPay->setVisible(m_tab == 0);
}

// Also fetches the shift again, which feeds the sales count in the header. It does not look at the
// busy flag, so a reload can run while a dialog is open.
void PosPage::refreshProducts()
{
    m_deps.products.reload();
    fireAndForget(m_deps.session.refreshShift(), QStringLiteral("Shift refresh"));
}

void PosPage::checkout(std::optional<PosPaymentMethod> method)
{
    // Drops a second click or a held pay key while any of the three flows runs. The coroutine
    // starts running at the call and sets the flag before its first wait, so there is no gap
    // between this test and the flag.
    if (m_busy)
        return;
    fireAndForget(runCheckout(QPointer<PosPage>(this), method), QStringLiteral("Checkout"));
}

void PosPage::closeShift()
{
    if (m_busy)
        return;
    fireAndForget(runCloseShift(QPointer<PosPage>(this)), QStringLiteral("Close shift"));
}

void PosPage::exit()
{
    if (m_busy)
        return;
    fireAndForget(runExit(QPointer<PosPage>(this)), QStringLiteral("Exit the till"));
}

// Static, with the page passed as a QPointer, because the page can be destroyed during a wait,
// when a plain this would dangle. Each pass of the loop is one payment attempt, and the busy flag
// stays set across all attempts until the flow ends.
QCoro::Task<void> PosPage::runCheckout(QPointer<PosPage> self, std::optional<PosPaymentMethod> method)
{
    // The page's parts outlive it, so these stay valid after the page is gone.
    CheckoutController& checkout = self->m_deps.checkout;
    const PosConfig config = self->m_deps.config;
    self->m_busy = true;
    for (;;) {
        // The total is read again for each attempt. The method is whatever the caller gave on the
        // first pass and the one that failed on a retry.
        auto asking = showPaymentDialog(self.data(), config, self->m_deps.cart.totals().total, method);
        const std::optional<PosPayment> payment = co_await std::move(asking);
        if (!self)
            co_return;
        if (!payment) {
            self->m_busy = false;
            co_return;
        }
        // The processing dialog is closed through its own handle: something else may lie above it
        // by the time the sale is recorded.
        ProcessingHandle processing = ProcessingHandle::open(self.data());
        try {
            auto paying = checkout.pay(*payment);
            co_await std::move(paying);
        } catch (...) {
            // Without this cleanup an exception would leave the processing dialog open and the
            // busy flag set, which would block paying, closing the shift and exiting from then on.
            // The exception still travels on to the caller.
            processing.close();
            if (self)
                self->m_busy = false;
            throw;
        }
        processing.close();
        if (!self)
            co_return;
        // This is a copy, so the pointers that get_if returns below refer to local data and stay
        // valid after the controller is reset.
        const CheckoutState state = checkout.state();
        if (const auto* done = std::get_if<CheckoutDone>(&state)) {
            const Sale sale = done->sale;
            // Controller, tab and search are put back before the receipt is shown, so the page
            // behind it is ready for the next sale and nothing is left to reset if the page goes
            // away meanwhile.
            checkout.reset();
            self->setTabIndex(0);
            self->m_grid->clearSearch();
            // A code scanned while the receipt shows starts the next sale in the search field.
            const QPointer<PosPage> page = self;
            // The callback tests its own QPointer because a key may arrive after the page is gone.
            const TypedAhead typedAhead = [page](QKeyEvent* key) {
                if (page)
                    page->m_grid->typeAhead(key);
            };
            auto showing = showReceiptDialog(self.data(), config, sale, typedAhead);
            co_await std::move(showing);
            if (!self)
                co_return;
            // Cleared only after the receipt closes, so the pay key cannot start another checkout
            // underneath it.
            self->m_busy = false;
            self->m_grid->focusSearch();
            co_return;
        }
        if (const auto* failed = std::get_if<CheckoutFailed>(&state)) {
            const std::exception_ptr error = failed->error;
            const PosPaymentMethod failedMethod = failed->payment.method;
            checkout.reset();
            auto confirming = ui::showAppDialog(self.data(), t("failed.title"), posFailureMessage(error),
                                                t("common.tryAgain"), t("common.close"));
            const bool retry = co_await std::move(confirming);
            if (!self)
                co_return;
            if (retry) {
                // Carries the failed method into the next pass, so the payment dialog is opened
                // with it again.
                method = failedMethod;
                continue;
            }
        }
        // Reached when the cashier declines to retry, and also for a state that is neither done
        // nor failed.
        self->m_busy = false;
        co_return;
    }
}

QCoro::Task<void> PosPage::runCloseShift(QPointer<PosPage> self)
{
    PosSessionController& session = self->m_deps.session;
    // The page goes as soon as the shift is closed; the message stays in its window.
    const QPointer<QWidget> window = self->window();
    // Read before the shift is closed, so the success message can still name the cashier if the
    // session no longer holds one. Without a cashier the name is empty.
    const QString cashier = session.state().cashier ? session.state().cashier->name : QString();
    self->m_busy = true;
    auto asking = showCloseShiftDialog(self.data(), session.state().shift, self->m_deps.config, &self->m_deps.clock);
    const std::optional<CloseShiftInput> input = co_await std::move(asking);
    if (!self)
        co_return;
    if (!input) {
        self->m_busy = false;
        co_return;
    }
    try {
        auto closing = session.closeShiftAndExit(input->closingCash, input->notes);
        co_await std::move(closing);
    } catch (...) {
        // A failed close is dealt with here and not rethrown. The page stays usable with the shift
        // as it was in the session, and an exit waiting on this coroutine ends normally.
        if (self)
            ui::showAppToast(self.data(), posFailureMessage(std::current_exception()), ui::AppAlertTone::danger);
        if (self)
            self->m_busy = false;
        co_return;
    }
    // The window has its own QPointer because it may outlive the page or go with it; if it is
    // gone, the message is skipped.
    if (window)
        ui::showAppToast(window.data(), PosStrings::instance().forceClosed(cashier), ui::AppAlertTone::success);
    if (self)
        self->m_busy = false;
}

QCoro::Task<void> PosPage::runExit(QPointer<PosPage> self)
{
    PosSessionController& session = self->m_deps.session;
    const bool open = hasOpenShift(session.state());
    self->m_busy = true;
    auto asking = showExitDialog(self.data(), open);
    const std::optional<ExitChoice> choice = co_await std::move(asking);
    if (!self)
        co_return;
    // Released before the choice is acted on, because the paths below either finish or start the
    // close flow, which sets the flag itself. Nothing waits in between, so no other flow can slip
    // in.
    self->m_busy = false;
    if (!choice)
        co_return;
    // This path signs out without asking the session to close the shift. The other choice goes on
    // to the cash count, where cancelling leaves the cashier signed in.
    if (*choice == ExitChoice::exitOnly) {
        session.signOut();
        co_return;
    }
    auto closing = runCloseShift(self);
    co_await std::move(closing);
}

} // namespace tarvo::pos

#include "moc_pos_page.cpp"

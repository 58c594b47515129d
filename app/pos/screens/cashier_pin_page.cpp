/*
 * Signs a cashier in by PIN: it loads the roster, lets one be picked when there are several, and
 * passes the typed PIN to the session. The constructor builds each panel once; after that, methods
 * change the state members and call rebuild, which derives from them what is visible and enabled.
 * Loading and login run as coroutines that hold the page through a QPointer and check it after
 * waiting, since the page may be destroyed meanwhile. A new pad replaces the old one whenever the
 * cashier changes or a login fails, and rebuild must follow to give it its state.
 */
#include "pos/screens/cashier_pin_page.h"

#include "core/async.h"
#include "pos/labels.h"
#include "pos/ports.h"
#include "pos/pos_strings.h"
#include "pos/screens/cashier_choice.h"
#include "pos/screens/gate_scaffold.h"
#include "ui/pin_pad.h"
#include "pos/screens/pos_widgets.h"
#include "pos/screens/screen_ports.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
// The host's gate for the cashier whose PIN matched; false once the page is gone.
[[nodiscard]] QCoro::Task<bool> askGate(QPointer<QWidget> page, PosSignInGate gate, Cashier cashier)
{
    // The check comes before the gate is called, because the session may ask after the page has
    // been destroyed; a vanished page counts as a refusal.
    if (!page)
        co_return false;
    auto asking = gate(page.data(), std::move(cashier));
    const bool allowed = co_await std::move(asking);
    co_return allowed;
}

// Both the error and the empty panel use this button. The receiver is the connection's context, so
// the action is dropped once that object is destroyed.
ui::AppButton* retryButton(QObject* receiver, std::function<void()> action)
{
    auto* button = new ui::AppButton(t("common.tryAgain"), ui::AppButtonVariant::secondary, ui::AppButtonSize::medium);
    button->setObjectName(QStringLiteral("pin-retry"));
    QObject::connect(button, &ui::AppButton::clicked, receiver, std::move(action));
    return button;
}

ui::AppText* centredText(const QString& text, const theme::TextStyle& style, theme::ColorToken colour)
{
    auto* label = new ui::AppText(text, style, colour);
    label->setWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}
} // namespace

CashierPinPage::CashierPinPage(Deps deps, QWidget* parent)
    : QWidget(parent), m_repository(&deps.repository), m_session(&deps.session), m_config(deps.config),
      m_signInGate(std::move(deps.signInGate))
{
    setObjectName(QStringLiteral("cashier-pin-page"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The title starts empty because rebuild fills it in, depending on whether a cashier is
    // chosen.
    m_header = new PosGateHeader(QStringLiteral("lock_outline"), QString(),
                                 PosStrings::instance().pinSubtitle(m_config.terminalName, m_config.branchName));
    column->addWidget(m_header);

    auto* body = new QVBoxLayout;
    const int pad = space(posSpacing().xl);
    body->setContentsMargins(pad, pad, pad, pad);
    body->setSpacing(space(posSpacing().md));

    // Roster failed.
    m_rosterErrorPanel = new QWidget;
    m_rosterErrorPanel->setObjectName(QStringLiteral("pin-roster-error"));
    {
        auto* l = new QVBoxLayout(m_rosterErrorPanel);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(space(posSpacing().sm));
        l->addWidget(new PosIcon(QStringLiteral("error_outline"), &theme::ColorTokens::destructive, 32), 0,
                     Qt::AlignHCenter);
        m_rosterErrorText = centredText(QString(), ui::textStyles().bodyMedium, &theme::ColorTokens::foreground);
        m_rosterErrorText->setObjectName(QStringLiteral("pin-roster-error-text"));
        l->addWidget(m_rosterErrorText);
        l->addWidget(retryButton(this, [this] { loadRoster(); }), 0, Qt::AlignHCenter);
    }
    body->addWidget(m_rosterErrorPanel);

    // Roster loading.
    m_loadingPanel = new QWidget;
    {
        auto* l = new QHBoxLayout(m_loadingPanel);
        l->setContentsMargins(0, space(posSpacing().xl), 0, space(posSpacing().xl));
        l->addWidget(new PosSpinner(28), 0, Qt::AlignCenter);
    }
    body->addWidget(m_loadingPanel);

    // No cashiers on this terminal.
    m_emptyPanel = new QWidget;
    m_emptyPanel->setObjectName(QStringLiteral("pin-no-cashiers"));
    {
        auto* l = new QVBoxLayout(m_emptyPanel);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(space(posSpacing().sm));
        l->addWidget(new PosIcon(QStringLiteral("person_off"), &theme::ColorTokens::mutedForeground, 32), 0,
                     Qt::AlignHCenter);
        l->addWidget(centredText(t("pin.noCashiers"), ui::textStyles().bodyMedium.withWeight(600),
                                 &theme::ColorTokens::foreground));
        l->addWidget(centredText(t("pin.noCashiersHint"), ui::textStyles().bodySmall,
                                 &theme::ColorTokens::mutedForeground));
        l->addWidget(retryButton(this, [this] { loadRoster(); }), 0, Qt::AlignHCenter);
    }
    body->addWidget(m_emptyPanel);

    // The list of cashiers.
    m_listPanel = new QWidget;
    m_listPanel->setObjectName(QStringLiteral("pin-cashier-list"));
    {
        auto* l = new QVBoxLayout(m_listPanel);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(space(posSpacing().xs));
        l->addWidget(new ui::AppText(t("pin.chooseCashier"), ui::textStyles().bodySmall.withWeight(600),
                                     &theme::ColorTokens::mutedForeground));
    }
    body->addWidget(m_listPanel);

    // The PIN entry.
    m_pinPanel = new QWidget;
    m_pinPanel->setObjectName(QStringLiteral("pin-entry"));
    {
        auto* l = new QVBoxLayout(m_pinPanel);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(space(posSpacing().sm));
        // The slot reserves the pad's place above the progress row and the change button, so a
        // replacement pad lands in the same position.
        m_padSlot = new QWidget;
        auto* slot = new QVBoxLayout(m_padSlot);
        slot->setContentsMargins(0, 0, 0, 0);
        l->addWidget(m_padSlot);
        m_checking = new QWidget;
        m_checking->setObjectName(QStringLiteral("pin-checking"));
        auto* checking = new QHBoxLayout(m_checking);
        checking->setContentsMargins(0, 0, 0, 0);
        checking->setSpacing(space(posSpacing().xs));
        checking->addStretch(1);
        checking->addWidget(new PosSpinner(16));
        checking->addWidget(new ui::AppText(t("pin.checking"), ui::textStyles().bodySmall,
                                            &theme::ColorTokens::mutedForeground));
        checking->addStretch(1);
        l->addWidget(m_checking);
        m_changeCashier = new ui::AppButton(t("pin.changeCashier"), ui::AppButtonVariant::ghost,
                                            ui::AppButtonSize::small);
        m_changeCashier->setObjectName(QStringLiteral("pin-change-cashier"));
        connect(m_changeCashier, &ui::AppButton::clicked, this, &CashierPinPage::changeCashier);
        l->addWidget(m_changeCashier, 0, Qt::AlignHCenter);
    }
    body->addWidget(m_pinPanel);

    // The host's actions, in every state.
    const QList<PosGateAction> actions = deps.gateActions;
    for (int i = 0; i < actions.size(); ++i) {
        const PosGateAction action = actions[i];
        auto* button = new ui::AppButton(action.label, ui::AppButtonVariant::secondary, ui::AppButtonSize::medium);
        button->setObjectName(QStringLiteral("pin-gate-action-%1").arg(i));
        button->setLeadingIcon(action.icon);
        button->setExpand(true);
        // The action is captured by value because the click can come long after the constructor's
        // deps are gone. An action without a handler still shows its button, but the click does
        // nothing.
        connect(button, &ui::AppButton::clicked, this, [this, action] {
            if (action.onPressed)
                fireAndForget(runGateAction(this, action), action.label);
        });
        body->addWidget(button);
    }
    column->addLayout(body);

    auto* scaffold = new PosGateScaffold(content, PosGateScaffold::kDeviceAndPinWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scaffold);

    // The pad must exist first: loadRoster calls rebuild straight away, and rebuild uses m_pad
    // without a null check.
    replacePad();
    loadRoster();
}

CashierPinPage::~CashierPinPage() = default;

bool CashierPinPage::showsList() const
{
    // An explicit wish to change wins even though a cashier is still chosen. Otherwise the list
    // shows for, say, three cashiers with none chosen, and not for one, since a lone cashier is
    // chosen on loading.
    return m_picking || (m_roster && m_roster->size() > 1 && !m_chosen);
}

void CashierPinPage::rebuild()
{
    // Exactly one of these five flags is true, each ruling out those before it, so a single panel
    // shows at a time. An error outranks loading, which matters because a failed load leaves the
    // roster unset as well.
    const bool rosterError = m_rosterError.has_value();
    const bool loading = !rosterError && !m_roster;
    const bool empty = !rosterError && m_roster && m_roster->isEmpty();
    const bool list = !rosterError && !loading && !empty && showsList();
    const bool pin = !rosterError && !loading && !empty && !list;
    m_rosterErrorText->setText(m_rosterError.value_or(QString()));
    m_rosterErrorPanel->setVisible(rosterError);
    m_loadingPanel->setVisible(loading);
    m_emptyPanel->setVisible(empty);
    m_listPanel->setVisible(list);
    m_pinPanel->setVisible(pin);
    // This row sits inside the PIN panel, so the busy flag shows it only while that panel is
    // visible too.
    m_checking->setVisible(m_busy);
    m_changeCashier->setVisible(m_roster && m_roster->size() > 1);
    m_changeCashier->setEnabled(!m_busy);
    m_pad->setPadEnabled(!m_busy);
    m_pad->setErrorText(m_error);
    m_header->set(QStringLiteral("lock_outline"),
                  m_chosen ? PosStrings::instance().pinOf(m_chosen->name) : t("pin.enterPin"),
                  PosStrings::instance().pinSubtitle(m_config.terminalName, m_config.branchName));
}

void CashierPinPage::rebuildList()
{
    // The old buttons are hidden and detached at once, so they take no room beside their
    // replacements, while their deletion waits for the event loop.
    if (m_listButtons) {
        m_listButtons->hide();
        m_listButtons->setParent(nullptr);
        m_listButtons->deleteLater();
    }
    m_listButtons = new QWidget;
    auto* l = new QVBoxLayout(m_listButtons);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(space(posSpacing().xs));
    for (const Cashier& cashier : m_roster.value_or(QList<Cashier>())) {
        auto* button = new CashierChoice(cashier.name, cashier.isSupervisor() ? roleLabel(cashier.role) : QString());
        button->setObjectName(QStringLiteral("cashier-") + cashier.name);
        // Each handler keeps its own copy of the cashier, so it doesn't depend on m_roster, which
        // a reload resets.
        connect(button, &CashierChoice::clicked, this, [this, cashier] { choose(cashier); });
        l->addWidget(button);
    }
    m_listPanel->layout()->addWidget(m_listButtons);
}

// Swaps in a new pad instead of clearing the old one, so nothing typed before carries over.
// Callers raise m_padCounter first to give the pad a distinct name: it starts as pad-0, picking a
// cashier gives pad-1, and a failed login after that gives pad-2.
void CashierPinPage::replacePad()
{
    if (m_pad) {
        m_pad->hide();
        m_pad->setParent(nullptr);
        m_pad->deleteLater();
    }
    m_pad = new ui::PinPad(m_config.pinLength, [this](const QString& pin) { submit(pin); }, t("pin.delete"));
    m_pad->setObjectName(QStringLiteral("pad-%1").arg(m_padCounter));
    m_padSlot->layout()->addWidget(m_pad);
}

void CashierPinPage::choose(const Cashier& cashier)
{
    // Setting the cashier and dropping m_picking together is what makes showsList false, so the
    // rebuild below switches from the list to the PIN entry.
    m_chosen = cashier;
    m_picking = false;
    m_error.reset();
    ++m_padCounter;
    replacePad();
    rebuild();
    // Focus comes last, once rebuild has made the new pad's panel visible.
    m_pad->setFocus(Qt::OtherFocusReason);
}

// Takes the page as a QPointer because the action may outlast it; after the wait, focus moves only
// if the page still exists and is visible.
QCoro::Task<void> CashierPinPage::runGateAction(QPointer<CashierPinPage> self, PosGateAction action)
{
    auto running = action.onPressed(self.data());
    co_await std::move(running);
    // Back from what the action opened: the keyboard types the PIN again.
    if (self && self->isVisible() && self->m_pad)
        self->m_pad->setFocus(Qt::OtherFocusReason);
}

void CashierPinPage::changeCashier()
{
    // A login in flight belongs to the chosen cashier, so the choice can't be changed until it has
    // ended.
    if (m_busy)
        return;
    // m_chosen stays set for now; m_picking overrides it until choose replaces it.
    m_picking = true;
    m_error.reset();
    ++m_padCounter;
    replacePad();
    rebuild();
}

void CashierPinPage::loadRoster()
{
    // Clearing both puts the page back in its loading state, so a retry shows the spinner instead
    // of the earlier error or empty panel.
    m_roster.reset();
    m_rosterError.reset();
    rebuild();
    fireAndForget(runLoadRoster(QPointer<CashierPinPage>(this), m_repository), QStringLiteral("Cashier roster"));
}

QCoro::Task<void> CashierPinPage::runLoadRoster(QPointer<CashierPinPage> self, PosRepository* repository)
{
    std::optional<QList<Cashier>> roster;
    std::exception_ptr failure;
    try {
        auto loading = repository->terminalCashiers();
        roster = co_await std::move(loading);
    } catch (...) {
        // The failure is kept rather than handled here, so both outcomes pass the check below
        // before any member is touched.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_rosterError = posFailureMessage(failure);
    } else {
        self->m_roster = roster;
        // One cashier is chosen without asking. With none the page shows the empty panel, and with
        // two or more the list.
        self->m_chosen = roster->size() == 1 ? std::optional<Cashier>(roster->first()) : std::nullopt;
        self->rebuildList();
    }
    self->rebuild();
}

void CashierPinPage::submit(const QString& pin)
{
    // A PIN counts only for a chosen cashier and while no login is running, so a repeated submit
    // can't start a second one.
    if (m_busy || !m_chosen)
        return;
    // Busy is set and shown before the login starts, which disables the pad and the change button
    // for its whole duration.
    m_busy = true;
    m_error.reset();
    rebuild();
    SignInCheck check;
    const PosSignInGate gate = m_signInGate;
    // Without a host gate the check stays empty and is passed on that way.
    if (gate) {
        QPointer<QWidget> page(this);
        // The lambda holds the page weakly and its own copy of the gate. It isn't a coroutine
        // itself: askGate takes its arguments by value, so a suspended call doesn't rely on these
        // captures staying alive.
        check = [page, gate](Cashier cashier) { return askGate(page, gate, std::move(cashier)); };
    }
    fireAndForget(runLogin(QPointer<CashierPinPage>(this), m_session, m_chosen->id, std::move(check), pin),
                  QStringLiteral("Cashier sign-in"));
}

QCoro::Task<void> CashierPinPage::runLogin(QPointer<CashierPinPage> self, PosSessionController* session,
                                           QString cashierId, SignInCheck gate, QString pin)
{
    std::exception_ptr failure;
    try {
        auto signingIn = session->loginWithPin(cashierId, std::move(gate), pin);
        co_await std::move(signingIn);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return; // on success the session moves the router on
    // Reached only on failure; after a success m_busy stays true and the pad stays disabled. The
    // pad is replaced before rebuild, because rebuild is what enables the new pad and gives it the
    // error text.
    self->m_busy = false;
    ++self->m_padCounter;
    self->replacePad();
    self->m_error = posFailureMessage(failure);
    self->rebuild();
    self->m_pad->setFocus(Qt::OtherFocusReason);
}

} // namespace tarvo::pos

#include "moc_cashier_pin_page.cpp"

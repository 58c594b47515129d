/*
 * Takes a cashier from signing in to an open shift: it looks up a shift the cashier left open,
 * then offers to resume it, close it or start a new one. The form is derived from the lookup
 * result and two flags through mode(), and each change of mode goes through showForm, which
 * replaces the whole body. Loads of the till's details and of other cashiers' open shifts run
 * beside the lookup and may finish in a different order. The coroutines hold the page by QPointer
 * and test it after each wait before touching it, and m_busy keeps a second submission out.
 */
#include "pos/screens/open_session_page.h"

#include "core/async.h"
#include "pos/labels.h"
#include "pos/money.h"
#include "pos/ports.h"
#include "pos/pos_strings.h"
#include "pos/providers.h"
#include "pos/session_controller.h"
#include "pos/screens/callout.h"
#include "pos/screens/force_close_dialog.h"
#include "pos/screens/gate_scaffold.h"
#include "pos/screens/info_tile.h"
#include "pos/screens/pos_widgets.h"
#include "pos/screens/rupiah_field.h"
#include "pos/screens/summary_row.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/app_icon_button.h"
#include "ui/app_card.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/field_frame.h"
#include "ui/option_row.h"
#include "ui/app_select.h"
#include "ui/app_segmented.h"
#include "ui/paint.h"
#include "ui/toast.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
QString notesLabel()
{
    return t("common.notes") + QLatin1Char(' ') + t("common.optional");
}

// Falls back to the branch id when the shift carries no branch name, so a text naming the branch
// still has something to show.
QString branchOf(const Shift& shift)
{
    return shift.branchName.value_or(shift.branchId);
}

// Removes a widget that may be the sender of the signal now being handled, such as the button
// whose click replaces its own form. Deleting it at once would destroy it while its signal is
// still being delivered, so deletion waits for the event loop. Hiding and detaching it take it out
// of the layout right away, before its replacement is added. Null is accepted and does nothing.
void dropLater(QWidget* widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

// Gives the widget a vertical layout without margins. Call it once per widget, since Qt does not
// replace a layout that is already installed; callers that want padding set the margins on the
// returned layout.
QVBoxLayout* columnOf(QWidget* widget, int spacing)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}
} // namespace

// Picks the form from the shift that was found and the two choices made on the page. The order of
// the tests matters: forceNew wins over an open shift, and closeFirst counts only at the device's
// own branch. With an open shift at branch B and the device at B, the result is resume, or
// closeAndNew once closeFirst is set; with the device at A it is closeOtherBranch either way.
OpenSessionMode openSessionModeOf(const std::optional<Shift>& shift, bool closeFirst, bool forceNew,
                                  const QString& branchId)
{
    if (!shift || forceNew || !shift->isOpen())
        return OpenSessionMode::newShift;
    if (shift->branchId == branchId)
        return closeFirst ? OpenSessionMode::closeAndNew : OpenSessionMode::resume;
    return OpenSessionMode::closeOtherBranch;
}

OpenSessionPage::OpenSessionPage(Deps deps, QWidget* parent)
    : QWidget(parent), m_session(&deps.session), m_repository(&deps.repository), m_config(deps.config),
      m_clock(&deps.clock)
{
    setObjectName(QStringLiteral("open-session-page"));
    auto* content = new QWidget;
    auto* column = columnOf(content, 0);
    m_header = new PosGateHeader(QString(), QString(), QString());
    column->addWidget(m_header);
    auto* inner = new QWidget;
    auto* innerColumn = columnOf(inner, space(posSpacing().md));
    const int pad = space(posSpacing().xl);
    innerColumn->setContentsMargins(pad, pad, pad, pad);
    m_noticeSlot = new QWidget;
    m_noticeSlot->setObjectName(QStringLiteral("session-notices"));
    columnOf(m_noticeSlot, space(posSpacing().sm));
    innerColumn->addWidget(m_noticeSlot);
    // The notices and the body have separate slots, so a late availability result can replace the
    // notices without rebuilding the form and losing what was typed into it.
    m_bodySlot = new QWidget;
    columnOf(m_bodySlot, 0);
    innerColumn->addWidget(m_bodySlot);
    column->addWidget(inner);

    m_scaffold = new PosGateScaffold(content, PosGateScaffold::kSessionWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    m_noticeSlot->hide();
    // The slots and the scaffold must exist by now: lookUp shows the checking state at once, and
    // that fills the body slot and rebuilds the notices. A QCoro task also starts running when it
    // is called, not when the event loop next turns.
    lookUp();
    fireAndForget(runLoadTerminal(QPointer<OpenSessionPage>(this), m_repository, m_config.terminalId),
                  QStringLiteral("Till's terminal"));
    reloadAvailability();
}

OpenSessionPage::~OpenSessionPage() = default;

// Has no value while the lookup is running or after it has failed, so the actions that compare
// against a mode refuse to run then. It is computed afresh on each call, which means a change to
// m_closeFirst or m_forceNew takes effect here before showForm has drawn the matching form.
std::optional<OpenSessionMode> OpenSessionPage::mode() const
{
    if (!m_lookupDone)
        return std::nullopt;
    return openSessionModeOf(m_shift, m_closeFirst, m_forceNew, m_config.branchId);
}

// Drops the current body and forgets the pointers into it. The fields, buttons and callout are
// children of the body and go with it, so a pointer left behind would dangle. refreshForm,
// bringActionIntoView and runLoadTerminal treat null as "not on this form".
void OpenSessionPage::clearBody()
{
    dropLater(m_body);
    m_body = nullptr;
    m_tillTile = nullptr;
    m_cashField = nullptr;
    m_notesField = nullptr;
    m_difference = nullptr;
    m_errorSlot = nullptr;
    m_errorCallout = nullptr;
    m_primary = nullptr;
    m_back = nullptr;
}

void OpenSessionPage::setBody(QWidget* body)
{
    m_body = body;
    m_bodySlot->layout()->addWidget(body);
}

// ---- lookup

void OpenSessionPage::lookUp()
{
    // Clearing the flag first makes mode() empty and keeps the notices away until the new answer
    // is in. This is also the path of the "try again" action.
    m_lookupDone = false;
    showChecking();
    fireAndForget(runLookUp(QPointer<OpenSessionPage>(this), m_repository, m_session->state().cashier),
                  QStringLiteral("Cashier's open shift"));
}

// Awaits the cashier's open shift and turns the outcome into a form or a failure page. An empty
// result is a success and leads to the new-shift form; only an exception shows the failure page.
// The exception is kept until after the check of self, because the page may have gone during the
// wait.
QCoro::Task<void> OpenSessionPage::runLookUp(QPointer<OpenSessionPage> self, PosRepository* repository,
                                             std::optional<Cashier> cashier)
{
    std::optional<Shift> shift;
    std::exception_ptr failure;
    try {
        auto finding = loadCashierOpenShift(repository, std::move(cashier));
        shift = co_await std::move(finding);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->showFailed(posFailureMessage(failure));
        co_return;
    }
    // Both members must be set before showForm, which reads the mode without testing that it has a
    // value.
    self->m_lookupDone = true;
    self->m_shift = shift;
    self->showForm();
}

QCoro::Task<void> OpenSessionPage::runLoadTerminal(QPointer<OpenSessionPage> self, PosRepository* repository,
                                                   QString terminalId)
{
    std::optional<Terminal> terminal;
    try {
        auto reading = loadDeviceTerminal(repository, terminalId);
        terminal = co_await std::move(reading);
    } catch (...) {
        co_return; // the identity block then shows the configured name alone
    }
    if (!self)
        co_return;
    // The stored copy serves forms built later, through buildIdentity; the tile is updated here
    // only if a form showing it is already up. So it does not matter whether the terminal or the
    // shift arrives first.
    self->m_terminal = terminal;
    if (self->m_tillTile)
        self->m_tillTile->setDetail(terminal->code + QStringLiteral(" • ") + terminal->branchName);
}

// Forgets the old answer before asking again, so notices disappear during the reload and a shift
// that has just been force closed is not offered a second time.
void OpenSessionPage::reloadAvailability()
{
    m_availability.reset();
    rebuildNotice();
    fireAndForget(runLoadAvailability(QPointer<OpenSessionPage>(this), m_repository, m_config.branchId,
                                      m_config.terminalId),
                  QStringLiteral("Till's open shifts"));
}

QCoro::Task<void> OpenSessionPage::runLoadAvailability(QPointer<OpenSessionPage> self, PosRepository* repository,
                                                       QString branchId, QString terminalId)
{
    std::optional<TerminalAvailability> availability;
    try {
        auto reading = loadDeviceAvailability(repository, branchId, terminalId);
        availability = co_await std::move(reading);
    } catch (...) {
        co_return; // while it has failed no notice shows
    }
    if (!self)
        co_return;
    self->m_availability = availability;
    self->rebuildNotice();
    // New notices sit above the form and push it down, so the action is scrolled back into view.
    self->bringActionIntoView();
}

// ---- what shows

void OpenSessionPage::showChecking()
{
    m_header->show();
    m_header->set(QStringLiteral("hourglass_empty"), t("session.checkingTitle"), t("session.pleaseWait"),
                  &theme::ColorTokens::mutedForeground);
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, space(posSpacing().xl), 0, space(posSpacing().xl));
    row->addWidget(new PosSpinner(28), 0, Qt::AlignCenter);
    body->setObjectName(QStringLiteral("session-checking"));
    // Safe to build the body before clearing only because this body sets none of the members that
    // clearBody resets; showForm has to work the other way round.
    clearBody();
    setBody(body);
    rebuildNotice();
}

void OpenSessionPage::showFailed(const QString& message)
{
    // The empty state has its own icon, title and message, so the header steps aside. showChecking
    // and showForm bring it back.
    m_header->hide();
    auto* failed = new ui::AppEmptyState(QStringLiteral("error_outline"), t("common.loadFailed"), message,
                                         t("common.tryAgain"));
    failed->setObjectName(QStringLiteral("session-load-failed"));
    connect(failed, &ui::AppEmptyState::actionTriggered, this, &OpenSessionPage::lookUp);
    clearBody();
    setBody(failed);
    rebuildNotice();
}

// Rebuilds the body for the current mode and needs a finished lookup. Text and amounts typed into
// the previous form are not carried over, and a pending error or busy state ends here.
void OpenSessionPage::showForm()
{
    m_busy = false;
    m_error.reset();
    const OpenSessionMode current = *mode();
    // Has to come before the builders: they store the new fields and buttons in the members that
    // clearBody sets to null. Clearing afterwards would leave the new form on screen but out of
    // reach of refreshForm.
    clearBody();
    QWidget* form = nullptr;
    switch (current) {
    case OpenSessionMode::resume:
        m_header->set(QStringLiteral("replay"), t("session.resumeShift"), t("session.resumeShiftHint"),
                      &theme::ColorTokens::warning);
        form = buildResumeForm();
        break;
    case OpenSessionMode::closeAndNew:
        m_header->set(QStringLiteral("arrow_forward"), t("session.closeAndOpen"), t("session.closeAndOpenHint"),
                      &theme::ColorTokens::info);
        form = buildCloseForm(false);
        break;
    case OpenSessionMode::closeOtherBranch:
        m_header->set(QStringLiteral("warning_amber"), t("session.elsewhereTitle"), t("session.elsewhereHint"),
                      &theme::ColorTokens::destructive);
        form = buildCloseForm(true);
        break;
    case OpenSessionMode::newShift:
        m_header->set(QStringLiteral("payments"), t("session.openShift"), t("session.openShiftHint"),
                      &theme::ColorTokens::success);
        form = buildNewShiftForm();
        break;
    }
    m_header->show();
    setBody(form);
    rebuildNotice();
    // Gives the new form its first enabled states and hides the difference line and the error slot
    // where nothing is to be shown.
    refreshForm();
    bringActionIntoView();
}

void OpenSessionPage::bringActionIntoView()
{
    // Once the form is laid out (the scroll area hears of its size first).
    QTimer::singleShot(0, this, [this] {
        QScrollArea* scroll = m_scaffold->scrollArea();
        const int margin = space(posSpacing().md);
        if (m_primary)
            scroll->ensureWidgetVisible(m_primary, 0, margin);
        if (m_cashField)
            scroll->ensureWidgetVisible(m_cashField, 0, margin);
    });
}

// Empties the notice slot and fills it with one callout per shift that another cashier has open on
// this till. It needs both the availability and the finished lookup, so it is called whenever
// either changes and shows nothing until both are there. With shifts of cashiers 1 and 2 open and
// cashier 1 signed in, only the callout for 2 appears; with nobody signed in, both do.
void OpenSessionPage::rebuildNotice()
{
    auto* layout = m_noticeSlot->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so the two are released
        // separately.
        dropLater(item->widget());
        delete item;
    }
    const QString me = m_session->state().cashier ? m_session->state().cashier->id : QString();
    QList<TerminalOpenShift> others;
    if (m_availability && m_lookupDone) {
        for (const auto& open : m_availability->openShifts) {
            if (me.isEmpty() || open.cashierId != me)
                others << open;
        }
    }
    m_noticeSlot->setVisible(!others.isEmpty());
    if (others.isEmpty())
        return;
    const QDateTime now = m_clock->now().toLocalTime();
    // Staleness is asked of the till as a whole, so the callouts share one tone.
    const bool stale = m_availability->isStaleAt(now, m_config.staleShiftAfter);
    const Terminal terminal = m_availability->terminal;
    for (int i = 0; i < others.size(); ++i) {
        const TerminalOpenShift open = others[i];
        auto* callout = new PosCallout(stale ? ui::StatusTone::danger : ui::StatusTone::warning,
                                       PosStrings::instance().stillOpenHere(open.cashierName),
                                       t("session.stillOpenHereHint"), QStringLiteral("lock_outline"),
                                       t("terminal.forceClose"), [this, open, terminal] {
                                           fireAndForget(runForceClose(QPointer<OpenSessionPage>(this), open,
                                                                       terminal),
                                                         QStringLiteral("Force close"));
                                       });
        callout->setObjectName(QStringLiteral("session-open-elsewhere-%1").arg(i));
        layout->addWidget(callout);
    }
}

// Asks for confirmation in the dialog and acts only when it reports that the shift was closed.
// Afterwards just the availability is reloaded; the cashier's own form and its input stay as they
// are.
QCoro::Task<void> OpenSessionPage::runForceClose(QPointer<OpenSessionPage> self, TerminalOpenShift shift,
                                                 Terminal terminal)
{
    if (!self)
        co_return;
    // Copied now, because the shift is moved into the dialog and the toast needs the name later.
    const QString name = shift.cashierName;
    auto asking = showForceCloseDialog(self.data(), self->m_repository, self->m_config, self->m_clock,
                                       std::move(shift), std::move(terminal));
    const bool closed = co_await std::move(asking);
    if (!self || !closed)
        co_return;
    ui::showAppToast(self.data(), PosStrings::instance().forceClosed(name), ui::AppAlertTone::success);
    self->reloadAvailability();
}

// ---- forms

QWidget* OpenSessionPage::buildIdentity()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(space(posSpacing().sm));
    std::optional<QString> tillDetail;
    if (m_terminal)
        tillDetail = m_terminal->code + QStringLiteral(" • ") + m_terminal->branchName;
    m_tillTile = new PosInfoTile(t("session.till"), QStringLiteral("desktop_windows"), m_config.terminalName, tillDetail);
    m_tillTile->setObjectName(QStringLiteral("session-till"));
    const auto& cashier = m_session->state().cashier;
    auto* cashierTile = new PosInfoTile(t("session.cashier"), QStringLiteral("person_outline"),
                                        cashier ? cashier->name : QStringLiteral("-"),
                                        cashier ? std::optional<QString>(roleLabel(cashier->role)) : std::nullopt);
    cashierTile->setObjectName(QStringLiteral("session-cashier"));
    layout->addWidget(m_tillTile, 1);
    layout->addWidget(cashierTile, 1);
    return row;
}

// Lists the facts of the open shift. Branch and cashier are added only for a shift at another
// branch; at this branch the identity tiles already show them.
QWidget* OpenSessionPage::buildSummary(const Shift& shift, bool otherBranch)
{
    const theme::ColorToken tone = otherBranch ? &theme::ColorTokens::destructive : &theme::ColorTokens::warning;
    auto* box = new PosBox(tone, tone);
    box->setObjectName(QStringLiteral("session-summary"));
    auto* column = columnOf(box, space(posSpacing().xs));
    const int pad = space(posSpacing().md);
    column->setContentsMargins(pad, pad, pad, pad);
    const auto& strings = PosStrings::instance();
    if (otherBranch) {
        const QString branch = shift.branchId == m_config.branchId ? m_config.branchName : branchOf(shift);
        column->addWidget(new PosSummaryRow(t("session.branch"), branch, QStringLiteral("storefront")));
        column->addWidget(new PosSummaryRow(t("session.cashier"), shift.cashierName, QStringLiteral("person_outline")));
    }
    const QDateTime now = m_clock->now().toLocalTime();
    column->addWidget(new PosSummaryRow(t("session.started"), formatShiftStart(shift.openedAt, now),
                                        QStringLiteral("schedule")));
    column->addWidget(new PosSummaryRow(t("session.openingCash"), rupiah(shift.openingCash),
                                        QStringLiteral("account_balance_wallet")));
    column->addWidget(new PosSummaryRow(t("session.transactions"), strings.transactionCount(shift.totalTransactions),
                                        QStringLiteral("receipt_long")));
    column->addWidget(new PosSummaryRow(t("session.totalSales"), rupiah(shift.totalSales),
                                        QStringLiteral("trending_up")));
    return box;
}

QWidget* OpenSessionPage::buildNewShiftForm()
{
    // Matches the 0 the field starts with, so submitting without touching the field sends 0 and
    // not an amount left from an earlier form.
    m_cash = 0;
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("session-new-form"));
    auto* column = columnOf(form, space(posSpacing().md));
    column->addWidget(buildIdentity());
    m_cashField = new RupiahField(t("session.openingCash") + QStringLiteral(" *"), 0, m_config.maxAmount,
                                  t("session.openingCashHint"));
    m_cashField->setObjectName(QStringLiteral("session-opening-cash"));
    m_cashField->setAutofocus(true);
    connect(m_cashField, &RupiahField::amountChanged, this, [this](qint64 amount) { m_cash = amount; });
    // Enter in the cash field goes through the same slot as the button and so meets the same
    // guards.
    connect(m_cashField->lineEdit(), &QLineEdit::returnPressed, this, &OpenSessionPage::openShift);
    column->addWidget(m_cashField);
    m_notesField = new ui::AppField(notesLabel(), 2);
    m_notesField->setObjectName(QStringLiteral("session-notes"));
    m_notesField->setHint(t("common.openingNotesHint"));
    column->addWidget(m_notesField);
    m_errorSlot = new QWidget;
    columnOf(m_errorSlot, 0);
    column->addWidget(m_errorSlot);
    m_primary = new ui::AppButton(t("session.openShift"), ui::AppButtonVariant::primary, ui::AppButtonSize::medium);
    m_primary->setObjectName(QStringLiteral("session-open"));
    m_primary->setExpand(true);
    connect(m_primary, &ui::AppButton::clicked, this, &OpenSessionPage::openShift);
    column->addWidget(m_primary);
    return form;
}

QWidget* OpenSessionPage::buildResumeForm()
{
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("session-resume-form"));
    auto* column = columnOf(form, space(posSpacing().md));
    column->addWidget(buildIdentity());
    column->addWidget(new ui::AppText(t("session.previousShift"), ui::textStyles().bodySmall.withWeight(600),
                                      &theme::ColorTokens::mutedForeground));
    column->addWidget(buildSummary(*m_shift, false));
    column->addWidget(new PosCallout(ui::StatusTone::warning, t("session.stillOpen"), t("session.stillOpenHint"),
                                     QStringLiteral("info_outline")));
    // Kept local and not stored in m_primary: resuming does not use the busy state, so refreshForm
    // has nothing to change on this form.
    auto* resume = new ui::AppButton(t("session.resumeShift"), ui::AppButtonVariant::primary, ui::AppButtonSize::large);
    resume->setObjectName(QStringLiteral("session-resume"));
    resume->setLeadingIcon(QStringLiteral("replay"));
    resume->setExpand(true);
    connect(resume, &ui::AppButton::clicked, this, &OpenSessionPage::resumeShift);
    column->addWidget(resume);
    auto* fresh = new ui::AppButton(t("session.newShift"), ui::AppButtonVariant::secondary, ui::AppButtonSize::medium);
    fresh->setObjectName(QStringLiteral("session-new-shift"));
    fresh->setTrailingIcon(QStringLiteral("arrow_forward"));
    fresh->setExpand(true);
    connect(fresh, &ui::AppButton::clicked, this, [this] {
        // Nothing is closed yet. The flag only switches the mode from resume to closeAndNew, and
        // the Back button there undoes it.
        m_closeFirst = true;
        showForm();
    });
    column->addWidget(fresh);
    return form;
}

// Builds the form that counts the drawer and closes the shift found by the lookup. The count
// starts at the expected cash, so an exact drawer needs no typing and the difference line begins
// hidden. At another branch a summary of the shift is added and there is no Back button, because
// that mode does not depend on m_closeFirst and clearing it would lead to the same form.
QWidget* OpenSessionPage::buildCloseForm(bool otherBranch)
{
    const Shift shift = *m_shift;
    const qint64 expected = shift.expectedCash();
    m_cash = expected;
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("session-close-form"));
    auto* column = columnOf(form, space(posSpacing().md));
    if (otherBranch) {
        column->addWidget(new PosCallout(ui::StatusTone::danger, t("session.openElsewhere"),
                                         PosStrings::instance().closeElsewhereBody(branchOf(shift)),
                                         QStringLiteral("warning_amber")));
        column->addWidget(buildSummary(shift, true));
    } else {
        column->addWidget(new PosCallout(ui::StatusTone::info, t("session.closePrevious"),
                                         t("session.closePreviousHint")));
    }
    auto* expectedBox = new PosBox;
    auto* expectedLayout = columnOf(expectedBox, 0);
    const int pad = space(posSpacing().md);
    expectedLayout->setContentsMargins(pad, pad, pad, pad);
    auto* expectedRow = new PosSummaryRow(t("session.expectedCash"), rupiah(expected));
    expectedRow->setObjectName(QStringLiteral("session-expected-cash"));
    expectedLayout->addWidget(expectedRow);
    column->addWidget(expectedBox);

    m_cashField = new RupiahField(t("session.actualCash") + QStringLiteral(" *"), expected, m_config.maxAmount);
    m_cashField->setObjectName(QStringLiteral("session-counted-cash"));
    connect(m_cashField->lineEdit(), &QLineEdit::returnPressed, this, &OpenSessionPage::closeShift);
    connect(m_cashField, &RupiahField::amountChanged, this, [this](qint64 amount) {
        // m_cash must be updated before refreshForm, which computes the difference from it.
        m_cash = amount;
        refreshForm();
    });
    column->addWidget(m_cashField);
    m_difference = new ui::AppText(QString(), ui::textStyles().bodySmall.withWeight(600),
                                   &theme::ColorTokens::success);
    m_difference->setObjectName(QStringLiteral("session-difference"));
    column->addWidget(m_difference);

    m_notesField = new ui::AppField(notesLabel(), 2);
    m_notesField->setObjectName(QStringLiteral("session-notes"));
    m_notesField->setHint(t("common.closingNotesHint"));
    column->addWidget(m_notesField);
    m_errorSlot = new QWidget;
    columnOf(m_errorSlot, 0);
    column->addWidget(m_errorSlot);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space(posSpacing().sm));
    if (!otherBranch) {
        m_back = new ui::AppButton(t("common.back"), ui::AppButtonVariant::secondary, ui::AppButtonSize::medium);
        m_back->setObjectName(QStringLiteral("session-back"));
        m_back->setExpand(true);
        connect(m_back, &ui::AppButton::clicked, this, [this] {
            // Going back while the close is running would rebuild the form and clear m_busy under
            // the pending request.
            if (m_busy)
                return;
            m_closeFirst = false;
            showForm();
        });
        buttons->addWidget(m_back, 1);
    }
    m_primary = new ui::AppButton(otherBranch ? t("session.closeShift") : t("session.closeAndContinue"),
                                  ui::AppButtonVariant::primary, ui::AppButtonSize::medium);
    m_primary->setObjectName(QStringLiteral("session-close"));
    m_primary->setTrailingIcon(QStringLiteral("arrow_forward"));
    m_primary->setExpand(true);
    connect(m_primary, &ui::AppButton::clicked, this, &OpenSessionPage::closeShift);
    // Equal halves, except that the primary label is never cut short: where its half is too
    // narrow for it (Indonesian in the 480-wide card), it takes what it needs from "Back".
    m_primary->setMinimumWidth(m_primary->sizeHint().width());
    buttons->addWidget(m_primary, 1);
    column->addLayout(buttons);
    return form;
}

// Brings the widgets of the current form in line with m_busy, m_cash and m_error. It may be called
// in any mode, since widgets the form lacks are null and skipped. While busy the primary button
// shows its loading state but stays enabled; openShift and closeShift turn away repeated calls
// themselves.
void OpenSessionPage::refreshForm()
{
    if (m_cashField)
        m_cashField->setEnabled(!m_busy);
    if (m_notesField)
        m_notesField->setEnabled(!m_busy);
    if (m_primary) {
        m_primary->setLoading(m_busy);
        // A counted cash of 0 may be closed too: an empty drawer must not block the way.
        m_primary->setEnabled(true);
    }
    if (m_back)
        m_back->setEnabled(!m_busy);
    if (m_difference && m_shift) {
        // Counted minus expected: 480000 counted against 500000 expected gives -20000, shown in
        // the destructive colour, while 510000 gives +10000 in the success colour. An exact count,
        // or a count of 0, hides the line.
        const qint64 difference = m_cash - m_shift->expectedCash();
        const bool shown = m_cash > 0 && difference != 0;
        m_difference->setVisible(shown);
        m_difference->setText(shown ? PosStrings::instance().sessionDifference(difference) : QString());
        m_difference->setColorToken(difference > 0 ? &theme::ColorTokens::success : &theme::ColorTokens::destructive);
    }
    if (m_errorSlot) {
        // The callout is built anew on each refresh, so the previous one has to go first or
        // messages would pile up in the slot.
        dropLater(m_errorCallout);
        m_errorCallout = nullptr;
        if (m_error) {
            auto* callout = new PosCallout(ui::StatusTone::danger, *m_error);
            callout->setObjectName(QStringLiteral("session-error"));
            m_errorSlot->layout()->addWidget(callout);
            m_errorCallout = callout;
        }
        m_errorSlot->setVisible(m_error.has_value());
    }
}

// ---- actions

void OpenSessionPage::openShift()
{
    // The Enter key can reach this slot while a request is running, so the guard is here and not
    // only in the button. The mode test also keeps it from opening a shift while another one still
    // has to be resumed or closed.
    if (m_busy || mode() != OpenSessionMode::newShift)
        return;
    m_busy = true;
    m_error.reset();
    refreshForm();
    const QString notes = m_notesField ? m_notesField->text() : QString();
    fireAndForget(runOpen(QPointer<OpenSessionPage>(this), m_session, notes, m_cash), QStringLiteral("Open shift"));
}

// Opens the shift through the session controller, with the notes and amount taken when the button
// was pressed. A failure unlocks the form and shows its message, leaving the input in place for
// another attempt. On success m_busy stays set, so the form cannot be submitted again before the
// page is replaced.
QCoro::Task<void> OpenSessionPage::runOpen(QPointer<OpenSessionPage> self, PosSessionController* session,
                                           QString notes, qint64 openingCash)
{
    std::exception_ptr failure;
    try {
        auto opening = session->openShift(notes, openingCash);
        co_await std::move(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure)
        co_return; // on success the router shows the selling page
    self->m_busy = false;
    self->m_error = posFailureMessage(failure);
    self->refreshForm();
}

void OpenSessionPage::resumeShift()
{
    if (m_shift)
        m_session->resumeShift(*m_shift);
}

// Closes the found shift with the counted cash, in the two closing modes only. Shift, amount and
// note are passed by value, so the request does not depend on the form surviving.
void OpenSessionPage::closeShift()
{
    const auto current = mode();
    if (m_busy || !m_shift || (current != OpenSessionMode::closeAndNew && current != OpenSessionMode::closeOtherBranch))
        return;
    m_busy = true;
    m_error.reset();
    refreshForm();
    QString note = m_notesField ? m_notesField->text() : QString();
    // A note of blanks counts as none and gets the standard text. Any other note is sent as typed,
    // including spaces around it.
    if (note.trimmed().isEmpty())
        note = t("session.closedForNew");
    fireAndForget(runClose(QPointer<OpenSessionPage>(this), m_session, *m_shift, m_cash, note),
                  QStringLiteral("Close the previous shift"));
}

QCoro::Task<void> OpenSessionPage::runClose(QPointer<OpenSessionPage> self, PosSessionController* session,
                                            Shift shift, qint64 countedCash, QString note)
{
    std::exception_ptr failure;
    try {
        auto closing = session->closeOtherShift(std::move(shift), countedCash, note);
        co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        self->m_busy = false;
        self->m_error = posFailureMessage(failure);
        self->refreshForm();
        co_return;
    }
    // m_shift still holds the shift as it was found open, so without this flag mode() would ask to
    // close it again. With it the page moves on to the new-shift form, and showForm also ends the
    // busy state.
    self->m_forceNew = true;
    self->showForm();
}

} // namespace tarvo::pos

#include "moc_open_session_page.cpp"

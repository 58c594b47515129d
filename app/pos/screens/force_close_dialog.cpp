/*
 * Builds the form for closing another cashier's open shift and carries it out once a supervisor
 * has been chosen and a full PIN typed. Input handlers store what was entered in members, and
 * refresh() derives from them which controls are enabled. submit() freezes the form through m_busy
 * and starts runSubmit(), which checks the PIN before it closes the shift. The result travels
 * through closeWith() and the overlay's closer to the caller waiting in showForceCloseDialog().
 */
#include "pos/screens/force_close_dialog.h"

#include "core/async.h"
#include "pos/labels.h"
#include "pos/ports.h"
#include "pos/pos_strings.h"
#include "pos/providers.h"
#include "pos/screens/pos_widgets.h"
#include "pos/screens/rupiah_field.h"
#include "ui/app_text.h"
#include "ui/app_button.h"
#include "ui/overlay_route.h"
#include "ui/app_field.h"
#include "ui/app_select.h"
#include "ui/overlay_host.h"
#include "ui/paint.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarvo::pos {

namespace {
QString forceCloseNotesLabel()
{
    return t("common.notes") + QLatin1Char(' ') + t("common.optional");
}
} // namespace

ForceCloseDialog::ForceCloseDialog(PosRepository& repository, const PosConfig& config, const Clock& clock,
                                   TerminalOpenShift shift, Terminal terminal, QWidget* parent)
    : PosDialogPanel(QStringLiteral("force-close-dialog"), parent), m_repository(&repository), m_clock(&clock),
      m_config(config), m_shift(std::move(shift)), m_terminal(std::move(terminal))
{
    QVBoxLayout* column = this->column();
    setOnEscape([this] { cancel(); });

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(space(posSpacing().sm));
    titleRow->addWidget(new PosIcon(QStringLiteral("warning_amber"), &theme::ColorTokens::destructive, 26));
    auto* title = new ui::AppText(t("terminal.forceCloseTitle"), ui::textStyles().titleMedium.withWeight(700),
                                  &theme::ColorTokens::foreground);
    title->setObjectName(QStringLiteral("force-close-title"));
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    // Read once and used twice, so the shift start shown in the text and the schedule lookup below
    // are based on the same moment.
    const QDateTime now = m_clock->now().toLocalTime();
    auto* body = new ui::AppText(PosStrings::instance().forceCloseBody(m_shift.cashierName, m_terminal.name,
                                                                       formatShiftStart(m_shift.openedAt, now)),
                                 ui::textStyles().bodyMedium, &theme::ColorTokens::mutedForeground);
    body->setObjectName(QStringLiteral("force-close-body"));
    body->setWrap(true);
    column->addWidget(body);

    // The field starts at 0 and so does m_countedCash, so a form whose cash field is left
    // untouched sends 0 as the closing cash.
    m_cash = new RupiahField(t("session.actualCash"), 0, m_config.maxAmount);
    m_cash->setObjectName(QStringLiteral("force-close-cash"));
    connect(m_cash, &RupiahField::amountChanged, this, [this](qint64 amount) { m_countedCash = amount; });
    column->addWidget(m_cash);

    m_notes = new ui::AppField(forceCloseNotesLabel(), 2);
    m_notes->setObjectName(QStringLiteral("force-close-notes"));
    m_notes->setHint(t("common.closingNotesHint"));
    column->addWidget(m_notes);

    // The choice's own line holds a short prompt; the whole hint wraps under it, never cut.
    m_select = new ui::AppSelect<Cashier>(t("terminal.supervisorTitle"), t("terminal.supervisorChoose"),
                                          [](const Cashier& c) { return c.name + QStringLiteral(" · ") + roleLabel(c.role); });
    m_select->setObjectName(QStringLiteral("force-close-supervisor"));
    // The order counts: refresh() enables the PIN field only once m_supervisor is set, and a
    // disabled field cannot take the focus. A message from an earlier attempt is dropped with the
    // new choice.
    m_select->setOnChanged([this](const Cashier& c) {
        m_supervisor = c;
        m_error.reset();
        refresh();
        // The supervisor's PIN is typed next.
        m_pinField->lineEdit()->setFocus(Qt::OtherFocusReason);
    });
    column->addWidget(m_select);
    auto* hint = new ui::AppText(t("terminal.supervisorHint"), ui::textStyles().bodySmall.withSize(11.5),
                                 &theme::ColorTokens::mutedForeground);
    hint->setObjectName(QStringLiteral("force-close-supervisor-hint"));
    hint->setWrap(true);
    column->addWidget(hint);

    m_pinField = new ui::AppField(QStringLiteral("PIN"));
    m_pinField->setObjectName(QStringLiteral("force-close-pin"));
    m_pinField->setKeyboardType(ui::AppKeyboardType::number);
    m_pinField->setObscure(true);
    // Spaces around the PIN are not counted. With a pinLength of 6, " 123456 " is stored as six
    // characters and enables the submit button, while "12345" leaves it disabled. An earlier error
    // stays visible while typing, until a supervisor is chosen or the next submit starts.
    connect(m_pinField, &ui::AppField::textChanged, this, [this](const QString& text) {
        m_pin = text.trimmed();
        refresh();
    });
    // Enter takes the same way as the button, so an incomplete form is turned away by maySubmit()
    // here too.
    connect(m_pinField, &ui::AppField::submitted, this, [this] { submit(); });
    column->addWidget(m_pinField);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(space(posSpacing().sm));
    m_cancel = new ui::AppButton(t("common.cancel"), ui::AppButtonVariant::secondary, ui::AppButtonSize::medium);
    m_cancel->setObjectName(QStringLiteral("force-close-cancel"));
    m_cancel->setExpand(true);
    connect(m_cancel, &ui::AppButton::clicked, this, &ForceCloseDialog::cancel);
    m_submit = new ui::AppButton(t("terminal.forceCloseTitle"), ui::AppButtonVariant::primary,
                                 ui::AppButtonSize::medium);
    m_submit->setObjectName(QStringLiteral("force-close-submit"));
    m_submit->setExpand(true);
    connect(m_submit, &ui::AppButton::clicked, this, &ForceCloseDialog::submit);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_submit, 1);
    footer()->addLayout(buttons);

    // Sets the opening state before the list arrives: no supervisor is chosen, so the PIN field
    // and the submit button start disabled.
    refresh();
    fireAndForget(runLoadSupervisors(QPointer<ForceCloseDialog>(this), m_repository, m_config.branchId, now,
                                     m_shift.cashierId),
                  QStringLiteral("Supervisors for a force close"));
}

ForceCloseDialog::~ForceCloseDialog() = default;

bool ForceCloseDialog::maySubmit() const
{
    // The PIN has to match the configured length exactly, not just reach it. The check for a
    // supervisor is also what lets submit() read m_supervisor->id without a test of its own.
    return !m_busy && m_supervisor && m_pin.size() == m_config.pinLength;
}

void ForceCloseDialog::refresh()
{
    m_cash->setEnabled(!m_busy);
    m_notes->setEnabled(!m_busy);
    m_select->setEnabled(!m_busy);
    // The PIN belongs to a chosen person, so it cannot be typed before there is one.
    m_pinField->setEnabled(!m_busy && m_supervisor.has_value());
    m_pinField->setErrorText(m_error.value_or(QString()));
    m_cancel->setEnabled(!m_busy);
    m_submit->setLoading(m_busy);
    // Stays enabled while loading, although maySubmit() is false then; a click during that time
    // reaches submit() and returns at its first check.
    m_submit->setEnabled(maySubmit() || m_busy);
}

// Takes its strings and the time by value, because they must last across the wait even if the
// dialog and its members are destroyed.
QCoro::Task<void> ForceCloseDialog::runLoadSupervisors(QPointer<ForceCloseDialog> self, PosRepository* repository,
                                                       QString branchId, QDateTime now, QString shiftCashierId)
{
    QList<ScheduledCashier> planned;
    try {
        auto loading = loadScheduledCashiers(repository, branchId, now);
        planned = co_await std::move(loading);
    } catch (...) {
        co_return; // while it has failed the list stays empty
    }
    if (!self)
        co_return;
    std::vector<Cashier> options;
    for (const auto& p : planned) {
        // The shift's own cashier qualifies without being a supervisor. If the shift belongs to c1
        // and the schedule holds the plain cashiers c1 and c2 and the manager m1, the list offers
        // c1 and m1. Someone who is not in the loaded schedule is not offered at all.
        if (p.cashier.isSupervisor() || p.cashier.id == shiftCashierId)
            options.push_back(p.cashier);
    }
    self->m_select->setOptions(std::move(options));
}

void ForceCloseDialog::submit()
{
    if (!maySubmit())
        return;
    // Set before refresh(), which then disables the inputs, and before the task starts, so a
    // second Enter or click cannot send the form twice.
    m_busy = true;
    m_error.reset();
    refresh();
    // The task gets its own copies of the shift, PIN, cash and notes, so it does not read the
    // dialog again until both repository calls are over.
    fireAndForget(runSubmit(QPointer<ForceCloseDialog>(this), m_repository, m_shift.shiftId, m_supervisor->id, m_pin,
                            m_countedCash, m_notes->text()),
                  QStringLiteral("Force close"));
}

QCoro::Task<void> ForceCloseDialog::runSubmit(QPointer<ForceCloseDialog> self, PosRepository* repository,
                                              QString shiftId, QString supervisorId, QString pin, qint64 closingCash,
                                              QString notes)
{
    std::exception_ptr failure;
    try {
        // The PIN comes first: when verifyPin() throws, forceCloseShift() is never reached. The
        // record it returns, not the one picked in the list, is handed on as the supervisor.
        auto verifying = repository->verifyPin(supervisorId, pin);
        Cashier supervisor = co_await std::move(verifying);
        auto closing = repository->forceCloseShift(shiftId, closingCash, notes, supervisor);
        co_await std::move(closing);
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing the shift does not depend on the dialog. If the dialog is destroyed during the wait,
    // the repository calls still run on and only the feedback is skipped.
    if (!self)
        co_return;
    if (!failure) {
        // m_busy stays true on success, so the form can be neither sent again nor cancelled while
        // the overlay closes.
        self->closeWith(true);
        co_return;
    }
    // Released before refresh(), so the fields are enabled again by the time the PIN field is
    // given the focus. The entered values stay in place for another try.
    self->m_busy = false;
    self->m_error = posFailureMessage(failure);
    self->refresh();
    self->m_pinField->setFocus(Qt::OtherFocusReason);
}

void ForceCloseDialog::cancel()
{
    // Once the calls have started the shift may already be closing, and leaving now would report
    // false for a shift that ends up closed.
    if (m_busy)
        return;
    closeWith(false);
}

void ForceCloseDialog::closeWith(bool closed)
{
    // The closer is set only when the dialog is shown through an overlay; without one this does
    // nothing.
    if (m_closer)
        m_closer->close(closed);
}

QCoro::Task<bool> showForceCloseDialog(QWidget* context, PosRepository* repository, PosConfig config,
                                       const Clock* clock, TerminalOpenShift shift, Terminal terminal)
{
    // Both repository and clock are dereferenced here, so neither may be null, and both must
    // outlive the dialog.
    auto* dialog = new ForceCloseDialog(*repository, config, *clock, std::move(shift), std::move(terminal));
    ui::OverlayOptions options;
    options.placement = ui::OverlayPlacement::center;
    options.barrierDismissible = false;
    // Escape is left to the dialog's own handler, which goes through cancel() and so respects
    // m_busy; an overlay closing by itself would pass that check by.
    options.escapeDismisses = false;
    const int across = space(posSpacing().xxl);
    const int down = space(posSpacing().xl);
    options.insets = QMargins(across, down, across, down);
    options.maxWidth = ForceCloseDialog::kMaxWidth;
    options.objectName = QStringLiteral("force-close-route");
    // The dialog gets its closer just before it is handed to the overlay, so its buttons can
    // already end the route when it appears.
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [dialog](ui::RouteCloser<bool> closer) {
        dialog->setCloser(std::move(closer));
        return dialog;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), options);
    const std::optional<bool> closed = co_await std::move(showing);
    // An overlay that ends without a result counts as not closed.
    co_return closed.value_or(false);
}

} // namespace tarvo::pos

#include "moc_force_close_dialog.cpp"

/*
 * Collects a new claim in a dialog and sends it once, even when an earlier answer was lost. Edits
 * to the amount or category, a new day or photo, and the start and end of a send all pass through
 * refresh(), which derives the helper text, the row titles and the Send button from the current
 * state. Picking and sending run as coroutines that hold the form by QPointer and check it after
 * waiting, because it may be closed meanwhile. showClaimForm() puts the form in an overlay and
 * hands it the closer through which it reports its result.
 */
#include "expense/screens/claim_form.h"
#include "expense/expense_log.h"
#include "expense/screens/person_feature.h"
#include "person_ui/feature_policies.h"

#include "expense/expense_reads.h"
#include "expense/expense_records.h"
#include "expense/expense_strings.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/date_picker.h"
#include "ui/guard.h"
#include "ui/list_tile.h"
#include "ui/overlay_host.h"
#include "ui/suggestion_field.h"

#include "core/async.h"
#include "core/local_dates.h"

#include <QVBoxLayout>

namespace tarvo::expense {

namespace {
// How far back a claim's day may lie.
constexpr qint64 kDaysBack = 92;
} // namespace

// The day starts as today, so a claim can be sent without opening the date picker.
ClaimForm::ClaimForm(std::shared_ptr<ExpenseBackend> backend, std::shared_ptr<ReceiptPicker> picker, QWidget* parent)
    : ui::FormDialog(tExpense(QStringLiteral("form.title")), parent), m_backend(std::move(backend)),
      m_picker(std::move(picker)), m_chosenDay(localToday())
{
    setObjectName(QStringLiteral("claim-form"));
    setPreferredWidth(440);
    m_amount = new ui::AppField(tExpense(QStringLiteral("form.amount")));
    m_amount->setObjectName(QStringLiteral("claim-amount"));
    m_amount->setKeyboardType(ui::AppKeyboardType::number);
    m_amount->setAutofocus(true);
    m_category = new ui::SuggestionField(tExpense(QStringLiteral("form.category")), categorySuggestions(QString()));
    m_category->setObjectName(QStringLiteral("claim-category"));
    m_day = new ui::ListTile(QStringLiteral("event"), QString());
    m_day->setObjectName(QStringLiteral("claim-day"));
    m_day->setTappable(true);
    connect(m_day, &ui::ListTile::clicked, this, &ClaimForm::pickDay);
    m_note = new ui::AppField(tExpense(QStringLiteral("form.note")));
    m_note->setObjectName(QStringLiteral("claim-note"));
    body()->addWidget(m_amount);
    body()->addWidget(m_category);
    body()->addWidget(m_day);
    body()->addWidget(m_note);
    // Without a picker the row is not made and m_receipt stays null, which refresh() checks for.
    if (m_picker && m_picker->pick) {
        m_receipt = new ui::ListTile(QStringLiteral("add_a_photo"), tExpense(QStringLiteral("form.photo")));
        m_receipt->setObjectName(QStringLiteral("claim-receipt"));
        m_receipt->setTappable(true);
        connect(m_receipt, &ui::ListTile::clicked, this, &ClaimForm::pickPhoto);
        body()->addWidget(m_receipt);
    }
    m_cancel = addAction(tExpense(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("claim-cancel"));
    m_send = addAction(tExpense(QStringLiteral("common.send")), ui::AppButtonVariant::primary);
    m_send->setObjectName(QStringLiteral("claim-send"));
    connect(m_cancel, &ui::AppButton::clicked, this, [this] {
        // The closer arrives through setCloser() after construction; until then Cancel does
        // nothing.
        if (m_closer)
            m_closer->dismiss();
    });
    connect(m_send, &ui::AppButton::clicked, this, &ClaimForm::send);
    connect(m_amount, &ui::AppField::textChanged, this, &ClaimForm::refresh);
    connect(m_category, &ui::AppField::textChanged, this, &ClaimForm::refresh);
    // Enter in the amount or note takes the same path as the button, so send() has to check for
    // itself that sending is allowed.
    connect(m_amount, &ui::AppField::submitted, this, &ClaimForm::send);
    connect(m_note, &ui::AppField::submitted, this, &ClaimForm::send);
    // Fills in the day row, made above with an empty title, and sets the Send button's first
    // state.
    refresh();
}

void ClaimForm::refresh()
{
    // Typing "45.000" gives 45000 and shows "Rp 45.000" under the field; text that gives no amount
    // clears the helper.
    const std::optional<qint64> amount = parseAmount(m_amount->text());
    m_amount->setHelperText(amount ? rupiah(*amount) : QString());
    m_day->setTitle(formatDate(m_chosenDay));
    if (m_receipt) {
        m_receipt->setIcon(m_photo ? QStringLiteral("check_circle") : QStringLiteral("add_a_photo"));
        m_receipt->setTitle(tExpense(m_photo ? QStringLiteral("form.attached") : QStringLiteral("form.photo")));
    }
    // send() relies on this state as its check, so a new condition for sending belongs here.
    m_send->setEnabled(!m_busy && amount.has_value() && !m_category->text().trimmed().isEmpty());
}

void ClaimForm::setDay(const QDate& day)
{
    m_chosenDay = day;
    refresh();
}

void ClaimForm::pickDay()
{
    fireAndForget(runPickDay(QPointer<ClaimForm>(this)), QStringLiteral("Pick the claim's day"));
}

QCoro::Task<void> ClaimForm::runPickDay(QPointer<ClaimForm> self)
{
    const QDate today = localToday();
    // The range is today and the 92 days before it: on 2025-05-05 the earliest day is 2025-02-02.
    // setDay() itself does not check the range.
    auto picking = ui::showDatePicker(self, today.addDays(-kDaysBack), today, self->m_chosenDay,
                                      ui::DatePickerTexts{tExpense(QStringLiteral("form.pickDay")),
                                                          tExpense(QStringLiteral("common.cancel")),
                                                          tExpense(QStringLiteral("common.choose"))});
    const std::optional<QDate> day = co_await std::move(picking);
    // No day means the picker was left without a choice, and the chosen day stays.
    if (self && day)
        self->setDay(*day);
}

void ClaimForm::pickPhoto()
{
    fireAndForget(runPickPhoto(QPointer<ClaimForm>(this), m_picker), QStringLiteral("Pick a receipt photo"));
}

// The picker comes in as its own shared pointer, so it outlives the form if that closes while a
// photo is being picked.
QCoro::Task<void> ClaimForm::runPickPhoto(QPointer<ClaimForm> self, std::shared_ptr<ReceiptPicker> picker)
{
    auto picking = picker->pick(self.data());
    const std::optional<ReceiptPhoto> photo = co_await std::move(picking);
    // Nothing picked keeps the photo there was.
    if (self && photo) {
        self->m_photo = photo;
        self->refresh();
    }
}

void ClaimForm::send()
{
    const std::optional<qint64> amount = parseAmount(m_amount->text());
    // Stops an Enter pressed while a send is running or while the category is blank.
    if (!m_send->isEnabled() || !amount)
        return;
    // Set before the coroutine starts, and refresh() then disables Send, so a second press cannot
    // start a second send.
    m_busy = true;
    refresh();
    fireAndForget(runSend(QPointer<ClaimForm>(this), m_backend, m_chosenDay, *amount, m_category->text(),
                          m_note->text(), m_photo, m_sent),
                  QStringLiteral("Send claim"));
}

// Everything is taken by value: the fields can change and the form can go while the send waits.
// `sent` is shared with the form, so a later try sees what an earlier one left there.
QCoro::Task<void> ClaimForm::runSend(QPointer<ClaimForm> self, std::shared_ptr<ExpenseBackend> backend, QDate day,
                                     qint64 amount, QString category, QString note, std::optional<ReceiptPhoto> photo,
                                     std::shared_ptr<person_ui::SendOnceState> sent)
{
    // The same claim sent again after a lost answer is looked for among the member's claims first.
    Json content = claimArgs(day, amount, category, note, std::nullopt);
    // The photo's data is part of what identifies the claim between tries, so the same amount and
    // day with another photo is different content.
    if (photo)
        content["photo"] = filePutArgs(*photo).at("data");
    // Used for counting alone, and so without the photo: the comparison goes by day, amount and
    // category.
    const Json args = claimArgs(day, amount, category, note, std::nullopt);
    std::function<QCoro::Task<qsizetype>()> count = [backend, args] { return countSameClaims(backend, args); };
    std::function<QCoro::Task<void>()> send = [backend, day, amount, category, note, photo] {
        return sendClaim(backend, day, amount, category, note, photo);
    };
    std::function<QCoro::Task<void>()> action = [sent, content, count, send] {
        return person_ui::sendOnce(sent, content, count, send);
    };
    bool taken = false;
    std::exception_ptr failure;
    try {
        auto guarding = ui::guard(QPointer<QWidget>(self.data()), std::move(action), person_ui::headPolicy(expenseFailures));
        taken = co_await std::move(guarding);
    } catch (...) {
        // Kept rather than handled here, so that the form is freed first and the failure then goes
        // on to fireAndForget().
        failure = std::current_exception();
    }
    // A failure the guard passes on still frees the form for another try.
    if (self) {
        self->m_busy = false;
        self->refresh();
    }
    if (failure)
        std::rethrow_exception(failure);
    // When the guard reports false the form stays open with its entries, ready for another try.
    if (taken && self && self->m_closer)
        self->m_closer->close(true);
}

QCoro::Task<bool> showClaimForm(QPointer<QWidget> context, std::shared_ptr<ExpenseBackend> backend,
                                std::shared_ptr<ReceiptPicker> picker)
{
    if (!context)
        co_return false;
    // Made without a parent; the overlay receives it through `build`.
    auto* form = new ClaimForm(std::move(backend), std::move(picker));
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [form](ui::RouteCloser<bool> closer) {
        form->setCloser(std::move(closer));
        return form;
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build),
                                         ui::FormDialog::overlayOptions(480, QStringLiteral("claim-form-route")));
    const std::optional<bool> sent = co_await std::move(showing);
    // Closing without a value, as Cancel does, counts as not sent.
    co_return sent.value_or(false);
}

} // namespace tarvo::expense

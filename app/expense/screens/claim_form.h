#pragma once

#include "expense/expense_backend.h"
#include "person_ui/send_once.h"
#include "ui/form_dialog.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QDate>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
class ListTile;
class SuggestionField;
} // namespace tarvo::ui

namespace tarvo::expense {

// A new claim: the amount (its money text under the field), what it was for (with suggestions),
// the day, a note and, when the host offers a picker, a receipt photo. Send stores the photo with
// "files.put" and then sends "expense.claim", both through the expense guard; the form closes
// when the head took the claim and stays open with everything entered when it did not.
class ClaimForm : public ui::FormDialog {
    Q_OBJECT
public:
    ClaimForm(std::shared_ptr<ExpenseBackend> backend, std::shared_ptr<ReceiptPicker> picker, QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    ui::AppField* amountField() const { return m_amount; }
    ui::SuggestionField* categoryField() const { return m_category; }
    ui::ListTile* dayRow() const { return m_day; }
    ui::AppField* noteField() const { return m_note; }
    // Null when no picker is bound.
    ui::ListTile* receiptRow() const { return m_receipt; }
    ui::AppButton* sendButton() const { return m_send; }
    ui::AppButton* cancelButton() const { return m_cancel; }
    const QDate& day() const { return m_chosenDay; }
    const std::optional<ReceiptPhoto>& photo() const { return m_photo; }
    bool isBusy() const { return m_busy; }

    void setDay(const QDate& day);
    // Opens the date picker: from 92 days ago up to today.
    void pickDay();
    void pickPhoto();
    void send();

private:
    [[nodiscard]] static QCoro::Task<void> runPickDay(QPointer<ClaimForm> self);
    [[nodiscard]] static QCoro::Task<void> runPickPhoto(QPointer<ClaimForm> self, std::shared_ptr<ReceiptPicker> picker);
    [[nodiscard]] static QCoro::Task<void> runSend(QPointer<ClaimForm> self, std::shared_ptr<ExpenseBackend> backend,
                                                   QDate day, qint64 amount, QString category, QString note,
                                                   std::optional<ReceiptPhoto> photo,
                                                   std::shared_ptr<person_ui::SendOnceState> sent);
    void refresh();

    std::shared_ptr<ExpenseBackend> m_backend;
    std::shared_ptr<ReceiptPicker> m_picker;
    std::optional<ui::RouteCloser<bool>> m_closer;
    QDate m_chosenDay;
    std::optional<ReceiptPhoto> m_photo;
    std::shared_ptr<person_ui::SendOnceState> m_sent = std::make_shared<person_ui::SendOnceState>();
    bool m_busy = false;
    ui::AppField* m_amount;
    ui::SuggestionField* m_category;
    ui::ListTile* m_day;
    ui::AppField* m_note;
    ui::ListTile* m_receipt = nullptr;
    ui::AppButton* m_cancel;
    ui::AppButton* m_send;
};

// Shows the claim form over the window of `context`; true when the head took the claim.
[[nodiscard]] QCoro::Task<bool> showClaimForm(QPointer<QWidget> context, std::shared_ptr<ExpenseBackend> backend,
                                              std::shared_ptr<ReceiptPicker> picker);

} // namespace tarvo::expense

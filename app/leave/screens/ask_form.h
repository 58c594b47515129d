#pragma once

#include "leave/leave_backend.h"
#include "leave/leave_records.h"
#include "person_ui/send_once.h"
#include "ui/date_picker.h"
#include "ui/form_dialog.h"
#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
class ListTile;
class SwitchRow;
template <typename T>
class AppSelect;
} // namespace tarvo::ui

namespace tarvo::leave {

// Asks for leave: the type (a paid type with an allowance first), the days, half a day when it
// is one day, and a reason. Send runs "leave.request" through the leave guard and closes the form
// when the head took it; after a refusal the form stays open with everything entered.
class AskForm : public ui::FormDialog {
    Q_OBJECT
public:
    AskForm(std::shared_ptr<LeaveBackend> backend, QList<LeaveType> types, QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    ui::AppSelect<LeaveType>* typeSelect() const { return m_typeSelect; }
    ui::ListTile* datesRow() const { return m_dates; }
    ui::SwitchRow* halfDaySwitch() const { return m_half; }
    ui::AppField* reasonField() const { return m_reason; }
    ui::AppButton* sendButton() const { return m_send; }
    ui::AppButton* cancelButton() const { return m_cancel; }
    const std::optional<QString>& chosenType() const { return m_type; }
    const std::optional<ui::DateRange>& chosenRange() const { return m_range; }

    // Takes a range as the date picker gives it.
    void setRange(const ui::DateRange& range);
    // Opens the date-range picker: from 7 days ago to 365 days ahead.
    void pickDates();
    void send();
    void cancel();

private:
    [[nodiscard]] static QCoro::Task<void> runPick(QPointer<AskForm> self);
    [[nodiscard]] static QCoro::Task<void> runSend(QPointer<AskForm> self, std::shared_ptr<LeaveBackend> backend,
                                                   std::shared_ptr<person_ui::SendOnceState> sent, Json args);
    // The member's requests for the same type and days, as the head holds them now.
    [[nodiscard]] static QCoro::Task<qsizetype> countSame(std::shared_ptr<LeaveBackend> backend, Json args);
    void refresh();

    std::shared_ptr<LeaveBackend> m_backend;
    QList<LeaveType> m_types;
    std::optional<ui::RouteCloser<bool>> m_closer;
    std::optional<QString> m_type;
    std::optional<ui::DateRange> m_range;
    std::shared_ptr<person_ui::SendOnceState> m_sent = std::make_shared<person_ui::SendOnceState>();
    ui::AppSelect<LeaveType>* m_typeSelect;
    ui::ListTile* m_dates;
    ui::SwitchRow* m_half;
    ui::AppField* m_reason;
    ui::AppButton* m_cancel;
    ui::AppButton* m_send;
};

// Shows the ask form over the window of `context`; true when the head took the request, false
// when the form was cancelled.
[[nodiscard]] QCoro::Task<bool> showAskForm(QPointer<QWidget> context, std::shared_ptr<LeaveBackend> backend,
                                            QList<LeaveType> types);

} // namespace tarvo::leave

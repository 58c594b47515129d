#pragma once

#include "approvals/screens/section.h"

#include "ui/overlay_route.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
template <typename T>
class AppSelect;
} // namespace tarvo::ui

namespace tarvo::approvals {

// A calendar day of the device's zone as "yyyy-MM-dd".
QString calendarDay(const QDateTime& time);

// The delegates tab: the person's delegations ("approval.delegates"), each with a delete button,
// and "Name a delegate", which opens the delegate dialog.
QWidget* makeDelegatesTab(LookupScope& scope);

// Names another approver as the person's delegate for a period, for all flows or one, with an
// optional reason; "Save" (enabled once a delegate is chosen) sends "approval.saveDelegate" and
// closes the dialog when the head took it. The dates go as typed, trimmed.
class DelegateDialog : public QWidget {
    Q_OBJECT
public:
    DelegateDialog(LookupScope& scope, ui::RouteCloser<bool> closer, QWidget* parent = nullptr);

    ui::AppSelect<QString>* delegateChoice() const { return m_delegate; }
    ui::AppSelect<std::optional<QString>>* flowChoice() const { return m_flow; }
    ui::AppField* fromField() const { return m_from; }
    ui::AppField* untilField() const { return m_until; }
    ui::AppField* reasonField() const { return m_reason; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }

    // The "delegate" argument of "approval.saveDelegate"; none while no delegate is chosen.
    std::optional<Json> delegation() const;
    void save();

private:
    [[nodiscard]] static QCoro::Task<void> runSave(QPointer<DelegateDialog> self, Json delegation);
    void refresh();

    LookupScope& m_scope;
    ui::RouteCloser<bool> m_closer;
    ui::AppSelect<QString>* m_delegate;
    ui::AppSelect<std::optional<QString>>* m_flow;
    ui::AppField* m_from;
    ui::AppField* m_until;
    ui::AppField* m_reason;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

// Opens the delegate dialog over the window of `context` (inside the section of `scope`);
// completes when it closes: true when a delegation was saved.
[[nodiscard]] QCoro::Task<bool> showDelegateDialog(QWidget* context, LookupScope& scope);

} // namespace tarvo::approvals

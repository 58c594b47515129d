#pragma once

#include "leave/leave_backend.h"
#include "leave/leave_reads.h"
#include "leave/leave_records.h"
#include "ui/form_dialog.h"
#include "ui/overlay_route.h"
#include "ui/watched.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;

namespace tarvo::ui {
class AppBar;
class AppButton;
class AppField;
class AppIconButton;
class AppSegmented;
class SwitchRow;
class TileListView;
class TileRowRef;
} // namespace tarvo::ui

namespace tarvo::leave {

// Everyone's requests, each with who asked, the type, the days and the status.
class LeaveRequestsContent : public ui::WatchedContent<EveryonesLeave> {
    Q_OBJECT
public:
    explicit LeaveRequestsContent(QWidget* parent = nullptr);
    void showValue(const EveryonesLeave& value) override;
    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> rows() const;
    bool showsEmptyLine() const;

private:
    ui::TileListView* m_list;
};

// The leave types; a row opens the type form, the last row adds a type.
class LeaveTypesContent : public ui::WatchedContent<QList<LeaveType>> {
    Q_OBJECT
public:
    explicit LeaveTypesContent(QWidget* parent = nullptr);
    void showValue(const QList<LeaveType>& types) override;
    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> rows() const;
    ui::TileRowRef addRow() const;
    // The second line of a type's row.
    static QString detailsOf(const LeaveType& type);

Q_SIGNALS:
    // A type to edit, or none for a new one.
    void typeChosen(const std::optional<LeaveType>& type);

private:
    ui::TileListView* m_list;
    QList<LeaveType> m_types;
};

// The holidays, each with a button that removes it, and a last row that adds one.
class LeaveHolidaysContent : public ui::WatchedContent<QList<Holiday>> {
    Q_OBJECT
public:
    explicit LeaveHolidaysContent(QWidget* parent = nullptr);
    void showValue(const QList<Holiday>& holidays) override;
    ui::TileListView* list() const { return m_list; }
    QList<ui::TileRowRef> rows() const;
    ui::TileRowRef addRow() const;

Q_SIGNALS:
    // The holiday's day as the head sent it.
    void removeAsked(const QString& day);
    void addAsked();

private:
    ui::TileListView* m_list;
};

// Everyone's leave, for owners and admins: requests, types and holidays in three tabs, each
// loading on its own.
class LeaveAdminPage : public QWidget {
    Q_OBJECT
public:
    explicit LeaveAdminPage(std::shared_ptr<LeaveBackend> backend, QWidget* parent = nullptr);

    ui::AppBar* appBar() const { return m_bar; }
    ui::AppSegmented* tabs() const { return m_tabs; }
    void showTab(int index);
    ui::Watched<EveryonesLeave>* requestsView() const { return m_requests; }
    ui::Watched<QList<LeaveType>>* typesView() const { return m_types; }
    ui::Watched<QList<Holiday>>* holidaysView() const { return m_holidays; }
    LeaveRequestsContent* requestsContent() const;
    LeaveTypesContent* typesContent() const;
    LeaveHolidaysContent* holidaysContent() const;

    void editType(const std::optional<LeaveType>& type);
    void removeHoliday(const QString& day);
    void addHoliday();

private:
    [[nodiscard]] static QCoro::Task<void> runAddHoliday(QPointer<LeaveAdminPage> self,
                                                         std::shared_ptr<LeaveBackend> backend);

    std::shared_ptr<LeaveBackend> m_backend;
    ui::AppBar* m_bar;
    ui::AppSegmented* m_tabs;
    QStackedWidget* m_stack;
    ui::Watched<EveryonesLeave>* m_requests;
    ui::Watched<QList<LeaveType>>* m_types;
    ui::Watched<QList<Holiday>>* m_holidays;
};

// Adds a leave type or edits one: name, days a year, paid and (for an existing type) in use.
class TypeForm : public ui::FormDialog {
    Q_OBJECT
public:
    TypeForm(std::shared_ptr<LeaveBackend> backend, std::optional<LeaveType> type, QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    ui::AppField* nameField() const { return m_name; }
    ui::AppField* daysField() const { return m_days; }
    ui::SwitchRow* paidSwitch() const { return m_paid; }
    // Null for a new type.
    ui::SwitchRow* activeSwitch() const { return m_active; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }

    void save();

private:
    [[nodiscard]] static QCoro::Task<void> runSave(QPointer<TypeForm> self, std::shared_ptr<LeaveBackend> backend,
                                                   Json args);
    void refresh();

    std::shared_ptr<LeaveBackend> m_backend;
    std::optional<LeaveType> m_type;
    std::optional<ui::RouteCloser<bool>> m_closer;
    ui::AppField* m_name;
    ui::AppField* m_days;
    ui::SwitchRow* m_paid;
    ui::SwitchRow* m_active = nullptr;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

[[nodiscard]] QCoro::Task<bool> showTypeForm(QPointer<QWidget> context, std::shared_ptr<LeaveBackend> backend,
                                             std::optional<LeaveType> type);

// Asks for a holiday's name; the name without blanks at its ends, or none when cancelled.
class HolidayNameDialog : public ui::FormDialog {
    Q_OBJECT
public:
    explicit HolidayNameDialog(QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<QString> closer) { m_closer = std::move(closer); }
    ui::AppField* nameField() const { return m_name; }
    ui::AppButton* saveButton() const { return m_save; }
    void save();

private:
    std::optional<ui::RouteCloser<QString>> m_closer;
    ui::AppField* m_name;
    ui::AppButton* m_save;
};

[[nodiscard]] QCoro::Task<std::optional<QString>> askHolidayName(QPointer<QWidget> context);

} // namespace tarvo::leave

#pragma once

#include "attendance/attendance_ports.h"
#include "attendance/screens/attendance_views.h"
#include "core/container.h"
#include "ui/form_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>

namespace tarvo::ui {
class AppButton;
class AppField;
class SwitchRow;
template <typename T>
class AppSelect;
} // namespace tarvo::ui

namespace tarvo::attendance {

// What the work-locations page shows.
using Places = WorkPlaces;

// Coordinates as typed ("-7.2575, 112.7521"): exactly two finite decimal numbers, taken as
// latitude and longitude in micro-degrees; none otherwise.
std::optional<std::pair<qint64, qint64>> parsedPoint(const QString& text);

// The company's work locations and the attendance policy's two settings.
class LocationsPage : public AttendanceFrame {
    Q_OBJECT
public:
    explicit LocationsPage(Container& scope, QWidget* parent = nullptr);

    [[nodiscard]] static QCoro::Task<Places> readPlaces(std::shared_ptr<AttendanceBackend> backend);

    void edit(const WorkLocation& location, const Branches& branches);
    void add();
    void changeLimit(const AttendancePolicy& policy);
    void setRequireLocation(const AttendancePolicy& policy, bool required);

private:
    AttendanceBindings m_bindings;
};

// The editor of one work location (a new one when none is given).
class LocationForm : public ui::FormDialog {
    Q_OBJECT
public:
    LocationForm(std::optional<WorkLocation> location, Branches branches, AttendanceBindings bindings, QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }

    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* locateButton() const { return m_locate; }
    ui::AppField* pointField() const { return m_point; }
    // The arguments of the save as they would be sent now (none while the form cannot be saved).
    std::optional<Json> arguments() const;
    void save();
    void usePhoneLocation();

private:
    void refresh();
    [[nodiscard]] static QCoro::Task<void> runLocate(QPointer<LocationForm> self, PositionSourceRef source);
    [[nodiscard]] static QCoro::Task<void> runSave(QPointer<LocationForm> self, std::shared_ptr<AttendanceBackend> backend, Json args);

    std::optional<WorkLocation> m_location;
    Branches m_branches;
    AttendanceBindings m_bindings;
    std::optional<QString> m_branch;
    bool m_active = true;
    ui::AppField* m_name;
    ui::AppField* m_point;
    ui::AppField* m_radius;
    ui::AppSelect<std::optional<QString>>* m_branchSelect;
    ui::SwitchRow* m_inUse = nullptr;
    ui::AppButton* m_locate = nullptr;
    ui::AppButton* m_save;
    std::optional<ui::RouteCloser<bool>> m_closer;
};

// The limit for attendance sent late, in whole hours; none when cancelled or not a whole number.
class HoursDialog : public ui::FormDialog {
    Q_OBJECT
public:
    HoursDialog(qint64 hours, QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<std::optional<qint64>> closer) { m_closer = std::move(closer); }
    ui::AppField* field() const { return m_hours; }
    void save();

private:
    ui::AppField* m_hours;
    std::optional<ui::RouteCloser<std::optional<qint64>>> m_closer;
};

} // namespace tarvo::attendance

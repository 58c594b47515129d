#pragma once

#include "attendance/attendance_ports.h"
#include "attendance/screens/attendance_views.h"
#include "core/container.h"
#include "ui/form_dialog.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
} // namespace tarvo::ui

namespace tarvo::attendance {

// A kiosk PIN: 4 to 6 of the digits 0 to 9.
bool validKioskPin(const QString& pin);

// Who may clock in with a PIN on their branch's till: people without a phone get a PIN here, and
// lose it again. The device never reads a PIN back; it sends a new one inside a signed command.
class KioskPinsPage : public AttendanceFrame {
    Q_OBJECT
public:
    explicit KioskPinsPage(Container& scope, QWidget* parent = nullptr);

    // The staff in the head's order, the branch names and who has a PIN.
    struct Roster {
        Branches branches;
        QList<StaffMember> people;
        QSet<QString> withPin;
    };
    [[nodiscard]] static QCoro::Task<Roster> read(std::shared_ptr<AttendanceBackend> backend);

    void choose(const StaffMember& person, const QString& action);

private:
    std::shared_ptr<AttendanceBackend> m_backend;
};

// Asks for a person's new PIN; answers the PIN as typed, or nothing when cancelled.
class PinDialog : public ui::FormDialog {
    Q_OBJECT
public:
    explicit PinDialog(const QString& name, QWidget* parent = nullptr);
    void setCloser(ui::RouteCloser<QString> closer) { m_closer = std::move(closer); }
    ui::AppField* field() const { return m_pin; }
    ui::AppButton* saveButton() const { return m_save; }

private:
    ui::AppField* m_pin;
    ui::AppButton* m_save;
    std::optional<ui::RouteCloser<QString>> m_closer;
};

[[nodiscard]] QCoro::Task<std::optional<QString>> showPinDialog(QPointer<QWidget> context, QString name);

} // namespace tarvo::attendance

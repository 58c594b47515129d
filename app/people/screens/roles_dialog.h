#pragma once

#include "people/people_backend.h"
#include "people/person.h"
#include "ui/form_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QStringList>

#include <memory>

class QCheckBox;

namespace tarvo::ui {
class AppButton;
class AppField;
} // namespace tarvo::ui

namespace tarvo::people {

// Sets a person's roles: "Admin", a manager box for each branch the page loaded, and the other
// (free) roles as comma-separated text. Save sends "people.setRoles" with the whole new list
// through the people guard and closes the dialog when the head took it.
class RolesDialog : public ui::FormDialog {
    Q_OBJECT
public:
    RolesDialog(std::shared_ptr<PeopleBackend> backend, Person person, Branches branches, QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    QCheckBox* adminBox() const { return m_admin; }
    // The manager box of a branch, or null.
    QCheckBox* managerBox(const QString& branchId) const;
    ui::AppField* othersField() const { return m_others; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }
    // The roles Save sends now.
    QStringList chosen() const;

    void save();
    void cancel();

private:
    QCheckBox* addBox(const QString& label, const QString& role);

    std::shared_ptr<PeopleBackend> m_backend;
    Person m_person;
    std::optional<ui::RouteCloser<bool>> m_closer;
    // The ticked roles in the order they were ticked, after the person's own.
    QStringList m_roles;
    QCheckBox* m_admin;
    QList<QCheckBox*> m_managers;
    ui::AppField* m_others;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

// Shows the roles dialog over the window of `context`; true when the head took the new roles.
[[nodiscard]] QCoro::Task<bool> showRolesDialog(QPointer<QWidget> context, std::shared_ptr<PeopleBackend> backend,
                                                Person person, Branches branches);

} // namespace tarvo::people

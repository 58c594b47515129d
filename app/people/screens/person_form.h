#pragma once

#include "people/people_backend.h"
#include "people/person.h"
#include "ui/form_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppField;
template <typename T>
class AppSelect;
} // namespace tarvo::ui

namespace tarvo::people {

// A branch to choose in the person form: none, or a branch by id.
struct BranchChoice {
    std::optional<QString> id;
    QString name;
    bool operator==(const BranchChoice& other) const { return id == other.id; }
};

// Adds a person, or edits a person's name, phone number, e-mail and branch. Save sends
// "people.save" through the people guard and closes the form when the head took it; after a
// failure the form stays open with everything typed.
class PersonForm : public ui::FormDialog {
    Q_OBJECT
public:
    PersonForm(std::shared_ptr<PeopleBackend> backend, std::optional<Person> person, QWidget* parent = nullptr);

    void setCloser(ui::RouteCloser<bool> closer) { m_closer = std::move(closer); }
    ui::AppField* nameField() const { return m_name; }
    ui::AppField* phoneField() const { return m_phone; }
    ui::AppField* emailField() const { return m_email; }
    ui::AppSelect<BranchChoice>* branchSelect() const { return m_branchSelect; }
    ui::AppButton* saveButton() const { return m_save; }
    ui::AppButton* cancelButton() const { return m_cancel; }
    // The branch chosen now: none, or a branch id.
    const std::optional<QString>& chosenBranch() const { return m_branch; }
    // The branches offered, "No branch" first.
    std::vector<BranchChoice> offeredBranches() const;

    void save();
    void cancel();

private:
    [[nodiscard]] static QCoro::Task<void> runReadBranches(QPointer<PersonForm> self,
                                                           std::shared_ptr<PeopleBackend> backend);
    void refresh();
    void showBranches(const Branches& branches);
    BranchChoice choiceOf(const std::optional<QString>& id) const;

    std::shared_ptr<PeopleBackend> m_backend;
    std::optional<Person> m_person;
    std::optional<ui::RouteCloser<bool>> m_closer;
    std::optional<QString> m_branch;
    Branches m_branches;
    ui::AppField* m_name;
    ui::AppField* m_phone;
    ui::AppField* m_email;
    ui::AppSelect<BranchChoice>* m_branchSelect;
    ui::AppButton* m_cancel;
    ui::AppButton* m_save;
};

// Shows the person form over the window of `context` (for a new person when `person` is none);
// true when the head took the change, false when the form was cancelled.
[[nodiscard]] QCoro::Task<bool> showPersonForm(QPointer<QWidget> context, std::shared_ptr<PeopleBackend> backend,
                                               std::optional<Person> person);

} // namespace tarvo::people

/*
 * Edits one person's name, phone, e-mail and branch in a dialog, or starts a new person when none
 * is given. The constructor fills the fields, shows the branch select with nothing read yet, and
 * starts a read of the directory whose answer later refills it. The chosen branch lives in
 * m_branch, apart from the select, so it survives that refill. Saving gathers the fields into one
 * command, and the closer handed over by showPersonForm lets the dialog end and answer its caller.
 */
#include "people/screens/person_form.h"

#include "people/people_reads.h"
#include "people/people_strings.h"
#include "people/screens/guarded_commands.h"
#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_select.h"
#include "ui/overlay_host.h"

#include "core/async.h"
#include "people/people_log.h"

#include <QVBoxLayout>

namespace tarvo::people {

PersonForm::PersonForm(std::shared_ptr<PeopleBackend> backend, std::optional<Person> person, QWidget* parent)
    : ui::FormDialog(tPeople(person ? QStringLiteral("form.editTitle") : QStringLiteral("form.addTitle")), parent),
      m_backend(std::move(backend)), m_person(std::move(person))
{
    setObjectName(QStringLiteral("person-form"));
    setPreferredWidth(440);
    // Must come before showBranches below, which takes the select's value from m_branch.
    if (m_person)
        m_branch = m_person->branch;

    m_name = new ui::AppField(tPeople(QStringLiteral("form.name")));
    m_name->setObjectName(QStringLiteral("person-form-name"));
    m_name->setAutofocus(true);
    m_phone = new ui::AppField(tPeople(QStringLiteral("form.phone")));
    m_phone->setObjectName(QStringLiteral("person-form-phone"));
    m_phone->setKeyboardType(ui::AppKeyboardType::phone);
    m_email = new ui::AppField(tPeople(QStringLiteral("form.email")));
    m_email->setObjectName(QStringLiteral("person-form-email"));
    m_email->setKeyboardType(ui::AppKeyboardType::email);
    if (m_person) {
        m_name->setText(m_person->name);
        m_phone->setText(m_person->phone.value_or(QString()));
        m_email->setText(m_person->email.value_or(QString()));
    }
    m_branchSelect = new ui::AppSelect<BranchChoice>(tPeople(QStringLiteral("form.branch")), QString(),
                                                     [](const BranchChoice& choice) { return choice.name; });
    m_branchSelect->setObjectName(QStringLiteral("person-form-branch"));
    // Just the id is kept. "No branch" carries nullopt, so picking it clears m_branch.
    m_branchSelect->setOnChanged([this](const BranchChoice& choice) { m_branch = choice.id; });
    body()->addWidget(m_name);
    body()->addWidget(m_phone);
    body()->addWidget(m_email);
    body()->addWidget(m_branchSelect);

    m_cancel = addAction(tPeople(QStringLiteral("common.cancel")), ui::AppButtonVariant::ghost);
    m_cancel->setObjectName(QStringLiteral("person-form-cancel"));
    m_save = addAction(tPeople(QStringLiteral("common.save")), ui::AppButtonVariant::primary);
    m_save->setObjectName(QStringLiteral("person-form-save"));
    connect(m_cancel, &ui::AppButton::clicked, this, &PersonForm::cancel);
    connect(m_save, &ui::AppButton::clicked, this, &PersonForm::save);
    connect(m_name, &ui::AppField::textChanged, this, &PersonForm::refresh);
    // Submitting from a field does not go through the Save button, which is why save() checks the
    // enabled state itself.
    for (ui::AppField* field : {m_name, m_phone, m_email})
        connect(field, &ui::AppField::submitted, this, &PersonForm::save);

    showBranches({});
    refresh();
    // The QPointer lets the read outlast the form, and the task holds its own share of the
    // backend.
    fireAndForget(runReadBranches(QPointer<PersonForm>(this), m_backend), QStringLiteral("Person form branches"));
}

// Two branches give three choices; before the read, or after a failed one, there is just the
// first.
std::vector<BranchChoice> PersonForm::offeredBranches() const
{
    std::vector<BranchChoice> choices{BranchChoice{std::nullopt, tPeople(QStringLiteral("person.noBranch"))}};
    for (const Branch& branch : m_branches)
        choices.push_back(BranchChoice{branch.id, branch.name});
    return choices;
}

// BranchChoice compares by id alone, so the value built here equals the option with the same id
// even if their names differ.
BranchChoice PersonForm::choiceOf(const std::optional<QString>& id) const
{
    if (!id)
        return BranchChoice{std::nullopt, tPeople(QStringLiteral("person.noBranch"))};
    // A branch the directory does not name (yet) shows its id.
    return BranchChoice{id, branchName(m_branches, id).value_or(*id)};
}

// m_branches is replaced first because offeredBranches and choiceOf both read it. The value is
// then set again from m_branch, so a choice made while the read was running is kept.
void PersonForm::showBranches(const Branches& branches)
{
    m_branches = branches;
    m_branchSelect->setOptions(offeredBranches());
    m_branchSelect->setValue(choiceOf(m_branch));
}

// Static, with arguments held by value, so the coroutine does not reach through a form that was
// closed during the wait; self is tested before it is used.
QCoro::Task<void> PersonForm::runReadBranches(QPointer<PersonForm> self, std::shared_ptr<PeopleBackend> backend)
{
    std::optional<BranchDirectory> directory;
    try {
        auto reading = readDirectory(std::move(backend));
        directory = co_await std::move(reading);
    } catch (...) {
        // Without the directory only "No branch" is offered; the rest of the form works.
        qCInfo(lcPeople).noquote() << "The branches could not be read for the person form:"
                                   << errorText(std::current_exception());
    }
    if (self && directory)
        self->showBranches(directory->branches);
}

void PersonForm::refresh()
{
    // A name of spaces, such as "  ", trims to empty and leaves Save disabled.
    m_save->setEnabled(!m_name->text().trimmed().isEmpty());
}

void PersonForm::save()
{
    if (!m_save->isEnabled())
        return;
    const std::optional<QString> id = m_person ? std::optional<QString>(m_person->id) : std::nullopt;
    Json args = savePersonArgs(id, m_name->text(), m_phone->text(), m_email->text(), m_branch);
    fireAndForget(sendFromDialog(this, m_closer, m_backend, QStringLiteral("people.save"), std::move(args)),
                  QStringLiteral("Save person"));
}

void PersonForm::cancel()
{
    // Before the closer has been handed over there is nothing to dismiss, and the call does
    // nothing.
    if (m_closer)
        m_closer->dismiss();
}

QCoro::Task<bool> showPersonForm(QPointer<QWidget> context, std::shared_ptr<PeopleBackend> backend,
                                 std::optional<Person> person)
{
    auto* form = new PersonForm(std::move(backend), std::move(person));
    return ui::FormDialog::showOver(
        std::move(context), form, [form](ui::RouteCloser<bool> closer) { form->setCloser(std::move(closer)); },
        ui::FormDialog::overlayOptions(480, QStringLiteral("person-form-route")));
}

} // namespace tarvo::people

#include "moc_person_form.cpp"

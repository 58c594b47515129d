/*
 * Drives the person form and the roles dialog through their own fields and buttons, and compares
 * the JSON they send with exact texts. A test opens a dialog over a blank page, settles until it
 * is the top route, acts on it, settles again, and then reads the recorded commands, the top route
 * and the result. The backend's answer is a function that a test may swap at any point, so one
 * dialog can meet a good read and then a refused save.
 */
#include "people/screens/person_form.h"
#include "people/screens/roles_dialog.h"
#include "testing/people/people_fixture.h"

#include "ui/app_button.h"
#include "ui/app_field.h"
#include "ui/app_select.h"

#include <QCheckBox>
#include <QLineEdit>

using namespace tarvo;
using namespace tarvo::people;
using namespace tarvo::people::testing;

namespace {

class DialogsTest : public PeopleScreenTest {
protected:
    void SetUp() override
    {
        makeContainer();
        page = new QWidget;
        show(page);
        // The form takes its branches from people.list. Other commands get an empty object, which
        // is enough for a save to count as taken.
        backend->answer = [](const Sent& s) -> Json {
            if (s.name == QLatin1String("people.list"))
                return parsed(R"({"people": [], "branches": {"b1": "Pusat", "b2": "Pasar"}})");
            return Json::object();
        };
    }

    template <typename D>
    D* panel() const
    {
        // Null both when no dialog is up and when the top panel is of another type, so one null
        // check covers the two.
        return topRoute() ? qobject_cast<D*>(topRoute()->panel()) : nullptr;
    }

    // Opens the person form and keeps what it completes with.
    PersonForm* openForm(std::optional<Person> person)
    {
        auto showing = showPersonForm(page, backend, std::move(person));
        fireAndForget(keep(std::move(showing), &saved), QStringLiteral("form"));
        settle();
        return panel<PersonForm>();
    }
    // Takes the task by value so that the coroutine's own frame owns it while suspended. `out` is
    // written when the dialog completes, so it must outlive the task; a fixture member does.
    static QCoro::Task<void> keep(QCoro::Task<bool> task, std::optional<bool>* out)
    {
        *out = co_await std::move(task);
    }

    QWidget* page = nullptr;
    // Empty while the dialog is open, then true after a save and false after a cancel.
    std::optional<bool> saved;
};

Person ana()
{
    Person p;
    p.id = QStringLiteral("p1");
    p.name = QStringLiteral("Ana");
    p.branch = QStringLiteral("b2");
    return p;
}

} // namespace

TEST_F(DialogsTest, ANewPersonIsSavedWithTheTextsTrimmedOnceTheNameHasMoreThanBlanks)
{
    PersonForm* form = openForm(std::nullopt);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Add person"));
    EXPECT_TRUE(form->nameField()->lineEdit()->hasFocus());
    EXPECT_FALSE(form->saveButton()->isEnabled());
    QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral("   "));
    EXPECT_FALSE(form->saveButton()->isEnabled());
    // Typed after the three blanks, so the field holds "   Budi " and the name sent below shows
    // both ends trimmed.
    QTest::keyClicks(form->nameField()->lineEdit(), QStringLiteral("Budi "));
    EXPECT_TRUE(form->saveButton()->isEnabled());
    form->emailField()->setText(QStringLiteral(" budi@toko.id "));
    // The branches arrived: "No branch" first, then the head's order.
    std::vector<QString> names;
    for (const BranchChoice& c : form->offeredBranches())
        names.push_back(c.name);
    // "Pusat" before "Pasar" is the order of the answer; a sort by name would turn them round.
    EXPECT_EQ(names, (std::vector<QString>{"No branch", "Pusat", "Pasar"}));

    form->saveButton()->activate();
    settle();
    // The form's people.list read is not among the commands, so a whole add counts as one.
    ASSERT_EQ(backend->commands().size(), 1);
    EXPECT_EQ(backend->commands()[0].name, QStringLiteral("people.save"));
    // Compares dumped text, so the order of the keys counts too. A new person has no "id", an
    // untouched phone goes out as "" and no branch as null.
    EXPECT_EQ(json::dump(backend->commands()[0].args),
              QByteArray(R"({"person":{"name":"Budi","phone":"","email":"budi@toko.id","branch":null}})"));
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(saved, true);
}

TEST_F(DialogsTest, EditingSendsTheIdAndAFailureKeepsTheFormOpenWithWhatWasTyped)
{
    PersonForm* form = openForm(ana());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Edit details"));
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("Ana"));
    EXPECT_EQ(form->phoneField()->text(), QString());
    EXPECT_EQ(form->branchSelect()->displayText(), QStringLiteral("Pasar"));
    // Swapped after the form has read its branches, so it is the save that meets the refusal.
    backend->answer = [](const Sent&) -> Json { throw refused("invalid", "That e-mail is taken"); };
    form->emailField()->setText(QStringLiteral("ana@toko.id"));
    form->saveButton()->activate();
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("That e-mail is taken"));
    ASSERT_EQ(panel<PersonForm>(), form);
    EXPECT_EQ(form->emailField()->text(), QStringLiteral("ana@toko.id"));
    EXPECT_TRUE(form->saveButton()->isEnabled());
    EXPECT_EQ(json::dump(backend->commands()[0].args),
              QByteArray(R"({"person":{"id":"p1","name":"Ana","phone":"","email":"ana@toko.id","branch":"b2"}})"));

    // Cancel sends nothing more.
    form->cancelButton()->activate();
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(backend->commands().size(), 1);
    EXPECT_EQ(saved, false);
}

TEST_F(DialogsTest, WithoutTheDirectoryOnlyNoBranchIsOfferedAndThePersonsBranchStaysChosen)
{
    backend->answer = [](const Sent& s) -> Json {
        if (s.name == QLatin1String("people.list"))
            throw refused("closed", "The session has ended");
        return Json::object();
    };
    PersonForm* form = openForm(ana());
    ASSERT_EQ(form->offeredBranches().size(), 1u);
    // "b2" is not among the offered branches but stays the value, so saving after a failed
    // directory read does not wipe the person's branch.
    EXPECT_EQ(form->chosenBranch(), QStringLiteral("b2"));
    form->saveButton()->activate();
    settle();
    EXPECT_EQ(backend->commands().last().args["person"]["branch"], "b2");
}

TEST_F(DialogsTest, TheRolesDialogStartsFromThePersonsRolesAndSendsTheWholeList)
{
    Person person = ana();
    // One role of each kind: a free one, "admin", and a manager role whose branch is not in the
    // list passed below and so has no box.
    person.roles = {QStringLiteral("finance"), QStringLiteral("admin"), QStringLiteral("manager@gone")};
    auto showing = showRolesDialog(page, backend, person, Branches{{QStringLiteral("b1"), QStringLiteral("Pusat")}});
    fireAndForget(keep(std::move(showing), &saved), QStringLiteral("roles"));
    settle();
    auto* dialog = panel<RolesDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title(), QStringLiteral("Roles for Ana"));
    EXPECT_TRUE(dialog->adminBox()->isChecked());
    EXPECT_EQ(dialog->adminBox()->text(), QStringLiteral("Admin"));
    ASSERT_NE(dialog->managerBox(QStringLiteral("b1")), nullptr);
    EXPECT_EQ(dialog->managerBox(QStringLiteral("b1"))->text(), QStringLiteral("Manager, Pusat"));
    EXPECT_FALSE(dialog->managerBox(QStringLiteral("b1"))->isChecked());
    EXPECT_EQ(dialog->othersField()->text(), QStringLiteral("finance"));
    // Unchanged: the ticked roles, then the free ones; a manager role of an unknown branch stays.
    EXPECT_EQ(dialog->chosen(), (QStringList{"admin", "manager@gone", "finance"}));

    // The ticked roles start as admin, manager@gone. Ticking b1 appends manager@b1 and unticking
    // Admin takes admin out, which leaves manager@gone, manager@b1. The text then adds its parts
    // trimmed and in lower case, without the blank one and the second "hr": hr, finance.
    dialog->managerBox(QStringLiteral("b1"))->setChecked(true);
    dialog->adminBox()->setChecked(false);
    dialog->othersField()->setText(QStringLiteral(" HR, ,hr,Finance "));
    dialog->saveButton()->activate();
    settle();
    ASSERT_EQ(backend->commands().size(), 1);
    EXPECT_EQ(backend->commands()[0].name, QStringLiteral("people.setRoles"));
    EXPECT_EQ(json::dump(backend->commands()[0].args),
              QByteArray(R"({"id":"p1","roles":["manager@gone","manager@b1","hr","finance"]})"));
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(saved, true);
}

/*
 * Drives the person page from its buttons to the commands it sends, against a scripted backend
 * that answers by command name. open() builds the container, installs the answers and shows the
 * page, and the tests then read the widgets through page->content(). To change the data under an
 * open page, answerWith() replaces the answers, backend->stream.notify() makes the page load
 * again, and settle() lets that work finish before the checks. Dialogs are reached through
 * topRoute(), so one has to be closed before the next can be told apart from it.
 */
#include "people/screens/enrol_phone_dialog.h"
#include "people/screens/person_form.h"
#include "people/screens/person_page.h"
#include "people/screens/roles_dialog.h"
#include "testing/people/people_fixture.h"

#include "sync/transport/frame_channel.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_icon_button.h"
#include "ui/list_tile.h"
#include "ui/qr_view.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace tarvo;
using namespace tarvo::people;
using namespace tarvo::people::testing;

namespace {

// The branches every loaded page knows. An id found here is shown by name, so "manager@b2" reads
// "Manager, Pasar"; an id such as "b9" is deliberately absent.
const char* kBranches = R"({"b1": "Pusat", "b2": "Pasar"})";

class PersonPageTest : public PeopleScreenTest {
protected:
    // A person page over `person` (a person map) and `phones`, on a device that may or may not
    // change roles.
    PersonPage* open(Json person, Json phones = Json::array(), bool manage = true, PersonTiles tiles = {},
                     EnrolLinks links = {})
    {
        // The container and the answers must be ready before the page is shown: the tests use
        // page->content() straight after open() returns, with no settle() in between.
        makeContainer(manage);
        answerWith(std::move(person), std::move(phones));
        return show(new PersonPage(backend, QStringLiteral("p1"), std::move(tiles), std::move(links)));
    }
    // Replaces the whole answer function, including any refusal a test put there. A page that is
    // already loaded shows nothing of it until it asks again, after a notice or a press on its
    // try-again button.
    void answerWith(Json person, Json phones)
    {
        // Both maps are captured by value because the function stays in backend->answer and runs
        // for later requests, long after this call has returned.
        backend->answer = [person, phones](const Sent& s) -> Json {
            if (s.name == QLatin1String("people.get"))
                return Json{{"person", person}, {"phones", phones}};
            // The list of people is empty because only the branches matter here: they name the
            // branch of a role and fill the manager boxes of the roles dialog.
            if (s.name == QLatin1String("people.list"))
                return Json{{"people", Json::array()}, {"branches", parsed(kBranches)}};
            if (s.name == QLatin1String("people.enrolPhone"))
                return parsed(R"({"code": "ENROL-CODE"})");
            // Other commands, such as people.revokePhone and people.deactivate, succeed with an
            // empty map, so the tests judge them by what was sent.
            return Json::object();
        };
    }
    static Json person(const char* text) { return parsed(text); }
};

} // namespace

TEST_F(PersonPageTest, WhatThePageOffersDependsOnTheDeviceAndThePerson)
{
    // One device and person with the expected page: `change` is the button for roles, `note` the
    // text about roles, `actions` covers both enrol and deactivate, `left` is the row with the
    // leaving date, and `roles` is the subtitle of the roles row.
    struct Case {
        const char* what;
        bool manage;
        const char* person;
        bool change, note, actions, left;
        const char* roles;
    };
    // With `manage` false an admin's page swaps the change button for the note but keeps the
    // actions. The owner and someone who left get no button, note or actions even with `manage`
    // true. An empty role list reads "Staff member", and a role without a name of its own, such as
    // "hr", is shown as it is.
    const Case cases[] = {
        {"an admin on the owner's device", true, R"({"id":"p1","name":"Ana","roles":["admin"]})", true, false, true,
         false, "Admin"},
        {"an admin on an admin's device", false, R"({"id":"p1","name":"Ana","roles":["admin"]})", false, true, true,
         false, "Admin"},
        {"the owner", true, R"({"id":"p1","name":"Ana","roles":["owner"]})", false, false, false, false, "Owner"},
        {"someone who left", true, R"({"id":"p1","name":"Ana","roles":[],"active":false,"left":"2025-02-01"})", false,
         false, false, true, "Staff member"},
        {"a staff member", true, R"({"id":"p1","name":"Ana","branch":"b2","roles":["manager@b2","hr"]})", true, false,
         true, false, "Manager, Pasar \u00B7 hr"},
    };
    for (const Case& c : cases) {
        auto* page = open(person(c.person), Json::array(), c.manage);
        ASSERT_NE(page->content(), nullptr) << c.what;
        PersonContent* content = page->content();
        EXPECT_EQ(content->appBar()->title(), QStringLiteral("Ana")) << c.what;
        // isVisibleTo(content) asks whether the widget would show if the content did, so the
        // answer does not depend on the state of the window around it.
        EXPECT_EQ(content->changeRolesButton()->isVisibleTo(content), c.change) << c.what;
        EXPECT_EQ(content->rolesNote()->isVisibleTo(content), c.note) << c.what;
        EXPECT_EQ(content->enrolButton()->isVisibleTo(content), c.actions) << c.what;
        EXPECT_EQ(content->deactivateButton()->isVisibleTo(content), c.actions) << c.what;
        EXPECT_EQ(content->leftRow()->isVisibleTo(content), c.left) << c.what;
        EXPECT_EQ(content->rolesRow()->subtitle(), QString::fromUtf8(c.roles)) << c.what;
        if (c.left) {
            EXPECT_EQ(content->leftRow()->title(), QStringLiteral("Left on 2025-02-01"));
        }
        // Each pass opens a page of its own, so the navigator of this pass leaves the host's
        // layout and is deleted before the next open(). `page` and `content` must not be used
        // after this.
        host->layout()->removeWidget(navigator);
        delete navigator;
    }
}

TEST_F(PersonPageTest, BranchContactRowsAndPhones)
{
    // The phones cover the three cases that matter for revoking: d1 is a member's and in use, d2
    // is a member's but already revoked, d3 belongs to the owner.
    auto* page = open(person(R"({"id":"p1","name":"Ana","branch":"b9","phone":"0812","email":null})"),
                      parsed(R"([{"device":"d1","role":"member"},{"device":"d2","role":"member","revoked":true},
                                 {"device":"d3","role":"owner"}])"));
    PersonContent* content = page->content();
    EXPECT_EQ(content->branchRow()->title(), QStringLiteral("No branch")); // b9 is not a known branch
    EXPECT_TRUE(content->phoneRow()->isVisibleTo(content));
    EXPECT_EQ(content->phoneRow()->title(), QStringLiteral("0812"));
    // A contact row is hidden when its value is null, as the email is here, rather than shown
    // empty.
    EXPECT_FALSE(content->mailRow()->isVisibleTo(content));
    EXPECT_FALSE(content->noPhonesRow()->isVisibleTo(content));
    ASSERT_EQ(content->phoneRows().size(), 3);
    EXPECT_EQ(content->phoneRowOf(QStringLiteral("d1"))->title(), QStringLiteral("Phone"));
    EXPECT_EQ(content->phoneRowOf(QStringLiteral("d1"))->subtitle(), QStringLiteral("In use \u00B7 ID d1"));
    EXPECT_EQ(content->phoneRowOf(QStringLiteral("d2"))->subtitle(), QStringLiteral("Revoked \u00B7 ID d2"));
    EXPECT_EQ(content->phoneRowOf(QStringLiteral("d3"))->title(), QStringLiteral("Owner's device"));
    // Only a member's own phone that is in use can be revoked.
    EXPECT_TRUE(content->revokeButtonOf(QStringLiteral("d1"))->isVisibleTo(content));
    EXPECT_FALSE(content->revokeButtonOf(QStringLiteral("d2"))->isVisibleTo(content));
    EXPECT_FALSE(content->revokeButtonOf(QStringLiteral("d3"))->isVisibleTo(content));

    // Revoking sends at once, without asking; the page changes only when the head's notice comes.
    content->revokeButtonOf(QStringLiteral("d1"))->activate();
    settle();
    // Exactly one, although the page has already read people.get and people.list: commands() does
    // not count those reads.
    ASSERT_EQ(backend->commands().size(), 1);
    EXPECT_EQ(backend->commands()[0].name, QStringLiteral("people.revokePhone"));
    EXPECT_EQ(json::dump(backend->commands()[0].args), QByteArray(R"({"device":"d1"})"));
    EXPECT_EQ(content->phoneRowOf(QStringLiteral("d1"))->subtitle(), QStringLiteral("In use \u00B7 ID d1"));

    // A notice reloads: the row of d1 is the same widget, now revoked; a phone that went is gone.
    ui::ListTile* before = content->phoneRowOf(QStringLiteral("d1"));
    // The new answers go in before the notice, since the reload reads whatever is installed at
    // that moment. They drop d2 and d3, so one row must remain.
    answerWith(person(R"({"id":"p1","name":"Ana"})"), parsed(R"([{"device":"d1","role":"member","revoked":true}])"));
    backend->stream.notify();
    settle();
    // Comparing pointers proves that rows are matched by device and updated in place. Rebuilding
    // them would show the same text but lose the keyboard focus.
    EXPECT_EQ(content->phoneRowOf(QStringLiteral("d1")), before);
    EXPECT_EQ(before->subtitle(), QStringLiteral("Revoked \u00B7 ID d1"));
    EXPECT_EQ(content->phoneRows().size(), 1);

    answerWith(person(R"({"id":"p1","name":"Ana"})"), Json::array());
    backend->stream.notify();
    settle();
    EXPECT_TRUE(content->noPhonesRow()->isVisibleTo(content));
    EXPECT_EQ(content->noPhonesRow()->title(), QStringLiteral("No phones enrolled yet."));
}

TEST_F(PersonPageTest, ExtraTilesAreBuiltForThePersonInOrderAndKeptWhileThePersonIsTheSame)
{
    // Logs each call of a builder, so the test can check both the order of the calls and whether a
    // reload made new ones.
    QStringList built;
    PersonTiles tiles{
        [&](const Person& p) {
            built.append(QStringLiteral("cashier:") + p.name);
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("tile-cashier"));
            w->setMinimumHeight(10);
            return w;
        },
        [&](const Person& p) {
            built.append(QStringLiteral("terms:") + p.id);
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("tile-terms"));
            w->setMinimumHeight(10);
            return w;
        },
    };
    auto* page = open(person(R"({"id":"p1","name":"Ana"})"), Json::array(), true, tiles);
    EXPECT_EQ(built, (QStringList{"cashier:Ana", "terms:p1"}));
    auto* box = page->content()->tilesBox();
    // Direct children only, so that widgets nested inside a tile would not be counted as tiles.
    ASSERT_EQ(box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
    backend->stream.notify();
    settle();
    // The reload brought an equal person, so neither builder ran again and the count is still 2.
    EXPECT_EQ(built.size(), 2);
    // The id is the same but the name differs, which is enough to count as another person. Both
    // builders run again, 2 + 2 = 4, because a tile built for the old map could still show the old
    // name.
    answerWith(person(R"({"id":"p1","name":"Ana Maria"})"), Json::array());
    backend->stream.notify();
    settle();
    EXPECT_EQ(built.size(), 4);
    EXPECT_EQ(built.last(), QStringLiteral("terms:p1"));
}

TEST_F(PersonPageTest, EnrollingAPhoneAsksTheHeadForACodeAndShowsItsDialog)
{
    EnrolLinks links;
    links.downloadPage = QUrl(QStringLiteral("https://apps.example.co.id/tarvo"));
    auto* page = open(person(R"({"id":"p1","name":"Ana","roles":["admin"]})"), Json::array(), true, {}, links);
    page->content()->enrolButton()->activate();
    settle();
    ASSERT_EQ(backend->commands().size(), 1);
    EXPECT_EQ(backend->commands()[0].name, QStringLiteral("people.enrolPhone"));
    EXPECT_EQ(json::dump(backend->commands()[0].args), QByteArray(R"({"id":"p1"})"));
    ASSERT_NE(topRoute(), nullptr);
    // qobject_cast gives null for a panel of another class, so the check below proves the kind of
    // dialog as well as its presence.
    auto* dialog = qobject_cast<EnrolPhoneDialog*>(topRoute()->panel());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->code(), QStringLiteral("ENROL-CODE"));
    EXPECT_EQ(dialog->title(), QStringLiteral("Ana's phone"));
    // The install code is the download page the page was given.
    EXPECT_EQ(dialog->installCode()->text(), QStringLiteral("https://apps.example.co.id/tarvo"));
    // Its short code asks for this person.
    dialog->askShortCode();
    settle();
    // last() is used because the earlier people.enrolPhone is still first in the list.
    EXPECT_EQ(backend->commands().last().name, QStringLiteral("people.joinCode"));
    EXPECT_EQ(json::dump(backend->commands().last().args), QByteArray(R"({"id":"p1"})"));
    dialog->doneButton()->activate();
    settle();
    // The dialog has to be gone here, because the two failures below are recognised by topRoute()
    // staying null.
    EXPECT_EQ(topRoute(), nullptr);

    // When the head refuses, no dialog opens and the refusal shows.
    backend->answer = [](const Sent& s) -> Json {
        // The "forbidden" refusal appears as "Not allowed: " followed by the head's own words.
        if (s.name == QLatin1String("people.enrolPhone"))
            throw refused("forbidden", "Owners and admins only");
        return Json::object();
    };
    page->enrol();
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(snackbarText(), QStringLiteral("Not allowed: Owners and admins only"));
    // No head at all: said too (the page used to stay silent).
    ui::dismissSnackbar();
    // Unlike a refusal, a SocketError does not show its own text: "No head found" is replaced by a
    // fixed sentence.
    backend->answer = [](const Sent&) -> Json { throw sync::SocketError(QStringLiteral("No head found")); };
    page->enrol();
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_EQ(snackbarText(), QStringLiteral("Can't reach the head."));
}

TEST_F(PersonPageTest, DeactivatingAsksFirstAndSendsOnlyOnYes)
{
    auto* page = open(person(R"({"id":"p1","name":"Ana"})"));
    page->content()->deactivateButton()->activate();
    settle();
    // The null test makes a missing dialog fail at the ASSERT below instead of crashing the run.
    auto* ask = topRoute() ? qobject_cast<ui::AppDialog*>(topRoute()->panel()) : nullptr;
    ASSERT_NE(ask, nullptr);
    EXPECT_EQ(ask->accessibleName(), QStringLiteral("Deactivate Ana?"));
    EXPECT_EQ(ask->confirmButton()->label(), QStringLiteral("Deactivate"));
    ask->cancelButton()->activate();
    settle();
    EXPECT_TRUE(backend->commands().isEmpty());

    // Cancelling closed the first question, so the button is pressed again and the new dialog
    // fetched from topRoute().
    page->content()->deactivateButton()->activate();
    settle();
    ask = qobject_cast<ui::AppDialog*>(topRoute()->panel());
    ask->confirmButton()->activate();
    settle();
    // One command after two questions: the cancelled one added nothing.
    ASSERT_EQ(backend->commands().size(), 1);
    EXPECT_EQ(backend->commands()[0].name, QStringLiteral("people.deactivate"));
    EXPECT_EQ(json::dump(backend->commands()[0].args), QByteArray(R"({"id":"p1"})"));
    // The page stays.
    EXPECT_EQ(navigator->current(), page);
}

TEST_F(PersonPageTest, EditAndChangeRolesOpenTheirDialogsWithThePersonAndTheLoadedBranches)
{
    auto* page = open(person(R"({"id":"p1","name":"Ana","roles":["admin","finance"]})"));
    // The button is found by its object name, so "person-edit" must stay the same in the page;
    // otherwise findChild gives null and this line crashes.
    page->content()->appBar()->findChild<ui::AppIconButton*>(QStringLiteral("person-edit"))->activate();
    settle();
    auto* form = qobject_cast<PersonForm*>(topRoute()->panel());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Edit details"));
    topRoute()->dismiss();
    settle();

    page->content()->changeRolesButton()->activate();
    settle();
    auto* roles = qobject_cast<RolesDialog*>(topRoute()->panel());
    ASSERT_NE(roles, nullptr);
    EXPECT_EQ(roles->title(), QStringLiteral("Roles for Ana"));
    // Ana manages no branch, so these boxes can only come from the branches loaded with the page.
    EXPECT_NE(roles->managerBox(QStringLiteral("b1")), nullptr);
    EXPECT_NE(roles->managerBox(QStringLiteral("b2")), nullptr);
    topRoute()->dismiss();
    settle();
}

TEST_F(PersonPageTest, LoadingAndFailureShowNoTitleBarAndAReloadKeepsTheScrollPosition)
{
    // open() does not fit here: people.get must be held back before the page is shown, or the
    // spinner would be gone before it could be checked.
    makeContainer();
    backend->hold(QStringLiteral("people.get"));
    auto* page = show(new PersonPage(backend, QStringLiteral("p1"), {}));
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::spinner);
    EXPECT_EQ(page->findChild<ui::AppBar*>(), nullptr);
    // The refusal is installed before release(), so the held request ends in it.
    backend->answer = [](const Sent&) -> Json { throw refused("invalid", "Unknown person"); };
    backend->release();
    settle();
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::error);
    EXPECT_EQ(page->findChild<ui::AppBar*>(), nullptr);

    Json phones = Json::array();
    // Thirty rows, d0 to d29, are more than the window of 720 by 560 can hold, which gives the
    // scroll bar a range.
    for (int i = 0; i < 30; ++i)
        phones.push_back(Json{{"device", QStringLiteral("d%1").arg(i)}, {"role", "member"}});
    answerWith(person(R"({"id":"p1","name":"Ana"})"), phones);
    window()->resize(720, 560);
    page->view()->tryAgainButton()->activate();
    settle();
    ASSERT_EQ(page->view()->showing(), ui::WatchedView::Showing::content);
    auto* bar = page->content()->scrollArea()->verticalScrollBar();
    // Without a range the position would be 0 before and after, and the comparison below would
    // prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    // The middle is used because a jump to either end would then show as a change.
    bar->setValue(bar->maximum() / 2);
    const int position = bar->value();
    // Focus is a second sign that the rows are kept: a button built anew by the reload would not
    // have it.
    auto* button = page->content()->revokeButtonOf(QStringLiteral("d12"));
    button->setFocus();
    backend->stream.notify();
    settle();
    EXPECT_EQ(bar->value(), position);
    EXPECT_TRUE(button->hasFocus());
}

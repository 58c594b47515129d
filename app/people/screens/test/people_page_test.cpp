/*
 * Runs the people list inside a navigator and checks its rows, its scrolling, and the ways from it
 * to a person's page or the form and back. Most tests make the page with makePage(), then change
 * the backend's answer and notify the stream, since it is the notice that makes the page read
 * again. Rows are read through the list's model and clicked at the rectangle the view reports, so
 * the real hit testing and the disabled state take part. The navigator's depth tells whether a
 * page was opened: 1 is the list alone.
 */
#include "people/screens/people_page.h"
#include "people/screens/person_form.h"
#include "people/screens/person_page.h"
#include "testing/people/people_fixture.h"
#include "testing/screens/screenshot.h"

#include "ui/app_bar.h"
#include "ui/app_icon_button.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/tile_list_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QSet>

using namespace tarvo;
using namespace tarvo::people;
using namespace tarvo::people::testing;

namespace {

// The tests below count on this order: row 0 is an ordinary person, row 1 has no name, and row 2
// has left and cannot be opened.
const char* kPeoplePageDirectory = R"({
  "people": [
    {"id": "p1", "name": "Ana", "branch": "b1", "roles": ["owner"]},
    {"id": "p2", "name": "", "roles": []},
    {"id": "p3", "name": "Budi", "branch": "b2", "roles": ["manager@b2", "finance"], "active": false, "left": "2025-02-01"}
  ],
  "branches": {"b1": "Pusat", "b2": "Pasar"}
})";

class PeoplePageTest : public PeopleScreenTest {
protected:
    PeoplePage* makePage(Json directory = parsed(kPeoplePageDirectory))
    {
        makeContainer();
        // Holds its own copy of the directory, so a test that edits its JSON later must set a new
        // answer for the page to see the change.
        backend->answer = [directory](const Sent& s) -> Json {
            if (s.name == QLatin1String("people.list"))
                return directory;
            // The same record comes back for any id asked for, so a test that opens a page checks
            // personId() and not the name.
            if (s.name == QLatin1String("people.get"))
                return parsed(R"({"person": {"id": "p1", "name": "Ana"}, "phones": []})");
            return Json::object();
        };
        return show(new PeoplePage(*container, {}));
    }
    QModelIndex row(PeoplePage* page, int i) const { return page->content()->list()->model()->index(i, 0); }
};

} // namespace

TEST_F(PeoplePageTest, ListsEveryPersonWithAvatarNameAndWhatTheyDoHere)
{
    auto* page = makePage();
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("People"));
    EXPECT_EQ(page->addButton()->label(), QStringLiteral("Add person"));
    ASSERT_NE(page->content(), nullptr);
    ASSERT_EQ(page->content()->list()->tiles().size(), 3);

    EXPECT_EQ(row(page, 0).data().toString(), QStringLiteral("Ana"));
    EXPECT_EQ(row(page, 0).data(ui::TileSubtitleRole).toString(), QStringLiteral("Pusat \u00B7 Owner"));
    // A person with no name: an empty title, "?" in the avatar, no subtitle.
    EXPECT_EQ(row(page, 1).data().toString(), QString());
    EXPECT_EQ(row(page, 1).data(ui::TileSubtitleRole).toString(), QString());
    // The model hands out the empty name as it is; tileAvatarLetter() is what turns it into "?".
    // It also keeps the case, so "budi" gives "b".
    EXPECT_EQ(row(page, 1).data(ui::TileAvatarRole).toString(), QString());
    EXPECT_EQ(ui::tileAvatarLetter(QString()), QStringLiteral("?"));
    EXPECT_EQ(ui::tileAvatarLetter(QStringLiteral("budi")), QStringLiteral("b"));
    // Someone who left: said first, then the branch and the roles; the row is disabled.
    EXPECT_EQ(row(page, 2).data(ui::TileSubtitleRole).toString(),
              QStringLiteral("No longer works here \u00B7 Pasar \u00B7 Manager, Pasar \u00B7 finance"));
    EXPECT_FALSE(row(page, 2).flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(row(page, 0).flags().testFlag(Qt::ItemIsEnabled));

    setLanguage(Language::Indonesian);
    // The notice makes the list read again and build its texts in the new language. "finance" is a
    // free role with no translation and stays as written.
    backend->stream.notify();
    settle();
    EXPECT_EQ(row(page, 2).data(ui::TileSubtitleRole).toString(),
              QStringLiteral("Sudah tidak bekerja \u00B7 Pasar \u00B7 Manajer Pasar \u00B7 finance"));
}

TEST_F(PeoplePageTest, AnEmptyListSaysSoAndTheLineGoesWhenSomeoneIsListed)
{
    auto* page = makePage(parsed(R"({"people": [], "branches": {}})"));
    ui::TileListView* list = page->content()->list();
    EXPECT_TRUE(list->tiles().isEmpty());
    // The line is a row of the model although tiles() is empty, so the click below finds it
    // through the note's own row.
    ASSERT_TRUE(list->note().has_value());
    EXPECT_EQ(list->note()->title(), QStringLiteral("Nobody is listed yet."));
    // The line is not a person: tapping it opens nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(list->note()->row(), 0)).center());
    settle();
    EXPECT_EQ(navigator->depth(), 1);

    backend->answer = [](const Sent&) { return parsed(kPeoplePageDirectory); };
    backend->stream.notify();
    settle();
    EXPECT_FALSE(list->note().has_value());
    EXPECT_EQ(list->tiles().size(), 3);
}

TEST_F(PeoplePageTest, AnActivePersonsRowOpensTheirPageOnTopAndAnInactiveOneDoesNot)
{
    auto* page = makePage();
    auto* list = page->content()->list();
    // visualRect() gives viewport coordinates, so the click goes to the viewport and not to the
    // list widget.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row(page, 2)).center());
    settle();
    EXPECT_EQ(navigator->depth(), 1);

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(row(page, 0)).center());
    settle();
    ASSERT_EQ(navigator->depth(), 2);
    auto* person = qobject_cast<PersonPage*>(navigator->current());
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->personId(), QStringLiteral("p1"));
    // The person page reads the directory as well as the record, and the directory last: the
    // people.get answer has no branch names.
    EXPECT_EQ(backend->sent.back().name, QStringLiteral("people.list"));
    EXPECT_EQ(backend->callsOf(QStringLiteral("people.get")), 1);
    // Its back button goes back to the list.
    ASSERT_NE(person->content(), nullptr);
    // The bar with the back button belongs to the loaded content, hence the check above that it is
    // there.
    person->content()->appBar()->backButton()->activate();
    settle();
    EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(PeoplePageTest, TheButtonOpensTheFormForANewPersonAndTheListLeavesRoomForIt)
{
    auto* page = makePage();
    page->addButton()->activate();
    settle();
    ASSERT_NE(topRoute(), nullptr);
    auto* form = qobject_cast<PersonForm*>(topRoute()->panel());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Add person"));
    topRoute()->dismiss();
    settle();
    // The space kept below the last row, which lets it scroll out from under the floating button.
    EXPECT_EQ(page->content()->list()->trailingSpace(), PeopleListContent::kBottomGap);
}

TEST_F(PeoplePageTest, AtEitherSizeTheListSettlesAndItsLastRowScrollsClearOfTheButton)
{
    // From a few people to a list that scrolls, across the counts where only the room left for
    // the button makes it scroll: the scroll bar comes or goes once per answer and stays, and
    // scrolled to its end the last person stands above the button.
    Json directory = parsed(R"({"people": [], "branches": {"b1": "Pusat"}})");
    // One page serves all sizes and counts, so the scroll bar has to come and go on a live list
    // instead of starting out right in a new one.
    auto* page = makePage(directory);
    for (const auto& size : tarvo::testing::kPersonSizes) {
        window()->resize(size.size);
        settle();
        for (int count = 1; count <= 16; ++count) {
            directory["people"].clear();
            for (int i = 0; i < count; ++i)
                directory["people"].push_back(Json{{"id", QStringLiteral("p%1").arg(i)},
                                                   {"name", QStringLiteral("Person %1").arg(i)},
                                                   {"branch", "b1"},
                                                   {"roles", Json::array({"finance"})}});
            // Copies the directory as it is for this count; the next round edits the original.
            backend->answer = [directory](const Sent&) { return directory; };
            backend->stream.notify();
            settle();
            ui::TileListView* list = page->content()->list();
            QScrollBar* bar = list->verticalScrollBar();
            const QString label = QString::fromLatin1(size.name) + QStringLiteral(" with %1").arg(count);
            ASSERT_EQ(list->tiles().size(), count) << label.toStdString();
            // Starts to count after the new answer has settled, so the one change that answer may
            // bring is not included. A bar that keeps appearing and vanishing, because showing it
            // alters the space that called for it, would be caught in the three rounds below.
            tarvo::testing::VisibilityChanges changes(bar);
            for (int i = 0; i < 3; ++i)
                settle();
            EXPECT_EQ(changes.count(), 0) << label.toStdString();
            // The bar shows exactly when there is something to scroll, which rules out both a
            // useless bar and a hidden one.
            EXPECT_EQ(bar->isVisible(), bar->maximum() > 0) << label.toStdString();
            bar->setValue(bar->maximum());
            settle();
            const QModelIndex last = list->model()->index(list->tiles().last().row(), 0);
            // The row is in viewport coordinates and the button in the page's, so both are mapped
            // to the window before they are compared.
            const QRect lastRow(list->viewport()->mapTo(window(), list->visualRect(last).topLeft()), list->visualRect(last).size());
            EXPECT_LE(lastRow.bottom(), page->addButton()->mapTo(window(), QPoint(0, 0)).y()) << label.toStdString();
        }
    }
}

TEST_F(PeoplePageTest, ANoticeReloadsTheListWithoutMovingItsScrollPosition)
{
    Json directory = parsed(R"({"people": [], "branches": {}})");
    for (int i = 0; i < 60; ++i)
        directory["people"].push_back(Json{{"id", QStringLiteral("p%1").arg(i)}, {"name", QStringLiteral("Person %1").arg(i)}});
    auto* page = makePage(directory);
    // Low enough for 60 rows to overflow, which the check on the maximum confirms; without a range
    // the position test would prove nothing.
    window()->resize(720, 560);
    settle();
    auto* bar = page->content()->list()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // A third of the way down, so a jump to the top or to the end would both show.
    bar->setValue(bar->maximum() / 3);
    const int position = bar->value();

    // Changes a name but not the number of rows, so the scroll range stays the same and the old
    // position is still a valid one.
    directory["people"][10]["name"] = "Renamed";
    backend->answer = [directory](const Sent&) { return directory; };
    backend->stream.notify();
    settle();
    EXPECT_EQ(row(page, 10).data().toString(), QStringLiteral("Renamed"));
    EXPECT_EQ(bar->value(), position);
    // One read when the page opened and one for the notice.
    EXPECT_EQ(backend->callsOf(QStringLiteral("people.list")), 2);
}

TEST_F(PeoplePageTest, AFailedReadShowsTheErrorLineAndTryAgainLoadsAgain)
{
    makeContainer();
    // Set before the page is made, so its very first read fails and there is no earlier content to
    // fall back on.
    backend->answer = [](const Sent&) -> Json { throw refused("closed", "The session has ended"); };
    auto* page = show(new PeoplePage(*container, {}));
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::error);
    auto* line = page->findChild<ui::AppText*>(QStringLiteral("watched-error-line"));
    ASSERT_NE(line, nullptr);
    // The session ended: the link connects again and the page reads again then.
    EXPECT_EQ(line->text(), QStringLiteral("Can't reach the head. Trying again\u2026"));
    backend->answer = [](const Sent&) { return parsed(kPeoplePageDirectory); };
    // No notice is sent here, so it is the button alone that starts the new read.
    page->view()->tryAgainButton()->activate();
    settle();
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::content);
}

TEST_F(PeoplePageTest, TheKeyboardOpensAPersonReachesEveryActionOnTheirPageAndGoesBack)
{
    auto* page = makePage();
    // Replaces the answers of makePage() so that the page opened from row 1 gets a record with a
    // role and a phone in use.
    backend->answer = [](const Sent& s) -> Json {
        if (s.name == QLatin1String("people.list"))
            return parsed(kPeoplePageDirectory);
        return parsed(R"({"person": {"id": "p2", "name": "Sari", "roles": ["finance"]},
                          "phones": [{"device": "dev-1", "role": "member"}]})");
    };
    backend->stream.notify();
    settle();
    auto* list = page->content()->list();
    list->setFocus();
    // Home puts the current row at 0 whatever it was before, so one Down must land on row 1.
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    // The row of someone who left cannot be reached.
    QTest::keyClick(list, Qt::Key_Down);
    // Row 2 is disabled, so the key finds no further row and the current one stays.
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    ASSERT_EQ(navigator->depth(), 2);
    auto* person = qobject_cast<PersonPage*>(navigator->current());
    ASSERT_NE(person, nullptr);
    ASSERT_NE(person->content(), nullptr);
    EXPECT_EQ(person->personId(), QStringLiteral("p2"));

    // Tab goes round every action of the page.
    QSet<QString> reached;
    // Each Tab goes to whichever widget has the focus now. Thirty presses leave room to go round
    // more than once; the set ignores repeats, and the order of the stops is not checked.
    for (int i = 0; i < 30; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        reached.insert(focused->objectName());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    // These are the object names of the page's action widgets, so renaming one there means
    // changing it here too.
    for (const char* action : {"person-edit", "person-change-roles", "person-revoke", "person-enrol", "person-deactivate"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(action))) << action;

    // Escape goes back to the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape was sent to whatever had the focus after the last Tab, so going back must not depend
    // on one particular widget.
    settle();
    EXPECT_EQ(navigator->depth(), 1);
}

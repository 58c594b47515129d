// The ways through the attendance pages that a person takes by hand: the week page's buttons, the
// clock button while a clock action runs, the request form's pickers and a refused request, the
// report's history and a refused export, a work location's form with its branch, the late-punch
// limit, a roster answer of the wrong shape and Enter in the PIN dialog.
#include "person_fixture.h"

#include "attendance/screens/clock_page.h"
#include "attendance/screens/kiosk_pins_page.h"
#include "attendance/screens/locations_page.h"
#include "attendance/screens/review_pages.h"
#include "ui/app_dialog.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/row_menu.h"

#include <QLineEdit>

namespace tarvo::attendance::testing {
namespace {

// The answer to the clock page's question about the person: no punches, whether they are clocked
// in, and a policy that does not require a location.
Json clockAnswer(bool in)
{
    return Json{{"punches", Json::array()}, {"in", in}, {"policy", Json{{"offline_limit_hours", 24}, {"require_location", false}}}};
}

class PagePathsTest : public PersonScreenTest {
protected:
    // The page of type P shown on top of the navigator, once there is one.
    template <typename P>
    P* shownPage()
    {
        // Settles first, so that a page just pushed or popped is in place before the search.
        settle();
        // Pages lower in the navigator can still be children of the window, so the type alone is
        // not enough. isVisibleTo asks whether a page would show if the window does, and does not
        // need the window itself to be on screen.
        for (P* page : window()->findChildren<P*>())
            if (page->isVisibleTo(window()))
                return page;
        return nullptr;
    }
    // Chooses the entry `index` of the row menu that `button` opens.
    void chooseFromMenu(QWidget* button, int index)
    {
        // `index` counts from 0 in the order of the button's items.
        click(button);
        // A menu closed before may linger until the event loop deletes it: the one shown counts.
        ui::RowMenu* menu = nullptr;
        for (ui::RowMenu* shown : window()->findChildren<ui::RowMenu*>())
            if (shown->isVisibleTo(window()))
                menu = shown;
        ASSERT_NE(menu, nullptr);
        // Guards the access below, but leaves only this helper when it fails; the calling test
        // continues.
        ASSERT_LT(index, menu->entries().size());
        menu->entries()[index]->activate();
        settle();
    }
    void back()
    {
        // Removes the top page and settles, so the page below is the one shown when the caller
        // goes on.
        navigator()->pop();
        settle();
    }
};

TEST_F(PagePathsTest, TheWeekPageOpensTodaysBoardAndItsMoreMenuOpensEachManagersPage)
{
    InLanguage english(Language::English);
    // All answers are in place before the first page is shown, since a page asks for its data when
    // it opens. The shapes differ: most calls answer with a list, people and locations with an
    // object.
    backend->answers.insert(calls::punches, Json::array());
    backend->answers.insert(calls::board, Json::array());
    backend->answers.insert(calls::report, Json::array());
    backend->answers.insert(calls::exports, Json::array());
    backend->answers.insert(calls::exportAsks, Json::array());
    backend->answers.insert(calls::peopleList, Json{{"people", Json::array()}, {"branches", Json::object()}});
    backend->answers.insert(calls::kioskRoster, Json::array());
    backend->answers.insert(calls::locations, Json{{"locations", Json::array()}, {"branches", Json::object()}, {"policy", Json::object()}});
    show<AttendancePage>();

    click(find(QStringLiteral("week-board")));
    EXPECT_NE(shownPage<BoardPage>(), nullptr);
    back();
    // The week page has to be on top again before its menu can be used.
    ASSERT_NE(shownPage<AttendancePage>(), nullptr);

    auto* more = find<ui::RowMenuButton>(QStringLiteral("week-more"));
    ASSERT_NE(more, nullptr);
    QStringList labels;
    // The order matters as well as the words: the indexes 0, 1 and 2 used below follow it.
    for (const ui::RowMenuItem& item : more->items())
        labels << item.label;
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Attendance report"), QStringLiteral("Attendance PINs"), QStringLiteral("Work locations")}));
    chooseFromMenu(more, 0);
    EXPECT_NE(shownPage<ReportPage>(), nullptr);
    back();
    // Found again after going back, so the test does not rely on the week page having kept the
    // same button.
    chooseFromMenu(find(QStringLiteral("week-more")), 1);
    EXPECT_NE(shownPage<KioskPinsPage>(), nullptr);
    back();
    chooseFromMenu(find(QStringLiteral("week-more")), 2);
    EXPECT_NE(shownPage<LocationsPage>(), nullptr);
}

TEST_F(PagePathsTest, TheClockButtonIsDisabledWhileAClockActionRuns)
{
    // Clocked out to begin with, so the button stands for clocking in.
    backend->answers.insert(calls::me, clockAnswer(false));
    auto* page = show<ClockPage>();
    auto* button = find<ui::AppButton>(QStringLiteral("clock-button"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());

    // The consent question holds the clock action open.
    click(button);
    // The dialog is left unanswered, which keeps the first clock action waiting through the checks
    // below.
    auto* consent = window()->findChild<ui::AppDialog*>();
    ASSERT_NE(consent, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // A second clock action meanwhile does nothing: no second question, no second punch.
    tarvo::testing::runTask(page->clock(QStringLiteral("in"), AttendancePolicy{}));
    settle();
    EXPECT_EQ(window()->findChildren<ui::AppDialog*>().size(), 1);

    click(consent->cancelButton());
    // Declining consent does not stop the punch. It is sent once, and the second action has added
    // none.
    EXPECT_EQ(backend->commandsNamed(calls::punch).size(), 1u);
    // From here on the answer says clocked in, as it would after the punch.
    backend->answers.insert(calls::me, clockAnswer(true));
    settle();
    EXPECT_TRUE(find<ui::AppButton>(QStringLiteral("clock-button"))->isEnabled());
}

TEST_F(PagePathsTest, TheRequestFormsPickersAndARefusedRequestThatKeepsItsFormOpen)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::myRequests, Json::array());
    auto* page = show<MyRequestsPage>();

    // A correction: a day is chosen, then the time picker is cancelled: the moment stays.
    page->request(QStringLiteral("correction"));
    settle();
    auto* form = find<RequestForm>(QStringLiteral("correction-form"));
    ASSERT_NE(form, nullptr);
    // Kept from before the pickers open, to compare with after the cancel.
    const QDateTime opened = form->at();
    click(form->findChild<QWidget*>(QStringLiteral("request-change")));
    auto* day = find<ui::DatePickerDialog>(QStringLiteral("date-picker"));
    ASSERT_NE(day, nullptr);
    // Taken from the machine's own date.
    const QDate yesterday = QDate::currentDate().addDays(-1);
    day->choose(yesterday);
    // For a correction, confirming the day leads on to the time picker.
    click(day->confirmButton());
    auto* time = find<ui::AppDialog>(QStringLiteral("time-picker"));
    ASSERT_NE(time, nullptr);
    click(time->cancelButton());
    EXPECT_EQ(find<ui::AppDialog>(QStringLiteral("time-picker")), nullptr);
    // Cancelling the time drops the day chosen just before too: yesterday is not taken over on its
    // own.
    EXPECT_EQ(form->at(), opened);

    // Refused by the head: its words show, and the form stays open with what was typed.
    backend->refuse.insert(calls::request, QStringLiteral("invalid"));
    form->findChild<ui::AppField*>(QStringLiteral("request-reason"))->setText(QStringLiteral("Forgot to clock in"));
    click(form->sendButton());
    // The request did go out, so the refusal comes from the head and not from a check in the form.
    ASSERT_EQ(backend->commandsNamed(calls::request).size(), 1u);
    EXPECT_EQ(toast(), QStringLiteral("The head says no"));
    // Makes sure that the form still exists before the lines below use the pointer taken earlier.
    ASSERT_NE(find<RequestForm>(QStringLiteral("correction-form")), nullptr);
    EXPECT_TRUE(form->isVisibleTo(window()));
    EXPECT_EQ(form->findChild<ui::AppField*>(QStringLiteral("request-reason"))->text(), QStringLiteral("Forgot to clock in"));
    // Enabled again after the refusal, so the same request can be sent once more.
    EXPECT_TRUE(form->sendButton()->isEnabled());
    click(form->findChild<QWidget*>(QStringLiteral("request-cancel")));
    EXPECT_EQ(find<RequestForm>(QStringLiteral("correction-form")), nullptr);

    // Overtime: the day picker changes the day and keeps the time; taken, the form closes.
    backend->refuse.remove(calls::request);
    page->request(QStringLiteral("overtime"));
    settle();
    auto* overtime = find<RequestForm>(QStringLiteral("overtime-form"));
    ASSERT_NE(overtime, nullptr);
    // Only the time of day is kept, to be joined with the new day below.
    const QTime kept = overtime->at().time();
    click(overtime->findChild<QWidget*>(QStringLiteral("request-change")));
    auto* overtimeDay = find<ui::DatePickerDialog>(QStringLiteral("date-picker"));
    ASSERT_NE(overtimeDay, nullptr);
    overtimeDay->choose(yesterday);
    click(overtimeDay->confirmButton());
    // Unlike a correction, overtime asks for the day alone.
    EXPECT_EQ(find<ui::AppDialog>(QStringLiteral("time-picker")), nullptr);
    EXPECT_EQ(overtime->at(), QDateTime(yesterday, kept));
    overtime->findChild<ui::AppField*>(QStringLiteral("request-reason"))->setText(QStringLiteral("Stock count"));
    click(overtime->sendButton());
    // The count runs on from the refused correction, so the overtime request is the second
    // command, at index 1.
    ASSERT_EQ(backend->commandsNamed(calls::request).size(), 2u);
    // The day travels as ISO text: 1 March 2026 is sent as "2026-03-01".
    EXPECT_EQ(backend->commandsNamed(calls::request)[1]["date"], yesterday.toString(Qt::ISODate).toStdString());
    EXPECT_EQ(find<RequestForm>(QStringLiteral("overtime-form")), nullptr);
}

TEST_F(PagePathsTest, TheReportListsItsHistoryAndARefusedExportIsToldInTheHeadsWords)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::report, Json::array());
    backend->answers.insert(calls::exportAsks, Json::array());
    // The second export has no name, which is how the fallback to the person's id is tested.
    backend->answers.insert(calls::exports,
                            Json::array({Json{{"name", "Sari"}, {"person", "p1"}, {"from", "2026-03-01"}, {"to", "2026-03-07"},
                                              {"at", "2026-03-08T02:00:00Z"}},
                                         Json{{"person", "p2"}, {"from", "2026-02-01"}, {"to", "2026-02-28"}, {"at", "2026-03-01T02:00:00Z"}}}));
    show<ReportPage>();
    // The prefix picks the history's tiles out of the list by their keys.
    auto rows = listTiles(QStringLiteral("report-content-list"), QStringLiteral("export:"));
    ASSERT_EQ(rows.size(), 2);
    // The periods read in the one date form, never as the head's ISO days.
    EXPECT_EQ(rows[0].title(), QStringLiteral("Sari · 1 Mar 2026 – 7 Mar 2026"));
    // Without a name the title starts with "p2".
    EXPECT_EQ(rows[1].title(), QStringLiteral("p2 · 1 Feb 2026 – 28 Feb 2026"));
    EXPECT_FALSE(rows[0].subtitle().isEmpty());

    backend->refuse.insert(calls::exportCsv, QStringLiteral("forbidden"));
    click(find(QStringLiteral("report-export-csv")));
    // The export was asked for once and refused, so the toast below is the head's reply.
    ASSERT_EQ(backend->commandsNamed(calls::exportCsv).size(), 1u);
    EXPECT_EQ(toast(), QStringLiteral("The head says no"));
    // A refused export opens no dialog for the file.
    EXPECT_EQ(findAll<QWidget>(QStringLiteral("csv-dialog")).size(), 0);
}

TEST_F(PagePathsTest, ALocationRowOpensItsFormWhoseBranchChoiceIsSentAndTheLimitDialogSavesThePolicy)
{
    InLanguage english(Language::English);
    // The place starts without a branch, and the policy requires a location. Both matter below:
    // the first is changed, and the second has to survive a change of the hours.
    backend->answers.insert(calls::locations,
                            Json{{"locations", Json::array({Json{{"id", "w1"}, {"name", "Shop"}, {"lat_e6", -7257500}, {"lng_e6", 112752100},
                                                                 {"radius_m", 50}, {"branch", nullptr}}})},
                                 {"branches", Json{{"b1", "Main"}, {"b2", "Market"}}},
                                 {"policy", Json{{"offline_limit_hours", 12}, {"require_location", true}}}});
    show<LocationsPage>();
    auto rows = findAll<ui::ListTile>(QStringLiteral("place-row"));
    ASSERT_EQ(rows.size(), 1);
    click(rows[0]);
    auto* form = find<LocationForm>(QStringLiteral("location-form"));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->findChild<ui::AppField*>(QStringLiteral("location-name"))->text(), QStringLiteral("Shop"));

    // The branch is chosen in the select's sheet.
    auto* branch = form->findChild<ui::AppSelectBase*>(QStringLiteral("location-branch"));
    ASSERT_NE(branch, nullptr);
    // The options are then looked up in the window, not in the form, because the sheet opens
    // outside it.
    click(branch->findChild<QWidget*>(QStringLiteral("select-row")));
    // The options: all branches, then the branches in the head's order.
    QWidget* market = window()->findChild<QWidget*>(QStringLiteral("select-option-2"));
    ASSERT_NE(market, nullptr);
    // Option 0 is all branches, 1 is Main (b1) and 2 is Market (b2).
    click(market);
    EXPECT_EQ(branch->displayText(), QStringLiteral("Market"));
    click(form->saveButton());
    ASSERT_EQ(backend->commandsNamed(calls::saveLocation).size(), 1u);
    // Comparing the whole text also catches a field that is missing or added. The values the test
    // did not touch go back as they came, the branch turns from null to "b2", and `active` is sent
    // although the answer had none.
    EXPECT_EQ(backend->commandsNamed(calls::saveLocation)[0].dump(),
              Json({{"location", Json{{"id", "w1"}, {"name", "Shop"}, {"lat_e6", -7257500}, {"lng_e6", 112752100}, {"radius_m", 50},
                                      {"branch", "b2"}, {"active", true}}}})
                  .dump());
    EXPECT_EQ(find<LocationForm>(QStringLiteral("location-form")), nullptr);

    // The limit for late punches: a cancelled dialog sends nothing; Enter saves the typed hours.
    click(find(QStringLiteral("places-change-limit")));
    ASSERT_NE(find<HoursDialog>(QStringLiteral("hours-dialog")), nullptr);
    click(find(QStringLiteral("hours-cancel")));
    // Checked before the dialog is opened again, so the save counted further down can only come
    // from the second one.
    EXPECT_TRUE(backend->commandsNamed(calls::savePolicy).empty());
    click(find(QStringLiteral("places-change-limit")));
    auto* hours = find<HoursDialog>(QStringLiteral("hours-dialog"));
    ASSERT_NE(hours, nullptr);
    QLineEdit* edit = hours->field()->lineEdit();
    // The typed digits replace the selected text; without this they would be added to what the
    // field already holds.
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("48"));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    ASSERT_EQ(backend->commandsNamed(calls::savePolicy).size(), 1u);
    // The dialog changes only the hours, yet the whole policy is sent: 12 becomes 48 and
    // require_location stays true.
    EXPECT_EQ(backend->commandsNamed(calls::savePolicy)[0].dump(),
              Json({{"policy", Json{{"offline_limit_hours", 48}, {"require_location", true}}}}).dump());
}

TEST_F(PagePathsTest, ARosterAnswerOfTheWrongShapeShowsTheErrorLineAndEnterInThePinDialogSaves)
{
    InLanguage english(Language::English);
    // Three faults at different depths: a list in place of the whole object, an object in place of
    // the list of people, and a person whose name is a number.
    const Json wrongShapes[] = {Json::array(), Json{{"people", Json::object()}, {"branches", Json::object()}},
                                Json{{"people", Json::array({Json{{"id", "p1"}, {"name", 5}, {"active", true}, {"roles", Json::array({"member"})}}})},
                                     {"branches", Json::object()}}};
    for (const Json& answer : wrongShapes) {
        // Names the answer in a failure message, as the three rounds share the same checks.
        SCOPED_TRACE(answer.dump());
        backend->answers.insert(calls::peopleList, answer);
        // The roster is well formed in this loop, so the error line can only come from the people
        // answer.
        backend->answers.insert(calls::kioskRoster, Json::array());
        show<KioskPinsPage>();
        EXPECT_TRUE(findAll<ui::ListTile>(QStringLiteral("pin-row")).isEmpty());
        // Exactly one line: the fault is told once, and no row is shown beside it.
        EXPECT_EQ(findAll<ui::AppText>(QStringLiteral("watched-error-line")).size(), 1);
    }
    // Now the other way round: the people are well formed and the roster is an object instead of a
    // list.
    backend->answers.insert(calls::peopleList, Json{{"people", Json::array()}, {"branches", Json::object()}});
    backend->answers.insert(calls::kioskRoster, Json{{"person", "p1"}});
    show<KioskPinsPage>();
    EXPECT_EQ(findAll<ui::AppText>(QStringLiteral("watched-error-line")).size(), 1);

    // Enter takes a valid PIN only.
    backend->answers.insert(calls::kioskRoster, Json::array());
    auto* page = show<KioskPinsPage>();
    // Called directly with a person made up here, because the people answer is still empty and
    // there is no row to click.
    page->choose(StaffMember{QStringLiteral("p1"), QStringLiteral("Ana"), QStringLiteral("b1"), true, false}, QStringLiteral("set"));
    settle();
    auto* dialog = find<PinDialog>(QStringLiteral("pin-dialog"));
    ASSERT_NE(dialog, nullptr);
    QLineEdit* edit = dialog->field()->lineEdit();
    // Two digits are too short for a PIN, so Enter sends nothing and the dialog stays open.
    QTest::keyClicks(edit, QStringLiteral("12"));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    EXPECT_TRUE(backend->commandsNamed(calls::setKioskPin).empty());
    ASSERT_NE(find<PinDialog>(QStringLiteral("pin-dialog")), nullptr);
    // Typed after the "12" that is still in the field, which makes 1234.
    QTest::keyClicks(edit, QStringLiteral("34"));
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
    ASSERT_EQ(backend->commandsNamed(calls::setKioskPin).size(), 1u);
    // The PIN sent is the joined text, for the person passed to choose.
    EXPECT_EQ(backend->commandsNamed(calls::setKioskPin)[0].dump(), Json({{"person", "p1"}, {"pin", "1234"}}).dump());
    EXPECT_EQ(find<PinDialog>(QStringLiteral("pin-dialog")), nullptr);
}

} // namespace
} // namespace tarvo::attendance::testing

/*
 * Drives the leave pages and forms against a fake backend that answers from canned JSON and
 * records what was sent, so a test can check both the screen and the arguments. The fixture ties
 * one fake to the container the pages read from. Tests then replace its answer function to refuse,
 * lose an answer or return long lists, and notify its stream to make an open page read again. The
 * container must be made before a page is, and the answer function belongs to the fake of that
 * moment. Leave is counted in half days in the JSON and shown in days.
 */
#include "leave/leave_backend.h"
#include "leave/screens/ask_form.h"
#include "leave/screens/leave_admin_page.h"
#include "leave/screens/leave_page.h"

#include "testing/screens/feature_screen_fixture.h"
#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/extended_fab.h"
#include "ui/list_tile.h"
#include "ui/switch_row.h"
#include "ui/tile_list_view.h"

#include <QCalendarWidget>
#include <QLineEdit>

using namespace tarvo;
using namespace tarvo::leave;
using tarvo::testing::FakeFeaturePort;
using tarvo::testing::headRefusal;
using tarvo::testing::parsedJson;
using tarvo::testing::SentToHead;

namespace {

using FakeLeave = FakeFeaturePort<LeaveBackend>;

// One answer with the uneven cases in it: "annual" has an allowance but no balance, "sick" has no
// allowance, "big" is unpaid with 7 half days left, and one request names a type that is not in
// the list.
const char* kMe = R"({
  "types": [
    {"id": "annual", "name": "Cuti tahunan", "days_per_year": 12},
    {"id": "sick", "name": "Sakit", "days_per_year": 0},
    {"id": "big", "name": "Cuti besar", "days_per_year": 30, "paid": false}
  ],
  "balances": {"big": 7},
  "requests": [
    {"type": "annual", "start": "2025-05-05", "end": "2025-05-05", "half_days": 1, "status": "pending"},
    {"type": "gone", "start": "2025-06-02", "end": "2025-06-04", "half_days": 6, "status": "in_progress"}
  ],
  "holidays": [{"day": "2025-08-17", "name": "Hari Kemerdekaan"}]
})";

// The second entry has no name and a type missing from kTypes, so its row has to fall back to the
// ids "p2" and "lost".
const char* kEveryone = R"([
  {"person": "p1", "name": "Sari", "type": "annual", "start": "2025-05-05", "end": "2025-05-06", "half_days": 4, "status": "approved"},
  {"person": "p2", "type": "lost", "start": "2025-07-01", "end": "2025-07-01", "half_days": 1, "status": "rejected"}
])";

// The first type leaves out "paid" and "active", which must then read as true: its row mentions
// neither, while the second type's row says both are off.
const char* kTypes = R"([
  {"id": "annual", "name": "Cuti tahunan", "days_per_year": 12},
  {"id": "unpaid", "name": "Tanpa gaji", "days_per_year": 0, "paid": false, "active": false}
])";

// Holds the fake and the container over it. Each test calls makeContainer() first, as both are
// null until then.
class LeaveScreensTest : public tarvo::testing::FeatureScreenTest {
protected:
    // Replaces the backend and the container on each call, so earlier recordings and a changed
    // answer function are gone. The manage flag decides whether the page offers everyone's leave.
    void makeContainer(bool manage = true, const char* me = kMe)
    {
        backend = std::make_shared<FakeLeave>(manage);
        const Json overview = parsedJson(me);
        // The overview is parsed once and copied into the function, so each read of leave.me gives
        // the same answer until a test installs another function.
        backend->answer = [overview](const SentToHead& s) -> Json {
            if (s.name == QLatin1String("leave.me"))
                return overview;
            if (s.name == QLatin1String("leave.requests"))
                return parsedJson(kEveryone);
            if (s.name == QLatin1String("leave.types"))
                return parsedJson(kTypes);
            if (s.name == QLatin1String("leave.holidays"))
                return parsedJson(R"([{"day": "2025-08-17", "name": "Hari Kemerdekaan"}])");
            // Commands such as leave.request and leave.saveType end up here, and the forms take
            // the empty object as success and close.
            return Json::object();
        };
        // The override shares ownership of the same fake, so what the pages send can be read back
        // through the backend member.
        container = std::make_unique<Container>(
            std::vector<Override>{leaveBackendProvider.overrideWithValue(std::shared_ptr<LeaveBackend>(backend))});
    }

    // Returns null if no form came up, which callers check. It looks for the form from the page it
    // is given, since the layout checks pass in pages that were not opened with show().
    AskForm* openAskForm(LeavePage* page)
    {
        page->askButton()->activate();
        tarvo::testing::processEvents(10);
        return tarvo::testing::topPanelIn<AskForm>(page);
    }

    // Picks the days in the form's date-range picker.
    void pickRange(AskForm* form, QDate first, QDate last)
    {
        form->datesRow()->activate();
        settle();
        auto* picker = topPanel<ui::DatePickerDialog>();
        ASSERT_NE(picker, nullptr);
        // A range takes two picks. Picking the same day twice gives a range of one day, which the
        // half-day tests rely on.
        picker->choose(first);
        picker->choose(last);
        picker->confirmButton()->activate();
        settle();
    }

    // The tests' handle on the fake in use: they read its recorded calls, swap its answer function
    // and notify its stream.
    std::shared_ptr<FakeLeave> backend;
    std::unique_ptr<Container> container;
};

} // namespace

TEST_F(LeaveScreensTest, PageShowsBalancesRequestsAndHolidays)
{
    makeContainer();
    auto* page = show(new LeavePage(*container));
    ASSERT_NE(page->content(), nullptr);
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("Leave"));
    EXPECT_EQ(page->askButton()->label(), QStringLiteral("Ask for leave"));
    // The member's own overview is asked for with an empty object, so no person or year is sent.
    EXPECT_EQ(backend->named(QStringLiteral("leave.me")).at(0).args, Json::object());

    // Only types with an allowance have a balance; none in the map counts 0.
    const QList<ui::TileRowRef> balances = page->content()->balanceRows();
    // Three types but two rows: "sick" has 0 days a year and is left out, which puts "big" at
    // index 1. Its 7 half days show as 3½.
    ASSERT_EQ(balances.size(), 2);
    EXPECT_EQ(balances[0].title(), QStringLiteral("Cuti tahunan"));
    EXPECT_EQ(balances[0].trailing(), QStringLiteral("Days left: 0"));
    EXPECT_EQ(balances[1].trailing(), QStringLiteral("Days left: 3\u00BD"));

    const QList<ui::TileRowRef> requests = page->content()->requestRows();
    ASSERT_EQ(requests.size(), 2);
    // Start and end are the same day here, so a single date is shown. The next request has
    // different days and shows both.
    EXPECT_EQ(requests[0].title(), QStringLiteral("Cuti tahunan \u00B7 5 May 2025"));
    EXPECT_EQ(requests[0].subtitle(), QStringLiteral("Days: \u00BD \u00B7 Waiting for approval"));
    // A type the page does not know shows its id; a request in a multi-step flow still waits.
    EXPECT_EQ(requests[1].title(), QStringLiteral("gone \u00B7 2 Jun 2025 \u2013 4 Jun 2025"));
    EXPECT_EQ(requests[1].subtitle(), QStringLiteral("Days: 3 \u00B7 Waiting for approval"));
    EXPECT_FALSE(page->content()->showsNoRequestsLine());
    ASSERT_EQ(page->content()->holidayRows().size(), 1);
    EXPECT_EQ(page->content()->holidayRows()[0].title(), QStringLiteral("Hari Kemerdekaan"));
    EXPECT_EQ(page->content()->holidayRows()[0].trailing(), QStringLiteral("17 Aug 2025"));

    // The same in Indonesian, after the next change notice.
    setLanguage(Language::Indonesian);
    // The notice makes the page read again and build its rows with the new language. Content and
    // rows are fetched afresh below for that reason.
    backend->stream.notify();
    settle();
    EXPECT_EQ(page->content()->balanceRows()[1].trailing(),
              QStringLiteral("Sisa 3\u00BD hari"));
    EXPECT_EQ(page->content()->requestRows()[0].subtitle(), QStringLiteral("\u00BD hari \u00B7 Menunggu persetujuan"));
}

// Opening a request only informs. A waiting one adds where it is decided and how to withdraw it, a
// decided one shows just its days and status.
TEST_F(LeaveScreensTest, ASentRequestOpensAndSaysWhereItIsDecidedAndWithdrawn)
{
    makeContainer(false, R"({
      "types": [{"id": "annual", "name": "Cuti tahunan", "days_per_year": 12}],
      "balances": {},
      "requests": [
        {"type": "annual", "start": "2025-05-05", "end": "2025-05-06", "half_days": 4, "status": "pending"},
        {"type": "annual", "start": "2025-03-03", "end": "2025-03-03", "half_days": 2, "status": "approved"}
      ],
      "holidays": []
    })");
    auto* page = show(new LeavePage(*container));
    ASSERT_NE(page->content(), nullptr);
    const QList<ui::TileRowRef> requests = page->content()->requestRows();
    ASSERT_EQ(requests.size(), 2);
    struct Case {
        int row;
        const char* text;
    };
    // The parts of the message are separated by blank lines. Row 0 has three parts because it is
    // pending, row 1 has two, and 4 and 2 half days read as 2 and 1.
    const Case cases[] = {
        {0, "Cuti tahunan \u00B7 5 May 2025 \u2013 6 May 2025\n\nDays: 2 \u00B7 Waiting for approval\n\nThis request waits for a "
            "decision under Approvals. To withdraw it, open it there under Requests and choose Cancel request."},
        {1, "Cuti tahunan \u00B7 3 Mar 2025\n\nDays: 1 \u00B7 Approved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        requests[c.row].activate();
        settle();
        auto* dialog = topPanel<ui::AppDialog>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<ui::AppText*>(QStringLiteral("app-dialog-title"))->text(), QStringLiteral("Cuti tahunan"));
        EXPECT_EQ(dialog->findChild<ui::AppText*>(QStringLiteral("app-dialog-message"))->text(), QString::fromUtf8(c.text));
        // There is nothing to decide in this dialog, so it has a single button that closes it.
        EXPECT_FALSE(dialog->cancelButton()->isVisibleTo(dialog));
        dialog->confirmButton()->activate();
        settle();
        EXPECT_EQ(topPanel<ui::AppDialog>(), nullptr);
    }
    // Opening and closing both rows must not send a request again.
    EXPECT_TRUE(backend->named(QStringLiteral("leave.request")).isEmpty());
}

// Empty lists are a valid answer: the page shows its content, with a line in place of the requests
// and no heading for holidays.
TEST_F(LeaveScreensTest, NothingAskedAndNoHolidays)
{
    makeContainer(false, R"({"types": [], "balances": {}, "requests": [], "holidays": []})");
    auto* page = show(new LeavePage(*container));
    ASSERT_NE(page->content(), nullptr);
    EXPECT_TRUE(page->content()->showsNoRequestsLine());
    EXPECT_FALSE(page->content()->showsHolidaysHeading());
    // A member sees no way to everyone's leave.
    EXPECT_EQ(page->everyoneButton(), nullptr);
}

// The answer differs from the empty one in the test before only by the missing "holidays" key. An
// absent list is therefore an error, not an empty list.
TEST_F(LeaveScreensTest, AMalformedAnswerShowsTheErrorLine)
{
    makeContainer(true, R"({"types": [], "balances": {}, "requests": []})");
    auto* page = show(new LeavePage(*container));
    EXPECT_EQ(page->view()->showing(), ui::WatchedView::Showing::error);
}

TEST_F(LeaveScreensTest, AskFormPreselectsSendsAndStaysOpenOnARefusal)
{
    makeContainer();
    auto* page = show(new LeavePage(*container));
    AskForm* form = openAskForm(page);
    ASSERT_NE(form, nullptr);
    // A fresh read of the types before the form opens; the first paid type with an allowance.
    EXPECT_EQ(backend->named(QStringLiteral("leave.me")).size(), 2);
    // "sick" has no allowance and "big" is not paid, so "annual" is the only type that meets both
    // conditions.
    EXPECT_EQ(form->chosenType(), QStringLiteral("annual"));
    EXPECT_EQ(form->datesRow()->title(), QStringLiteral("Pick dates"));
    // A type is already chosen, so it is the missing dates that keep sending off.
    EXPECT_FALSE(form->sendButton()->isEnabled());
    EXPECT_FALSE(form->halfDaySwitch()->isVisibleTo(form));

    // One day: the half-day switch shows; two days: it hides and "half" goes as false.
    const QDate day = QDate::currentDate().addDays(3);
    pickRange(form, day, day);
    EXPECT_TRUE(form->halfDaySwitch()->isVisibleTo(form));
    EXPECT_TRUE(form->sendButton()->isEnabled());
    // Switched on while the range is one day, then the range is widened. The switch stays checked
    // although hidden, so the form has to decide "half" from the range as well and not from the
    // switch alone.
    form->halfDaySwitch()->activate();
    pickRange(form, day, day.addDays(1));
    EXPECT_FALSE(form->halfDaySwitch()->isVisibleTo(form));
    EXPECT_TRUE(form->halfDaySwitch()->isChecked());

    // The old function is copied so that other calls still go through it and it can be put back
    // later for the second attempt.
    const FakeLeave::Answer reads = backend->answer;
    backend->answer = [reads](const SentToHead& s) -> Json {
        if (s.name == QLatin1String("leave.request"))
            throw headRefusal("invalid", "Not enough days left");
        return reads(s);
    };
    form->sendButton()->activate();
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("Not enough days left"));
    // Compares pointers, so it must be the same form with its input kept, not a new one opened
    // after the refusal.
    ASSERT_EQ(topPanel<AskForm>(), form);
    const Json first = backend->named(QStringLiteral("leave.request")).at(0).args;
    EXPECT_EQ(first.at("type"), "annual");
    // Dates go as ISO days. The end is the last day of leave itself, so two days differ by one.
    EXPECT_EQ(first.at("start"), json::toUtf8Strict(day.toString(Qt::ISODate)));
    EXPECT_EQ(first.at("end"), json::toUtf8Strict(day.addDays(1).toString(Qt::ISODate)));
    EXPECT_EQ(first.at("half"), false);
    EXPECT_EQ(first.at("reason"), "");
    // Exactly the arguments the head knows, nothing of the device's own.
    EXPECT_EQ(first.size(), 5u);

    // A refusal leaves no doubt: sent again as it was, and the form closes once it is taken.
    backend->answer = reads;
    form->sendButton()->activate();
    settle();
    const QList<SentToHead> sent = backend->named(QStringLiteral("leave.request"));
    // The refused attempt is recorded too, so one refusal and one success make two.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].args, first);
    EXPECT_EQ(topRoute(), nullptr);
}

// A time-out leaves open whether the head took the request. On the next send the form first looks
// for it among the member's requests, and sends again only if it is not there.
TEST_F(LeaveScreensTest, AfterALostAnswerTheMembersRequestsAreReadAgainBeforeSendingAgain)
{
    const QDate day = QDate::currentDate().addDays(3);
    const struct {
        bool arrived;
        int sends;
    } cases[] = {{true, 1}, {false, 2}};
    // If the first command arrived, the second press finds it and the total stays at one. If it
    // did not, the second press sends it and the total is two.
    for (const auto& c : cases) {
        makeContainer();
        auto* page = show(new LeavePage(*container));
        AskForm* form = openAskForm(page);
        ASSERT_NE(form, nullptr);
        pickRange(form, day, day.addDays(1));
        // The command reaches the head (or not), but its answer is lost to a time-out.
        auto landed = std::make_shared<bool>(false);
        // Held by shared pointer because the function outlives this scope inside the backend, and
        // copies of it must work on the same counters.
        auto tries = std::make_shared<int>(0);
        const bool arrived = c.arrived;
        // Takes the place of the standard answers only after the form is open, so opening it and
        // picking dates use the plain overview.
        backend->answer = [landed, tries, arrived, day](const SentToHead& s) -> Json {
            if (s.name == QLatin1String("leave.request")) {
                if (++*tries == 1) {
                    *landed = arrived;
                    // The code is "failed", where the refusal in the test before had "invalid".
                    // Whether the request landed is recorded before this throw, as it would be at
                    // a head whose answer got lost.
                    throw headRefusal("failed", "leave.request timed out");
                }
                *landed = true;
                return Json::object();
            }
            // The request that landed appears here with the form's type and days and 4 half days
            // for the two days. It has no id, so it can be recognised only by these values.
            Json me = parsedJson(kMe);
            if (*landed)
                me["requests"].push_back(Json{{"type", "annual"}, {"start", json::toUtf8Strict(day.toString(Qt::ISODate))},
                                              {"end", json::toUtf8Strict(day.addDays(1).toString(Qt::ISODate))},
                                              {"half_days", 4}, {"status", "pending"}});
            return me;
        };
        form->sendButton()->activate();
        settle();
        EXPECT_EQ(snackbarText(), QStringLiteral("leave.request timed out"));
        // The form must still be open after the time-out, as the second press is made on this same
        // object.
        ASSERT_EQ(topPanel<AskForm>(), form);
        form->sendButton()->activate();
        settle();
        // Counts both presses together, the timed-out one included. In either case the form closes
        // afterwards.
        EXPECT_EQ(backend->named(QStringLiteral("leave.request")).size(), c.sends) << c.arrived;
        EXPECT_EQ(topRoute(), nullptr) << c.arrived;
        ui::dismissSnackbar();
        // Takes down this pass's page and form before the next pass makes a new container. The
        // pointer is cleared so that the deleted navigator is not used again.
        delete navigator;
        navigator = nullptr;
        settle();
    }
}

// With no types there is nothing to preselect, and valid dates alone must not enable sending.
TEST_F(LeaveScreensTest, AskFormWithoutTypesCannotSend)
{
    makeContainer(true, R"({"types": [], "balances": {}, "requests": [], "holidays": []})");
    auto* page = show(new LeavePage(*container));
    AskForm* form = openAskForm(page);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->chosenType(), std::nullopt);
    pickRange(form, QDate::currentDate(), QDate::currentDate());
    EXPECT_FALSE(form->sendButton()->isEnabled());
}

TEST_F(LeaveScreensTest, EveryonesRequestsAndTypes)
{
    makeContainer();
    auto* page = show(new LeavePage(*container));
    ASSERT_NE(page->everyoneButton(), nullptr);
    page->everyoneButton()->activate();
    settle();
    // The button opens the page on the navigator. The cast gives null if some other page is on
    // top.
    auto* admin = qobject_cast<LeaveAdminPage*>(navigator->current());
    ASSERT_NE(admin, nullptr);
    EXPECT_EQ(admin->appBar()->title(), QStringLiteral("Everyone's leave"));
    ASSERT_NE(admin->requestsContent(), nullptr);
    const QList<ui::TileRowRef> rows = admin->requestsContent()->rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title(), QStringLiteral("Sari \u00B7 Cuti tahunan"));
    EXPECT_EQ(rows[0].subtitle(), QStringLiteral("5 May 2025 \u2013 6 May 2025 \u00B7 Days: 2 \u00B7 Approved"));
    // This entry has neither a known name nor a known type, so both ids are shown as they came.
    EXPECT_EQ(rows[1].title(), QStringLiteral("p2 \u00B7 lost"));

    // Tabs are numbered from 0: requests, types, holidays. The content of this one is looked up
    // only after its tab has been shown.
    admin->showTab(1);
    settle();
    ASSERT_NE(admin->typesContent(), nullptr);
    const QList<ui::TileRowRef> types = admin->typesContent()->rows();
    ASSERT_EQ(types.size(), 2);
    EXPECT_EQ(types[0].subtitle(), QStringLiteral("Days a year: 12"));
    // An allowance of 0 reads as no limit, not as no days. The remaining parts appear because
    // "paid" and "active" are both false.
    EXPECT_EQ(types[1].subtitle(), QStringLiteral("No limit \u00B7 Unpaid \u00B7 Not in use"));

    // A new type: no id, days that are no number go as 0, always in use.
    admin->typesContent()->addRow().activate();
    settle();
    auto* form = topPanel<TypeForm>();
    ASSERT_NE(form, nullptr);
    // A new type is always saved as active, so the form has no switch for it and callers must
    // expect null here.
    EXPECT_EQ(form->activeSwitch(), nullptr);
    EXPECT_FALSE(form->saveButton()->isEnabled());
    // Spaces alone do not count as a name, so saving stays off.
    form->nameField()->setText(QStringLiteral("   "));
    EXPECT_FALSE(form->saveButton()->isEnabled());
    form->nameField()->setText(QStringLiteral("Sakit"));
    form->daysField()->setText(QStringLiteral("abc"));
    form->saveButton()->activate();
    settle();
    // The JSON has no "id" key at all, which sets a new type apart from an edited one. "paid" is
    // true without being touched.
    EXPECT_EQ(backend->named(QStringLiteral("leave.saveType")).at(0).args,
              parsedJson(R"({"type": {"name": "Sakit", "days_per_year": 0, "paid": true, "active": true}})"));
    EXPECT_EQ(topRoute(), nullptr);

    // Editing keeps the id and offers "In use".
    types[1].activate();
    settle();
    form = topPanel<TypeForm>();
    ASSERT_NE(form, nullptr);
    ASSERT_NE(form->activeSwitch(), nullptr);
    EXPECT_EQ(form->activeSwitch()->title(), QStringLiteral("In use"));
    // The type was out of use, so one activation turns it on and "active" goes as true below.
    form->activeSwitch()->activate();
    form->saveButton()->activate();
    settle();
    // Index 1, as the new type saved above was the first call. The fields that were not edited are
    // sent along unchanged.
    EXPECT_EQ(backend->named(QStringLiteral("leave.saveType")).at(1).args,
              parsedJson(R"({"type": {"id": "unpaid", "name": "Tanpa gaji", "days_per_year": 0, "paid": false, "active": true}})"));
}

TEST_F(LeaveScreensTest, HolidaysAreRemovedAtOnceAndAddedWithADayAndAName)
{
    makeContainer();
    // The admin page takes the backend itself and not the container, so it is read from the
    // container first.
    auto* admin = show(new LeaveAdminPage(container->readShared(leaveBackendProvider)));
    admin->showTab(2);
    settle();
    ASSERT_NE(admin->holidaysContent(), nullptr);
    ASSERT_EQ(admin->holidaysContent()->rows().size(), 1);
    // Shown as the ISO day here, while the member's page writes the same holiday as 17 Aug 2025.
    EXPECT_EQ(admin->holidaysContent()->rows()[0].subtitle(), QStringLiteral("2025-08-17"));
    admin->holidaysContent()->rows()[0].activateAction();
    settle();
    // The command goes out straight from the row's action, with the day as the only key. The empty
    // route after it shows that no dialog asked first.
    EXPECT_EQ(backend->named(QStringLiteral("leave.removeHoliday")).at(0).args, parsedJson(R"({"day": "2025-08-17"})"));
    EXPECT_EQ(topRoute(), nullptr);

    admin->holidaysContent()->addRow().activate();
    settle();
    auto* picker = topPanel<ui::DatePickerDialog>();
    ASSERT_NE(picker, nullptr);
    const int year = QDate::currentDate().year();
    // The limits follow the current year: in 2025 they would be 1 January 2024 and 1 January 2027,
    // both days included.
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(year - 1, 1, 1));
    EXPECT_EQ(picker->calendar()->maximumDate(), QDate(year + 2, 1, 1));
    // One pick is enough, as a holiday is a single day. Confirming it leads on to the dialog for
    // the name.
    picker->choose(QDate(year, 3, 7));
    picker->confirmButton()->activate();
    settle();
    auto* name = topPanel<HolidayNameDialog>();
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(name->saveButton()->isEnabled());
    // The name is trimmed before it is sent: the expected argument has no spaces around it.
    name->nameField()->setText(QStringLiteral("  Nyepi  "));
    name->saveButton()->activate();
    settle();
    EXPECT_EQ(backend->named(QStringLiteral("leave.saveHoliday")).at(0).args,
              (Json{{"day", QStringLiteral("%1-03-07").arg(year)}, {"name", "Nyepi"}}));
}

TEST_F(LeaveScreensTest, PagesAndFormsFitAtPersonSizes)
{
    // Reads the language when it runs, so English layouts get the manager's page and the others
    // the member's, with and without the button to everyone's leave.
    const auto prepare = [this] { makeContainer(currentLanguage() == Language::English); };
    tarvo::testing::checkPersonLayouts(QStringLiteral("leave-page"), prepare, [this] { return new LeavePage(*container); });
    tarvo::testing::checkPersonLayouts(QStringLiteral("leave-ask"), prepare, [this] { return new LeavePage(*container); },
                                       [this](QWidget* page) {
                                           auto* form = openAskForm(static_cast<LeavePage*>(page));
                                           ASSERT_NE(form, nullptr);
                                           const QDate day = QDate::currentDate().addDays(2);
                                           // One day is set directly, without the picker, so the
                                           // half-day switch is part of the layout measured.
                                           form->setRange(ui::DateRange{day, day});
                                       });
    tarvo::testing::checkPersonLayouts(QStringLiteral("leave-dates"), prepare, [this] { return new LeavePage(*container); },
                                       [this](QWidget* page) {
                                           auto* form = openAskForm(static_cast<LeavePage*>(page));
                                           ASSERT_NE(form, nullptr);
                                           // Leaves the picker open with a range of five days
                                           // chosen, since it is the open picker that is to be
                                           // measured.
                                           form->pickDates();
                                           tarvo::testing::processEvents(10);
                                           if (auto* picker = tarvo::testing::topPanelIn<ui::DatePickerDialog>(page)) {
                                               picker->choose(QDate::currentDate());
                                               picker->choose(QDate::currentDate().addDays(4));
                                           }
                                       });
    // One layout check for each admin tab, with the tab number in the name to keep the results
    // apart.
    for (int tab = 0; tab < 3; ++tab) {
        tarvo::testing::checkPersonLayouts(
            QStringLiteral("leave-admin-%1").arg(tab), prepare,
            [this] { return new LeaveAdminPage(container->readShared(leaveBackendProvider)); },
            [tab](QWidget* page) { static_cast<LeaveAdminPage*>(page)->showTab(tab); });
    }
    // The form needs only a widget to open over, so an empty one stands under it.
    tarvo::testing::checkPersonLayouts(QStringLiteral("leave-type-form"), prepare, [] { return new QWidget; },
                                       [this](QWidget* page) {
                                           // Not waited for: the form has to stay open while it is
                                           // measured, and the bool it ends with is of no use
                                           // here.
                                           fireAndForget(showTypeForm(page, container->readShared(leaveBackendProvider),
                                                                      LeaveType{QStringLiteral("a"), QStringLiteral("Cuti tahunan"), 12, true, true})
                                                             .then([](bool) {}),
                                                         QStringLiteral("type form"));
                                       });
}

// Rows are followed by their ids across a reload, not by their position.
TEST_F(LeaveScreensTest, ARequestAddedAtTheTopOfEveryonesLeaveDoesNotMoveTheRowInFocus)
{
    makeContainer();
    // Shared with the answer function, so raising it later changes what the next read returns.
    auto requests = std::make_shared<int>(60);
    backend->answer = [requests](const SentToHead& s) -> Json {
        if (s.name == QLatin1String("leave.types"))
            return parsedJson(kTypes);
        Json list = Json::array();
        // Counts down, so the newest is first. Going from 60 to 61 puts "l61" at the top and moves
        // the other rows down by one with their ids unchanged.
        for (int i = *requests; i > 0; --i)
            list.push_back(Json{{"id", "l" + std::to_string(i)}, {"person", "p1"}, {"name", "Sari"}, {"type", "annual"},
                                {"start", "2025-05-05"}, {"end", "2025-05-06"}, {"half_days", 4}, {"status", "pending"}});
        return list;
    };
    auto* admin = show(new LeaveAdminPage(container->readShared(leaveBackendProvider)));
    ASSERT_NE(admin->requestsContent(), nullptr);
    // The helper is handed the reload as a function, so it can compare the focused row before and
    // after it.
    tarvo::testing::expectFocusedRowStaysOnReload(admin->requestsContent()->list(), [&] {
        *requests = 61;
        backend->stream.notify();
        settle();
    });
}

TEST_F(LeaveScreensTest, LeaveListsFitWithNoneOneAndAThousandRequests)
{
    // None, one and very many: an empty array, a single row, and a list far longer than the
    // screen.
    for (const int count : {0, 1, 1000}) {
        const auto prepare = [this, count] {
            makeContainer(currentLanguage() == Language::English);
            // Set after makeContainer(), which creates a new fake with the standard answers and
            // would discard a function set earlier.
            backend->answer = [count](const SentToHead& s) -> Json {
                if (s.name == QLatin1String("leave.types"))
                    return parsedJson(kTypes);
                Json requests = Json::array();
                // Types alternate and every third request is pending, so long lists mix the texts.
                // With one request it is "annual" and approved.
                for (int i = count; i > 0; --i)
                    requests.push_back(Json{{"id", "l" + std::to_string(i)}, {"person", "p1"}, {"name", "Sari Wulandari"},
                                            {"type", i % 2 ? "annual" : "sick"}, {"start", "2025-05-05"}, {"end", "2025-05-06"},
                                            {"half_days", 4}, {"status", i % 3 ? "approved" : "pending"}});
                // The admin page gets the bare array. The member's page gets the full overview
                // below, with the same array in place of its requests.
                if (s.name == QLatin1String("leave.requests"))
                    return requests;
                Json me = parsedJson(kMe);
                me["requests"] = requests;
                return me;
            };
        };
        tarvo::testing::checkPersonLayouts(QStringLiteral("leave-page-rows-%1").arg(count), prepare,
                                           [this] { return new LeavePage(*container); });
        tarvo::testing::checkPersonLayouts(QStringLiteral("leave-everyone-rows-%1").arg(count), prepare,
                                           [this] { return new LeaveAdminPage(container->readShared(leaveBackendProvider)); });
    }
}

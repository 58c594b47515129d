/*
 * Drives the week, request, board, report, location and kiosk PIN screens against the fixture's
 * fakes and compares what they show and send. A page test puts JSON into backend->answers, calls
 * show, then reads rows by key or clicks widgets and looks at the recorded calls and commands. To
 * change a page that is already shown, a test replaces an answer, calls backend->stream.notify()
 * and settles, because the reload runs on the event loop. The request and location forms are built
 * directly, without a page, and are checked through the arguments they would send. Plain helpers
 * for worked time, coordinates and PINs are tested without the fixture, so a test there that reads
 * text sets its own language.
 */
#include "person_fixture.h"

#include "testing/screens/feature_screen_fixture.h"

#include "attendance/screens/kiosk_pins_page.h"
#include "attendance/screens/locations_page.h"
#include "attendance/screens/review_pages.h"
#include "core/iso_time.h"
#include "ui/toast.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/date_picker.h"
#include "ui/row_menu.h"
#include "ui/switch_row.h"
#include "ui/watched.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>

namespace tarvo::attendance::testing {
namespace {

using tarvo::testing::runTask;

// ---- the week --------------------------------------------------------------------------------

const QString kWeekList = QStringLiteral("week-content-list");

TEST_F(PersonScreenTest, AnEmptyWeekShowsOneLineAndFlaggedPunchesComeFirst)
{
    // The answer has to be in place before show, which already settles the page: the fake throws
    // for a name it has no answer to, and an empty array is an answer.
    backend->answers.insert(calls::punches, Json::array());
    show<AttendancePage>();
    EXPECT_EQ(listRowText(kWeekList, QStringLiteral("week-empty")), QStringLiteral("Belum ada absensi minggu ini."));
    EXPECT_EQ(find<ui::TileListView>(kWeekList)->model()->rowCount(), 2); // the line and the room below it
    // The newest recorded call is the week's own request. Its "since" should lie seven days back,
    // 7 * 24 * 3600 = 604800 seconds, with a minute allowed for the time between the request and
    // this check.
    const QString since = QString::fromStdString(backend->calls.back().second["since"].get<std::string>());
    EXPECT_NEAR(double(parseIso(since).secsTo(QDateTime::currentDateTimeUtc())), 604800.0, 60.0);

    // The lines above read the fixture's Indonesian texts. From here on the page builds its rows
    // in English, until the scope ends and the language goes back.
    InLanguage english(Language::English);
    Json three = Json::array({punchJson("a", "in", "2026-03-02T01:00:00Z"),
                              punchJson("b", "in", "2026-03-02T01:05:00Z", Json::array({"outside"})),
                              punchJson("c", "out", "2026-03-02T10:00:00Z")});
    three[0]["name"] = "Ana";
    three[1]["name"] = "Budi";
    // A null name makes the row fall back to the person id, which punchJson sets to "person-sari".
    three[2]["name"] = nullptr;
    backend->answers.insert(calls::punches, three);
    // The page asks again only after this notice, and the new rows are there only once settle has
    // let the event loop run.
    backend->stream.notify();
    settle();
    EXPECT_EQ(listRowText(kWeekList, QStringLiteral("week-to-check")), QStringLiteral("To check: 1"));
    EXPECT_EQ(listRowText(kWeekList, QStringLiteral("week-empty")), QString());
    const auto* model = find<ui::TileListView>(kWeekList)->keyedModel();
    EXPECT_EQ(model->rowOf(QStringLiteral("week-rule")), 2); // heading, the flagged punch, the rule
    // The prefix skips the heading and the rule, whose keys begin with "week-". Sent as a, b, c,
    // the punches come out as b, a, c: the flagged one moves up and the other two keep their
    // order.
    const auto rows = listTiles(kWeekList, QStringLiteral("punch:"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].title().startsWith(QStringLiteral("Budi · Clock-in")));
    EXPECT_EQ(rows[0].mark(), QStringLiteral("flag"));
    EXPECT_TRUE(rows[1].title().startsWith(QStringLiteral("Ana · Clock-in")));
    EXPECT_TRUE(rows[2].title().startsWith(QStringLiteral("person-sari · Clock-out")));
    EXPECT_EQ(rows[2].mark(), QString());
}

TEST_F(PersonScreenTest, AFlaggedPunchSaysWhatItIsAboutAndLeadsToTheReport)
{
    InLanguage english(Language::English);
    Json punches = Json::array({punchJson("a", "in", "2026-03-02T01:05:00Z", Json::array({"outside", "mocked"})),
                                punchJson("b", "out", "2026-03-02T10:00:00Z")});
    punches[0]["name"] = "Budi";
    backend->answers.insert(calls::punches, punches);
    // The dialog's button opens the report page later on. Its three reads are answered here, since
    // the fake would refuse a name without an answer.
    backend->answers.insert(calls::report, Json::array());
    backend->answers.insert(calls::exports, Json::array());
    backend->answers.insert(calls::exportAsks, Json::array());
    show<AttendancePage>();
    auto rows = listTiles(kWeekList, QStringLiteral("punch:"));
    ASSERT_EQ(rows.size(), 2);
    // Only the flagged punch opens anything.
    rows[1].activate();
    // Without settling, the missing dialog would prove nothing, as one could still be waiting in
    // the event queue.
    settle();
    EXPECT_EQ(find<ui::AppDialog>(QStringLiteral("app-dialog")), nullptr);
    rows[0].activate();
    settle();
    auto* dialog = find<ui::AppDialog>(QStringLiteral("app-dialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<ui::AppText*>(QStringLiteral("app-dialog-title"))->text(), rows[0].title());
    const QString message = dialog->findChild<ui::AppText*>(QStringLiteral("app-dialog-message"))->text();
    // The punch carries two flags, so the one message must explain both; on a failure the whole
    // message is printed.
    EXPECT_TRUE(message.contains(QStringLiteral("Outside the work location: the device was farther"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Fake location: the device reported a simulated position")));
    EXPECT_TRUE(message.contains(QStringLiteral("Ask Budi about it.")));
    EXPECT_EQ(dialog->confirmButton()->label(), QStringLiteral("Attendance report"));
    click(dialog->confirmButton());
    EXPECT_NE(navigator()->findChild<ReportPage*>(), nullptr);

    // Closing it leaves the week as it was.
    navigator()->pop();
    settle();
    // The rows are looked up again after the return to the week, and so is the dialog below,
    // because the first one has been closed.
    listTiles(kWeekList, QStringLiteral("punch:"))[0].activate();
    settle();
    dialog = find<ui::AppDialog>(QStringLiteral("app-dialog"));
    ASSERT_NE(dialog, nullptr);
    click(dialog->cancelButton());
    // findAll counts only widgets visible in the window, so this says that no report page is
    // showing after cancel.
    EXPECT_EQ(findAll<ReportPage>(QStringLiteral("report-page")).size(), 0);
}

TEST_F(PersonScreenTest, AWeekReloadedWithAPunchAboveKeepsTheFocusedPunchInPlace)
{
    // Builds `count` punches, newest first, one minute apart. week(0, 3) gives p2 at 00:02, p1 at
    // 00:01 and p0 at 00:00, so a larger count with the same `first` adds punches on top and
    // leaves the older ones the same.
    const auto week = [](int first, int count) {
        Json punches = Json::array();
        for (int i = first + count - 1; i >= first; --i) {
            // Odd numbers clock out, even ones clock in, and multiples of 7 are flagged. p7 is a
            // flagged clock-out at 00:07; p80, which the reload adds, is an unflagged clock-in at
            // 01:20, because 80 leaves 3 when divided by 7.
            Json p = punchJson(QStringLiteral("p%1").arg(i), i % 2 ? QStringLiteral("out") : QStringLiteral("in"),
                               toIsoUtc(QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC).addSecs(60 * i)),
                               i % 7 == 0 ? Json::array({"outside"}) : Json::array());
            p["name"] = "Orang " + std::to_string(i);
            punches.push_back(p);
        }
        return punches;
    };
    backend->answers.insert(calls::punches, week(0, 80));
    show<AttendancePage>();
    // The reload is handed over as a callback, so that the helper can compare the focused row
    // before and after it. The flagged punches stand first, so the new one lands below them and
    // above the other unflagged ones.
    tarvo::testing::expectFocusedRowStaysOnReload(find<ui::TileListView>(kWeekList), [&] {
        backend->answers.insert(calls::punches, week(0, 81)); // a newer punch, unflagged, on top of the others
        backend->stream.notify();
        settle();
    });
    // The keyboard moves on from the row it kept and Enter opens nothing on an unflagged punch.
    auto* list = find<ui::TileListView>(kWeekList);
    // The row number is read after the reload, since a punch inserted higher up shifts the numbers
    // of the rows below it.
    const int row = list->currentIndex().row();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), row + 1);
    QTest::keyClick(list, Qt::Key_Return);
    settle();
    EXPECT_EQ(find<ui::AppDialog>(QStringLiteral("app-dialog")), nullptr);
}

// ---- own requests -----------------------------------------------------------------------------

TEST_F(PersonScreenTest, RequestsListAsTheHeadSendsThemWithTheirStates)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::myRequests, Json::array());
    show<MyRequestsPage>();
    EXPECT_EQ(listRowText(QStringLiteral("requests-content-list"), QStringLiteral("requests-empty")), QStringLiteral("No requests yet."));
    // Inserting under the same name replaces the empty answer, so the next read gets these two
    // requests.
    backend->answers.insert(calls::myRequests,
                            Json::array({Json{{"kind", "overtime"}, {"at", "2026-03-02"}, {"minutes", 90}, {"status", "approved"}, {"reason", "Stock"}},
                                         Json{{"kind", "correction"}, {"punch", "out"}, {"at", "2026-03-02T10:00:00Z"}, {"status", "weird"}, {"reason", "Forgot"}}}));
    backend->stream.notify();
    settle();
    auto rows = listTiles(QStringLiteral("requests-content-list"), QStringLiteral("request:"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title(), QStringLiteral("Overtime: 2 Mar 2026 · 90 min"));
    EXPECT_EQ(rows[0].subtitle(), QStringLiteral("Approved · Stock"));
    // The expected time goes through the same `when` and parseIso as other moments, so the test
    // does not fix how a moment is written. The overtime request above has a plain date and can be
    // spelled out.
    EXPECT_EQ(rows[1].title(), QStringLiteral("Correction: Clock-out · ") + when(parseIso(QStringLiteral("2026-03-02T10:00:00Z"))));
    // "weird" is no known status, and the page shows its fallback text for it instead of failing.
    EXPECT_EQ(rows[1].subtitle(), QStringLiteral("Couldn't be submitted · Forgot"));
    EXPECT_EQ(listRowText(QStringLiteral("requests-content-list"), QStringLiteral("requests-empty")), QString());
    // "other" stands for an unknown status. A known status whose text equalled the fallback would
    // tell the person that the request could not be submitted.
    for (const char* status : {"pending", "approved", "rejected", "cancelled", "expired"})
        EXPECT_NE(requestStatusText(QString::fromLatin1(status)), requestStatusText(QStringLiteral("other")));
}

TEST_F(PersonScreenTest, ACorrectionSendsTheOpenedMomentInUtcAndTheReasonAsTyped)
{
    // Built without a time zone, so this is 08:00 local time. On a machine seven hours ahead of
    // UTC the form must send 01:00 UTC; the expected value below converts it in the same way on
    // whatever machine runs the test.
    const QDateTime opened(QDate(2026, 3, 2), QTime(8, 0));
    RequestForm form(RequestForm::Kind::correction, backend, opened);
    auto* reason = form.findChild<ui::AppField*>(QStringLiteral("request-reason"));
    // Blanks alone do not count as a reason. Blanks around a real one are allowed and are sent
    // along, as the arguments below show.
    reason->setText(QStringLiteral("   "));
    EXPECT_FALSE(form.sendButton()->isEnabled());
    reason->setText(QStringLiteral(" forgot "));
    EXPECT_TRUE(form.sendButton()->isEnabled());
    // The punch kind was never chosen, so this also fixes "in" as the one the form starts with.
    EXPECT_EQ(form.arguments().dump(),
              Json({{"kind", "correction"}, {"punch", "in"}, {"at", toIsoUtc(opened.toUTC())}, {"reason", " forgot "}}).dump());
}

TEST_F(PersonScreenTest, OvertimeMinutesMustBeAWholeNumber)
{
    RequestForm form(RequestForm::Kind::overtime, backend, QDateTime(QDate(2026, 3, 2), QTime(20, 0)));
    // The reason is filled in first, so that the send button depends on the minutes alone in the
    // loop below.
    form.findChild<ui::AppField*>(QStringLiteral("request-reason"))->setText(QStringLiteral("Stock count"));
    auto* minutes = form.findChild<ui::AppField*>(QStringLiteral("overtime-minutes"));
    // `read` is what the form makes of the typed text, with no value where it is not a whole
    // number. Outer blanks and a sign are accepted, and 0 and -15 are whole numbers too, so the
    // button is enabled for them; "1.5" and "abc" disable it.
    const struct {
        const char* typed;
        std::optional<qint64> read;
    } cases[] = {{"60", 60}, {" 45 ", 45}, {"0", 0}, {"-15", -15}, {"+5", 5}, {"abc", std::nullopt}, {"", std::nullopt}, {"1.5", std::nullopt}};
    for (const auto& c : cases) {
        minutes->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(form.minutes(), c.read) << c.typed;
        EXPECT_EQ(form.sendButton()->isEnabled(), c.read.has_value()) << c.typed;
    }
    // The loop left "1.5" in the field, so a readable number is put back before the arguments are
    // taken.
    minutes->setText(QStringLiteral("-15"));
    // Overtime sends only the day of the opened moment, under "date", and the minutes as a JSON
    // number. Comparing the dumped text would catch "-15" sent as a string.
    EXPECT_EQ(form.arguments().dump(), Json({{"kind", "overtime"}, {"date", "2026-03-02"}, {"minutes", -15}, {"reason", "Stock count"}}).dump());
}

// ---- today's board ----------------------------------------------------------------------------

TEST_F(PersonScreenTest, TheBoardGroupsPeopleAndLeavesOwnersAndInactivePeopleOut)
{
    InLanguage english(Language::English);
    const auto person = [](const char* id, const char* name, bool active, const char* role) {
        return Json{{"id", id}, {"name", name}, {"active", active}, {"roles", Json::array({role})}};
    };
    backend->answers.insert(calls::board, Json::array());
    backend->answers.insert(calls::peopleList, Json{{"people", Json::array()}});
    show<BoardPage>();
    // The heading stays, with a count of zero, when nobody is on the board.
    EXPECT_EQ(listRowText(QStringLiteral("board-content-list"), QStringLiteral("board-at-work")), QStringLiteral("At work (0)"));
    EXPECT_EQ(listTiles(QStringLiteral("board-content-list"), QString()).size(), 0);

    // Ana has a true "in" and is at work; Budi's null and Guest's false make two clocked out. Cici
    // is active and has no board entry, so she is the one absent. Dodi is inactive and the last
    // person is an owner, so neither is counted as absent.
    backend->answers.insert(calls::board, Json::array({Json{{"person", "p1"}, {"name", "Ana"}, {"in", true}, {"since", "2026-03-02T01:00:00Z"}},
                                                       Json{{"person", "p2"}, {"name", "Budi"}, {"in", nullptr}, {"last", "2026-03-02T09:00:00Z"}},
                                                       Json{{"person", "ghost"}, {"name", "Guest"}, {"in", false}, {"last", "2026-03-02T09:00:00Z"}}}));
    backend->answers.insert(calls::peopleList, Json{{"people", Json::array({person("p1", "Ana", true, "member"), person("p2", "Budi", true, "member"),
                                                                            person("p3", "Cici", true, "member"), person("p4", "Dodi", false, "member"),
                                                                            person("p5", "Owner", true, "owner")})}});
    backend->stream.notify();
    settle();
    // read is called directly with the same fake, which gives the grouped data itself next to the
    // rows the page builds from it.
    const BoardPage::Board board = runTask(BoardPage::read(backend));
    ASSERT_EQ(board.absent.size(), 1);
    EXPECT_EQ(board.absent[0].name, QStringLiteral("Cici"));
    const QString list = QStringLiteral("board-content-list");
    EXPECT_EQ(listRowText(list, QStringLiteral("board-at-work")), QStringLiteral("At work (1)"));
    EXPECT_EQ(listRowText(list, QStringLiteral("board-clocked-out")), QStringLiteral("Clocked out (2)"));
    EXPECT_EQ(listRowText(list, QStringLiteral("board-absent")), QStringLiteral("Not clocked in (1)"));
    // A null "in" counts as clocked out; a person missing from the people keeps the board's name.
    ASSERT_EQ(listTiles(list, QStringLiteral("out:")).size(), 2);
    EXPECT_EQ(listTiles(list, QStringLiteral("out:"))[1].title(), QStringLiteral("Guest"));
    EXPECT_EQ(listTiles(list, QStringLiteral("in:"))[0].subtitle(),
              QStringLiteral("In since ") + when(parseIso(QStringLiteral("2026-03-02T01:00:00Z"))));

    // This person has no "name". The read must fail as a whole rather than list someone without
    // one, and runTask passes the exception on to the test.
    backend->answers.insert(calls::peopleList, Json{{"people", Json::array({Json{{"id", "p9"}, {"active", true}, {"roles", Json::array()}}})}});
    EXPECT_ANY_THROW(runTask(BoardPage::read(backend)));
}

// ---- report and export ------------------------------------------------------------------------

TEST(ReportText, WorkedTimeIsHoursAndMinutes)
{
    InLanguage english(Language::English);
    // 135 minutes are 2 * 60 + 15. A zero part is still written out, as in "0 h 59 min" and "1 h 0
    // min".
    for (const auto& [minutes, text] : std::vector<std::pair<qint64, const char*>>{{0, "0 h 0 min"}, {59, "0 h 59 min"}, {60, "1 h 0 min"}, {135, "2 h 15 min"}, {600, "10 h 0 min"}})
        EXPECT_EQ(workedText(minutes), QString::fromLatin1(text));
    // Scopes nest: this one remembers English and is destroyed first, then `english` puts back the
    // language from before the test.
    InLanguage indonesian(Language::Indonesian);
    EXPECT_EQ(workedText(600), QStringLiteral("10 jam 0 menit"));
}

TEST_F(PersonScreenTest, TheReportAsksForLocalDatesAndHandsTheCsvToTheClipboard)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::report, Json::array({Json{{"day", "2026-03-02"}, {"name", "Sari"}, {"minutes", 135}, {"flagged", 3}},
                                                        Json{{"day", "2026-03-02"}, {"name", "Budi"}, {"minutes", 60}, {"flagged", 0}}}));
    backend->answers.insert(calls::exports, Json::array());
    backend->answers.insert(calls::exportAsks, Json::array());
    auto* page = show<ReportPage>();
    const QDate today = QDate::currentDate();
    // The report is the first call the page makes. Without a chosen range it runs from the first
    // of the current month to today, as plain dates by the local calendar.
    EXPECT_EQ(backend->calls[0].second.dump(),
              Json({{"from", QDate(today.year(), today.month(), 1).toString(Qt::ISODate)}, {"to", today.toString(Qt::ISODate)}}).dump());
    const QString list = QStringLiteral("report-content-list");
    auto rows = listTiles(list, QStringLiteral("row:"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title(), QStringLiteral("2 Mar 2026 · Sari"));
    // The number to check is added only when it is above zero: 3 flagged punches show it, while
    // Budi's 0 leaves just the worked time.
    EXPECT_EQ(rows[0].subtitle(), QStringLiteral("2 h 15 min · To check: 3"));
    EXPECT_EQ(rows[1].subtitle(), QStringLiteral("1 h 0 min"));
    // Without asks their heading is left out, but the history heading stays even though the
    // exports are empty too.
    EXPECT_EQ(listRowText(list, QStringLiteral("report-asks")), QString());
    EXPECT_EQ(listRowText(list, QStringLiteral("report-history")), QStringLiteral("Export history"));

    // The same start and end make a period of one day, so both dates are included in it.
    page->setRange(ReportPage::Range{QDateTime(QDate(2026, 3, 2), QTime(0, 0)), QDateTime(QDate(2026, 3, 2), QTime(0, 0))});
    settle();
    EXPECT_EQ(page->period().dump(), Json({{"from", "2026-03-02"}, {"to", "2026-03-02"}}).dump());

    backend->answers.insert(calls::exportAsks, Json::array({Json{{"id", "a1"}, {"from", "2026-03-01"}, {"to", "2026-03-07"}, {"status", "approved"}, {"until", "2026-03-09T00:00:00Z"}},
                                                            Json{{"id", "a2"}, {"from", "2026-03-01"}, {"to", "2026-03-07"}, {"status", "pending"}}}));
    backend->stream.notify();
    settle();
    const auto asks = listTiles(list, QStringLiteral("ask:"));
    ASSERT_EQ(asks.size(), 2);
    // Only the approved ask offers a download; the pending one shows whom it is waiting for
    // instead.
    EXPECT_EQ(asks[0].action(), QStringLiteral("Download"));
    EXPECT_FALSE(asks[1].hasAction());
    EXPECT_EQ(asks[1].subtitle(), QStringLiteral("Waiting for the owner"));
    EXPECT_EQ(asks[1].title(), QStringLiteral("1 Mar 2026 – 7 Mar 2026"));

    // The command's answer must be set before the action is pressed, or the fake would reply with
    // an empty object that has no "csv".
    backend->commandAnswers.insert(calls::download, Json{{"csv", "day,name\r\n2026-03-02,Sari\r\n"}, {"rows", 1}});
    asks[0].activateAction();
    settle();
    EXPECT_EQ(backend->commandsNamed(calls::download)[0].dump(), Json({{"ask", "a1"}}).dump());
    // Cleared first, so the text found afterwards can only come from the copy button. The second
    // press must leave one copy of the CSV, with its \r\n line ends intact.
    QGuiApplication::clipboard()->clear();
    click(find(QStringLiteral("csv-copy")));
    click(find(QStringLiteral("csv-copy")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("day,name\r\n2026-03-02,Sari\r\n"));
    // The button says it copied.
    ASSERT_NE(ui::currentAppToast(), nullptr);
    EXPECT_EQ(ui::currentAppToast()->message(), QStringLiteral("CSV copied."));
    ui::dismissAppToast();
    click(find(QStringLiteral("csv-done")));
    EXPECT_EQ(findAll<QWidget>(QStringLiteral("csv-dialog")).size(), 0);

    // An answer with "pending" in place of "csv" means that the export needs approval, so the page
    // shows a message and no CSV.
    backend->commandAnswers.insert(calls::exportCsv, Json{{"pending", "a3"}});
    click(find(QStringLiteral("report-export-csv")));
    // toast() reads the snackbar, which is separate from the app toast that the copy button
    // raised.
    EXPECT_EQ(toast(), QStringLiteral("The export is waiting for the owner's approval. Once approved, download it on this page within a day."));
}

TEST_F(PersonScreenTest, ThePeriodPickerOpensOnTheShownPeriodAndOnlyAChoiceChangesIt)
{
    InLanguage english(Language::English);
    backend->answers.insert(calls::report, Json::array());
    backend->answers.insert(calls::exports, Json::array());
    backend->answers.insert(calls::exportAsks, Json::array());
    auto* page = show<ReportPage>();
    // A fixed range replaces the current month, so the dates expected of the picker do not depend
    // on the day the test runs.
    page->setRange(ReportPage::Range{QDateTime(QDate(2026, 3, 2), QTime(0, 0)), QDateTime(QDate(2026, 3, 9), QTime(0, 0))});
    settle();

    listTiles(QStringLiteral("report-content-list"), QStringLiteral("report-period"))[0].activateAction();
    settle();
    auto* picker = find<ui::DatePickerDialog>(QStringLiteral("date-range-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->choice(), (ui::DateRange{QDate(2026, 3, 2), QDate(2026, 3, 9)}));
    EXPECT_TRUE(picker->confirmButton()->isEnabled());
    // Remembers how many calls were made so far. Cancelling must not add one, and after a
    // confirmed choice the same number is the index of the first new call.
    const size_t asked = backend->calls.size();
    click(picker->cancelButton());
    settle();
    EXPECT_EQ(findAll<QWidget>(QStringLiteral("date-range-picker")).size(), 0);
    EXPECT_EQ(page->period().dump(), Json({{"from", "2026-03-02"}, {"to", "2026-03-09"}}).dump());
    EXPECT_EQ(backend->calls.size(), asked);

    listTiles(QStringLiteral("report-content-list"), QStringLiteral("report-period"))[0].activateAction();
    settle();
    picker = find<ui::DatePickerDialog>(QStringLiteral("date-range-picker"));
    ASSERT_NE(picker, nullptr);
    // The first choice starts a new range and drops the old one. With only one end set there is
    // nothing to confirm, so the button stays disabled until the second date is chosen.
    picker->choose(QDate(2026, 2, 1));
    EXPECT_FALSE(picker->confirmButton()->isEnabled());
    picker->choose(QDate(2026, 2, 28));
    click(picker->confirmButton());
    settle();
    EXPECT_EQ(page->period().dump(), Json({{"from", "2026-02-01"}, {"to", "2026-02-28"}}).dump());
    // Stops the test here if no new call was made, since the next lines index the calls at
    // `asked`.
    ASSERT_GT(backend->calls.size(), asked);
    EXPECT_EQ(backend->calls[asked].first, calls::report);
    EXPECT_EQ(backend->calls[asked].second.dump(), page->period().dump());
}

// ---- work locations ---------------------------------------------------------------------------

TEST(LocationPoint, CoordinatesAreTwoFiniteNumbers)
{
    // Coordinates are kept as whole millionths of a degree: -7.2575 * 1000000 = -7257500.
    EXPECT_EQ(parsedPoint(QStringLiteral("-7.2575, 112.7521")), (std::pair<qint64, qint64>{-7257500, 112752100}));
    EXPECT_EQ(parsedPoint(QStringLiteral(" 1 ,2")), (std::pair<qint64, qint64>{1000000, 2000000}));
    // Decimal commas split "-7,2575, 112,7521" into four pieces instead of two. "nan" and "inf"
    // can be read as floating-point numbers, so they have to be turned away for not being finite.
    for (const char* bad : {"-7.2575", "1, 2, 3", "-7,2575, 112,7521", "here, there", "nan, 1", "1, inf", ""})
        EXPECT_EQ(parsedPoint(QString::fromLatin1(bad)), std::nullopt) << bad;
}

TEST_F(PersonScreenTest, ANewLocationIsSentWithoutIdAndARadiusThatIsNoNumberIs100)
{
    AttendanceBindings bindings{backend, position};
    LocationForm form(std::nullopt, {{QStringLiteral("b1"), QStringLiteral("Main")}}, bindings);
    // A form without a location makes a new one, which has no switch for being in use and is sent
    // as active.
    EXPECT_EQ(form.findChild<QWidget*>(QStringLiteral("location-in-use")), nullptr);
    EXPECT_FALSE(form.saveButton()->isEnabled());
    form.findChild<ui::AppField*>(QStringLiteral("location-name"))->setText(QStringLiteral(" Shop "));
    form.findChild<ui::AppField*>(QStringLiteral("location-point"))->setText(QStringLiteral("-7.2575, 112.7521"));
    // The radius does not hold back saving: text that is no number leaves the button enabled and
    // becomes 100 in the arguments.
    form.findChild<ui::AppField*>(QStringLiteral("location-radius"))->setText(QStringLiteral("far"));
    ASSERT_TRUE(form.saveButton()->isEnabled());
    EXPECT_EQ(form.arguments()->dump(), Json({{"location", {{"name", " Shop "}, {"lat_e6", -7257500}, {"lng_e6", 112752100}, {"radius_m", 100},
                                                            {"branch", nullptr}, {"active", true}}}}).dump());

    // Read back from millionths, -6200000 becomes "-6.2" without trailing zeros, while 106816666
    // needs its six decimals.
    position->fix = PositionFix{-6200000, 106816666, 5, false};
    form.usePhoneLocation();
    tarvo::testing::processEvents();
    EXPECT_EQ(form.findChild<ui::AppField*>(QStringLiteral("location-point"))->text(), QStringLiteral("-6.2, 106.816666"));

    // While the position is read the button says so and takes no second press; a reading that
    // finds nothing says so under the coordinates, which stay as they were.
    position->fix.reset();
    position->hold = true;
    // The counter already includes the reading above, so the check compares with this value.
    // FixedPosition counts before it waits, which is why a second press that got through would
    // show at once.
    const int readings = position->readings;
    form.usePhoneLocation();
    tarvo::testing::processEvents();
    EXPECT_FALSE(form.locateButton()->isEnabled());
    EXPECT_EQ(form.locateButton()->label(), QStringLiteral("Mencari lokasi perangkat ini\u2026"));
    form.usePhoneLocation();
    EXPECT_EQ(position->readings, readings + 1);
    position->hold = false;
    // The held reading looks at `hold` again after a 5 ms timer, so the event loop has to run
    // until the form has taken the answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.locateButton()->isEnabled(); }, 5000));
    EXPECT_EQ(form.locateButton()->label(), QStringLiteral("Pakai lokasi perangkat ini"));
    EXPECT_EQ(form.pointField()->text(), QStringLiteral("-6.2, 106.816666"));
    EXPECT_EQ(form.pointField()->helperText(), QStringLiteral("Lokasi perangkat ini tidak terbaca. Ketik titiknya: lintang, bujur."));

    // The branch "gone" is not among the choices, which hold only b1, yet editing must send it
    // back unchanged. A whole degree is written with one decimal, 112000000 as "112.0".
    const WorkLocation kept{"w1", "Shop", -7257500, 112000000, 50, QStringLiteral("gone"), true};
    LocationForm edit(kept, {{QStringLiteral("b1"), QStringLiteral("Main")}}, bindings);
    EXPECT_EQ(edit.findChild<ui::AppField*>(QStringLiteral("location-point"))->text(), QStringLiteral("-7.2575, 112.0"));
    EXPECT_EQ(edit.arguments()->dump(), Json({{"location", {{"id", "w1"}, {"name", "Shop"}, {"lat_e6", -7257500}, {"lng_e6", 112000000},
                                                            {"radius_m", 50}, {"branch", "gone"}, {"active", true}}}}).dump());
}

TEST_F(PersonScreenTest, LocationsListInactiveOnesDisabledAndTheSwitchSendsTheWholePolicy)
{
    InLanguage english(Language::English);
    // The first place has neither a radius nor "active" and is taken as 100 m and in use. The
    // second has no branch, which reads as applying to all branches.
    backend->answers.insert(calls::locations,
                            Json{{"locations", Json::array({Json{{"id", "w1"}, {"name", "Shop"}, {"lat_e6", 1}, {"lng_e6", 2}, {"branch", "b1"}},
                                                            Json{{"id", "w2"}, {"name", "Old"}, {"lat_e6", 1}, {"lng_e6", 2}, {"active", false}}})},
                                 {"branches", Json{{"b1", "Main"}}},
                                 {"policy", Json{{"offline_limit_hours", 12}, {"require_location", true}}}});
    show<LocationsPage>();
    auto rows = findAll<ui::ListTile>(QStringLiteral("place-row"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Main · radius 100 m"));
    EXPECT_EQ(rows[1]->subtitle(), QStringLiteral("All branches · radius 100 m · Not in use"));
    EXPECT_FALSE(rows[1]->isEnabled());
    click(find(QStringLiteral("places-require-location")));
    ASSERT_EQ(backend->commandsNamed(calls::savePolicy).size(), 1u);
    // The limit of 12 hours goes along unchanged, although only the switch was pressed.
    EXPECT_EQ(backend->commandsNamed(calls::savePolicy)[0].dump(),
              Json({{"policy", Json{{"offline_limit_hours", 12}, {"require_location", false}}}}).dump());
    // The fake records the command without changing its answers, so the policy it gives still
    // requires a location and the switch shows that, not the press.
    EXPECT_TRUE(find<ui::SwitchRow>(QStringLiteral("places-require-location"))->isChecked());
}

// ---- kiosk PINs -------------------------------------------------------------------------------

TEST(KioskPin, FourToSixAsciiDigits)
{
    for (const char* good : {"0000", "01234", "123456"})
        EXPECT_TRUE(validKioskPin(QString::fromLatin1(good))) << good;
    // Too short, too long, a letter, a blank inside, digits of another script and nothing at all.
    // The fifth would pass a check for Unicode digits, so only 0 to 9 may count.
    for (const QString& bad : {QStringLiteral("123"), QStringLiteral("1234567"), QStringLiteral("12a4"), QStringLiteral("12 34"),
                               QStringLiteral("\u0661\u0662\u0663\u0664"), QString()})
        EXPECT_FALSE(validKioskPin(bad)) << bad.toStdString();
}

TEST_F(PersonScreenTest, ThePinRosterListsWhoMayHaveAPinAndSendsThePinOnlyInTheCommand)
{
    InLanguage english(Language::English);
    const auto person = [](const char* id, const char* name, bool active, const char* role, Json branch) {
        return Json{{"id", id}, {"name", name}, {"active", active}, {"roles", Json::array({role})}, {"branch", std::move(branch)}};
    };
    // Dodi is inactive and the last person is an owner, which leaves three rows. Budi's b9 is
    // missing from the branches and shows as "?", while Cici's null branch disables her row and
    // leaves it without a menu.
    backend->answers.insert(calls::peopleList,
                            Json{{"people", Json::array({person("p1", "Ana", true, "member", "b1"), person("p2", "Budi", true, "member", "b9"),
                                                         person("p3", "Cici", true, "member", nullptr), person("p4", "Dodi", false, "member", "b1"),
                                                         person("p5", "Owner", true, "owner", "b1")})},
                                 {"branches", Json{{"b1", "Main"}}}});
    backend->answers.insert(calls::kioskRoster, Json::array({Json{{"person", "p1"}}}));
    show<KioskPinsPage>();
    auto rows = findAll<ui::ListTile>(QStringLiteral("pin-row"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Main · Has a PIN"));
    EXPECT_EQ(rows[1]->subtitle(), QStringLiteral("? · No PIN yet"));
    EXPECT_EQ(rows[2]->subtitle(), QStringLiteral("No branch: set their branch first in People"));
    EXPECT_FALSE(rows[2]->isEnabled());
    auto menus = findAll<ui::RowMenuButton>(QStringLiteral("pin-menu"));
    ASSERT_EQ(menus.size(), 2);
    // Ana already has a PIN and gets two choices; Budi has none yet and gets one.
    EXPECT_EQ(menus[0]->items().size(), 2);
    EXPECT_EQ(menus[1]->items().size(), 1);

    auto* page = find<KioskPinsPage>(QStringLiteral("pins-page"));
    // Hands the choice straight to the page by its name, without opening the row's menu.
    page->choose(StaffMember{QStringLiteral("p2"), QStringLiteral("Budi"), QStringLiteral("b9"), true, false}, QStringLiteral("set"));
    settle();
    auto* dialog = find<PinDialog>(QStringLiteral("pin-dialog"));
    ASSERT_NE(dialog, nullptr);
    QLineEdit* edit = dialog->field()->lineEdit();
    EXPECT_EQ(dialog->field()->counterText(), QStringLiteral("0/6"));
    // Seven typed digits stop at six: the field drops the extra key, so the counter cannot pass
    // 6/6.
    QTest::keyClicks(edit, QStringLiteral("1234567"));
    EXPECT_EQ(edit->text(), QStringLiteral("123456"));
    EXPECT_EQ(dialog->field()->counterText(), QStringLiteral("6/6"));
    edit->setText(QStringLiteral("012"));
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    // Four digits are enough to save. The PIN travels as text, so its leading zero reaches the
    // command.
    edit->setText(QStringLiteral("0123"));
    EXPECT_EQ(dialog->field()->counterText(), QStringLiteral("4/6"));
    click(dialog->saveButton());
    ASSERT_EQ(backend->commandsNamed(calls::setKioskPin).size(), 1u);
    EXPECT_EQ(backend->commandsNamed(calls::setKioskPin)[0].dump(), Json({{"person", "p2"}, {"pin", "0123"}}).dump());

    page->choose(StaffMember{QStringLiteral("p1"), QStringLiteral("Ana"), QStringLiteral("b1"), true, false}, QStringLiteral("set"));
    settle();
    click(find<PinDialog>(QStringLiteral("pin-dialog"))->findChild<ui::AppButton*>(QStringLiteral("pin-cancel")));
    // Still the one command from before, so cancelling sent nothing.
    EXPECT_EQ(backend->commandsNamed(calls::setKioskPin).size(), 1u);
    // Clearing sends its command right away, with no dialog in between.
    page->choose(StaffMember{QStringLiteral("p1"), QStringLiteral("Ana"), QStringLiteral("b1"), true, false}, QStringLiteral("clear"));
    settle();
    EXPECT_EQ(backend->commandsNamed(calls::clearKioskPin)[0].dump(), Json({{"person", "p1"}}).dump());
}

} // namespace
} // namespace tarvo::attendance::testing

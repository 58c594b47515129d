// Every person-mode attendance page at the sizes person mode runs at, in both themes and both
// languages: nothing clipped or overlapping, text that reads well, the main controls whole, and
// pictures in $TARVO_SCREENSHOT_DIR when it is set.
#include "person_fixture.h"

#include "attendance/screens/clock_page.h"
#include "attendance/screens/kiosk_pins_page.h"
#include "attendance/screens/locations_page.h"
#include "attendance/screens/review_pages.h"
#include "attendance/punch_outbox.h"
#include "core/iso_time.h"
#include "ui/watched.h"

#include <QRegularExpression>

namespace tarvo::attendance::testing {
namespace {

using tarvo::testing::runTask;

// Each test first adjusts the canned backend answers and then calls shoot, which reads them
// through the page it shows. An answer or refusal set in a test stays for every later shoot of
// that test, so the order of the calls inside a test matters.
class AttendanceScreenshots : public PersonScreenTest {
protected:
    // The base SetUp comes first because the answers go into the backend that the fixture
    // provides. What is inserted here is the default for every test; a test that inserts under the
    // same call replaces it.
    void SetUp() override
    {
        PersonScreenTest::SetUp();
        // The branch is taken as Json and not as a string, so that nullptr can be passed for a
        // person without one, as for p3 below.
        const auto person = [](const char* id, const char* name, const char* role, Json branch) {
            return Json{{"id", id}, {"name", name}, {"active", true}, {"roles", Json::array({role})}, {"branch", std::move(branch)}};
        };
        // One punch carries two flags and came by relay, and the other two are an in and an out of
        // the same person without flags, so the week list is drawn with both crowded and plain
        // rows.
        Json week = Json::array({punchJson("a", "in", "2026-03-02T01:00:00Z", Json::array({"outside", "mocked"}), "relay"),
                                 punchJson("b", "in", "2026-03-02T01:05:00Z"), punchJson("c", "out", "2026-03-02T10:00:00Z")});
        week[0]["name"] = "Sari Wulandari";
        week[1]["name"] = "Budi";
        week[2]["name"] = "Budi";
        backend->answers.insert(calls::punches, week);
        backend->answers.insert(calls::me, Json{{"punches", Json::array({punchJson("p1", "in", "2026-03-02T01:00:00Z", Json::array({"noLocation"}))})},
                                                {"in", true},
                                                {"policy", Json::object()}});
        // An overtime request carries a bare day and minutes, a correction a full time and the
        // punch it is about. With one of each, in two different statuses, both row shapes are in
        // the picture.
        backend->answers.insert(calls::myRequests,
                                Json::array({Json{{"kind", "overtime"}, {"at", "2026-03-02"}, {"minutes", 90}, {"status", "pending"}, {"reason", "Stock opname akhir bulan"}},
                                             Json{{"kind", "correction"}, {"punch", "out"}, {"at", "2026-03-02T10:00:00Z"}, {"status", "approved"}, {"reason", "Lupa absen pulang"}}}));
        backend->answers.insert(calls::board, Json::array({Json{{"person", "p1"}, {"name", "Sari"}, {"in", true}, {"since", "2026-03-02T01:00:00Z"}},
                                                           Json{{"person", "p2"}, {"name", "Budi"}, {"in", false}, {"last", "2026-03-02T09:00:00Z"}}}));
        // Four people are listed but the roster below names p1 alone, so the two answers differ
        // for p2, p3 and p4.
        backend->answers.insert(calls::peopleList,
                                Json{{"people", Json::array({person("p1", "Sari", "member", "b1"), person("p2", "Budi", "member", "b1"),
                                                             person("p3", "Wati", "member", nullptr), person("p4", "Joko", "member", "b1")})},
                                     {"branches", Json{{"b1", "Cabang utama"}}}});
        backend->answers.insert(calls::kioskRoster, Json::array({Json{{"person", "p1"}}}));
        // 495 minutes is 8 h 15 min and 480 is exactly 8 h, so one row has minutes left over and a
        // flagged punch, while the other has neither.
        backend->answers.insert(calls::report, Json::array({Json{{"day", "2026-03-02"}, {"name", "Sari"}, {"minutes", 495}, {"flagged", 1}},
                                                            Json{{"day", "2026-03-02"}, {"name", "Budi"}, {"minutes", 480}, {"flagged", 0}}}));
        backend->answers.insert(calls::exports, Json::array({Json{{"name", "Owner"}, {"person", "p0"}, {"from", "2026-02-01"}, {"to", "2026-02-28"}, {"at", "2026-03-01T02:00:00Z"}}}));
        backend->answers.insert(calls::exportAsks, Json::array({Json{{"id", "a1"}, {"from", "2026-03-01"}, {"to", "2026-03-07"}, {"status", "approved"}, {"until", "2026-03-09T00:00:00Z"}}}));
        // The second place has no branch and is switched off, and its coordinates are a few
        // millionths of a degree. Neither place gives a radius, which WorkLocation reads as 100.
        backend->answers.insert(calls::locations,
                                Json{{"locations", Json::array({Json{{"id", "w1"}, {"name", "Toko Tunjungan"}, {"lat_e6", -7257500}, {"lng_e6", 112752100}, {"branch", "b1"}},
                                                                Json{{"id", "w2"}, {"name", "Gudang lama"}, {"lat_e6", 1}, {"lng_e6", 2}, {"active", false}}})},
                                     {"branches", Json{{"b1", "Cabang utama"}}},
                                     {"policy", Json{{"offline_limit_hours", 24}, {"require_location", true}}}});
    }

    // Shows the page once for each pairing of size and look, lets the hook act on it, then gathers
    // the layout and reading problems into one list. The hook runs again in every pass, so it must
    // look its widgets up itself and not keep pointers. A failed pass doesn't stop the loop, so
    // one run reports all the bad combinations.
    template <typename Page>
    void shoot(const QString& name, const QStringList& mustShow = {}, const std::function<void()>& after = {},
               bool bodyScrolls = false)
    {
        for (const tarvo::testing::TillSize& size : tarvo::testing::kPersonSizes) {
            for (const tarvo::testing::TillLook& look : tarvo::testing::kTillLooks) {
                const QString picture = QStringLiteral("attendance-") + name + QLatin1Char('-') + QString::fromLatin1(size.name)
                                      + QString::fromLatin1(look.suffix);
                SCOPED_TRACE(picture.toStdString());
                // This must be a named object made before show: it lives until the end of the pass
                // and so covers building the page, the hook and the checks. An unnamed temporary
                // would be gone before the page is built.
                InLanguage language(look.language);
                show<Page>(size.size, look.brightness);
                // Calling an empty std::function throws, and empty is the default here.
                if (after)
                    after();
                // Settling follows the hook, so that a dialog it has opened is measured in its
                // final place.
                settle();
                // A page's floating button stands over its list on purpose (the list leaves room
                // for it below its last row).
                // for it below its last row); a dialog that may scroll keeps its actions in view,
                // which mustShow checks.
                QString pattern = QStringLiteral("^(?!.* overlaps tarvo::ui::ExtendedFab#(requests-request|places-add)$)");
                // The filter keeps the lines that match, so each exception is a negative
                // lookahead. This one has no anchor of its own: it works because it is appended
                // behind the leading ^, where the first lookahead takes no characters. Put in a
                // pattern without ^, it would match at some later position of the line and drop
                // nothing. The names in the first part end in $, so "overlaps
                // tarvo::ui::ExtendedFab#places-add" is dropped but a longer name starting the
                // same way is kept.
                if (bodyScrolls)
                    pattern += QStringLiteral("(?!.*#(location-form|form-dialog-scroll) is cut)");
                QStringList problems = tarvo::testing::layoutProblems(window()).filter(QRegularExpression(pattern));
                // These are added after the filter, so the exceptions above can't hide a missing
                // control or text that reads badly.
                problems += tarvo::testing::readAndReachProblems(window(), offscreen().render(), mustShow);
                EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
                // An EXPECT lets the pass go on, so the picture of a page with problems is saved
                // too.
                offscreen().saveIfAsked(picture);
                // A message raised in this pass must not stand over the page of the next one.
                ui::dismissSnackbar();
            }
        }
    }
};

// The ordinary pictures have to be taken first, because the refusals set afterwards hold until the
// test ends. The second round has a punch without a position waiting in the outbox, while both
// sending it and reading the clock's state are answered "closed".
TEST_F(AttendanceScreenshots, ClockPage)
{
    shoot<ClockPage>(QStringLiteral("clock"), {QStringLiteral("clock-button")});
    runTask(PunchOutbox(store).add(QStringLiteral("out"), QDateTime::currentDateTime(), std::nullopt));
    backend->punchOutcomes = {QStringLiteral("closed"), QStringLiteral("closed"), QStringLiteral("closed"), QStringLiteral("closed"),
                              QStringLiteral("closed"), QStringLiteral("closed"), QStringLiteral("closed"), QStringLiteral("closed")};
    backend->refuse.insert(calls::me, QStringLiteral("closed"));
    shoot<ClockPage>(QStringLiteral("clock-offline"), {QStringLiteral("clock-button")});
}

TEST_F(AttendanceScreenshots, ConsentDialog)
{
    // With no punches and "in" false, the click below is a first clock-in. The empty policy reads
    // as its defaults, which require a location.
    backend->answers.insert(calls::me, Json{{"punches", Json::array()}, {"in", false}, {"policy", Json::object()}});
    shoot<ClockPage>(QStringLiteral("consent"), {}, [this] {
        auto* button = find<ui::AppButton>(QStringLiteral("clock-button"));
        // The click position is in the button's own coordinates, so its rect is used and not its
        // place in the window.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    });
}

TEST_F(AttendanceScreenshots, WeekBoardRequestsReportLocationsPins)
{
    shoot<AttendancePage>(QStringLiteral("week"));
    shoot<BoardPage>(QStringLiteral("board"));
    shoot<MyRequestsPage>(QStringLiteral("requests"), {QStringLiteral("requests-request")});
    shoot<ReportPage>(QStringLiteral("report"));
    shoot<LocationsPage>(QStringLiteral("locations"), {QStringLiteral("places-add")});
    shoot<KioskPinsPage>(QStringLiteral("pins"));
    // Keep this last: any page shown after it that reads the punches would be refused as well.
    backend->refuse.insert(calls::punches, QStringLiteral("closed"));
    shoot<AttendancePage>(QStringLiteral("week-unreachable"));
}

// Each round replaces all six list answers, so nothing from a smaller round remains in a larger
// one.
TEST_F(AttendanceScreenshots, ListsWithNoneOneAndAThousandRows)
{
    for (const int count : {0, 1, 1000}) {
        Json requests = Json::array();
        Json board = Json::array();
        Json report = Json::array();
        Json exports = Json::array();
        Json week = Json::array();
        Json own = Json::array();
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            // Each row is one minute older than the one before: row 0 is midnight UTC on 2 March,
            // row 1 is 23:59 on 1 March and row 999 is 07:21 that day. The lists therefore run
            // newest first and cross a date line in UTC.
            const QString at = toIsoUtc(QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC).addSecs(-60 * i));
            // The remainders by 2, 3 and 5 mix kind, origin and flag independently, repeating
            // after 30 rows. Row 0, the only one in the round of one, is an "in", flagged outside,
            // by relay.
            Json punch = punchJson(QStringLiteral("w%1").arg(i), i % 2 ? QStringLiteral("out") : QStringLiteral("in"), at,
                                   i % 5 == 0 ? Json::array({"outside"}) : Json::array(), i % 3 ? QStringLiteral("shop") : QStringLiteral("relay"));
            punch["name"] = "Orang " + n;
            week.push_back(punch);
            own.push_back(punchJson(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("out") : QStringLiteral("in"), at));
            requests.push_back(Json{{"kind", i % 2 ? "overtime" : "correction"}, {"punch", "out"}, {"at", "2026-03-02T10:00:00Z"},
                                    {"minutes", 30 + i % 90}, {"status", i % 3 ? "approved" : "pending"},
                                    {"reason", "Alasan nomor " + n}});
            board.push_back(Json{{"person", "p" + n}, {"name", "Orang " + n}, {"in", i % 2 == 0},
                                 {"since", "2026-03-02T01:00:00Z"}, {"last", "2026-03-01T09:00:00Z"}});
            // Minutes run from 400 to 499, that is 6 h 40 min to 8 h 19 min, and the flagged count
            // from 0 to 3.
            report.push_back(Json{{"day", "2026-03-02"}, {"name", "Orang " + n}, {"minutes", 400 + i % 100}, {"flagged", i % 4}});
            exports.push_back(Json{{"name", "Owner"}, {"person", "p0"}, {"from", "2026-02-01"}, {"to", "2026-02-28"},
                                   {"at", "2026-03-01T02:00:00Z"}});
        }
        backend->answers.insert(calls::myRequests, requests);
        backend->answers.insert(calls::board, board);
        backend->answers.insert(calls::report, report);
        backend->answers.insert(calls::exports, exports);
        backend->answers.insert(calls::punches, week);
        backend->answers.insert(calls::me, Json{{"punches", own}, {"in", count % 2 == 1}, {"policy", Json::object()}});
        // The count goes into the picture name, giving for example "week-rows-1000"; without it
        // the rounds would share one name.
        const QString rows = QStringLiteral("-rows-%1").arg(count);
        shoot<AttendancePage>(QStringLiteral("week") + rows);
        shoot<ClockPage>(QStringLiteral("clock") + rows, {QStringLiteral("clock-button")});
        shoot<BoardPage>(QStringLiteral("board") + rows);
        shoot<MyRequestsPage>(QStringLiteral("requests") + rows, {QStringLiteral("requests-request")});
        shoot<ReportPage>(QStringLiteral("report") + rows);
    }
}

// The forms are opened by calling the page's methods directly, and mustShow names the button that
// finishes each one, so a form that pushes its action out of view fails.
TEST_F(AttendanceScreenshots, Dialogs)
{
    shoot<MyRequestsPage>(QStringLiteral("correction-form"), {QStringLiteral("request-send")}, [this] {
        find<MyRequestsPage>(QStringLiteral("requests-page"))->request(QStringLiteral("correction"));
    });
    shoot<MyRequestsPage>(QStringLiteral("overtime-form"), {QStringLiteral("request-send")}, [this] {
        find<MyRequestsPage>(QStringLiteral("requests-page"))->request(QStringLiteral("overtime"));
    });
    shoot<LocationsPage>(QStringLiteral("location-form"), {QStringLiteral("location-save")}, [this] {
        find<LocationsPage>(QStringLiteral("locations-page"))->add();
    });
    // Editing shows one more row (whether the location is in use): in the low window the form's
    // body scrolls a little, its actions in view.
    shoot<LocationsPage>(QStringLiteral("location-edit-form"), {QStringLiteral("location-save")},
                         [this] {
                             // The place is given whole, with radius 100 and in use, and the
                             // branches are passed along so that b1 has a name to go with it.
                             find<LocationsPage>(QStringLiteral("locations-page"))
                                 ->edit(WorkLocation{QStringLiteral("w1"), QStringLiteral("Toko Tunjungan"), -7257500, 112752100, 100,
                                                     QStringLiteral("b1"), true},
                                        Branches{{QStringLiteral("b1"), QStringLiteral("Cabang utama")}});
                         },
                         true);
    shoot<KioskPinsPage>(QStringLiteral("pin-dialog"), {QStringLiteral("pin-save")}, [this] {
        find<KioskPinsPage>(QStringLiteral("pins-page"))
            ->choose(StaffMember{QStringLiteral("p2"), QStringLiteral("Budi"), QStringLiteral("b1"), true, false}, QStringLiteral("set"));
    });
    // This has to be set before shoot, since the hook starts the download in every pass. The id a1
    // is that of the approved request in SetUp.
    backend->commandAnswers.insert(calls::download, Json{{"csv", "x"}, {"rows", 12}});
    shoot<ReportPage>(QStringLiteral("csv-dialog"), {QStringLiteral("csv-done")}, [this] {
        find<ReportPage>(QStringLiteral("report-page"))->download(QStringLiteral("a1"));
    });
}

} // namespace
} // namespace tarvo::attendance::testing

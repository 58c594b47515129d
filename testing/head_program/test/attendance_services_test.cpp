/*
 * Exercises the head's attendance calls by composing requests in memory and handing them straight
 * to the services, as a chosen person and role. Phone punches go through "attendance.punch", while
 * kiosk punches are written into the head's replica, and the tests check that boards, reports and
 * requests come out right from them. Times are taken relative to the current moment, because the
 * head judges how late a punch arrives.
 */
#include "attendance/attendance_records.h"
#include "attendance/kiosk_tables.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "pos_till/till_schema.h"
#include "sync/data/changes.h"
#include "sync/data/scope.h"
#include "sync/replication/replica.h"
#include "sync/transport/call_client.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"
#include "testing/head_program/test/till_tables_head.h"
#include "testing/replica/test_replica.h"
#include "testing/run_task.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace tarvo;
using namespace tarvo::testing;

// The attendance of a head whose replica holds the tills' tables (the kiosks' punches among them).
class AttendanceServicesTest : public TillTablesHeadTest {
protected:
    // Runs one call to its end and returns the answer; a refusal comes out as sync::CallFailed.
    // The signature is simply marked valid, so nothing is signed. Role and person are set apart:
    // changing the role alone still asks as "person-owner".
    Json ask(const QString& method, Json args = Json::object(), sync::DeviceRole role = sync::DeviceRole::Owner,
             const QString& person = QStringLiteral("person-owner"))
    {
        HeadRequest request;
        request.call.method = method;
        request.call.arguments = std::move(args);
        request.call.isCommand = isCommand(method);
        request.call.signatureValid = true;
        request.caller.role = role;
        request.caller.person = person;
        request.caller.device = QStringLiteral("phone-1");
        return runTask(services->answer(std::move(request)));
    }
    // Names the methods sent as commands. A command missing from the list would go out marked as a
    // plain call, so a test that uses a new one has to add it here.
    static bool isCommand(const QString& method)
    {
        static const QStringList commands{"attendance.punch",        "attendance.setKioskPin", "attendance.clearKioskPin",
                                          "attendance.saveLocation", "attendance.savePolicy",  "attendance.request",
                                          "attendance.export",       "attendance.download",    "approval.saveFlow",
                                          "approval.cancel"};
        return commands.contains(method);
    }
    // Punches as a member, with ids "p-1", "p-2" and so on in the order of the calls. A null
    // position is left out of the arguments altogether.
    Json punch(const QString& kind, const QDateTime& at, Json position = nullptr, const QString& person = QStringLiteral("person-sari"))
    {
        Json args{{"id", "p-" + std::to_string(++n)}, {"kind", kind}, {"at", toIsoUtc(at)}};
        if (!position.is_null())
            args["position"] = std::move(position);
        return ask(QStringLiteral("attendance.punch"), std::move(args), sync::DeviceRole::Member, person);
    }

    // A punch at a branch's PIN kiosk, as a till's sync brings it to the head's replica.
    void kioskPunch(const QString& id, const QString& person, const QString& kind, const QDateTime& at)
    {
        // Goes past "attendance.punch", so the counter `n` does not move and the caller picks the
        // id.
        runTask(replica->replica().write(sync::SyncScope::kiosk(SeededCompany::kBranch),
                               {sync::LocalWrite{QString::fromLatin1(attendance::kKioskPunchesTable), id, sync::ChangeOp::Insert,
                                                 Json{{"person_id", person}, {"kind", kind}, {"at", toIsoUtc(at)},
                                                      {"device_id", "till-1"}}}}));
    }

    // Starts at 0 in each test, as GoogleTest builds a new fixture for each. Setting it back makes
    // punch() repeat ids.
    int n = 0;
};

TEST_F(AttendanceServicesTest, PunchesAreFlaggedAsTheHeadJudgesThem)
{
    // Taken once, so that the cases and the queries below count from the same moment.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto at = [](qint64 lat, qint64 lng, qint64 accuracy, bool mocked) {
        return Json{{"lat_e6", lat}, {"lng_e6", lng}, {"accuracy_m", accuracy}, {"mocked", mocked}};
    };
    struct Case {
        const char* name;
        QDateTime at;
        Json position;
        QStringList flags;
    };
    // The far case lies 18000 millionths of a degree north of the site, and 0.018 degrees at about
    // 111 km each is 2 km. Flags are compared as ordered lists, so "inaccurate" has to stand
    // before "mocked".
    const std::vector<Case> cases{
        {"on site", now, at(-7257500, 112752100, 10, false), {}},
        {"no position", now, nullptr, {"noLocation"}},
        {"two km away", now, at(-7239500, 112752100, 10, false), {"outside"}},
        {"mocked and vague", now, at(-7257500, 112752100, 500, true), {"inaccurate", "mocked"}},
        {"an hour late", now.addSecs(-3600), at(-7257500, 112752100, 10, false), {"offline"}},
    };
    // The order matters: case 0 becomes "p-1", and the check below finds the case again by that
    // number.
    for (const Case& c : cases)
        punch("in", c.at, c.position);
    const Json week = ask(QStringLiteral("attendance.punches"), Json{{"since", toIsoUtc(now.addDays(-7))}});
    ASSERT_EQ(week.size(), cases.size());
    // Newest first; the late one is oldest.
    for (const Json& j : week) {
        const attendance::Punch p = attendance::Punch::fromJson(j);
        QStringList flags;
        for (auto f : p.flags)
            flags << attendance::wireText(f);
        // "p-3" gives 3 - 1 = 2, the case "two km away", so the check does not depend on the order
        // of the answer.
        const int index = p.id.mid(2).toInt() - 1;
        EXPECT_EQ(flags, cases[index].flags) << cases[index].name;
        EXPECT_EQ(j["name"], "Sari");
    }
    // Sent again after a lost answer: taken once.
    n = 0;
    // With the counter at 0 this is "p-1" again. It carries no position, unlike the first one, yet
    // the count stays at five: the id decides what is the same punch.
    punch("in", now, nullptr);
    EXPECT_EQ(ask(QStringLiteral("attendance.punches"), Json{{"since", toIsoUtc(now.addDays(-7))}}).size(), cases.size());
}

TEST_F(AttendanceServicesTest, APunchPastTheOfflineLimitIsRefusedAndMembersCannotManage)
{
    // 25 hours is one past the default limit of 24 checked below. The catch is written out because
    // the refusal's code matters, and EXPECT_THROW would check just the type.
    try {
        punch("in", QDateTime::currentDateTimeUtc().addSecs(-25 * 3600));
        ADD_FAILURE();
    } catch (const sync::CallFailed& e) {
        EXPECT_EQ(e.code(), QStringLiteral("too_late"));
    }
    // The person is still the owner here, so it is the member role that gets refused.
    EXPECT_THROW(ask(QStringLiteral("attendance.board"), Json::object(), sync::DeviceRole::Member), sync::CallFailed);
    // The refused punch must have left nothing behind: no entry, and Sari not in.
    const Json me = ask(QStringLiteral("attendance.me"), Json::object(), sync::DeviceRole::Member, QStringLiteral("person-sari"));
    EXPECT_EQ(me["punches"].size(), 0u);
    EXPECT_EQ(me["in"], false);
    EXPECT_EQ(me["policy"]["offline_limit_hours"], 24);
}

TEST_F(AttendanceServicesTest, TheBoardListsWhoIsInAndWhoLeftTodayFromPhonesAndKiosks)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Ten seconds apart, so the order is clear. The owner comes in at a kiosk and leaves by phone,
    // which works out only if both sources are merged into one sequence.
    punch("in", now.addSecs(-120), nullptr, QStringLiteral("person-sari"));
    kioskPunch(QStringLiteral("k-1"), QStringLiteral("person-owner"), QStringLiteral("in"), now.addSecs(-110));
    punch("out", now.addSecs(-100), nullptr, QStringLiteral("person-owner"));
    const Json board = ask(QStringLiteral("attendance.board"));
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0]["person"], "person-sari");
    EXPECT_EQ(board[0]["in"], true);
    EXPECT_EQ(board[1]["person"], "person-owner");
    EXPECT_EQ(board[1]["name"], "Owner");
    EXPECT_EQ(board[1]["in"], false);
    // The time of the phone's "out", 100 seconds ago, and not of the kiosk's "in" before it.
    EXPECT_EQ(json::getString(board[1], "last"), toIsoUtc(now.addSecs(-100)));
    EXPECT_EQ(ask(QStringLiteral("attendance.me"), Json::object(), sync::DeviceRole::Member, QStringLiteral("person-sari"))["in"], true);
}

TEST_F(AttendanceServicesTest, TheReportCountsAShiftOnTheLocalDayItBeganAcrossMidnightInJakarta)
{
    // Kept to be restored at the end. A null value means the variable was not set, which differs
    // from set but empty.
    const QByteArray tz = qgetenv("TZ");
    qputenv("TZ", "Asia/Jakarta");
    // Makes the C library read the changed variable, so that local time in this process is
    // Jakarta's.
    tzset();
    const QTimeZone jakarta("Asia/Jakarta");
    // 720 hours are 30 days. Under the default of 24 the punches below, days old, would be refused
    // as too late.
    ask(QStringLiteral("attendance.savePolicy"), Json{{"policy", Json{{"offline_limit_hours", 720}, {"require_location", true}}}});
    // Read after the zone has changed, so it is a Jakarta date. Three days back, the whole shift
    // lies in the past.
    const QDate day = QDate::currentDate().addDays(-3);
    // 22:00 to 01:30 the next morning, local time: 210 minutes on the day it began.
    const QDateTime in(day, QTime(22, 0), jakarta);
    // In UTC, seven hours behind, the punches fall at 15:00 and 18:30 of one and the same date.
    // Two report rows therefore show that days are counted in local time.
    punch("in", in.toUTC(), nullptr);
    punch("out", in.addSecs(210 * 60).toUTC(), nullptr);
    const QString first = day.toString(Qt::ISODate);
    const QString next = day.addDays(1).toString(Qt::ISODate);
    const Json rows = ask(QStringLiteral("attendance.report"), Json{{"from", first}, {"to", next}});
    ASSERT_EQ(rows.size(), 2u);
    // The minutes all go to the day of the "in", but each punch counts as flagged on its own day;
    // both lack a position. That is why the next day has a row with 0 minutes.
    EXPECT_EQ(rows[0], (Json{{"day", first}, {"name", "Sari"}, {"minutes", 210}, {"flagged", 1}}));
    EXPECT_EQ(rows[1], (Json{{"day", next}, {"name", "Sari"}, {"minutes", 0}, {"flagged", 1}}));

    // `from` and `to` are the same day and still give a row, so the range includes its last day.
    const Json csv = ask(QStringLiteral("attendance.export"), Json{{"from", first}, {"to", first}});
    EXPECT_EQ(csv["rows"], 1);
    // Lines end in CRLF, the last one included, and the person's id is a column that the report's
    // rows do not have.
    EXPECT_EQ(csv["csv"], "day,person,name,minutes,flagged\r\n" + first.toStdString() + ",person-sari,Sari,210,1\r\n");
    EXPECT_EQ(ask(QStringLiteral("attendance.exports")).size(), 1u);
    // An admin's export waits for the owner.
    const Json pending = ask(QStringLiteral("attendance.export"), Json{{"from", first}, {"to", first}}, sync::DeviceRole::Admin,
                             QStringLiteral("person-budi"));
    // The admin gets a "pending" answer, and the ask shows up in the list the owner reads next.
    EXPECT_TRUE(pending.contains("pending"));
    EXPECT_EQ(ask(QStringLiteral("attendance.exportAsks"))[0]["status"], "pending");

    if (tz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    // Needed again after restoring, or later tests in this process could go on in Jakarta time.
    tzset();
}

} // namespace

namespace {

TEST_F(AttendanceServicesTest, ANewWorkLocationIsAddedBesideTheSeededOne)
{
    // Sent without an id, so the head has to give one; the last check makes sure it is not the
    // seeded location's.
    ask(QStringLiteral("attendance.saveLocation"),
        Json{{"location", Json{{"name", "Warehouse"}, {"lat_e6", -7250000}, {"lng_e6", 112750000}, {"radius_m", 200},
                               {"branch", nullptr}, {"active", true}}}});
    const Json locations = ask(QStringLiteral("attendance.locations"))["locations"];
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations[0]["name"], "Main branch shop");
    EXPECT_EQ(locations[1]["name"], "Warehouse");
    EXPECT_NE(locations[0]["id"], locations[1]["id"]);
}

} // namespace

// Corrections and overtime wait for approval only while a flow governs them; without one they
// apply at once, a correction as the corrected punch.
TEST_F(AttendanceServicesTest, RequestsApplyAtOnceUnlessAFlowGovernsThem)
{
    // An hour ago, within the offline limit and clearly apart from the time of the request itself.
    const QDateTime at = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const auto mine = [this] {
        return ask(QStringLiteral("attendance.myRequests"), Json::object(), sync::DeviceRole::Member, QStringLiteral("person-sari"));
    };
    const auto request = [this](Json args) {
        ask(QStringLiteral("attendance.request"), std::move(args), sync::DeviceRole::Member, QStringLiteral("person-sari"));
    };
    request(Json{{"kind", "correction"}, {"punch", "in"}, {"at", toIsoUtc(at)}, {"reason", "Forgot"}});
    request(Json{{"kind", "overtime"}, {"date", at.date().toString(Qt::ISODate)}, {"minutes", 30}, {"reason", "Stock take"}});
    Json list = mine();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["status"], "approved");
    EXPECT_EQ(list[1]["status"], "approved");
    const Json week = ask(QStringLiteral("attendance.punches"), Json{{"since", toIsoUtc(at.addDays(-1))}});
    // One punch for two requests: the correction became a punch, the overtime did not.
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0]["person"], "person-sari");
    EXPECT_EQ(week[0]["kind"], "in");
    // The punch carries the time asked for, not the time at which it was asked.
    EXPECT_EQ(attendance::Punch::fromJson(week[0]).at, at);

    // Under a flow the next one waits, shows as waiting, and follows its approval when cancelled.
    ask(QStringLiteral("approval.saveFlow"),
        Json{{"flow", ownerDecidesFlow(QStringLiteral("Attendance"), QStringLiteral("attendance_request_1"),
                                       QStringLiteral("attendance.request"))}});
    request(Json{{"kind", "overtime"}, {"date", at.date().toString(Qt::ISODate)}, {"minutes", 45}, {"reason", "Delivery"}});
    list = mine();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2]["status"], "pending");
    const QString approval = json::getString(list[2], "approval");
    const Json owners = ask(QStringLiteral("approval.requests"), Json{{"mine", false}});
    // The two requests that applied at once left no approval behind; just the one made under the
    // flow is here.
    ASSERT_EQ(owners.size(), 1u);
    // The request record and the approval are tied by this id, which the cancelling below relies
    // on.
    EXPECT_EQ(owners[0]["id"], approval.toStdString());
    EXPECT_EQ(owners[0]["entity_type"], "attendance.request");
    ask(QStringLiteral("approval.cancel"), Json{{"id", approval}, {"reason", "Not needed"}}, sync::DeviceRole::Member,
        QStringLiteral("person-sari"));
    // Asked afresh, since `list` is a copy from before the cancelling. The approval was cancelled,
    // and the attendance request has to follow.
    EXPECT_EQ(mine()[2]["status"], "cancelled");
}

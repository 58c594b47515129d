/*
 * Feeds JSON texts to the attendance record readers and finished records to the row builders, and
 * compares what comes out. The reader tests are tables of pairs: a JSON text and the field name
 * that its failure has to carry, where an empty name marks a text that must read. The row tests
 * compare icon, title, subtitle and mark as one value. Many expected texts depend on the language,
 * a setting shared by all tests, so it has to be set before a row or an expected text is built.
 */
#include "attendance/attendance_rows.h"
#include "attendance/attendance_strings.h"
#include "attendance/review_records.h"
#include "core/texts.h"

#include "testing/record_reads.h"

#include <gtest/gtest.h>

namespace tarvo::attendance {
namespace {

using tarvo::testing::expectReadsOrFailsNaming;
using tarvo::testing::RecordReadCase;

Json parsed(const char* text)
{
    return json::parse(std::string_view(text));
}

class AttendanceRows : public ::testing::Test {
protected:
    // English is set at both ends: here so that a test does not depend on what ran before it, and
    // in the destructor because a test may end in Indonesian.
    AttendanceRows() { setLanguage(Language::English); }
    ~AttendanceRows() override { setLanguage(Language::English); }
};

// A punch as the head lists it, with what the test adds after its required keys.
#define PUNCH(extra) R"({"id": "p1", "person": "ana", "kind": "in", "at": "2026-03-02T01:00:00Z", "received": "2026-03-02T01:00:05Z")" extra "}"

// PUNCH joins string literals at compile time, so its argument has to be a literal too, either
// empty or beginning with a comma. With , "name": 7 the text ends in "received":
// "2026-03-02T01:00:05Z", "name": 7}.
TEST_F(AttendanceRows, WeekPunchesAndOwnAttendanceReadTheHeadsAnswersOrFailNamingTheField)
{
    // An optional key may be absent, and name may also be null, but a value of the wrong type
    // still fails. The last text is no object at all, so no key can be blamed and the failure
    // names the record, punch.
    expectReadsOrFailsNaming<WeekPunch>({
        {PUNCH(R"(, "name": "Ana", "shift": "extra keys are ignored")"), ""},
        {PUNCH(R"(, "name": null)"), ""},
        {PUNCH(""), ""},
        {PUNCH(R"(, "name": 7)"), "name"},
        {PUNCH(R"(, "flags": "outside")"), "flags"},
        {R"({"person": "ana", "kind": "in", "at": "2026-03-02T01:00:00Z", "received": "2026-03-02T01:00:05Z"})", "id"},
        {R"(["p1"])", "punch"},
    });
    EXPECT_EQ(WeekPunch::fromJson(parsed(PUNCH(R"(, "name": "Ana")"))).shownName(), QStringLiteral("Ana"));
    // With no name the row still needs something to show, so shownName falls back to the person's
    // id, ana.
    EXPECT_EQ(WeekPunch::fromJson(parsed(PUNCH(R"(, "name": null)"))).shownName(), QStringLiteral("ana"));
    // readRecords wants the list itself. An object wrapped around the list is refused, even when
    // the list inside it is empty.
    EXPECT_THROW(readRecords<WeekPunch>(parsed(R"({"punches": []})"), "attendance.punches"), TypeError);

    // A failure inside a nested record names the innermost key: a wrong value in the policy gives
    // require_location, not policy, and a punch with only an id gives person, not punches. An
    // empty policy object is enough, while a missing one fails.
    expectReadsOrFailsNaming<OwnAttendance>({
        {R"({"punches": [], "policy": {}, "in": true, "name": "extra"})", ""},
        {R"({"punches": [], "policy": {}})", ""},
        {R"({"policy": {}, "in": true})", "punches"},
        {R"({"punches": {}, "policy": {}})", "punches"},
        {R"({"punches": [], "in": false})", "policy"},
        {R"({"punches": [], "policy": {}, "in": "yes"})", "in"},
        {R"({"punches": [], "policy": {"require_location": "yes"}})", "require_location"},
        {R"({"punches": [{"id": "p1"}], "policy": {}})", "person"},
        {R"([])", "attendance.me"},
    });
    // The answer leaves out the key in, which has to read as false and not as a failure.
    const OwnAttendance own = OwnAttendance::fromJson(parsed(R"({"punches": [)" PUNCH("") R"(], "policy": {"offline_limit_hours": 6}})"));
    EXPECT_FALSE(own.in);
    EXPECT_EQ(own.policy.offlineLimitHours, 6);
    // ASSERT stops the test here if the list is empty, because the next line indexes it.
    ASSERT_EQ(own.punches.size(), 1);
    EXPECT_EQ(own.punches[0].id, QStringLiteral("p1"));
}

TEST_F(AttendanceRows, TheStaffAndWhoHoldsAPinReadThePeopleListOrFailNamingTheField)
{
    // Only id and name are required. The roles list is read leniently inside but not outside: a 3
    // among the roles does not fail the person, while a plain text in place of the list does.
    expectReadsOrFailsNaming<StaffMember>({
        {R"({"id": "p1", "name": "Ana", "branch": "b1", "active": true, "roles": ["member"], "email": "extra"})", ""},
        {R"({"id": "p1", "name": "Ana", "branch": null, "active": null, "roles": null})", ""},
        {R"({"id": "p1", "name": "Ana", "roles": [3, "member"]})", ""},
        {R"({"name": "Ana"})", "id"},
        {R"({"id": 1, "name": "Ana"})", "id"},
        {R"({"id": "p1"})", "name"},
        {R"({"id": "p1", "name": ["Ana"]})", "name"},
        {R"({"id": "p1", "name": "Ana", "branch": 2})", "branch"},
        {R"({"id": "p1", "name": "Ana", "active": "yes"})", "active"},
        {R"({"id": "p1", "name": "Ana", "roles": "owner"})", "roles"},
        {R"("p1")", "person"},
    });
    // Staff are active (exactly true) and no owner; the head's order is kept.
    const StaffDirectory directory = StaffDirectory::fromJson(parsed(R"({"people": [
        {"id": "p1", "name": "Ana", "active": true, "roles": ["member"]},
        {"id": "p2", "name": "Owner", "active": true, "roles": ["member", "owner"]},
        {"id": "p3", "name": "Left", "active": false},
        {"id": "p4", "name": "Unsaid"},
        {"id": "p5", "name": "Budi", "active": true, "branch": "b2"}],
        "branches": {"b2": "Second", "b1": "First"}})"));
    // Of the five people p2 drops out for the owner role, p3 for active being false and p4 because
    // a missing active does not count as true. That leaves p1 and p5.
    QStringList staff;
    for (const StaffMember& member : directory.staff())
        staff << member.id;
    EXPECT_EQ(staff, (QStringList{"p1", "p5"}));
    EXPECT_EQ(directory.branches, (Branches{{"b2", "Second"}, {"b1", "First"}}));
    EXPECT_EQ(branchNameOf(directory.branches, QStringLiteral("b1")), QStringLiteral("First"));
    // An unknown branch gives no value instead of an empty text, so each row builder can choose
    // its own wording for it, as the pin and place rows further down do.
    EXPECT_EQ(branchNameOf(directory.branches, QStringLiteral("b9")), std::nullopt);

    // Everyone in the list has to read, even those who would not be staff: the inactive p1 without
    // a name fails the whole directory, because staff() filters only after the reading. The
    // branches may be missing, but when present they must be an object whose values are texts. A
    // bad value there is reported as branch name, since its key is an id and not a field.
    expectReadsOrFailsNaming<StaffDirectory>({
        {R"({"people": [], "branches": {}})", ""},
        {R"({"people": []})", ""},
        {R"({"branches": {}})", "people"},
        {R"({"people": {}})", "people"},
        {R"({"people": [{"name": "Ana"}]})", "id"},
        {R"({"people": [{"id": "p1", "active": false}]})", "name"},
        {R"({"people": [], "branches": []})", "branches"},
        {R"({"people": [], "branches": {"b1": 1}})", "branch name"},
        {R"([])", "people.list"},
    });
    expectReadsOrFailsNaming<PinHolder>({
        {R"({"person": "p1", "since": "extra"})", ""},
        {R"({})", "person"},
        {R"({"person": 1})", "person"},
        {R"("p1")", "roster entry"},
    });
}

TEST_F(AttendanceRows, WorkPlacesAndExportsReadTheHeadsAnswersOrFailNamingTheField)
{
    // All three keys are required here, unlike in the staff directory, where branches may be left
    // out. Numbers are not converted from text, so a lat_e6 of "1" fails.
    expectReadsOrFailsNaming<WorkPlaces>({
        {R"({"locations": [{"id": "w1", "name": "Shop", "lat_e6": 1, "lng_e6": 2}], "branches": {"b1": "Main"}, "policy": {}, "x": 1})", ""},
        {R"({"branches": {}, "policy": {}})", "locations"},
        {R"({"locations": [], "policy": {}})", "branches"},
        {R"({"locations": [], "branches": {}})", "policy"},
        {R"({"locations": [{"id": "w1", "name": "Shop", "lat_e6": "1", "lng_e6": 2}], "branches": {}, "policy": {}})", "lat_e6"},
        {R"({"locations": [], "branches": {"b1": null}, "policy": {}})", "branch name"},
        {R"(null)", "attendance.locations"},
    });
    // No key is required, so an empty object reads as an export. The row count must be a whole
    // number: both "12" and 1.5 fail.
    expectReadsOrFailsNaming<CsvExport>({
        {R"({"csv": "a,b\n", "rows": 1, "file": "extra"})", ""},
        {R"({"pending": true})", ""},
        {R"({})", ""},
        {R"({"csv": 5})", "csv"},
        {R"({"rows": "12"})", "rows"},
        {R"({"rows": 1.5})", "rows"},
        {R"("a,b")", "export"},
    });
    // The presence of the pending key decides, not its value: null still means pending, and the
    // answer without the key in the next check gives false.
    EXPECT_TRUE(CsvExport::fromJson(parsed(R"({"pending": null})")).pending);
    EXPECT_EQ(CsvExport::fromJson(parsed(R"({"csv": "x", "rows": 12})")), (CsvExport{false, QStringLiteral("x"), 12}));

    // A new location goes without its id; an edited one with it, the keys in their order.
    const WorkLocation place{QStringLiteral("w1"), QStringLiteral("Shop"), -7257500, 112752100, 50, std::nullopt, false};
    // The comparison is made on the dumped text, so it also pins the order of the keys. It shows
    // too that a location without a branch is written with an explicit null and not without the
    // key.
    EXPECT_EQ(json::dump(saveLocationArgs(place, true)),
              R"({"location":{"name":"Shop","lat_e6":-7257500,"lng_e6":112752100,"radius_m":50,"branch":null,"active":false}})");
    EXPECT_EQ(json::dump(saveLocationArgs(place, false)),
              R"({"location":{"id":"w1","name":"Shop","lat_e6":-7257500,"lng_e6":112752100,"radius_m":50,"branch":null,"active":false}})");
}

TEST_F(AttendanceRows, APunchRowJoinsPendingRelayAndFlagsInTheirOrderAndMarksOnlyWhatTheHeadFlagged)
{
    // The first part of the subtitle comes from via being relay, not from a flag. The texts for
    // outside and mocked follow it.
    Punch p = Punch::fromJson(parsed(PUNCH(R"(, "via": "relay", "flags": ["outside", "mocked"])")));
    const RowLines flagged = punchLines(p, QStringLiteral("Ana"), false);
    EXPECT_EQ(flagged.icon, QStringLiteral("login"));
    EXPECT_EQ(flagged.title, QStringLiteral("Ana · Clock-in · ") + when(p.at));
    EXPECT_EQ(flagged.subtitle, QStringLiteral("From outside the shop's network · Outside the work location · Fake location"));
    EXPECT_EQ(flagged.mark, QStringLiteral("flag"));
    // The same punch as pending keeps its flag texts behind the waiting text but loses the mark,
    // and without a name the title begins with the kind.
    const RowLines pending = punchLines(p, std::nullopt, true);
    EXPECT_EQ(pending.title, QStringLiteral("Clock-in · ") + when(p.at));
    EXPECT_EQ(pending.subtitle,
              QStringLiteral("Waiting to reach the head · From outside the shop's network · Outside the work location · Fake location"));
    EXPECT_EQ(pending.mark, QString());
    p.kind = QStringLiteral("out");
    p.via = QStringLiteral("shop");
    p.flags.clear();
    // With nothing to report the subtitle is empty, with no separator left over. QString compares
    // null and empty as equal, so these checks accept either.
    const RowLines plain = punchLines(p, std::nullopt, false);
    EXPECT_EQ(plain.icon, QStringLiteral("logout"));
    EXPECT_EQ(plain.subtitle, QString());
    EXPECT_EQ(plain.mark, QString());
    setLanguage(Language::Indonesian);
    // The expected title calls when() after the switch, so both sides write the moment in the same
    // language.
    EXPECT_EQ(punchLines(p, std::nullopt, false).title, QStringLiteral("Pulang · ") + when(p.at));
}

TEST_F(AttendanceRows, EachReviewRowHasItsOneText)
{
    struct Case {
        RowLines lines;
        RowLines expected;
    };
    const QString since = when(QDateTime(QDate(2026, 3, 2), QTime(1, 0), Qt::UTC));
    const Branches branches{{QStringLiteral("b1"), QStringLiteral("Main")}};
    // Values that cannot be read as dates are shown as they came, such as soon, someday and x – y.
    // Minutes are split into hours and a rest, so 135 gives 2 h 15 min and 60 gives 1 h 0 min. A
    // range whose two days are equal shrinks to one day. The unknown branch b9 is treated
    // differently by row: a pin row shows a question mark, a place row the text for all branches.
    // A person with no branch at all gets a third wording. An export without a name shows the
    // person's id, p0.
    const std::vector<Case> cases{
        {boardLines(BoardEntry{"p1", "Sari", true, "2026-03-02T01:00:00Z", {}}), {"work", "Sari", tAttendance("board.since", {since}), {}}},
        {boardLines(BoardEntry{"p2", "Budi", false, {}, "2026-03-02T01:00:00Z"}), {"home", "Budi", since, {}}},
        {boardLines(BoardEntry{"p2", "Budi", false, {}, "soon"}), {"home", "Budi", "soon", {}}},
        {absentLines(StaffMember{"p3", "Wati", {}, true, false}), {"help_outline", "Wati", {}, {}}},
        {reportLines(ReportRow{"2026-03-02", "Sari", 135, 0}), {"schedule", "2 Mar 2026 · Sari", "2 h 15 min", {}}},
        {reportLines(ReportRow{"someday", "Sari", 60, 2}), {"schedule", "someday · Sari", "1 h 0 min · To check: 2", {}}},
        {exportAskLines(ExportAsk{"a1", "2026-03-01", "2026-03-07", "approved", "2026-03-02T01:00:00Z"}),
         {"pending_actions", "1 Mar 2026 – 7 Mar 2026", tAttendance("report.approved", {since}), {}}},
        {exportAskLines(ExportAsk{"a2", "2026-03-01", "2026-03-01", "refused", {}}),
         {"pending_actions", "1 Mar 2026", tAttendance("report.refused"), {}}},
        {exportAskLines(ExportAsk{"a3", "x", "y", "", {}}), {"pending_actions", "x – y", tAttendance("report.waiting"), {}}},
        {pastExportLines(PastExport{std::nullopt, "p0", "2026-02-01", "2026-02-28", "2026-03-02T01:00:00Z"}),
         {"history", "p0 · 1 Feb 2026 – 28 Feb 2026", since, {}}},
        {pinLines(StaffMember{"p1", "Ana", "b1", true, false}, branches, true), {"pin", "Ana", "Main · " + tAttendance("pins.hasPin"), {}}},
        {pinLines(StaffMember{"p1", "Ana", "b9", true, false}, branches, false), {"pin", "Ana", "? · " + tAttendance("pins.noPin"), {}}},
        {pinLines(StaffMember{"p1", "Ana", std::nullopt, true, false}, branches, true), {"pin", "Ana", tAttendance("pins.noBranch"), {}}},
        {placeLines(WorkLocation{"w1", "Shop", 0, 0, 80, "b1", true}, branches), {"place", "Shop", "Main · " + tAttendance("places.radius", {"80"}), {}}},
        {placeLines(WorkLocation{"w2", "Old", 0, 0, 100, "b9", false}, branches),
         {"place", "Old", tAttendance("places.allBranches") + " · " + tAttendance("places.radius", {"100"}) + " · " + tAttendance("places.notInUse"), {}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, c.expected) << c.expected.title.toStdString() << " / " << c.lines.subtitle.toStdString();
}

TEST_F(AttendanceRows, AnOwnRequestReadsWhatItAsksForThenItsState)
{
    // An overtime request carries a day and a number of minutes, and the 90 stays 90 min instead
    // of being split into hours as in a report row.
    const RowLines overtime = requestLines(AttendanceRequest{"overtime", "2026-03-02", 90, {}, "approved", "Stock"});
    EXPECT_EQ(overtime, (RowLines{"more_time", "Overtime: 2 Mar 2026 · 90 min", "Approved · Stock", {}}));
    const QString at = when(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
    // A correction carries a full moment and the kind of punch instead of minutes. A state that is
    // not known, here weird, gets the fallback text, and the reason still follows it.
    const RowLines correction = requestLines(AttendanceRequest{"correction", "2026-03-02T10:00:00Z", std::nullopt, "out", "weird", "Forgot"});
    EXPECT_EQ(correction, (RowLines{"edit_calendar", "Correction: Clock-out · " + at, "Couldn't be submitted · Forgot", {}}));
    // Each known state must have a text that differs from the fallback, which other stands for
    // here as an unknown state.
    for (const char* status : {"pending", "approved", "rejected", "cancelled", "expired"})
        EXPECT_NE(requestStatusText(QString::fromLatin1(status)), requestStatusText(QStringLiteral("other"))) << status;
}

#undef PUNCH

} // namespace
} // namespace tarvo::attendance

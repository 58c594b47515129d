/*
 * Checks how answers of the head become leave records, and how those records become display texts
 * and command arguments. The reading tests parse literals and compare whole records, so a changed
 * default or a lost field shows up; malformed input must throw Error instead of being repaired.
 * The language set by setLanguage outlives a single test, which is why the fixture resets it on
 * both sides. The last test needs a container without overrides, since it expects the read of the
 * port to fail.
 */
#include "leave/leave_backend.h"
#include "leave/leave_records.h"
#include "leave/leave_strings.h"

#include "core/container.h"
#include "testing/record_reads.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::leave;

namespace {

// Reads up to the terminating null, so a literal with a null inside it would be cut short.
Json parsed(const char* text)
{
    return json::parse(std::string_view(text));
}

// Lists the keys in the object's own iteration order. The orders expected below are not
// alphabetical, so they hold only while Json keeps the order in which keys were written.
QStringList keysOf(const Json& object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    return keys;
}

// GoogleTest builds a new fixture object for each test. English is set before the body, so the
// expected texts don't depend on what ran earlier, and again afterwards, so a test that ends in
// Indonesian doesn't affect the next one.
class LeaveRecordsTest : public ::testing::Test {
protected:
    LeaveRecordsTest() { setLanguage(Language::English); }
    ~LeaveRecordsTest() override { setLanguage(Language::English); }
};

TEST_F(LeaveRecordsTest, TypeReadsDefaultsAndWritesAllFiveKeysInOrder)
{
    const LeaveType bare = LeaveType::fromJson(parsed(R"({"id": "sick", "name": null})"));
    // A null name reads as an empty text; the missing keys give 0 days, paid and active.
    EXPECT_EQ(bare, (LeaveType{QStringLiteral("sick"), QString(), 0, true, true}));
    EXPECT_EQ(keysOf(bare.toJson()), (QStringList{"id", "name", "days_per_year", "paid", "active"}));
    const LeaveType full =
        LeaveType::fromJson(parsed(R"({"id": "a", "name": "Tahunan", "days_per_year": 12, "paid": false, "active": false})"));
    // Each value here differs from its default, so a key lost while writing or reading would come
    // back as the default and break the equality.
    EXPECT_EQ(LeaveType::fromJson(full.toJson()), full);

    // In turn: no id, an id that is a number, days as a text, a flag as a text, and a list instead
    // of a map. The text "12" is not converted to 12 here, unlike in saveTypeArgs below.
    for (const char* bad : {R"({"name": "x"})", R"({"id": 5})", R"({"id": "a", "days_per_year": "12"})",
                            R"({"id": "a", "paid": "yes"})", R"([1])"})
        EXPECT_THROW(LeaveType::fromJson(parsed(bad)), Error) << bad;
}

TEST_F(LeaveRecordsTest, OverviewNeedsAllFourParts)
{
    const LeaveOverview overview = LeaveOverview::fromJson(parsed(
        R"({"types": [{"id": "a"}], "balances": {"a": 7}, "requests": [{"type": "a", "half_days": 2}], "holidays": []})"));
    EXPECT_EQ(overview.types.size(), 1);
    EXPECT_EQ(overview.balances.value(QStringLiteral("a")), 7);
    EXPECT_EQ(overview.requests.size(), 1);
    // One bad entry inside a part, such as a request without half_days or a holiday without a day,
    // fails the whole overview; it is not silently dropped.
    for (const char* bad : {R"([])", R"({"types": [], "balances": {}, "requests": []})",
                            R"({"types": {}, "balances": {}, "requests": [], "holidays": []})",
                            R"({"types": [], "balances": {"a": "7"}, "requests": [], "holidays": []})",
                            R"({"types": [], "balances": {}, "requests": {}, "holidays": []})",
                            R"({"types": [], "balances": {}, "requests": [{"type": "a"}], "holidays": []})",
                            R"({"types": [], "balances": {}, "requests": [], "holidays": [{"name": "x"}]})"})
        EXPECT_THROW(LeaveOverview::fromJson(parsed(bad)), Error) << bad;
}

TEST_F(LeaveRecordsTest, RequestsAndHolidaysReadFromTheHeadsAnswersOrFailNamingTheField)
{
    // The second text is what the failure must name; an empty one means the read must succeed.
    // Only half_days is required, and 4.5 is refused, not rounded.
    const std::vector<tarvo::testing::RecordReadCase> requests = {
        {R"({"id": "l1", "type": "a", "start": "2025-05-05", "end": "2025-05-06", "half_days": 4, "status": "approved",
             "person": "p1", "name": "Sari", "reason": "extra keys are ignored"})", ""},
        {R"({"half_days": 1, "name": null})", ""},
        {R"({"type": "a", "start": "2025-05-05"})", "half_days"},
        {R"({"half_days": "4"})", "half_days"},
        {R"({"half_days": 4.5})", "half_days"},
        {R"({"half_days": 4, "type": 7})", "type"},
        {R"({"half_days": 4, "status": true})", "status"},
        {R"({"half_days": 4, "name": ["Sari"]})", "name"},
        {R"({"half_days": 4, "id": 12})", "id"},
        {R"(["half_days"])", "leave request"},
    };
    tarvo::testing::expectReadsOrFailsNaming<LeaveRequest>(requests);
    // Reuses the first case of the table, so that entry must stay the one with all the fields
    // filled in.
    const LeaveRequest full = LeaveRequest::fromJson(parsed(requests[0].answer));
    EXPECT_EQ(full, (LeaveRequest{QStringLiteral("l1"), QStringLiteral("a"), QStringLiteral("2025-05-05"),
                                  QStringLiteral("2025-05-06"), 4, QStringLiteral("approved"), QStringLiteral("p1"),
                                  QStringLiteral("Sari")}));
    // Known by the head's id; without one, by who asked for which days.
    EXPECT_EQ(full.key(), QStringLiteral("id:l1"));
    // The two copies without an id differ only in their start day, so their keys can differ only
    // if the start is part of the key.
    LeaveRequest anonymous = full;
    anonymous.id.reset();
    LeaveRequest other = anonymous;
    other.start = QStringLiteral("2025-05-04");
    EXPECT_NE(anonymous.key(), other.key());

    EXPECT_EQ(Holiday::fromJson(parsed(R"({"day": "2025-08-17", "name": "Merdeka", "extra": 1})")),
              (Holiday{QStringLiteral("2025-08-17"), QStringLiteral("Merdeka")}));
    for (const char* bad : {R"({"name": "x"})", R"({"day": 17})", R"({"day": "2025-08-17", "name": 1})"})
        EXPECT_THROW(Holiday::fromJson(parsed(bad)), Error) << bad;
}

TEST_F(LeaveRecordsTest, OneFormatterPerListForARequest)
{
    const QList<LeaveType> types{{QStringLiteral("a"), QStringLiteral("Tahunan"), 12, true, true}};
    const LeaveRequest request = LeaveRequest::fromJson(
        parsed(R"({"type": "a", "start": "2025-05-05", "end": "2025-05-06", "half_days": 3, "status": "pending", "person": "p1"})"));
    // The 3 half days come out as 1½ days. The person's own list has the dates in the title;
    // everyone's list needs the title for the person, so the dates move to the details.
    const RequestLines own = ownRequestLines(types, request);
    EXPECT_EQ(own.title, QStringLiteral("Tahunan \u00B7 5 May 2025 \u2013 6 May 2025"));
    EXPECT_EQ(own.details, QStringLiteral("Days: 1\u00BD \u00B7 Waiting for approval"));
    // Everyone's list: the person's id stands in for a missing name.
    const RequestLines everyone = everyoneRequestLines(types, request);
    EXPECT_EQ(everyone.title, QStringLiteral("p1 \u00B7 Tahunan"));
    EXPECT_EQ(everyone.details, QStringLiteral("5 May 2025 \u2013 6 May 2025 \u00B7 Days: 1\u00BD \u00B7 Waiting for approval"));
}

TEST_F(LeaveRecordsTest, HalfDayTextsAndDaysLabels)
{
    // Two half days make one day and an odd count adds ½: 7 gives 3 and a half, "3½". A lone half
    // has no leading zero, yet 0 is still written as "0".
    const struct {
        qint64 halfDays;
        const char* text;
    } cases[] = {{0, "0"}, {1, "\u00BD"}, {2, "1"}, {3, "1\u00BD"}, {10, "5"}, {24, "12"}, {7, "3\u00BD"}};
    for (const auto& c : cases)
        EXPECT_EQ(halfDayText(c.halfDays), QString::fromUtf8(c.text)) << c.halfDays;
    EXPECT_EQ(daysLabel(1), QStringLiteral("Days: \u00BD"));
    // The place of the number changes with the language: English puts its word before it,
    // Indonesian puts "hari" after it.
    setLanguage(Language::Indonesian);
    EXPECT_EQ(daysLabel(3), QStringLiteral("1\u00BD hari"));
}

TEST_F(LeaveRecordsTest, StatusLabelsInBothLanguages)
{
    const struct {
        QString status;
        const char* id;
        const char* en;
    } cases[] = {
        {"pending", "Menunggu persetujuan", "Waiting for approval"},
        // A request held in a flow of several steps waits too.
        {"in_progress", "Menunggu persetujuan", "Waiting for approval"},
        {"approved", "Disetujui", "Approved"},
        {"rejected", "Ditolak", "Rejected"},
        {"cancelled", "Dibatalkan", "Cancelled"},
        {"expired", "Kedaluwarsa", "Expired"},
        {"failed", "Tidak bisa diajukan", "Couldn't be submitted"},
        {"", "Tidak bisa diajukan", "Couldn't be submitted"},
    };
    // Switching the language between two calls for the same status shows that the label is chosen
    // at call time and not kept from the first call.
    for (const auto& c : cases) {
        setLanguage(Language::Indonesian);
        EXPECT_EQ(statusLabel(c.status), QString::fromUtf8(c.id)) << c.status.toStdString();
        setLanguage(Language::English);
        EXPECT_EQ(statusLabel(c.status), QString::fromUtf8(c.en)) << c.status.toStdString();
    }
}

TEST_F(LeaveRecordsTest, DefaultTypePrefersPaidTypesWithAnAllowance)
{
    // The id doubles as the name and each type is active, so only the paid flag, the days and the
    // position can decide.
    const auto type = [](const char* id, bool paid, qint64 days) {
        return LeaveType{QString::fromUtf8(id), QString::fromUtf8(id), days, paid, true};
    };
    // "sick" is paid and comes earlier, but its 0 days make it lose to "annual" with 12.
    EXPECT_EQ(defaultTypeId({type("unpaid", false, 10), type("sick", true, 0), type("annual", true, 12)}),
              QStringLiteral("annual"));
    // With no paid type that has days, being paid still outweighs the 10 days of the unpaid type.
    EXPECT_EQ(defaultTypeId({type("unpaid", false, 10), type("sick", true, 0)}), QStringLiteral("sick"));
    // With no paid type at all, the first in the list is taken.
    EXPECT_EQ(defaultTypeId({type("u1", false, 0), type("u2", false, 0)}), QStringLiteral("u1"));
    EXPECT_EQ(defaultTypeId({}), std::nullopt);
}

TEST_F(LeaveRecordsTest, TypeNameFallsBackToTheId)
{
    const QList<LeaveType> types{{QStringLiteral("a"), QStringLiteral("Tahunan"), 12, true, true}};
    EXPECT_EQ(typeName(types, QStringLiteral("a")), QStringLiteral("Tahunan"));
    // A request may name a type that is not in the list; its id is then shown instead of an empty
    // text.
    EXPECT_EQ(typeName(types, QStringLiteral("gone")), QStringLiteral("gone"));
}

TEST_F(LeaveRecordsTest, CommandArguments)
{
    // The half-day flag only goes with a one-day range; days are zero-padded.
    const Json oneDay = requestArgs(QStringLiteral("a"), QDate(2025, 5, 5), QDate(2025, 5, 5), true, QString());
    // The reason is sent even when empty, so the command has the same five keys either way.
    EXPECT_EQ(keysOf(oneDay), (QStringList{"type", "start", "end", "half", "reason"}));
    EXPECT_EQ(oneDay.at("start"), "2025-05-05");
    EXPECT_EQ(oneDay.at("half"), true);
    EXPECT_EQ(oneDay.at("reason"), "");
    // The flag is passed as true, but 5 to 6 May is two days, so it is sent as false.
    EXPECT_EQ(requestArgs(QStringLiteral("a"), QDate(2025, 5, 5), QDate(2025, 5, 6), true, QStringLiteral("x")).at("half"),
              false);
    // The requests like one being sent: the same type and days, whatever their status.
    const QList<LeaveRequest> mine{
        LeaveRequest::fromJson(parsed(R"({"type": "a", "start": "2025-05-05", "end": "2025-05-05", "half_days": 1, "status": "rejected"})")),
        LeaveRequest::fromJson(parsed(R"({"type": "a", "start": "2025-05-05", "end": "2025-05-06", "half_days": 4})")),
        LeaveRequest::fromJson(parsed(R"({"type": "b", "start": "2025-05-05", "end": "2025-05-05", "half_days": 2})")),
    };
    // Only the first matches: the second ends on 6 May and the third is of type "b".
    EXPECT_EQ(sameRequests(mine, oneDay), 1);
    // The year is padded to four digits too, which keeps day texts the same length.
    EXPECT_EQ(dayText(QDate(987, 1, 2)), QStringLiteral("0987-01-02"));

    // A new type carries no "id" key at all; days that are no number count 0.
    const Json created = saveTypeArgs(std::nullopt, QStringLiteral("Sakit"), QStringLiteral("abc"), true, true);
    EXPECT_EQ(created, parsed(R"({"type": {"name": "Sakit", "days_per_year": 0, "paid": true, "active": true}})"));
    const Json edited = saveTypeArgs(QStringLiteral("t1"), QStringLiteral(" Cuti "), QStringLiteral("12"), false, false);
    EXPECT_EQ(keysOf(edited.at("type")), (QStringList{"id", "name", "days_per_year", "paid", "active"}));
    // The name is passed on with its outer spaces; nothing is trimmed at this step.
    EXPECT_EQ(edited.at("type").at("name"), " Cuti ");
    EXPECT_EQ(edited.at("type").at("days_per_year"), 12);
}

TEST_F(LeaveRecordsTest, PortMustBeBoundAndEveryTextHasBothLanguages)
{
    Container container;
    try {
        container.read(leaveBackendProvider);
        // Without this line the test would pass if the read returned normally instead of throwing.
        ADD_FAILURE() << "the unbound port was read";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The host must override leaveBackendProvider"));
    }
    // The problems are joined into the failure message, so a failing run tells which texts to look
    // at.
    EXPECT_TRUE(LeaveStrings::instance().problems().isEmpty()) << LeaveStrings::instance().problems().join(' ').toStdString();
}

} // namespace

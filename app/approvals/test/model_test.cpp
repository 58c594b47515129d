/*
 * Checks that the approval records survive the trip from JSON text to C++ values and back, and
 * that malformed input is refused. Sample texts held as constants are parsed, read by a record's
 * fromJson and written by toJson, then compared as text or field by field. Later tests copy or
 * re-parse those samples and damage one place at a time, so a failure points at a single rule. Two
 * kinds of refusal are kept apart: TypeError for a value of the wrong shape, FormatError for text
 * or a choice that can't be understood. The last tests cover the answers that wrap these records
 * and the builders of call arguments.
 */
#include "approvals/model.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvo;
using namespace tarvo::approvals;

namespace {

Json parse(const char* text)
{
    return json::parse(std::string_view(text));
}

// The record read and written back gives the very same text: every key, in the same order.
template <typename T>
void expectRoundTrip(const char* text)
{
    const Json in = parse(text);
    // Both sides go through json::dump, so spacing in the sample can't matter, but a key that is
    // dropped, added or moved does. A sample therefore has to spell out the keys that toJson
    // writes even for defaults, or the output would be longer than the input. Nested free-form
    // objects count too: the flow's metadata has "z" before "a" and must come back that way.
    EXPECT_EQ(json::dump(T::fromJson(in).toJson()), json::dump(in));
}

// Every key of each record, in the order toJson writes them.
const char* const kFlow = R"({"id":"flow-1","name":"Cuti","code":"leave_request_1740817800000","entity_type":"leave.request",)"
    R"("description":"Cuti lebih dari dua hari","is_sequential":false,"require_all_approvers":true,)"
    R"("auto_approve_on_timeout":true,"timeout_hours":24,"on_reject_action":"continue","node_id":"branch-1",)"
    R"("is_active":false,"is_default":true,"allow_self_approval":true,"metadata":{"z":1,"a":[1,2]},)"
    R"("created_by":"person-owner","updated_by":"person-admin","created_at":"2025-03-01T08:30:00.000Z",)"
    R"("updated_at":"2025-03-02T08:30:00.123456Z",)"
    R"("steps":[{"id":"step-1","flow_id":"flow-1","step_order":1,"name":"Pemilik","approver_type":"department_head",)"
    R"("approver_id":"person-owner","approver_role":"owner","approver_config":{"k":"v"},"can_delegate":false,)"
    R"("can_skip":true,"skip_conditions":{"field":"days","operator":"lt","value":2},"is_required":false,)"
    R"("timeout_hours":8,"reminder_hours":2,"quorum":2,"escalation":{"approver_type":"role","approver_role":"admin"}}],)"
    R"("rules":[{"id":"rule-1","flow_id":"flow-1","step_id":"step-1","name":"rule-1","condition_type":"field_value",)"
    R"("condition_config":{"field":"days","operator":"gt","value":5},"action":"require_approver",)"
    R"("action_config":{"approver_type":"role","approver_role":"owner"},"priority":3,"is_active":false}]})";

// The two validity dates are carried as text and not parsed: "14/03/2025" comes back unchanged,
// though it isn't in the year-first form of valid_from. The created_at and updated_at values are
// real times and need a zone.
const char* const kDelegate = R"({"id":"del-1","delegator_id":"person-sari","delegate_id":"person-andi","flow_id":"flow-1",)"
    R"("valid_from":"2025-03-07","valid_until":"14/03/2025","reason":"Cuti","is_active":false,)"
    R"("created_at":"2025-03-07T01:00:00.000Z","updated_at":"2025-03-07T02:00:00.000Z"})";

// Each of the four flow_settings here differs from its default (true, reject_all, false, false),
// so a reader that ignored the object and fell back to defaults would fail the round trip.
const char* const kRequest = R"({"id":"req-1","flow_id":"flow-1","entity_type":"leave.request","entity_id":"leave-42",)"
    R"("requester_id":"person-budi","current_step":2,"total_steps":3,"status":"in_progress","priority":"urgent",)"
    R"("due_date":"2025-03-05T00:00:00.000Z","submitted_at":"2025-03-01T08:30:00.000Z","completed_at":"2025-03-02T00:00:00.000Z",)"
    R"("cancelled_at":"2025-03-03T00:00:00.000Z","cancelled_by":"person-budi","cancellation_reason":"Tidak jadi",)"
    R"("notes":"Mudik","metadata":{"days":3,"command":{"m":"leave.request"}},)"
    R"("flow_settings":{"is_sequential":false,"on_reject_action":"back_to_start","allow_self_approval":true,"auto_approve_on_timeout":true},)"
    R"("created_at":"2025-03-01T08:30:00.000Z","updated_at":"2025-03-01T09:00:00.000Z"})";

// The escalation object has just approver_role, without the approver_type found in the flow's
// sample, and must come back without an added key.
const char* const kRequestStep = R"({"id":"rs-1","request_id":"req-1","step_id":"step-1","step_order":1,"name":"Pemilik",)"
    R"("quorum":2,"can_delegate":false,"timeout_hours":8,"reminder_hours":2,"escalation":{"approver_role":"admin"},)"
    R"("assigned_to":"person-owner","delegated_to":"person-andi","delegated_by":"person-owner",)"
    R"("delegated_at":"2025-03-01T09:00:00.000Z","escalated_to":"person-admin","status":"delegated",)"
    R"("started_at":"2025-03-01T08:30:00.000Z","completed_at":"2025-03-01T10:00:00.000Z","due_at":"2025-03-01T16:30:00.000Z",)"
    R"("reminded_at":"2025-03-01T10:30:00.000Z","comments":"Oke","created_at":"2025-03-01T08:30:00.000Z"})";

// The value "whatever" is no request status, yet the record must accept it: previous_status and
// new_status are plain text here, not enumerations. The null inside metadata must also survive,
// unlike a null optional field of a record, which is left out when written.
const char* const kAction = R"({"id":"act-1","request_id":"req-1","request_step_id":"rs-1","action":"reminded","actor_id":"system",)"
    R"("comments":"Ingat","previous_status":"whatever","new_status":"IN_PROGRESS","metadata":{"a":null},)"
    R"("proof":{"sig":"AAAA"},"created_at":"2025-03-01T08:30:00.000Z"})";

} // namespace

TEST(ApprovalModel, EveryRecordRoundTripsWithEveryKeyInOrder)
{
    expectRoundTrip<ApprovalFlow>(kFlow);
    expectRoundTrip<ApprovalDelegate>(kDelegate);
    expectRoundTrip<ApprovalRequest>(kRequest);
    expectRoundTrip<ApprovalRequestStep>(kRequestStep);
    expectRoundTrip<ApprovalAction>(kAction);
    // Settings are also read on their own, with "stop", a reject action that the longer samples
    // don't use.
    expectRoundTrip<FlowSettings>(R"({"is_sequential":true,"on_reject_action":"stop","allow_self_approval":false,"auto_approve_on_timeout":false})");
}

// A round trip alone would also pass if a record merely stored its text, so this test looks at the
// typed fields. It picks fields whose C++ form differs from the JSON, such as enumerations,
// numbers and times.
TEST(ApprovalModel, ReadsTheValuesNotOnlyTheText)
{
    const ApprovalFlow flow = ApprovalFlow::fromJson(parse(kFlow));
    EXPECT_EQ(flow.onRejectAction, OnRejectAction::continueFlow);
    EXPECT_EQ(flow.timeoutHours, 24);
    // ASSERT rather than EXPECT, because the next lines index element 0: with an empty list the
    // test must stop here instead of reading past the end.
    ASSERT_EQ(flow.steps.size(), 1u);
    EXPECT_EQ(flow.steps[0].approverType, ApproverType::departmentHead);
    EXPECT_EQ(flow.steps[0].quorum, 2);
    ASSERT_EQ(flow.rules.size(), 1u);
    EXPECT_EQ(flow.rules[0].action, RuleAction::requireApprover);
    EXPECT_EQ(flow.rules[0].conditionType, RuleConditionType::fieldValue);
    // The remainder after dividing by one million is the part below a second: .123456 gives
    // 123456, which shows that microseconds aren't rounded to milliseconds.
    EXPECT_EQ(flow.updatedAt->microsSinceEpoch() % 1000000, 123456);

    const ApprovalRequest request = ApprovalRequest::fromJson(parse(kRequest));
    EXPECT_EQ(request.status, ApprovalRequestStatus::inProgress);
    EXPECT_EQ(request.priority, ApprovalPriority::urgent);
    EXPECT_EQ(request.flowSettings.onRejectAction, OnRejectAction::backToStart);
    // The sample's submitted_at is 2025-03-01T08:30:00.000Z, which is 1740817800 seconds after the
    // epoch, so 1740817800000 in milliseconds.
    EXPECT_EQ(request.submittedAt.msSinceEpoch(), 1740817800000);

    const ApprovalAction action = ApprovalAction::fromJson(parse(kAction));
    EXPECT_EQ(action.action, ApprovalActionType::reminded);
    EXPECT_EQ(action.newStatus, QStringLiteral("IN_PROGRESS")); // held as received
}

TEST(ApprovalModel, DefaultsApplyAndAreWrittenWhileAbsentOptionalsAreLeftOut)
{
    // Priority and notes are both null on purpose. A null priority counts as absent and takes the
    // default, while a null notes stays unset and isn't written back.
    const ApprovalRequest request = ApprovalRequest::fromJson(parse(
        R"({"id":"r","flow_id":"f","entity_type":"e","entity_id":"x","requester_id":"p","current_step":1,"total_steps":1,)"
        R"("status":"pending","submitted_at":"2025-03-01T08:30:00Z","created_at":"2025-03-01T08:30:00Z","notes":null,"priority":null})"));
    EXPECT_EQ(request.priority, ApprovalPriority::normal);
    EXPECT_EQ(request.flowSettings, FlowSettings{});
    // Writing isn't the mirror of reading here: priority and the whole flow_settings object appear
    // although the input gave neither a value, and the times gain ".000" because three fraction
    // digits are the least that is written.
    EXPECT_EQ(json::dump(request.toJson()),
              QByteArray(R"({"id":"r","flow_id":"f","entity_type":"e","entity_id":"x","requester_id":"p","current_step":1,)"
                         R"("total_steps":1,"status":"pending","priority":"normal","submitted_at":"2025-03-01T08:30:00.000Z",)"
                         R"("flow_settings":{"is_sequential":true,"on_reject_action":"reject_all","allow_self_approval":false,)"
                         R"("auto_approve_on_timeout":false},"created_at":"2025-03-01T08:30:00.000Z"})"));

    // A request step has a quorum of 1 by default; a flow step none.
    const ApprovalRequestStep requestStep = ApprovalRequestStep::fromJson(parse(
        R"({"id":"s","request_id":"r","step_id":"fs","step_order":1,"assigned_to":"p","status":"pending","created_at":"2025-03-01T08:30:00Z"})"));
    EXPECT_EQ(requestStep.quorum, 1);
    EXPECT_EQ(requestStep.toJson().at("quorum"), 1);
    const ApprovalStep flowStep = ApprovalStep::fromJson(
        parse(R"({"id":"s","flow_id":"f","step_order":1,"name":"n","approver_type":"role"})"));
    EXPECT_FALSE(flowStep.quorum.has_value());
    EXPECT_FALSE(flowStep.toJson().contains("quorum"));

    const ApprovalDelegate delegate = ApprovalDelegate::fromJson(parse(
        R"({"id":"d","delegator_id":"a","delegate_id":"b","valid_from":"2025-03-07","valid_until":"2025-03-14","created_at":"2025-03-07T00:00:00Z"})"));
    // The keys are collected by iterating, which also pins their order. The input has no
    // is_active, yet it is written, between valid_until and created_at; the unset flow_id, reason
    // and updated_at don't appear.
    const Json written = delegate.toJson();
    QStringList keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.append(QString::fromStdString(it.key()));
    EXPECT_EQ(keys, (QStringList{"id", "delegator_id", "delegate_id", "valid_from", "valid_until", "is_active", "created_at"}));

    const ApprovalFlow flow = ApprovalFlow::fromJson(
        parse(R"({"id":"f","name":"n","code":"c","entity_type":"e","created_at":"2025-03-01T08:30:00Z"})"));
    EXPECT_TRUE(flow.steps.empty());
    // Lists follow a different rule from optionals: absent steps or rules read as empty and are
    // written as [], so a reader of the output can count on both keys.
    EXPECT_EQ(flow.toJson().at("steps"), Json::array());
    EXPECT_EQ(flow.toJson().at("rules"), Json::array());
    EXPECT_EQ(flow.toJson().at("on_reject_action"), "reject_all");
}

TEST(ApprovalModel, TimesAreHeldInUtcAndMustNameTheirZone)
{
    // Builds a request step that is valid except perhaps for its created_at, so that whatever is
    // thrown comes from the time under test.
    const auto stepAt = [](const char* time) {
        Json j = parse(R"({"id":"s","request_id":"r","step_id":"fs","step_order":1,"assigned_to":"p","status":"pending"})");
        j["created_at"] = time;
        return ApprovalRequestStep::fromJson(j);
    };
    // An offset is converted, not kept: 15:30 at +07:00 is 08:30 in UTC, and the original offset
    // can't be recovered from the output.
    EXPECT_EQ(stepAt("2025-03-01T15:30:00+07:00").toJson().at("created_at"), "2025-03-01T08:30:00.000Z");
    // The fraction is written with three digits when the microseconds below the millisecond are
    // zero, so .123000 becomes .123. The next line has 456 microseconds left over and keeps six
    // digits.
    EXPECT_EQ(stepAt("2025-03-01T08:30:00.123000Z").toJson().at("created_at"), "2025-03-01T08:30:00.123Z");
    EXPECT_EQ(stepAt("2025-03-01T08:30:00.000456Z").toJson().at("created_at"), "2025-03-01T08:30:00.000456Z");
    // This instant is 500 microseconds before the epoch, so its count is -500. The split into
    // seconds and fraction has to round down, to second -1 with 999500 left; rounding towards zero
    // would give a negative fraction.
    EXPECT_EQ(stepAt("1969-12-31T23:59:59.999500Z").toJson().at("created_at"), "1969-12-31T23:59:59.999500Z");

    // Without a zone designator the instant would depend on the device's zone: refused.
    for (const char* zoneless : {"2025-03-01T15:30:00", "2025-03-01T15:30:00.000", "2025-03-01"}) {
        // A try block instead of EXPECT_THROW, because the message and the offending text held by
        // the exception are checked as well. ADD_FAILURE is reached when nothing was thrown.
        try {
            stepAt(zoneless);
            ADD_FAILURE() << zoneless;
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Time without a zone designator")) << zoneless;
            EXPECT_EQ(e.source(), QString::fromLatin1(zoneless));
        }
    }
    EXPECT_THROW(stepAt("yesterday"), FormatError);
    // The text has the right form, but February 30 doesn't exist; it must be refused, not rolled
    // over into March.
    EXPECT_THROW(stepAt("2025-02-30T00:00:00Z"), FormatError);
}

TEST(ApprovalModel, EnumerationsTravelAsTheirWireTextsOnly)
{
    // The wire text and the C++ name differ here, as continue is a reserved word in C++. Code that
    // derives one from the other would go wrong, which the bad values below also guard against.
    EXPECT_EQ(wire(OnRejectAction::continueFlow), QStringLiteral("continue"));
    EXPECT_EQ(parseWire<OnRejectAction>(Json("continue")), OnRejectAction::continueFlow);
    EXPECT_EQ(wire(ApproverType::nodeManager), QStringLiteral("node_manager"));
    EXPECT_EQ(parseWire<ApproverType>(Json("department_head")), ApproverType::departmentHead);
    EXPECT_EQ(wire(RuleAction::requireApprover), QStringLiteral("require_approver"));
    // The debug name is made of the type and the C++ enumerator; the wire text for the same value
    // is "in_progress".
    EXPECT_EQ(debugName(ApprovalRequestStatus::inProgress), QStringLiteral("ApprovalRequestStatus.inProgress"));
    // Matching is exact and case-sensitive. Null and a number get the same FormatError as an
    // unknown text, not a TypeError, so callers see one kind of failure for a bad enumeration.
    for (const Json& bad : {Json("continue_flow"), Json("continueFlow"), Json("REJECT_ALL"), Json(), Json(1)}) {
        try {
            parseWire<OnRejectAction>(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unknown value"));
            EXPECT_EQ(e.source(), json::excerpt(bad));
        }
    }
    // Pending and in progress are the states in which a request can still change; the other four
    // listed are final. PendingDecision relies on the same division when it refuses expired or
    // approved requests.
    const std::vector<std::pair<ApprovalRequestStatus, bool>> terminal = {
        {ApprovalRequestStatus::pending, false}, {ApprovalRequestStatus::inProgress, false},
        {ApprovalRequestStatus::approved, true}, {ApprovalRequestStatus::rejected, true},
        {ApprovalRequestStatus::cancelled, true}, {ApprovalRequestStatus::expired, true}};
    for (const auto& [status, final] : terminal)
        EXPECT_EQ(isTerminal(status), final) << status;
}

TEST(ApprovalModel, OneBadValueFailsTheWholeRecord)
{
    // One damaged copy of the request sample: a label for the failure output, the edit that does
    // the damage, and the kind of failure expected.
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        // Type stands for a TypeError, Unknown for a FormatError with the message "Unknown value".
        enum { Type, Unknown } failure;
    };
    // An absent or null status fails as an unknown value, while an id in the same state fails as a
    // wrong type. Numbers are strict: 1.0 is stored as floating point and is refused as a count,
    // though it equals 1. An optional field such as notes may be absent or null, but not of
    // another type.
    const std::vector<Case> cases = {
        {"status absent", [](Json& j) { j.erase("status"); }, Case::Unknown},
        {"status null", [](Json& j) { j["status"] = nullptr; }, Case::Unknown},
        {"priority in upper case", [](Json& j) { j["priority"] = "HIGH"; }, Case::Unknown},
        {"flow_settings with a bad choice", [](Json& j) { j["flow_settings"] = Json{{"on_reject_action", "continue_flow"}}; }, Case::Unknown},
        {"id absent", [](Json& j) { j.erase("id"); }, Case::Type},
        {"id null", [](Json& j) { j["id"] = nullptr; }, Case::Type},
        {"id a number", [](Json& j) { j["id"] = 7; }, Case::Type},
        {"count a fraction", [](Json& j) { j["current_step"] = 1.0; }, Case::Type},
        {"count a text", [](Json& j) { j["total_steps"] = "3"; }, Case::Type},
        {"metadata a list", [](Json& j) { j["metadata"] = Json::array(); }, Case::Type},
        {"flow_settings a text", [](Json& j) { j["flow_settings"] = "default"; }, Case::Type},
        {"time a number", [](Json& j) { j["submitted_at"] = 1740817800000; }, Case::Type},
        {"notes a flag", [](Json& j) { j["notes"] = true; }, Case::Type},
    };
    for (const Case& c : cases) {
        // Parsed afresh for each case, so that one edit can't hide or cause the failure of the
        // next.
        Json j = parse(kRequest);
        c.edit(j);
        if (c.failure == Case::Unknown) {
            try {
                ApprovalRequest::fromJson(j);
                ADD_FAILURE() << c.what;
            } catch (const FormatError& e) {
                EXPECT_EQ(e.message(), QStringLiteral("Unknown value")) << c.what;
            }
        } else {
            EXPECT_THROW(ApprovalRequest::fromJson(j), TypeError) << c.what;
        }
    }

    // A null element inside the steps, or a bad step, fails the flow.
    Json flow = parse(kFlow);
    // The null is added after a good step, so the reader has to check each element and may not
    // skip nulls.
    flow["steps"].push_back(nullptr);
    EXPECT_THROW(ApprovalFlow::fromJson(flow), TypeError);
    // Restores the sample; otherwise the null step left from above would fail the flow before its
    // rules were judged.
    flow = parse(kFlow);
    flow["rules"][0]["action"] = "add step";
    EXPECT_THROW(ApprovalFlow::fromJson(flow), FormatError);
    flow = parse(kFlow);
    // A rule's condition_config is mandatory: without it the rule is refused and doesn't become
    // one with an empty condition.
    flow["rules"][0].erase("condition_config");
    EXPECT_THROW(ApprovalFlow::fromJson(flow), TypeError);
    EXPECT_THROW(readList<ApprovalRequest>(Json::object()), TypeError);
}

TEST(ApprovalModel, InboxEntriesAndARequestsDetailReadTheHeadsAnswersOrFailNamingTheField)
{
    // Runs a reader that should fail and checks that the message contains the given name, so
    // someone reading a log can tell which part of the answer was wrong. The label tells the table
    // rows apart in the output.
    const auto fails = [](const std::function<void()>& read, const char* field, const char* what) {
        try {
            read();
            ADD_FAILURE() << "read " << what;
        } catch (const Error& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(field))) << what << ": " << e.message().toStdString();
        }
    };
    const Json request = parse(kRequest);
    const Json step = parse(kRequestStep);
    const Json action = parse(kAction);

    // The extra key "seen" is ignored, so an answer may gain new fields without breaking this
    // reader.
    const InboxEntry entry = InboxEntry::fromJson(Json{{"request", request}, {"step", step}, {"seen", true}});
    EXPECT_EQ(entry.request, ApprovalRequest::fromJson(request));
    EXPECT_EQ(entry.step.requestId, QStringLiteral("req-1"));
    struct Case {
        const char* what;
        Json answer;
        const char* field;
    };
    // When the entry isn't an object there is no field to blame, so the message names the "inbox
    // entry" itself.
    const std::vector<Case> entries = {
        {"no request", Json{{"step", step}}, "request"},
        {"no step", Json{{"request", request}}, "step"},
        {"a request that is a list", Json{{"request", Json::array()}, {"step", step}}, "request"},
        {"an entry that is text", Json("r1"), "inbox entry"},
    };
    for (const Case& c : entries)
        fails([&] { InboxEntry::fromJson(c.answer); }, c.field, c.what);
    Json stepWithoutId = step;
    stepWithoutId.erase("id");
    fails([&] { InboxEntry::fromJson(Json{{"request", request}, {"step", stepWithoutId}}); }, "id", "a step without its id");
    // The second argument of readList is the name used in the message when the value isn't a list.
    fails([&] { readList<InboxEntry>(Json{{"entries", Json::array()}}, "approval.inbox"); }, "approval.inbox", "an inbox that is a map");

    // The same action is given twice and both are kept: the list isn't reduced by id. The unknown
    // key "extra" is ignored.
    const RequestDetail detail = RequestDetail::fromJson(
        Json{{"request", request}, {"steps", Json::array({step})}, {"actions", Json::array({action, action})}, {"extra", 1}});
    EXPECT_EQ(detail.steps.size(), 1u);
    EXPECT_EQ(detail.actions.size(), 2u);
    // Absent steps are an error here, unlike in a flow, where they read as an empty list. A bad
    // element is reported under the name of its list, and an answer that isn't an object under the
    // name of the call, "approval.request".
    const std::vector<Case> details = {
        {"no request", Json{{"steps", Json::array()}, {"actions", Json::array()}}, "request"},
        {"no steps", Json{{"request", request}, {"actions", Json::array()}}, "steps"},
        {"no actions", Json{{"request", request}, {"steps", Json::array()}}, "actions"},
        {"steps that are a map", Json{{"request", request}, {"steps", Json::object()}, {"actions", Json::array()}}, "steps"},
        {"an action that is text", Json{{"request", request}, {"steps", Json::array()}, {"actions", Json::array({"x"})}}, "actions"},
        {"an answer that is a list", Json::array(), "approval.request"},
    };
    for (const Case& c : details)
        fails([&] { RequestDetail::fromJson(c.answer); }, c.field, c.what);
}

TEST(ApprovalModel, CommentsCancellationsAndDelegationsCarryOnlyWhatIsGiven)
{
    EXPECT_EQ(json::dump(commentArgs(QStringLiteral("r1"), QStringLiteral("Hurry"), QStringLiteral("s1"))),
              R"({"id":"r1","comments":"Hurry","step":"s1"})");
    // Without a step the key is left out, not written as null.
    EXPECT_EQ(json::dump(commentArgs(QStringLiteral("r1"), QStringLiteral("Hurry"), std::nullopt)), R"({"id":"r1","comments":"Hurry"})");
    EXPECT_EQ(json::dump(cancelArgs(QStringLiteral("r1"), QStringLiteral("Not needed"))), R"({"id":"r1","reason":"Not needed"})");
    EXPECT_EQ(json::dump(newDelegation(QStringLiteral("p2"), QStringLiteral("2025-03-07"), QStringLiteral("2025-03-14"),
                                       QStringLiteral("f1"), QStringLiteral("Leave"))),
              R"({"delegate_id":"p2","valid_from":"2025-03-07","valid_until":"2025-03-14","flow_id":"f1","reason":"Leave"})");
    // The two dates are always part of a delegation, so unset ones are written as empty texts; an
    // unset flow or empty reason is dropped.
    EXPECT_EQ(json::dump(newDelegation(QStringLiteral("p2"), QString(), QString(), std::nullopt, QString())),
              R"({"delegate_id":"p2","valid_from":"","valid_until":""})");
}

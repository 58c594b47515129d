/*
 * Fixes the exact JSON in which the working copy of an approval flow is sent to the head, and
 * turns an approver's ask into a certificate that still has to be signed. A draft comes from
 * newFlow or, for a stored flow, from forFlow; the tests edit its text fields and compare
 * saveArguments or wireForm byte for byte, so key order and left-out keys count too. One draft is
 * carried through each flow test, so later expectations rest on the edits and saves before them.
 * The ask tests read a map from the head, then check its defaults, its key and the resulting
 * certificate.
 */
#include "approvals/approver_ask.h"
#include "approvals/flow_draft.h"
#include "core/base64.h"
#include "sync/identity/key_fingerprint.h"
#include "testing/enrol/enrol_head.h"

#include <gtest/gtest.h>

#include "testing/language/language_scope.h"

using namespace tarvo;
using namespace tarvo::approvals;
using tarvo::testing::LanguageScope;

namespace {

// Gives the drafts one kind with details, "roles" listed ahead of "person", and one kind with
// none. Approvers and flows stay empty because the draft tests use only the details of a kind.
ApprovalLookup lookupWithKinds()
{
    return ApprovalLookup::fromAnswers(
        tarvo::testing::EnrolCompany().anchor(),
        json::parse(std::string_view(R"([{"method":"people.setRoles","label":"Role change","context_fields":{"roles":"Roles","person":"Person"}},)"
                                     R"({"method":"pos.saveProduct","label":"Product","context_fields":{}}])")),
        Json::array(), Json::array());
}

// A refused save is an empty optional; showing it as "(nothing)" makes the comparison fail with
// readable text instead of dereferencing an empty value.
QByteArray dumped(const std::optional<Json>& value)
{
    return value ? json::dump(*value) : QByteArray("(nothing)");
}

} // namespace

TEST(FlowDraft, ANewFlowStartsWithTheOwnersStepAndSavesWithOneCode)
{
    FlowDraft draft = FlowDraft::newFlow(QStringLiteral("Pemilik"));
    // The lines below index steps[0], so the test has to stop here if the list is empty.
    ASSERT_EQ(draft.steps.size(), 1u);
    EXPECT_EQ(draft.steps[0].name, QStringLiteral("Pemilik"));
    EXPECT_EQ(draft.steps[0].approverType, ApproverType::role);
    EXPECT_EQ(draft.steps[0].role, QStringLiteral("owner"));
    EXPECT_TRUE(draft.steps[0].canDelegate);
    EXPECT_FALSE(draft.steps[0].canSkip);

    // Nothing is sent without a kind of change or a name.
    EXPECT_FALSE(draft.saveArguments(1).has_value());
    // With the kind set, the name alone stands in the way: three spaces count as no name.
    draft.action = QStringLiteral("people.setRoles");
    draft.name = QStringLiteral("   ");
    EXPECT_FALSE(draft.saveArguments(1).has_value());

    // The sent name loses its outer spaces. The code is the kind with its dot turned into an
    // underscore, followed by the time of the save: "people.setRoles" at 1740817800000 gives
    // people_setRoles_1740817800000. The refused saves above passed the time 1 and left no code
    // behind, otherwise that 1 would show up here.
    draft.name = QStringLiteral(" Roles ");
    EXPECT_EQ(dumped(draft.saveArguments(1740817800000)),
              QByteArray(R"({"flow":{"name":"Roles","code":"people_setRoles_1740817800000","entity_type":"people.setRoles",)"
                         R"("is_active":true,"is_sequential":true,"require_all_approvers":false,"allow_self_approval":false,)"
                         R"("auto_approve_on_timeout":false,"on_reject_action":"reject_all","steps":[{"name":"Pemilik",)"
                         R"("approver_type":"role","approver_role":"owner","can_delegate":true,"can_skip":false,"is_required":true}],)"
                         R"("rules":[]}})"));
    // Saved again (the first answer was lost): the same code, so the head sees the same flow.
    EXPECT_EQ(draft.saveArguments(1740817860000)->at("flow").at("code"), "people_setRoles_1740817800000");
    // Another kind of change is another flow.
    draft.action = QStringLiteral("pos.saveProduct");
    // The remembered code holds only for the kind it was made for. The changed kind gets a code
    // with the time of this call, 1740817870000, not that of the first save.
    EXPECT_EQ(draft.saveArguments(1740817870000)->at("flow").at("code"), "pos_saveProduct_1740817870000");

    LanguageScope english(Language::English);
    EXPECT_EQ(FlowDraft::newFlow(QStringLiteral("Owner")).steps[0].name, QStringLiteral("Owner"));
}

TEST(FlowDraft, AnExistingFlowIsSentWithItsIdAndWithoutACode)
{
    // The stored flow leaves gaps that the draft must fill or carry along: the first step has no
    // role, the second says nothing about skipping, the rule names its step by id, and its
    // operator is "weird".
    const ApprovalFlow flow = ApprovalFlow::fromJson(json::parse(std::string_view(
        R"({"id":"flow-1","name":"Cuti","code":"leave_request_1","entity_type":"leave.request","is_active":false,)"
        R"("timeout_hours":24,"on_reject_action":"continue","created_at":"2025-03-01T08:30:00Z",)"
        R"("steps":[{"id":"s1","flow_id":"flow-1","step_order":1,"name":"Atasan","approver_type":"manager","quorum":2,)"
        R"("escalation":{"approver_type":"role","approver_role":"admin"},"can_skip":true,)"
        R"("skip_conditions":{"field":"days","operator":"lte","value":1}},)"
        R"({"id":"s2","flow_id":"flow-1","step_order":2,"name":"Orang","approver_type":"user","approver_id":"person-sari"}],)"
        R"("rules":[{"id":"r1","flow_id":"flow-1","step_id":"s2","name":"x","condition_type":"amount",)"
        R"("condition_config":{"field":"days","operator":"weird","value":true},"action":"route_to",)"
        R"("action_config":{"approver_role":"finance"}}]})")));
    FlowDraft draft = FlowDraft::forFlow(flow);
    // Numbers and booleans become text for editing, so quorum 2 reads "2" and the rule's value
    // true reads "true". Saving turns them back, which is why the untouched draft sends 2 and true
    // and not quoted strings.
    EXPECT_EQ(draft.steps[0].quorum, QStringLiteral("2"));
    EXPECT_EQ(draft.steps[0].escalationRole, QStringLiteral("admin"));
    EXPECT_EQ(draft.steps[0].skipValue, QStringLiteral("1"));
    EXPECT_EQ(draft.steps[0].role, QStringLiteral("owner")); // no role on the head: "owner"
    EXPECT_EQ(draft.rules[0].stepNumber, 2);                  // from the step id
    EXPECT_EQ(draft.rules[0].value, QStringLiteral("true"));
    // The time 99 appears nowhere, since the id already identifies the flow. The result is not a
    // copy of what came in: step ids and step_order are gone because the list gives the order,
    // is_required is the opposite of can_skip, and rule "x" of type "amount" goes out as "rule-1"
    // of type "field_value". The operator "weird" passes through unchanged.
    EXPECT_EQ(dumped(draft.saveArguments(99)),
              QByteArray(R"({"id":"flow-1","flow":{"name":"Cuti","entity_type":"leave.request","is_active":false,)"
                         R"("is_sequential":true,"require_all_approvers":false,"allow_self_approval":false,)"
                         R"("auto_approve_on_timeout":false,"on_reject_action":"continue","timeout_hours":24,"steps":[)"
                         R"({"name":"Atasan","approver_type":"manager","quorum":2,"escalation":{"approver_type":"role","approver_role":"admin"},)"
                         R"("can_delegate":true,"can_skip":true,"is_required":false,"skip_conditions":{"field":"days","operator":"lte","value":1}},)"
                         R"({"name":"Orang","approver_type":"user","approver_id":"person-sari","can_delegate":true,"can_skip":false,"is_required":true}],)"
                         R"("rules":[{"name":"rule-1","condition_type":"field_value","condition_config":{"field":"days","operator":"weird","value":true},)"
                         R"("action":"route_to","step_order":2,"action_config":{"approver_type":"role","approver_role":"finance"}}]}})"));
}

TEST(FlowDraft, StepsAndRulesProduceTheirExactWireForms)
{
    const ApprovalLookup lookup = lookupWithKinds();
    FlowDraft draft = FlowDraft::newFlow(QStringLiteral("Owner"));
    draft.action = QStringLiteral("people.setRoles");
    draft.name = QStringLiteral("Roles");
    draft.timeoutHours = QStringLiteral("abc");

    StepDraft& step = draft.steps[0];
    step.approverType = ApproverType::user; // no person chosen: sent as null
    // Outer spaces are ignored, and zero and negative whole numbers are sent as they are: " 0 "
    // gives 0 and "-3" gives -3. "1.5" is no whole number, so reminder_hours is missing from the
    // result.
    step.quorum = QStringLiteral(" 0 ");
    step.timeoutHours = QStringLiteral("-3");
    step.reminderHours = QStringLiteral("1.5");
    step.canSkip = true;
    // No operator is chosen here, so the "lt" in the result is the one the step starts with. " Ya
    // " is trimmed and sent as true.
    step.skipDetail = QStringLiteral("roles");
    step.skipValue = QStringLiteral(" Ya ");
    EXPECT_EQ(json::dump(step.wireForm()),
              QByteArray(R"({"name":"Owner","approver_type":"user","approver_id":null,"quorum":0,"timeout_hours":-3,)"
                         R"("can_delegate":true,"can_skip":true,"is_required":false,"skip_conditions":{"field":"roles","operator":"lt","value":true}})"));
    step.canSkip = false; // the skip detail stays in the working copy but is not sent
    EXPECT_EQ(json::dump(step.wireForm()),
              QByteArray(R"({"name":"Owner","approver_type":"user","approver_id":null,"quorum":0,"timeout_hours":-3,)"
                         R"("can_delegate":true,"can_skip":false,"is_required":true})"));

    // A new rule starts with the first detail of the draft's kind, here "roles", so draft.action
    // must be set before newRule is called.
    RuleDraft add = draft.newRule(lookup);
    EXPECT_EQ(add.detail, QStringLiteral("roles"));
    // The trimmed role is used twice in the step that the rule adds: as its name and as its
    // approver_role.
    add.role = QStringLiteral(" admin ");
    add.value = QStringLiteral("15");
    RuleDraft broken;                      // an existing rule that names no detail
    RuleDraft skip = draft.newRule(lookup);
    skip.action = RuleAction::skipStep;
    skip.stepNumber = 3;                   // kept as stored even when fewer steps are left
    skip.value = QStringLiteral("TIDAK");
    // The rule without a detail is left out of the saved list but still uses up its number, so the
    // names run "rule-1", "rule-3". Only the skipping rule carries a step_order here; the adding
    // one has none.
    draft.rules = {add, broken, skip};
    EXPECT_EQ(json::dump(draft.saveArguments(5)->at("flow").at("rules")),
              QByteArray(R"([{"name":"rule-1","condition_type":"field_value","condition_config":{"field":"roles","operator":"gt","value":15},)"
                         R"("action":"add_step","action_config":{"name":"admin","approver_type":"role","approver_role":"admin"}},)"
                         R"({"name":"rule-3","condition_type":"field_value","condition_config":{"field":"roles","operator":"gt","value":false},)"
                         R"("action":"skip_step","step_order":3,"action_config":{}}])"));
    // "abc" gives no number, and the key is then left out, not sent as null like the approver of a
    // user step. Zero, set next, is a number and is sent.
    EXPECT_FALSE(draft.saveArguments(5)->at("flow").contains("timeout_hours"));
    draft.timeoutHours = QStringLiteral("0");
    EXPECT_EQ(draft.saveArguments(5)->at("flow").at("timeout_hours"), 0);

    // A kind of change that offers no details: no detail for a new rule.
    draft.action = QStringLiteral("pos.saveProduct");
    // The details follow the draft's current kind, not the one it had when the rules above were
    // made.
    EXPECT_TRUE(draft.fields(lookup).isEmpty());
    EXPECT_FALSE(draft.newRule(lookup).detail.has_value());
}

TEST(FlowDraft, ConditionValuesAndWholeNumbers)
{
    // Outer spaces go first. Whole numbers become integers, the yes and no words of both languages
    // become booleans in either case, and the rest stays text with its own capitals.
    // 9007199254740992 is 2^53, one more than canonical JSON accepts, so it stays text.
    const std::vector<std::pair<const char*, Json>> values = {
        {"15", 15}, {" -4 ", -4}, {"Ya", true}, {"yes", true}, {"TRUE", true}, {"TIDAK", false}, {"no", false},
        {"1.5", "1.5"}, {"", ""}, {"  mixed Case ", "mixed Case"}, {"0x10", "0x10"}, {"9007199254740992", "9007199254740992"}};
    for (const auto& [text, expected] : values)
        EXPECT_EQ(conditionValue(QString::fromLatin1(text)), expected) << text;
    EXPECT_EQ(wholeNumber(QStringLiteral("+7")), 7);
    // Text that is not one whole number gives nothing at all: "1 2" is read neither as 1 nor as
    // 12.
    EXPECT_FALSE(wholeNumber(QStringLiteral("abc")).has_value());
    EXPECT_FALSE(wholeNumber(QStringLiteral("1 2")).has_value());
    // The way back from a stored value to an editing field; null leaves the field empty.
    EXPECT_EQ(valueText(Json(15)), QStringLiteral("15"));
    EXPECT_EQ(valueText(Json(false)), QStringLiteral("false"));
    EXPECT_EQ(valueText(Json()), QString());
}

TEST(ApproverAsk, BuildsTheCertificateOnlyForAValidKey)
{
    const auto key = sync::P256SoftwareKey::generate(QStringLiteral("phone-sari"));
    // The ask names neither a person nor roles, so the device stands in for the person and the
    // roles start as "admin".
    const ApproverAsk ask(Json{{"name", "Sari"}, {"device", "phone-sari"}, {"key", base64::encodeUrl(key.publicKey())}});
    EXPECT_EQ(ask.initialRoles(), QStringLiteral("admin"));
    EXPECT_EQ(ask.person(), QStringLiteral("phone-sari"));
    EXPECT_EQ(ask.fingerprint(), sync::keyFingerprint(key.publicKey()));
    // The typed roles are split at commas, trimmed, and empty pieces dropped, so " admin, ,
    // ,finance" gives two roles. The certificate comes back without a signature; signing it is a
    // separate step.
    const sync::ApprovalCertificate c =
        ask.certificate(QStringLiteral("acme"), QStringLiteral("owner-phone"), 1740817800000, QStringLiteral(" admin, ,  ,finance"), true);
    EXPECT_EQ(c.roles, (QStringList{"admin", "finance"}));
    EXPECT_EQ(c.person, QStringLiteral("phone-sari"));
    EXPECT_EQ(c.key, key.publicKey());
    EXPECT_EQ(c.issuer, QStringLiteral("owner-phone"));
    EXPECT_TRUE(c.certify);
    EXPECT_FALSE(c.sig.has_value());
    // An empty roles text gives no roles: "admin" is only what initialRoles suggests and is not
    // put back here.
    EXPECT_TRUE(ask.certificate(QStringLiteral("acme"), QStringLiteral("o"), 1, QString(), false).roles.isEmpty());

    const ApproverAsk withRoles(Json{{"name", "Andi"}, {"device", "phone-andi"}, {"person", "person-andi"},
                                     {"roles", Json::array({"admin", "finance"})}, {"key", base64::encodeUrl(key.publicKey())}});
    // The roles are joined with a comma and a space, a form that certificate can split again.
    EXPECT_EQ(withRoles.initialRoles(), QStringLiteral("admin, finance"));
    EXPECT_EQ(withRoles.person(), QStringLiteral("person-andi"));
    {
        // The prompt is worded when it is asked for, so one ask reads in either language. The
        // inner blocks end the first scope before the second begins.
        LanguageScope english(Language::English);
        EXPECT_EQ(withRoles.prompt(), QStringLiteral("Make Andi an approver"));
    }
    {
        LanguageScope indonesian(Language::Indonesian);
        EXPECT_EQ(withRoles.prompt(), QStringLiteral("Jadikan Andi penyetuju"));
    }

    // A key that is no P-256 point (or no base64url, or none at all) is never signed for.
    QByteArray offCurve = key.publicKey();
    // One flipped bit leaves the length and the encoding intact, so only a check of the point
    // itself can refuse this key.
    offCurve[10] = char(offCurve[10] ^ 0x40);
    for (const Json& bad : {Json(base64::encodeUrl(offCurve)), Json("not base64!"), Json(), Json(42)}) {
        // Building the ask succeeds even with a bad key, so it can still be listed. The refusal
        // comes later, as an empty fingerprint and as an exception from certificate.
        ApproverAsk badAsk(Json{{"name", "X"}, {"device", "phone-x"}, {"key", bad}});
        EXPECT_FALSE(badAsk.fingerprint().has_value()) << bad.dump();
        EXPECT_THROW(badAsk.certificate(QStringLiteral("acme"), QStringLiteral("o"), 1, QStringLiteral("admin"), false), FormatError);
    }
}

TEST(ApproverAsk, AnAsksAnswerIsAListOfMaps)
{
    // The second entry has no name and is still accepted; its person is taken from the device.
    const std::vector<ApproverAsk> asks =
        ApproverAsk::listFromJson(Json::array({Json{{"name", "Sari"}, {"device", "phone-sari"}}, Json{{"device", "phone-andi"}}}));
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].name(), QStringLiteral("Sari"));
    EXPECT_EQ(asks[1].person(), QStringLiteral("phone-andi"));
    EXPECT_TRUE(ApproverAsk::listFromJson(Json::array()).empty());
    // A map around the list is refused, not unwrapped, and a single entry that is no map fails the
    // whole list.
    EXPECT_THROW(ApproverAsk::listFromJson(Json{{"asks", Json::array()}}), TypeError);
    EXPECT_THROW(ApproverAsk::listFromJson(Json::array({"phone-sari"})), TypeError);
}

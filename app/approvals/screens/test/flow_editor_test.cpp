// The flow editor, driven through its controls: what it starts with, and the exact wire form it
// sends for the cases the owner builds.
#include "screens_fixture.h"

#include "approvals/screens/approval_widgets.h"
#include "approvals/screens/flow_editor.h"

#include "ui/app_field.h"
#include "ui/app_icon_button.h"
#include "ui/app_select.h"
#include "ui/app_text.h"

namespace tarvo::approvals::testing {
namespace {

// Kinds of change of the fake head, in its order; operators, rule actions and approver types in
// the order the editor offers them.
enum Kind { leave = 0, expense = 1, product = 2 };
// The tests pass these positions to pick(), so the order must stay that of the editor's lists: lte
// is 5 and sends "lte".
enum Op { eq = 0, ne, gt, gte, lt, lte };
// The positions follow the action list in the same way: skipStep is 1 and sends "skip_step",
// routeTo is 2 and sends "route_to".
enum Act { addStep = 0, skipStep, routeTo, requireApprover };

// A saved flow with values the editor does not offer: the approver type "manager" and the operator
// "weird". Its rule names its step by id, "s2", while the editor sends steps by number. Several
// tests compare the sent text byte for byte or alter a copy of this flow, so a change here changes
// what they expect.
const char* const kExisting = R"({"id":"flow-1","name":"Cuti","code":"leave_request_1","entity_type":"leave.request",
    "is_active":false,"timeout_hours":24,"on_reject_action":"continue","created_at":"2025-03-01T08:30:00Z",
    "steps":[{"id":"s1","flow_id":"flow-1","step_order":1,"name":"Atasan","approver_type":"manager","quorum":2,
              "escalation":{"approver_type":"role","approver_role":"admin"},"can_skip":true,
              "skip_conditions":{"field":"days","operator":"lte","value":1}},
             {"id":"s2","flow_id":"flow-1","step_order":2,"name":"Orang","approver_type":"user","approver_id":"person-sari"}],
    "rules":[{"id":"r1","flow_id":"flow-1","step_id":"s2","name":"x","condition_type":"amount",
              "condition_config":{"field":"days","operator":"weird","value":true},"action":"route_to",
              "action_config":{"approver_role":"finance"}}]})";

// Opens the editor as a page over the approvals screen, types and picks in it, and reads back
// either the arguments the fake head received or those the page would send now.
class FlowEditorTest : public ApprovalScreenTest {
protected:
    void SetUp() override
    {
        ApprovalScreenTest::SetUp();
        beOwner(false);
        // A new flow's code ends in this time in milliseconds, so the exact texts expected below
        // hold only while the clock starts here.
        clock.setMs(1740817800000);
    }

    // Shows the approvals page first, then pushes the editor on its scope. The result is looked up
    // by object name after settling, so it is null if no editor came up. Without a flow the editor
    // starts a new one.
    FlowEditor* open(std::optional<ApprovalFlow> flow = std::nullopt)
    {
        showPage();
        scope().push(inSection<FlowEditor>(scope(), std::move(flow)));
        settle();
        return editor();
    }
    FlowEditor* openExisting() { return open(ApprovalFlow::fromJson(json::parse(std::string_view(kExisting)))); }
    FlowEditor* editor() const { return find<FlowEditor>(QStringLiteral("flow-editor")); }

    void type(ui::AppField* field, const QString& text)
    {
        // Emptied first because key clicks add to the text already there, such as a step's default
        // name. The keys then go to the inner editor, as a user's would. An empty text just leaves
        // the field empty.
        field->setText(QString());
        QTest::keyClicks(field->editor(), text);
        settle();
    }

    // What the last "approval.saveFlow" sent, as text.
    QByteArray saved() const
    {
        // The text includes the id beside the flow and the order of the keys, so a comparison
        // covers the whole message. If nothing was sent, the placeholder makes the comparison fail
        // with a readable text instead of reading an empty optional.
        const std::optional<Json> sent = lastSent(QStringLiteral("approval.saveFlow"));
        return sent ? json::dump(*sent) : QByteArray("(nothing sent)");
    }
    Json savedFlow() const
    {
        // Drops what stands beside the flow, such as its id. Null when nothing was sent.
        const std::optional<Json> sent = lastSent(QStringLiteral("approval.saveFlow"));
        return sent ? sent->at("flow") : Json();
    }

    // A new flow for the leave kind named "Leave", with one rule per entry of `rules`.
    FlowEditor* newLeaveFlow()
    {
        // The flow has its one default step and no rules yet; each test adds the cards it needs.
        // The name and the kind are filled in because without them nothing is sent, and the kind
        // also decides which details conditions may use.
        FlowEditor* e = open();
        type(e->nameField(), QStringLiteral("Leave"));
        pick(e->actionChoice(), leave);
        return e;
    }
};

TEST_F(FlowEditorTest, ANewFlowStartsWithTheOwnersStepInTheLanguageOfTheMoment)
{
    for (Language language : {Language::Indonesian, Language::English}) {
        // Must be in force before the editor opens, because the default step takes its name from
        // the language at that moment.
        LanguageScope scope(language);
        FlowEditor* e = open();
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->bar()->title(), language == Language::English ? QStringLiteral("Add flow") : QStringLiteral("Tambah alur"));
        EXPECT_EQ(e->deleteButton(), nullptr);
        // A new flow has no switch for being active, just as it has no delete button; it is sent
        // with "is_active" true.
        EXPECT_EQ(e->activeLine(), nullptr);
        EXPECT_TRUE(e->actionChoice()->isEnabled());
        // The kinds of change this program sends read in the language of the moment, whatever the
        // head's labels say ("Leave" here).
        e->actionChoice()->setValue(QStringLiteral("leave.request"));
        EXPECT_EQ(e->actionChoice()->displayText(), language == Language::English ? QStringLiteral("Leave") : QStringLiteral("Cuti"));
        ASSERT_EQ(e->stepCards().size(), 1);
        StepCard* step = e->stepCards().front();
        EXPECT_EQ(step->nameField()->text(), language == Language::English ? QStringLiteral("Owner") : QStringLiteral("Pemilik"));
        EXPECT_EQ(step->typeChoice()->displayText(), language == Language::English ? QStringLiteral("Role") : QStringLiteral("Peran"));
        // The role is the wire value and stays "owner" in both languages; only the step's name and
        // the type's label are translated.
        EXPECT_EQ(step->roleField()->text(), QStringLiteral("owner"));
        EXPECT_TRUE(step->delegateLine()->isChecked());
        EXPECT_FALSE(step->skipLine()->isChecked());
        // One step: it cannot be removed.
        EXPECT_FALSE(step->removeButton()->isVisible());
        EXPECT_TRUE(e->ruleCards().isEmpty());
    }
}

TEST_F(FlowEditorTest, ANewFlowIsSentWholeWithOneCodeForEverySaveOfThePage)
{
    // Follows one page through two presses that send nothing, one refused save and one accepted
    // save.
    FlowEditor* e = open();
    // Nothing happens without a kind of change or a name.
    click(e->saveButton());
    // A name of spaces alone counts as no name, so the second press sends nothing either, although
    // a kind is now chosen.
    type(e->nameField(), QStringLiteral("   "));
    pick(e->actionChoice(), product);
    click(e->saveButton());
    EXPECT_EQ(sentCount(QStringLiteral("approval.saveFlow")), 0);
    EXPECT_EQ(toast(), QString());

    // The spaces around the name are trimmed before sending: " Products " travels as "Products".
    type(e->nameField(), QStringLiteral(" Products "));
    // The first answer is lost: the page stays as it was.
    head.refuse.insert(QStringLiteral("approval.saveFlow"), QStringLiteral("failed"));
    click(e->saveButton());
    EXPECT_EQ(toast(), QStringLiteral("Refused: approval.saveFlow"));
    // The same page object must still be open, so that what was typed and the flow's code survive
    // for another try.
    ASSERT_EQ(editor(), e);
    // The code is the kind with its dot turned into an underscore, then the clock's milliseconds:
    // "pos.saveProduct" gives "pos_saveProduct_1740817800000". Number fields left empty, such as
    // the time limit, are absent rather than null.
    EXPECT_EQ(saved(), QByteArray(R"({"flow":{"name":"Products","code":"pos_saveProduct_1740817800000","entity_type":"pos.saveProduct",)"
                                  R"("is_active":true,"is_sequential":true,"require_all_approvers":false,"allow_self_approval":false,)"
                                  R"("auto_approve_on_timeout":false,"on_reject_action":"reject_all","steps":[{"name":"Owner",)"
                                  R"("approver_type":"role","approver_role":"owner","can_delegate":true,"can_skip":false,)"
                                  R"("is_required":true}],"rules":[]}})"));

    // Pressed again later: the same code, so the head keeps one flow; the page closes.
    head.refuse.clear();
    // Without this step the check below would prove little: a code made afresh at each save would
    // now end in 1740817830000.
    clock.advanceMs(30000);
    click(e->saveButton());
    EXPECT_EQ(savedFlow().at("code"), "pos_saveProduct_1740817800000");
    // The refused attempt counts as sent, so the two are the lost save and this one.
    EXPECT_EQ(sentCount(QStringLiteral("approval.saveFlow")), 2);
    EXPECT_TRUE(backend.sent.back().isCommand);
    // The page closes only once the head has accepted the flow.
    EXPECT_EQ(editor(), nullptr);
}

TEST_F(FlowEditorTest, AnExistingFlowIsSentWithItsIdAndWithoutACode)
{
    FlowEditor* e = openExisting();
    EXPECT_EQ(e->bar()->title(), QStringLiteral("Edit flow"));
    // The button exists only for a saved flow; for a new one the accessor gives null.
    EXPECT_EQ(e->deleteButton()->accessibleName(), QStringLiteral("Delete flow"));
    // Its kind of change never changes.
    EXPECT_FALSE(e->actionChoice()->isEnabled());
    EXPECT_EQ(e->actionChoice()->displayText(), QStringLiteral("Leave"));
    EXPECT_FALSE(e->activeLine()->isChecked());
    EXPECT_EQ(e->timeoutField()->text(), QStringLiteral("24"));
    EXPECT_EQ(e->onRejectChoice()->displayText(), QStringLiteral("Carry on, reject at the end"));
    ASSERT_EQ(e->stepCards().size(), 2);
    // A step of a type the editor does not offer keeps it, shown as no choice.
    EXPECT_TRUE(e->stepCards()[0]->typeChoice()->showsPlaceholder());
    // The role field belongs to the role type alone, so a step of an unoffered type shows none.
    EXPECT_FALSE(e->stepCards()[0]->roleField()->isVisible());
    EXPECT_EQ(e->stepCards()[1]->approverChoice()->displayText(), QStringLiteral("Sari"));
    // An operator the editor does not know shows as "equals".
    EXPECT_EQ(e->ruleCards()[0]->condition()->operatorChoice()->displayText(), QStringLiteral("equals"));

    // The flow was saved inactive, so one click makes it active. This is the only edit; the other
    // differences in the sent text come from how the editor writes a flow.
    click(e->activeLine());
    click(e->saveButton());
    // The id moves beside the flow; the code, the creation time and the ids of steps and rules are
    // not sent. "is_required" is the opposite of "can_skip", and a missing "can_delegate" becomes
    // true. The rule's step "s2" travels as number 2, its name becomes "rule-1" and its condition
    // type "field_value", while the operator "weird" is kept although the list shows "equals".
    EXPECT_EQ(saved(), QByteArray(R"({"id":"flow-1","flow":{"name":"Cuti","entity_type":"leave.request","is_active":true,)"
                                  R"("is_sequential":true,"require_all_approvers":false,"allow_self_approval":false,)"
                                  R"("auto_approve_on_timeout":false,"on_reject_action":"continue","timeout_hours":24,)"
                                  R"("steps":[{"name":"Atasan","approver_type":"manager","quorum":2,)"
                                  R"("escalation":{"approver_type":"role","approver_role":"admin"},"can_delegate":true,)"
                                  R"("can_skip":true,"is_required":false,"skip_conditions":{"field":"days","operator":"lte","value":1}},)"
                                  R"({"name":"Orang","approver_type":"user","approver_id":"person-sari","can_delegate":true,)"
                                  R"("can_skip":false,"is_required":true}],)"
                                  R"("rules":[{"name":"rule-1","condition_type":"field_value","condition_config":)"
                                  R"({"field":"days","operator":"weird","value":true},"action":"route_to","step_order":2,)"
                                  R"("action_config":{"approver_type":"role","approver_role":"finance"}}]}})"));
}

TEST_F(FlowEditorTest, RulesAreSentInTheirPlacesAndARuleWithoutADetailIsLeftOut)
{
    // Three rules of a saved flow, the second naming no detail.
    Json flow = json::parse(std::string_view(kExisting));
    Json second = flow["rules"][0];
    // An empty condition configuration is what a rule without a detail looks like when it comes
    // from the head.
    second["condition_config"] = Json::object();
    Json third = flow["rules"][0];
    third["action"] = "skip_step";
    flow["rules"].push_back(second);
    flow["rules"].push_back(third);
    FlowEditor* e = open(ApprovalFlow::fromJson(flow));
    ASSERT_EQ(e->ruleCards().size(), 3);
    EXPECT_TRUE(e->ruleCards()[1]->condition()->detailChoice()->showsPlaceholder());
    click(e->saveButton());
    const Json rules = savedFlow().at("rules");
    // All three cards stay on the page; only the one without a detail is missing from what is
    // sent.
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0].at("name"), "rule-1");
    // A rule is named after its card's place, not its place in the sent list: the third card is
    // second here but still "rule-3". Skipping needs no approver, so the "finance" role it was
    // loaded with is not sent.
    EXPECT_EQ(json::dump(rules[1]), QByteArray(R"({"name":"rule-3","condition_type":"field_value","condition_config":)"
                                               R"({"field":"days","operator":"weird","value":true},"action":"skip_step",)"
                                               R"("step_order":2,"action_config":{}})"));
}

TEST_F(FlowEditorTest, EachRuleActionSendsItsOwnConfiguration)
{
    FlowEditor* e = newLeaveFlow();
    // A rule that adds a step, named after its role.
    click(e->addRuleButton());
    // A new card goes to the end, so back() is the one just added.
    RuleCard* rule = e->ruleCards().back();
    EXPECT_EQ(rule->condition()->detailChoice()->displayText(), QStringLiteral("Days"));
    // A rule starts with "more than", whereas a step's skip condition starts with "less than".
    EXPECT_EQ(rule->condition()->operatorChoice()->displayText(), QStringLiteral("more than"));
    EXPECT_FALSE(rule->stepChoice()->isVisible());
    type(rule->condition()->valueField(), QStringLiteral("5"));
    // The trimmed role serves twice, as the added step's name and as its approver role: " admin "
    // gives "admin" in both.
    type(rule->roleField(), QStringLiteral(" admin "));
    // A rule that skips a step: a step number, no role.
    click(e->addRuleButton());
    RuleCard* skip = e->ruleCards().back();
    pick(skip->actionChoice(), skipStep);
    EXPECT_TRUE(skip->stepChoice()->isVisible());
    EXPECT_FALSE(skip->roleField()->isVisible());
    // The second detail of the leave kind, sent as "reason".
    pick(skip->condition()->detailChoice(), 1);
    pick(skip->condition()->operatorChoice(), lte);
    // The Indonesian word for yes is sent as true, although the screens are in English here.
    type(skip->condition()->valueField(), QStringLiteral("Ya"));
    // One that reroutes a step to a role.
    click(e->addRuleButton());
    RuleCard* route = e->ruleCards().back();
    // Its step and its value are left alone on purpose: they are sent as step 1 and as an empty
    // text.
    pick(route->actionChoice(), routeTo);
    type(route->roleField(), QStringLiteral("finance"));
    click(e->saveButton());
    // Only the rule that adds a step has no "step_order", since it points at no existing step.
    EXPECT_EQ(json::dump(savedFlow().at("rules")),
              QByteArray(R"([{"name":"rule-1","condition_type":"field_value","condition_config":{"field":"days","operator":"gt",)"
                         R"("value":5},"action":"add_step","action_config":{"name":"admin","approver_type":"role",)"
                         R"("approver_role":"admin"}},)"
                         R"({"name":"rule-2","condition_type":"field_value","condition_config":{"field":"reason","operator":"lte",)"
                         R"("value":true},"action":"skip_step","step_order":1,"action_config":{}},)"
                         R"({"name":"rule-3","condition_type":"field_value","condition_config":{"field":"days","operator":"gt",)"
                         R"("value":""},"action":"route_to","step_order":1,"action_config":{"approver_type":"role",)"
                         R"("approver_role":"finance"}}])"));
}

TEST_F(FlowEditorTest, ConditionValuesTravelAsNumbersFlagsOrText)
{
    // Whole numbers become numbers once trimmed. Yes and no become flags in either language,
    // whatever their case. The rest stays text, "1.5" included, because it is not a whole number.
    const std::pair<const char*, Json> cases[] = {
        {"15", 15}, {" 15 ", 15}, {"Ya", true}, {"yes", true}, {"TIDAK", false}, {"no", false}, {"1.5", "1.5"}, {"", ""}, {"Jakarta", "Jakarta"},
    };
    FlowEditor* e = newLeaveFlow();
    click(e->addRuleButton());
    RuleCard* rule = e->ruleCards().back();
    for (const auto& [typed, sent] : cases) {
        SCOPED_TRACE(typed);
        type(rule->condition()->valueField(), QString::fromLatin1(typed));
        // saveArguments() builds the message without sending it, so one page serves all the cases.
        // It may be dereferenced here because newLeaveFlow() filled in the name and the kind.
        EXPECT_EQ((*e->saveArguments())["flow"]["rules"][0]["condition_config"]["value"], sent);
    }
}

TEST_F(FlowEditorTest, ASkippableStepSendsItsConditionOnlyWhileItMayBeSkipped)
{
    FlowEditor* e = newLeaveFlow();
    StepCard* step = e->stepCards().front();
    EXPECT_FALSE(step->skipCondition()->isVisible());
    click(step->skipLine());
    // Switching it on takes the first detail offered.
    EXPECT_TRUE(step->skipCondition()->isVisible());
    EXPECT_EQ(step->skipCondition()->detailChoice()->displayText(), QStringLiteral("Days"));
    EXPECT_EQ(step->skipCondition()->operatorChoice()->displayText(), QStringLiteral("less than"));
    type(step->skipCondition()->valueField(), QStringLiteral("2"));
    Json sent = (*e->saveArguments())["flow"]["steps"][0];
    EXPECT_EQ(json::dump(sent), QByteArray(R"({"name":"Owner","approver_type":"role","approver_role":"owner","can_delegate":true,)"
                                           R"("can_skip":true,"is_required":false,"skip_conditions":{"field":"days","operator":"lt","value":2}})"));
    // The detail, operator and value stay as they were when the step stops being skippable; what
    // is sent must still leave them out and make the step required again.
    click(step->skipLine());
    EXPECT_FALSE(step->skipCondition()->isVisible());
    sent = (*e->saveArguments())["flow"]["steps"][0];
    EXPECT_EQ(sent.at("is_required"), true);
    EXPECT_FALSE(sent.contains("skip_conditions"));
}

TEST_F(FlowEditorTest, AKindWithoutDetailsOffersNoRulesAndNoSkipping)
{
    // A saved product flow whose first step may be skipped and which has a rule.
    Json flow = json::parse(std::string_view(kExisting));
    // Only the kind changes. The step's skip condition and the rule still name "days", a detail
    // the product kind does not have.
    flow["entity_type"] = "pos.saveProduct";
    FlowEditor* e = open(ApprovalFlow::fromJson(flow));
    EXPECT_FALSE(e->addRuleButton()->isEnabled());
    EXPECT_FALSE(e->stepCards()[0]->skipLine()->isVisible());
    EXPECT_FALSE(e->stepCards()[0]->skipCondition()->isVisible());
    ASSERT_EQ(e->ruleCards().size(), 1);
    EXPECT_TRUE(e->ruleCards()[0]->condition()->detailChoice()->showsPlaceholder());
    EXPECT_TRUE(e->ruleCards()[0]->condition()->detailChoice()->options().empty());
    // A click on the disabled button must add no card.
    click(e->addRuleButton());
    EXPECT_EQ(e->ruleCards().size(), 1);
    // Hidden is not lost: the loaded skip setting and its condition go back unchanged, so saving
    // such a flow for another reason does not alter them.
    const Json step = (*e->saveArguments())["flow"]["steps"][0];
    EXPECT_EQ(step.at("can_skip"), true);
    EXPECT_EQ(step.at("skip_conditions"), (Json{{"field", "days"}, {"operator", "lte"}, {"value", 1}}));
}

TEST_F(FlowEditorTest, StepsAreAddedAndRemovedAndARuleKeepsTheStepNumberItWasGiven)
{
    FlowEditor* e = newLeaveFlow();
    click(e->addStepButton());
    ASSERT_EQ(e->stepCards().size(), 2);
    // With more than one step every card can be removed.
    EXPECT_TRUE(e->stepCards()[0]->removeButton()->isVisible());
    EXPECT_TRUE(e->stepCards()[1]->removeButton()->isVisible());
    EXPECT_EQ(e->stepCards()[1]->badge()->text(), QStringLiteral("2"));
    // Only the step a new flow starts with gets a default name; an added one starts empty.
    EXPECT_EQ(e->stepCards()[1]->nameField()->text(), QString());
    click(e->addStepButton());
    // A rule on step 3.
    click(e->addRuleButton());
    RuleCard* rule = e->ruleCards().back();
    pick(rule->actionChoice(), requireApprover);
    // The numbers offered run from 1 to the count of steps, so this list depends on the two steps
    // added above.
    EXPECT_EQ(rule->stepChoice()->options(), (std::vector<qint64>{1, 2, 3}));
    // pick() takes a position, not a number: position 2 is step 3.
    pick(rule->stepChoice(), 2);
    EXPECT_EQ(rule->stepChoice()->displayText(), QStringLiteral("3"));
    // The last step goes: the rule shows 2 but keeps 3 until another number is picked.
    click(e->stepCards()[2]->removeButton());
    ASSERT_EQ(e->stepCards().size(), 2);
    EXPECT_EQ(rule->stepChoice()->displayText(), QStringLiteral("2"));
    EXPECT_EQ((*e->saveArguments())["flow"]["rules"][0]["step_order"], 3);
    // The first goes: the other is step 1 again and can no longer be removed.
    click(e->stepCards()[0]->removeButton());
    ASSERT_EQ(e->stepCards().size(), 1);
    EXPECT_EQ(e->stepCards()[0]->badge()->text(), QStringLiteral("1"));
    EXPECT_FALSE(e->stepCards()[0]->removeButton()->isVisible());
    // A rule removed is not sent.
    click(rule->removeButton());
    // The list is still sent, but empty.
    EXPECT_TRUE((*e->saveArguments())["flow"]["rules"].empty());
}

TEST_F(FlowEditorTest, StepsAndTheTimeLimitSendWhatIsAWholeNumber)
{
    FlowEditor* e = newLeaveFlow();
    StepCard* step = e->stepCards().front();
    type(e->timeoutField(), QStringLiteral("abc"));
    // Text that is not a number leaves the key out altogether.
    EXPECT_FALSE((*e->saveArguments())["flow"].contains("timeout_hours"));
    type(e->timeoutField(), QStringLiteral("0"));
    // Zero is a value of its own and is sent; it is not treated as an empty field.
    EXPECT_EQ((*e->saveArguments())["flow"]["timeout_hours"], 0);
    // A specific person, numbers, an escalation, no delegation.
    pick(step->typeChoice(), 1);
    EXPECT_FALSE(step->roleField()->isVisible());
    ASSERT_TRUE(step->approverChoice()->isVisible());
    const Json unchosen = (*e->saveArguments())["flow"]["steps"][0];
    // Until a person is picked the key is present with null, unlike the number fields, which are
    // left out when they hold no number.
    EXPECT_TRUE(unchosen.at("approver_id").is_null());
    pick(step->approverChoice(), 1);
    type(step->quorumField(), QStringLiteral("2"));
    type(step->timeoutField(), QStringLiteral("-1"));
    type(step->reminderField(), QStringLiteral("x"));
    type(step->escalationField(), QStringLiteral(" finance "));
    click(step->delegateLine());
    type(step->nameField(), QStringLiteral(" Supervisor "));
    // The reminder "x" is no number, so it has no key here. The escalation role is trimmed and
    // wrapped as an approver of type "role", and the name is trimmed too.
    EXPECT_EQ(json::dump((*e->saveArguments())["flow"]["steps"][0]),
              QByteArray(R"({"name":"Supervisor","approver_type":"user","approver_id":"person-sari","quorum":2,"timeout_hours":-1,)"
                         R"("escalation":{"approver_type":"role","approver_role":"finance"},"can_delegate":false,"can_skip":false,)"
                         R"("is_required":true})"));
    // The branch manager: neither a role nor a person.
    pick(step->typeChoice(), 2);
    EXPECT_FALSE(step->roleField()->isVisible());
    EXPECT_FALSE(step->approverChoice()->isVisible());
    const Json manager = (*e->saveArguments())["flow"]["steps"][0];
    EXPECT_EQ(manager.at("approver_type"), "node_manager");
    EXPECT_FALSE(manager.contains("approver_role"));
    EXPECT_FALSE(manager.contains("approver_id"));
}

TEST_F(FlowEditorTest, DeleteRemovesTheFlowWithoutAQuestionAndClosesThePage)
{
    FlowEditor* e = openExisting();
    // A refused delete must leave the page open with the flow still on it.
    head.refuse.insert(QStringLiteral("approval.deleteFlow"), QStringLiteral("forbidden"));
    click(e->deleteButton());
    EXPECT_EQ(toast(), QStringLiteral("Refused: approval.deleteFlow"));
    ASSERT_EQ(editor(), e);
    head.refuse.clear();
    click(e->deleteButton());
    // Only the flow's id is sent.
    EXPECT_EQ(lastSent(QStringLiteral("approval.deleteFlow")), (Json{{"id", "flow-1"}}));
    // As with saving, the page closes only after the head has accepted.
    EXPECT_EQ(editor(), nullptr);
}

} // namespace
} // namespace tarvo::approvals::testing

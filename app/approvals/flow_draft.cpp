/*
 * Turns stored approval flows into drafts that can be edited, and drafts into the JSON that saves
 * them. forFlow() fills a draft through the fromStep() and fromRule() conversions, and
 * saveArguments() wraps the result of wireForm(). Numbers and condition values are held as texts
 * while they are edited and are parsed when the wire form is built. Defaults filled in for missing
 * entries, such as the role "owner", are therefore written out on the next save where the chosen
 * type or action uses them.
 */
#include "approvals/flow_draft.h"

#include "sync/crypto/canonical_json.h"

#include <QRegularExpression>

namespace tarvo::approvals {

const QStringList kConditionOperators{QStringLiteral("eq"), QStringLiteral("ne"), QStringLiteral("gt"),
                                      QStringLiteral("gte"), QStringLiteral("lt"), QStringLiteral("lte")};

// The order decides the type: whole number first, then the yes and no words in either language,
// then text. So "12" becomes 12, " Ya " becomes true and "kasir" stays a text, while a typed "no"
// is always the boolean false.
Json conditionValue(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (const auto number = wholeNumber(trimmed))
        return *number;
    const QString lower = trimmed.toLower();
    if (lower == QLatin1String("true") || lower == QLatin1String("ya") || lower == QLatin1String("yes"))
        return true;
    if (lower == QLatin1String("false") || lower == QLatin1String("tidak") || lower == QLatin1String("no"))
        return false;
    return trimmed;
}

// Gives the text to edit for a stored value. Booleans are spelled so that conditionValue() reads
// them back as booleans; null becomes an empty text, which is saved as an empty text.
QString valueText(const Json& value)
{
    if (value.is_null())
        return {};
    if (value.is_string())
        return json::fromUtf8(value.get_ref<const std::string&>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    return QString::fromUtf8(json::dump(value));
}

namespace {

// None becomes an empty text, which putWhole() leaves out again on saving.
QString decimal(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QString();
}

// A text entry of an object kept as it came; none when absent or not text.
std::optional<QString> textIn(const std::optional<Json>& object, const char* key)
{
    if (!object || !object->is_object())
        return std::nullopt;
    const auto it = object->find(key);
    if (it == object->end() || !it->is_string())
        return std::nullopt;
    return json::fromUtf8(it->get_ref<const std::string&>());
}

// An absent entry and a stored null both come back as null.
Json valueIn(const std::optional<Json>& object, const char* key)
{
    if (!object || !object->is_object())
        return Json();
    const auto it = object->find(key);
    return it == object->end() ? Json() : *it;
}

// Text that is no whole number leaves the key out without an error, so a caller that wants to warn
// must check the text itself.
void putWhole(Json& j, const char* key, const QString& text)
{
    if (const auto number = wholeNumber(text))
        j[key] = *number;
}

// Writes the three keys that fromStep() and fromRule() read back, for skip conditions and rule
// conditions alike.
Json condition(const QString& field, const QString& op, const QString& value)
{
    return Json{{"field", field}, {"operator", op}, {"value", conditionValue(value)}};
}

} // namespace

StepDraft StepDraft::fromStep(const ApprovalStep& step)
{
    StepDraft d;
    d.name = step.name;
    d.approverType = step.approverType;
    // The default matters once the approver type is switched to role; for other types wireForm()
    // does not send it.
    d.role = step.approverRole.value_or(QStringLiteral("owner"));
    d.approver = step.approverId;
    d.quorum = decimal(step.quorum);
    d.timeoutHours = decimal(step.timeoutHours);
    d.reminderHours = decimal(step.reminderHours);
    // The draft takes just the role from the escalation; wireForm() builds the entry anew with the
    // approver type "role".
    d.escalationRole = textIn(step.escalation, "approver_role").value_or(QString());
    d.canDelegate = step.canDelegate;
    d.canSkip = step.canSkip;
    d.skipDetail = textIn(step.skipConditions, "field");
    d.skipOperator = textIn(step.skipConditions, "operator").value_or(QStringLiteral("lt"));
    d.skipValue = valueText(valueIn(step.skipConditions, "value"));
    return d;
}

Json StepDraft::wireForm() const
{
    Json j = Json::object();
    j["name"] = name.trimmed();
    j["approver_type"] = wire(approverType);
    // The role and the person are each sent for their own approver type alone, so a value left
    // from an earlier choice stays in the draft without reaching the head.
    if (approverType == ApproverType::role)
        j["approver_role"] = role.trimmed();
    // With nobody chosen yet, the key is still sent, as null.
    if (approverType == ApproverType::user)
        j["approver_id"] = approver ? Json(*approver) : Json();
    putWhole(j, "quorum", quorum);
    putWhole(j, "timeout_hours", timeoutHours);
    putWhole(j, "reminder_hours", reminderHours);
    if (!escalationRole.trimmed().isEmpty())
        j["escalation"] = Json{{"approver_type", "role"}, {"approver_role", escalationRole.trimmed()}};
    j["can_delegate"] = canDelegate;
    j["can_skip"] = canSkip;
    // Derived from canSkip, so the two flags cannot contradict each other.
    j["is_required"] = !canSkip;
    // Turning canSkip off drops the condition from the saved form, while the draft keeps it in
    // case the flag is turned on again.
    if (canSkip && skipDetail)
        j["skip_conditions"] = condition(*skipDetail, skipOperator, skipValue);
    return j;
}

RuleDraft RuleDraft::fromRule(const ApprovalRule& rule, const std::vector<ApprovalStep>& steps)
{
    RuleDraft d;
    const std::optional<Json> config = rule.conditionConfig;
    d.detail = textIn(config, "field");
    d.op = textIn(config, "operator").value_or(QStringLiteral("gt"));
    d.value = valueText(valueIn(config, "value"));
    d.action = rule.action;
    // The step number comes from the step whose id the rule names, else from "step_order" in its
    // action config, else it is 1. A rule naming the step with order 3 gives 3; if that id matches
    // no step and the config says 2, it gives 2.
    std::optional<qint64> number;
    if (rule.stepId)
        for (const ApprovalStep& step : steps)
            if (step.id == *rule.stepId)
                number = step.stepOrder;
    if (!number) {
        const Json order = valueIn(rule.actionConfig, "step_order");
        if (order.is_number_integer())
            number = order.get<qint64>();
    }
    d.stepNumber = number.value_or(1);
    d.role = textIn(rule.actionConfig, "approver_role").value_or(QStringLiteral("owner"));
    return d;
}

Json RuleDraft::wireForm(qsizetype position) const
{
    Json j = Json::object();
    // `position` counts from 0, so the first rule is "rule-1".
    j["name"] = QStringLiteral("rule-%1").arg(position + 1);
    j["condition_type"] = "field_value";
    j["condition_config"] = condition(detail.value_or(QString()), op, value);
    j["action"] = wire(action);
    // An added step does not refer to an existing one, so it carries no number.
    if (action != RuleAction::addStep)
        j["step_order"] = stepNumber;
    const QString trimmedRole = role.trimmed();
    switch (action) {
    case RuleAction::addStep:
        // The added step is named after its role.
        j["action_config"] = Json{{"name", trimmedRole}, {"approver_type", "role"}, {"approver_role", trimmedRole}};
        break;
    case RuleAction::skipStep:
        j["action_config"] = Json::object();
        break;
    // Both actions need the same role entry; "action" alone tells them apart.
    case RuleAction::routeTo:
    case RuleAction::requireApprover:
        j["action_config"] = Json{{"approver_type", "role"}, {"approver_role", trimmedRole}};
        break;
    }
    return j;
}

FlowDraft FlowDraft::newFlow(const QString& ownerStepName)
{
    FlowDraft d;
    StepDraft owner;
    owner.name = ownerStepName;
    d.steps.push_back(std::move(owner));
    return d;
}

FlowDraft FlowDraft::forFlow(const ApprovalFlow& flow)
{
    FlowDraft d;
    d.m_flow = flow;
    d.name = flow.name;
    d.action = flow.entityType;
    d.active = flow.isActive;
    d.sequential = flow.isSequential;
    d.requireAll = flow.requireAllApprovers;
    d.selfApproval = flow.allowSelfApproval;
    d.autoApprove = flow.autoApproveOnTimeout;
    d.onReject = flow.onRejectAction;
    d.timeoutHours = decimal(flow.timeoutHours);
    for (const ApprovalStep& step : flow.steps)
        d.steps.push_back(StepDraft::fromStep(step));
    // The rules need the flow's steps to turn step ids into step numbers.
    for (const ApprovalRule& rule : flow.rules)
        d.rules.push_back(RuleDraft::fromRule(rule, flow.steps));
    return d;
}

QList<QPair<QString, QString>> FlowDraft::fields(const ApprovalLookup& lookup) const
{
    if (!action)
        return {};
    // An action the lookup does not know gives an empty list, as does having no action chosen.
    const ApprovalActionKind* kind = lookup.action(*action);
    QList<QPair<QString, QString>> fields;
    if (kind)
        for (const auto& field : kind->fields)
            fields.append({field.first, lookup.fieldLabel(*action, field.first)});
    return fields;
}

RuleDraft FlowDraft::newRule(const ApprovalLookup& lookup) const
{
    RuleDraft rule;
    const auto offered = fields(lookup);
    // Preselects the first field on offer. With none on offer the detail stays unset, and
    // wireForm() leaves the rule out until one is chosen.
    if (!offered.isEmpty())
        rule.detail = offered.first().first;
    return rule;
}

Json FlowDraft::wireForm(const std::optional<QString>& code) const
{
    Json j = Json::object();
    j["name"] = name.trimmed();
    if (isNew() && code)
        j["code"] = *code;
    j["entity_type"] = action.value_or(QString());
    // A new flow is sent as active whatever the draft's own flag says.
    j["is_active"] = isNew() ? true : active;
    j["is_sequential"] = sequential;
    j["require_all_approvers"] = requireAll;
    j["allow_self_approval"] = selfApproval;
    j["auto_approve_on_timeout"] = autoApprove;
    j["on_reject_action"] = wire(onReject);
    putWhole(j, "timeout_hours", timeoutHours);
    Json stepList = Json::array();
    for (const StepDraft& step : steps)
        stepList.push_back(step.wireForm());
    j["steps"] = std::move(stepList);
    Json ruleList = Json::array();
    // If the second of three rules has no detail, the list holds "rule-1" and "rule-3".
    for (std::size_t p = 0; p < rules.size(); ++p)
        if (rules[p].detail) // a rule without a detail is left out; the others keep their numbers
            ruleList.push_back(rules[p].wireForm(qsizetype(p)));
    j["rules"] = std::move(ruleList);
    return j;
}

std::optional<Json> FlowDraft::saveArguments(qint64 nowMs)
{
    // None means that the action or the name is missing, so there is nothing to send.
    if (!action || name.trimmed().isEmpty())
        return std::nullopt;
    // The code is made once per chosen action and then kept, so saving the same draft again sends
    // the same code even though nowMs has moved on. Action "stock.adjust" at 1700000000000 gives
    // "stock_adjust_1700000000000"; choosing another action makes a new code.
    if (isNew() && (!m_code || m_codeFor != action)) {
        m_code = QString(*action).replace(QLatin1Char('.'), QLatin1Char('_')) + QLatin1Char('_') + QString::number(nowMs);
        m_codeFor = action;
    }
    Json arguments = Json::object();
    if (m_flow)
        arguments["id"] = m_flow->id;
    arguments["flow"] = wireForm(m_code);
    return arguments;
}

} // namespace tarvo::approvals

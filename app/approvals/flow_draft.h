#pragma once

#include "approvals/lookup.h"
#include "approvals/model.h"
#include "core/json.h"
#include "sync/crypto/canonical_json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The flow editor's working copies: what the owner is editing, read once from the flow the editor
// opened with, and the wire form that "approval.saveFlow" sends. Text fields are held as typed;
// the editor's widgets write them back here before a save.

namespace tarvo::approvals {

// The comparison operators of a condition, in the order the editor offers them.
extern const QStringList kConditionOperators; // "eq", "ne", "gt", "gte", "lt", "lte"

// A condition's typed value as it travels: trimmed; a whole number as that number; "true", "ya",
// "yes" as true and "false", "tidak", "no" as false (any case); any other text as the trimmed text.
Json conditionValue(const QString& text);
// A whole number typed in a field (trimmed; an optional sign and digits, within +-(2^53 - 1));
// none for any other text.
using sync::wholeNumber;
// A value in its text form: a whole number in decimal, true or false as "true" or "false", a
// text unchanged; empty for null.
QString valueText(const Json& value);

// The working copy of one step.
struct StepDraft {
    QString name;
    ApproverType approverType = ApproverType::role;
    QString role = QStringLiteral("owner");
    std::optional<QString> approver; // a person id, for the type user
    QString quorum;
    QString timeoutHours;
    QString reminderHours;
    QString escalationRole;
    bool canDelegate = true;
    bool canSkip = false;
    std::optional<QString> skipDetail;
    QString skipOperator = QStringLiteral("lt");
    QString skipValue;

    static StepDraft fromStep(const ApprovalStep& step);
    // {"name", "approver_type", "approver_role" (role only), "approver_id" (user only; null when
    // none is chosen), "quorum", "timeout_hours", "reminder_hours" (each only when a whole
    // number), "escalation" (only with a role), "can_delegate", "can_skip", "is_required",
    // "skip_conditions" (only when it can be skipped and names a detail)}.
    Json wireForm() const;
    bool operator==(const StepDraft&) const = default;
};

// The working copy of one rule.
struct RuleDraft {
    std::optional<QString> detail;
    QString op = QStringLiteral("gt");
    QString value;
    RuleAction action = RuleAction::addStep;
    qint64 stepNumber = 1;
    QString role = QStringLiteral("owner");

    // `steps`: the flow's steps, to turn the rule's step id into a step number.
    static RuleDraft fromRule(const ApprovalRule& rule, const std::vector<ApprovalStep>& steps);
    // The rule at `position` (from 0, over all rules of the list): {"name": "rule-" position + 1,
    // "condition_type": "field_value", "condition_config", "action", "step_order" (not for
    // add_step), "action_config"}.
    Json wireForm(qsizetype position) const;
    bool operator==(const RuleDraft&) const = default;
};

// The working copy of a whole flow.
class FlowDraft {
public:
    // A new flow: active, in order, one step named `ownerStepName` ("Pemilik" / "Owner") that the
    // owner decides.
    static FlowDraft newFlow(const QString& ownerStepName);
    static FlowDraft forFlow(const ApprovalFlow& flow);

    // The flow being edited; none for a new flow.
    const std::optional<ApprovalFlow>& flow() const { return m_flow; }
    bool isNew() const { return !m_flow.has_value(); }

    QString name;
    std::optional<QString> action; // the kind of change: an action method
    bool active = true;
    bool sequential = true;
    bool requireAll = false;
    bool selfApproval = false;
    bool autoApprove = false;
    OnRejectAction onReject = OnRejectAction::rejectAll;
    QString timeoutHours;
    std::vector<StepDraft> steps;
    std::vector<RuleDraft> rules;

    // The details the chosen kind of change offers for conditions (field and label, in the kind's
    // order); empty without a kind or for a kind the lookup does not know.
    QList<QPair<QString, QString>> fields(const ApprovalLookup& lookup) const;
    // A new rule on the first detail offered.
    RuleDraft newRule(const ApprovalLookup& lookup) const;

    // The arguments of "approval.saveFlow": {"id" (an existing flow only), "flow": the wire form};
    // none when no kind is chosen or the name is blank. A new flow's code is the kind with every
    // "." made "_", "_" and `nowMs`, made at its first save and sent again by every later save of
    // this edit (a save repeated after a lost answer then names the same flow), unless the kind
    // of change was changed in between.
    std::optional<Json> saveArguments(qint64 nowMs);
    // The wire form alone, with the code given.
    Json wireForm(const std::optional<QString>& code) const;

private:
    std::optional<ApprovalFlow> m_flow;
    std::optional<QString> m_code;
    std::optional<QString> m_codeFor; // the kind the code was made for
};

} // namespace tarvo::approvals

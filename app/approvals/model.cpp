/*
 * Turns approval records into JSON and back, and builds the small argument objects for comments,
 * cancellations and new delegations. Reading goes from a JSON object through the key readers and
 * the enumeration tables into a local record, which the caller receives only if no read threw.
 * Writing runs the other way: each toJson chains puts on a temporary Writer and takes the finished
 * object at the end. The same tables serve both directions, so a text accepted on reading is the
 * one written again. Beyond those constant tables nothing is shared between calls.
 */
#include "approvals/model.h"

namespace tarvo::approvals {

// Builds one table row. The enumerator is given once and stringized for the diagnostic name, so
// the two cannot drift apart; only the wire text is typed separately. For example, inProgress with
// "in_progress" gives the name "inProgress" and that wire text.
#define TARVO_V(E, v, w) WireValue<E>{E::v, #v, w}

// The row count must match both the header's number and the enumerators. Too many rows do not
// compile, but std::array accepts too few and zero-fills the rest, leaving null text pointers that
// parseWire would compare against.
const std::array<WireValue<ApprovalRequestStatus>, 6>& WireEnum<ApprovalRequestStatus>::values()
{
    using E = ApprovalRequestStatus;
    // The outer braces belong to std::array and the inner ones to the built-in array it holds.
    // Being a local static, the table is built once, on the first call, and the returned reference
    // stays valid afterwards.
    static const std::array<WireValue<E>, 6> v{{
        TARVO_V(E, pending, "pending"), TARVO_V(E, inProgress, "in_progress"), TARVO_V(E, approved, "approved"),
        TARVO_V(E, rejected, "rejected"), TARVO_V(E, cancelled, "cancelled"), TARVO_V(E, expired, "expired"),
    }};
    return v;
}

// Steps and requests have different states: "delegated" and "skipped" parse only here, "cancelled"
// only for a request. Texts such as "pending" may repeat across tables because parseWire searches
// just the table of its own type.
const std::array<WireValue<RequestStepStatus>, 7>& WireEnum<RequestStepStatus>::values()
{
    using E = RequestStepStatus;
    static const std::array<WireValue<E>, 7> v{{
        TARVO_V(E, pending, "pending"), TARVO_V(E, inProgress, "in_progress"), TARVO_V(E, approved, "approved"),
        TARVO_V(E, rejected, "rejected"), TARVO_V(E, delegated, "delegated"), TARVO_V(E, skipped, "skipped"),
        TARVO_V(E, expired, "expired"),
    }};
    return v;
}

// Rows follow the declaration order, lowest first. The lookups compare values and texts, not
// positions, so order affects only code that lists the values.
const std::array<WireValue<ApprovalPriority>, 4>& WireEnum<ApprovalPriority>::values()
{
    using E = ApprovalPriority;
    static const std::array<WireValue<E>, 4> v{{
        TARVO_V(E, low, "low"), TARVO_V(E, normal, "normal"), TARVO_V(E, high, "high"), TARVO_V(E, urgent, "urgent"),
    }};
    return v;
}

// Two-word values show why name and wire text are kept apart: departmentHead is what diagnostics
// print, while "department_head" is what JSON carries. The match is exact, so "departmentHead" in
// JSON is refused.
const std::array<WireValue<ApproverType>, 6>& WireEnum<ApproverType>::values()
{
    using E = ApproverType;
    static const std::array<WireValue<E>, 6> v{{
        TARVO_V(E, user, "user"), TARVO_V(E, role, "role"), TARVO_V(E, manager, "manager"),
        TARVO_V(E, departmentHead, "department_head"), TARVO_V(E, nodeManager, "node_manager"),
        TARVO_V(E, custom, "custom"),
    }};
    return v;
}

// Here one enumerator differs from its wire text by more than spelling style, since continue is a
// C++ keyword and cannot name an enumerator.
const std::array<WireValue<OnRejectAction>, 5>& WireEnum<OnRejectAction>::values()
{
    using E = OnRejectAction;
    static const std::array<WireValue<E>, 5> v{{
        TARVO_V(E, rejectAll, "reject_all"), TARVO_V(E, stop, "stop"), TARVO_V(E, backToPrevious, "back_to_previous"),
        TARVO_V(E, backToStart, "back_to_start"),
        // The flow goes on and the request is rejected at its end.
        TARVO_V(E, continueFlow, "continue"),
    }};
    return v;
}

// A new kind of condition needs an enumerator, a row here and a higher count in the header.
// Without the row, wire() returns an empty string for it and parseWire refuses its text.
const std::array<WireValue<RuleConditionType>, 4>& WireEnum<RuleConditionType>::values()
{
    using E = RuleConditionType;
    static const std::array<WireValue<E>, 4> v{{
        TARVO_V(E, amount, "amount"), TARVO_V(E, duration, "duration"), TARVO_V(E, department, "department"),
        TARVO_V(E, fieldValue, "field_value"),
    }};
    return v;
}

const std::array<WireValue<RuleAction>, 4>& WireEnum<RuleAction>::values()
{
    using E = RuleAction;
    static const std::array<WireValue<E>, 4> v{{
        TARVO_V(E, addStep, "add_step"), TARVO_V(E, skipStep, "skip_step"), TARVO_V(E, routeTo, "route_to"),
        TARVO_V(E, requireApprover, "require_approver"),
    }};
    return v;
}

// History actions overlap with the status texts but are a type of their own: "commented" and
// "reminded", for instance, are no status of a request or a step.
const std::array<WireValue<ApprovalActionType>, 10>& WireEnum<ApprovalActionType>::values()
{
    using E = ApprovalActionType;
    static const std::array<WireValue<E>, 10> v{{
        TARVO_V(E, submitted, "submitted"), TARVO_V(E, approved, "approved"), TARVO_V(E, rejected, "rejected"),
        TARVO_V(E, delegated, "delegated"), TARVO_V(E, escalated, "escalated"), TARVO_V(E, cancelled, "cancelled"),
        TARVO_V(E, commented, "commented"), TARVO_V(E, reminded, "reminded"), TARVO_V(E, skipped, "skipped"),
        TARVO_V(E, expired, "expired"),
    }};
    return v;
}

#undef TARVO_V

bool isTerminal(ApprovalRequestStatus status)
{
    // The test names the open states, so an enumerator added later counts as terminal until it is
    // listed here.
    return status != ApprovalRequestStatus::pending && status != ApprovalRequestStatus::inProgress;
}

namespace {

// An enumeration key: a required one is read even when absent or null (and then fails with
// "Unknown value"); one with a default is read only when present and not null.
template <typename E>
E requiredWire(const Json& object, std::string_view key)
{
    // Checked before the lookup, so that a value that is no object is reported as such and not
    // mistaken for an object lacking the key.
    json::asObject(object, key);
    const auto it = object.find(key);
    // An absent key is replaced by a JSON null, so absent and null take the same path into
    // parseWire and throw the same error. The temporary lives until parseWire has returned.
    return parseWire<E>(it == object.end() ? Json() : *it);
}

template <typename E>
E wireOr(const Json& object, std::string_view key, E fallback)
{
    json::asObject(object, key);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    // The fallback covers absence, not bad data. With a fallback of normal, a null priority gives
    // normal, but an unlisted text still throws.
    return parseWire<E>(*it);
}

// Copies the object, so the record does not depend on the life of the JSON it was read from. An
// empty object stays distinct from none: {} is kept and written back, while none leaves the key
// out.
std::optional<Json> optMap(const Json& object, std::string_view key)
{
    if (const Json* value = json::optObject(object, key))
        return *value;
    return std::nullopt;
}

// An absent list and an empty one both become an empty vector, so the difference is lost: a flow
// read without "steps" is written back with "steps": [].
template <typename T>
std::vector<T> listOr(const Json& object, std::string_view key)
{
    const Json* list = json::optArray(object, key);
    if (!list)
        return {};
    return readList<T>(*list, key);
}

// Writes keys in the order they are put, leaving out every optional value that is none.
class Writer {
public:
    Writer& put(const char* key, const QString& value)
    {
        m_json[key] = value;
        return *this;
    }
    Writer& put(const char* key, qint64 value)
    {
        m_json[key] = value;
        return *this;
    }
    // Pass typed values to put. A string literal would end up in this overload, because the
    // built-in pointer-to-bool conversion beats the conversion to QString.
    Writer& put(const char* key, bool value)
    {
        m_json[key] = value;
        return *this;
    }
    Writer& put(const char* key, const Json& value)
    {
        m_json[key] = value;
        return *this;
    }
    Writer& put(const char* key, const WireTime& value)
    {
        m_json[key] = value.toIso();
        return *this;
    }
    // The defaulted template argument removes this overload for types that have no WireEnum
    // specialisation, so it does not compete for other argument types.
    template <typename E, typename = decltype(WireEnum<E>::name)>
    Writer& put(const char* key, E value)
    {
        m_json[key] = wire(value);
        return *this;
    }
    // Unwraps the value and calls put again, which picks the overload for the inner type, whether
    // text, number, time or object. None adds no key at all, not even a null; a present but empty
    // string is still written.
    template <typename T>
    Writer& put(const char* key, const std::optional<T>& value)
    {
        if (value)
            put(key, *value);
        return *this;
    }
    // Needs a toJson on the element type. The order of the elements is kept, and an empty vector
    // is written as [] and not left out.
    template <typename T>
    Writer& put(const char* key, const std::vector<T>& values)
    {
        Json list = Json::array();
        for (const T& value : values)
            list.push_back(value.toJson());
        m_json[key] = std::move(list);
        return *this;
    }
    // Ends the chain by moving the object out, so call it last and once. It returns by value,
    // which lets the result outlive the temporary Writer.
    Json take() { return std::move(m_json); }

private:
    // Starts as an object and not as null, so that even a record with no key to write would give
    // {}.
    Json m_json = Json::object();
};

} // namespace

// Throws on the first key that fails, in the order of the reads, so a record with several bad keys
// reports only the earliest. Keys not named here are ignored and are therefore missing from a
// later toJson.
ApprovalStep ApprovalStep::fromJson(const Json& json)
{
    ApprovalStep s;
    s.id = json::getString(json, "id");
    s.flowId = json::getString(json, "flow_id");
    s.stepOrder = json::getInt(json, "step_order");
    s.name = json::getString(json, "name");
    // The type is not checked against the approver id, role or config below; a step of type user
    // without an approver_id is still read.
    s.approverType = requiredWire<ApproverType>(json, "approver_type");
    s.approverId = json::optString(json, "approver_id");
    s.approverRole = json::optString(json, "approver_role");
    s.approverConfig = optMap(json, "approver_config");
    // The fallbacks repeat the member initialisers in the header, so a step read without these
    // keys equals a default-built one in these fields. Change both together.
    s.canDelegate = json::optBool(json, "can_delegate").value_or(true);
    s.canSkip = json::optBool(json, "can_skip").value_or(false);
    s.skipConditions = optMap(json, "skip_conditions");
    s.isRequired = json::optBool(json, "is_required").value_or(true);
    s.timeoutHours = json::optInt(json, "timeout_hours");
    s.reminderHours = json::optInt(json, "reminder_hours");
    // Stays empty when not given, unlike the quorum of a running request step, which falls back to
    // 1.
    s.quorum = json::optInt(json, "quorum");
    s.escalation = optMap(json, "escalation");
    return s;
}

// Defaults become explicit here: a step read without "can_delegate" is written with
// "can_delegate": true. Reading the result again gives an equal record, though the text may differ
// from what was received.
Json ApprovalStep::toJson() const
{
    return Writer()
        .put("id", id)
        .put("flow_id", flowId)
        .put("step_order", stepOrder)
        .put("name", name)
        .put("approver_type", approverType)
        .put("approver_id", approverId)
        .put("approver_role", approverRole)
        .put("approver_config", approverConfig)
        .put("can_delegate", canDelegate)
        .put("can_skip", canSkip)
        .put("skip_conditions", skipConditions)
        .put("is_required", isRequired)
        .put("timeout_hours", timeoutHours)
        .put("reminder_hours", reminderHours)
        .put("quorum", quorum)
        .put("escalation", escalation)
        .take();
}

// A rule without a step_id is accepted and keeps stepId empty, and the flow_id is not compared
// with the flow that contains the rule.
ApprovalRule ApprovalRule::fromJson(const Json& json)
{
    ApprovalRule r;
    r.id = json::getString(json, "id");
    r.flowId = json::getString(json, "flow_id");
    r.stepId = json::optString(json, "step_id");
    r.name = json::getString(json, "name");
    r.conditionType = requiredWire<RuleConditionType>(json, "condition_type");
    // Required as an object, whereas the action's config is optional. Its contents are kept as
    // they are and not checked against the condition type.
    r.conditionConfig = json::getObject(json, "condition_config");
    r.action = requiredWire<RuleAction>(json, "action");
    r.actionConfig = optMap(json, "action_config");
    r.priority = json::optInt(json, "priority").value_or(0);
    r.isActive = json::optBool(json, "is_active").value_or(true);
    return r;
}

Json ApprovalRule::toJson() const
{
    return Writer()
        .put("id", id)
        .put("flow_id", flowId)
        .put("step_id", stepId)
        .put("name", name)
        .put("condition_type", conditionType)
        .put("condition_config", conditionConfig)
        .put("action", action)
        .put("action_config", actionConfig)
        .put("priority", priority)
        .put("is_active", isActive)
        .take();
}

// Steps and rules are read as part of the flow, so one malformed element makes the whole flow
// fail. The steps keep the order of the list; they are not sorted by step_order.
ApprovalFlow ApprovalFlow::fromJson(const Json& json)
{
    ApprovalFlow f;
    f.id = json::getString(json, "id");
    f.name = json::getString(json, "name");
    f.code = json::getString(json, "code");
    f.entityType = json::getString(json, "entity_type");
    f.description = json::optString(json, "description");
    f.isSequential = json::optBool(json, "is_sequential").value_or(true);
    f.requireAllApprovers = json::optBool(json, "require_all_approvers").value_or(false);
    f.autoApproveOnTimeout = json::optBool(json, "auto_approve_on_timeout").value_or(false);
    f.timeoutHours = json::optInt(json, "timeout_hours");
    // An unlisted text throws here and does not quietly become rejectAll.
    f.onRejectAction = wireOr(json, "on_reject_action", OnRejectAction::rejectAll);
    f.nodeId = json::optString(json, "node_id");
    f.isActive = json::optBool(json, "is_active").value_or(true);
    f.isDefault = json::optBool(json, "is_default").value_or(false);
    f.allowSelfApproval = json::optBool(json, "allow_self_approval").value_or(false);
    f.metadata = optMap(json, "metadata");
    f.createdBy = json::optString(json, "created_by");
    f.updatedBy = json::optString(json, "updated_by");
    f.createdAt = getTime(json, "created_at");
    f.updatedAt = optTime(json, "updated_at");
    f.steps = listOr<ApprovalStep>(json, "steps");
    f.rules = listOr<ApprovalRule>(json, "rules");
    return f;
}

// Nested steps and rules are written through their own toJson, so a key added to either type
// appears here without a change to this method.
Json ApprovalFlow::toJson() const
{
    return Writer()
        .put("id", id)
        .put("name", name)
        .put("code", code)
        .put("entity_type", entityType)
        .put("description", description)
        .put("is_sequential", isSequential)
        .put("require_all_approvers", requireAllApprovers)
        .put("auto_approve_on_timeout", autoApproveOnTimeout)
        .put("timeout_hours", timeoutHours)
        .put("on_reject_action", onRejectAction)
        .put("node_id", nodeId)
        .put("is_active", isActive)
        .put("is_default", isDefault)
        .put("allow_self_approval", allowSelfApproval)
        .put("metadata", metadata)
        .put("created_by", createdBy)
        .put("updated_by", updatedBy)
        .put("created_at", createdAt)
        .put("updated_at", updatedAt)
        .put("steps", steps)
        .put("rules", rules)
        .take();
}

ApprovalDelegate ApprovalDelegate::fromJson(const Json& json)
{
    ApprovalDelegate d;
    d.id = json::getString(json, "id");
    d.delegatorId = json::getString(json, "delegator_id");
    d.delegateId = json::getString(json, "delegate_id");
    d.flowId = json::optString(json, "flow_id");
    // Both days stay plain text: they are not parsed, and nothing here checks that the first is
    // before the second. Code that compares them has to deal with the format itself.
    d.validFrom = json::getString(json, "valid_from");
    d.validUntil = json::getString(json, "valid_until");
    d.reason = json::optString(json, "reason");
    d.isActive = json::optBool(json, "is_active").value_or(true);
    d.createdAt = getTime(json, "created_at");
    d.updatedAt = optTime(json, "updated_at");
    return d;
}

Json ApprovalDelegate::toJson() const
{
    return Writer()
        .put("id", id)
        .put("delegator_id", delegatorId)
        .put("delegate_id", delegateId)
        .put("flow_id", flowId)
        .put("valid_from", validFrom)
        .put("valid_until", validUntil)
        .put("reason", reason)
        .put("is_active", isActive)
        .put("created_at", createdAt)
        .put("updated_at", updatedAt)
        .take();
}

// With an empty object every key falls back, and the result equals a default-built FlowSettings.
// ApprovalRequest::fromJson relies on that when a request carries no settings.
FlowSettings FlowSettings::fromJson(const Json& json)
{
    FlowSettings s;
    s.isSequential = json::optBool(json, "is_sequential").value_or(true);
    s.onRejectAction = wireOr(json, "on_reject_action", OnRejectAction::rejectAll);
    s.allowSelfApproval = json::optBool(json, "allow_self_approval").value_or(false);
    s.autoApproveOnTimeout = json::optBool(json, "auto_approve_on_timeout").value_or(false);
    return s;
}

Json FlowSettings::toJson() const
{
    return Writer()
        .put("is_sequential", isSequential)
        .put("on_reject_action", onRejectAction)
        .put("allow_self_approval", allowSelfApproval)
        .put("auto_approve_on_timeout", autoApproveOnTimeout)
        .take();
}

// The current and total step are read independently of each other and of the status, so a caller
// cannot assume from a successful read that they agree.
ApprovalRequest ApprovalRequest::fromJson(const Json& json)
{
    ApprovalRequest r;
    r.id = json::getString(json, "id");
    r.flowId = json::getString(json, "flow_id");
    r.entityType = json::getString(json, "entity_type");
    r.entityId = json::getString(json, "entity_id");
    r.requesterId = json::getString(json, "requester_id");
    r.currentStep = json::getInt(json, "current_step");
    r.totalSteps = json::getInt(json, "total_steps");
    r.status = requiredWire<ApprovalRequestStatus>(json, "status");
    r.priority = wireOr(json, "priority", ApprovalPriority::normal);
    r.dueDate = optTime(json, "due_date");
    r.submittedAt = getTime(json, "submitted_at");
    r.completedAt = optTime(json, "completed_at");
    r.cancelledAt = optTime(json, "cancelled_at");
    r.cancelledBy = json::optString(json, "cancelled_by");
    r.cancellationReason = json::optString(json, "cancellation_reason");
    r.notes = json::optString(json, "notes");
    r.metadata = optMap(json, "metadata");
    // Without this key the request keeps the default settings: sequential, rejectAll, no
    // self-approval and no approval on timeout. Once the object is present, a bad value inside it
    // fails the whole request.
    if (const Json* settings = json::optObject(json, "flow_settings"))
        r.flowSettings = FlowSettings::fromJson(*settings);
    r.createdAt = getTime(json, "created_at");
    r.updatedAt = optTime(json, "updated_at");
    return r;
}

// The settings are written even if the request arrived without them, so the defaults then appear
// as a full "flow_settings" object.
Json ApprovalRequest::toJson() const
{
    return Writer()
        .put("id", id)
        .put("flow_id", flowId)
        .put("entity_type", entityType)
        .put("entity_id", entityId)
        .put("requester_id", requesterId)
        .put("current_step", currentStep)
        .put("total_steps", totalSteps)
        .put("status", status)
        .put("priority", priority)
        .put("due_date", dueDate)
        .put("submitted_at", submittedAt)
        .put("completed_at", completedAt)
        .put("cancelled_at", cancelledAt)
        .put("cancelled_by", cancelledBy)
        .put("cancellation_reason", cancellationReason)
        .put("notes", notes)
        .put("metadata", metadata)
        .put("flow_settings", flowSettings.toJson())
        .put("created_at", createdAt)
        .put("updated_at", updatedAt)
        .take();
}

// Similar to ApprovalStep but a separate record: the name is optional here, assigned_to is
// required, and the state, times and delegation of the running step are added.
ApprovalRequestStep ApprovalRequestStep::fromJson(const Json& json)
{
    ApprovalRequestStep s;
    s.id = json::getString(json, "id");
    s.requestId = json::getString(json, "request_id");
    s.stepId = json::getString(json, "step_id");
    s.stepOrder = json::getInt(json, "step_order");
    s.name = json::optString(json, "name");
    // A step that does not give a quorum gets 1, and toJson then writes that 1. The number is not
    // checked for being positive.
    s.quorum = json::optInt(json, "quorum").value_or(1);
    s.canDelegate = json::optBool(json, "can_delegate").value_or(true);
    s.timeoutHours = json::optInt(json, "timeout_hours");
    s.reminderHours = json::optInt(json, "reminder_hours");
    s.escalation = optMap(json, "escalation");
    s.assignedTo = json::getString(json, "assigned_to");
    s.delegatedTo = json::optString(json, "delegated_to");
    s.delegatedBy = json::optString(json, "delegated_by");
    s.delegatedAt = optTime(json, "delegated_at");
    s.escalatedTo = json::optString(json, "escalated_to");
    s.status = requiredWire<RequestStepStatus>(json, "status");
    s.startedAt = optTime(json, "started_at");
    s.completedAt = optTime(json, "completed_at");
    s.dueAt = optTime(json, "due_at");
    s.remindedAt = optTime(json, "reminded_at");
    s.comments = json::optString(json, "comments");
    s.createdAt = getTime(json, "created_at");
    return s;
}

Json ApprovalRequestStep::toJson() const
{
    return Writer()
        .put("id", id)
        .put("request_id", requestId)
        .put("step_id", stepId)
        .put("step_order", stepOrder)
        .put("name", name)
        .put("quorum", quorum)
        .put("can_delegate", canDelegate)
        .put("timeout_hours", timeoutHours)
        .put("reminder_hours", reminderHours)
        .put("escalation", escalation)
        .put("assigned_to", assignedTo)
        .put("delegated_to", delegatedTo)
        .put("delegated_by", delegatedBy)
        .put("delegated_at", delegatedAt)
        .put("escalated_to", escalatedTo)
        .put("status", status)
        .put("started_at", startedAt)
        .put("completed_at", completedAt)
        .put("due_at", dueAt)
        .put("reminded_at", remindedAt)
        .put("comments", comments)
        .put("created_at", createdAt)
        .take();
}

// The action must be a listed value, but the two statuses around it are kept as plain text. A
// status that no table knows therefore does not make the history entry unreadable.
ApprovalAction ApprovalAction::fromJson(const Json& json)
{
    ApprovalAction a;
    a.id = json::getString(json, "id");
    a.requestId = json::getString(json, "request_id");
    a.requestStepId = json::optString(json, "request_step_id");
    a.action = requiredWire<ApprovalActionType>(json, "action");
    a.actorId = json::getString(json, "actor_id");
    a.comments = json::optString(json, "comments");
    a.previousStatus = json::optString(json, "previous_status");
    a.newStatus = json::optString(json, "new_status");
    a.metadata = optMap(json, "metadata");
    a.proof = optMap(json, "proof");
    a.createdAt = getTime(json, "created_at");
    return a;
}

Json ApprovalAction::toJson() const
{
    return Writer()
        .put("id", id)
        .put("request_id", requestId)
        .put("request_step_id", requestStepId)
        .put("action", action)
        .put("actor_id", actorId)
        .put("comments", comments)
        .put("previous_status", previousStatus)
        .put("new_status", newStatus)
        .put("metadata", metadata)
        .put("proof", proof)
        .put("created_at", createdAt)
        .take();
}

InboxEntry InboxEntry::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "inbox entry");
    // The label identifies the value being checked; there is no key to name at this level.
    return InboxEntry{ApprovalRequest::fromJson(json::getObject(object, "request")),
                      ApprovalRequestStep::fromJson(json::getObject(object, "step"))};
}

// Unlike the lists of a flow, these two must be present: [] is accepted, while a missing list
// throws instead of passing for an empty history.
RequestDetail RequestDetail::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "approval.request");
    return RequestDetail{ApprovalRequest::fromJson(json::getObject(object, "request")),
                         readList<ApprovalRequestStep>(json::getArray(object, "steps"), "steps"),
                         readList<ApprovalAction>(json::getArray(object, "actions"), "actions")};
}

Json commentArgs(const QString& requestId, const QString& comments, const std::optional<QString>& stepId)
{
    // A braced list of pairs that each begin with a string becomes a JSON object, not an array. An
    // empty comment is sent as it is.
    Json arguments{{"id", requestId}, {"comments", comments}};
    // Without a step the key is left out altogether, not sent as null.
    if (stepId)
        arguments["step"] = *stepId;
    return arguments;
}

Json cancelArgs(const QString& requestId, const QString& reason)
{
    // The key is always present, even for an empty reason, and is called "reason" here although
    // the request record holds it as "cancellation_reason".
    return Json{{"id", requestId}, {"reason", reason}};
}

Json newDelegation(const QString& delegateId, const QString& validFrom, const QString& validUntil,
                   const std::optional<QString>& flowId, const QString& reason)
{
    Json delegation{{"delegate_id", delegateId}, {"valid_from", validFrom}, {"valid_until", validUntil}};
    // Only none leaves the flow out, which makes the delegation apply to all flows. An empty but
    // present id would still be sent, so callers must pass none for no choice.
    if (flowId)
        delegation["flow_id"] = *flowId;
    // Here emptiness decides, because the reason is a plain string. It is not trimmed: a single
    // space counts as a reason and is sent.
    if (!reason.isEmpty())
        delegation["reason"] = reason;
    return delegation;
}

} // namespace tarvo::approvals

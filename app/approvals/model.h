#pragma once

#include "approvals/wire_time.h"
#include "core/json.h"

#include <QDebug>
#include <QString>

#include <array>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

// The records in which the head describes the company's approval flows, delegates, requests and
// their history. Every record is read from the head's JSON by fromJson (strictly: a required key
// absent or null, or any value of the wrong JSON form, fails the whole record) and written back by
// toJson with its keys in a fixed order. The device never decides what a flow does; it shows these
// records, edits flows and signs decisions on request steps.

namespace tarvo::approvals {

enum class ApprovalRequestStatus { pending, inProgress, approved, rejected, cancelled, expired };
enum class RequestStepStatus { pending, inProgress, approved, rejected, delegated, skipped, expired };
enum class ApprovalPriority { low, normal, high, urgent };
enum class ApproverType { user, role, manager, departmentHead, nodeManager, custom };
enum class OnRejectAction { rejectAll, stop, backToPrevious, backToStart, continueFlow };
enum class RuleConditionType { amount, duration, department, fieldValue };
enum class RuleAction { addStep, skipStep, routeTo, requireApprover };
enum class ApprovalActionType { submitted, approved, rejected, delegated, escalated, cancelled, commented, reminded, skipped, expired };

// One value of a wire enumeration: the value, its name (for diagnostics) and its fixed wire text.
template <typename E>
struct WireValue {
    E value;
    const char* name;
    const char* wire;
};

// The values of each wire enumeration, in declaration order.
template <typename E>
struct WireEnum;

#define TARVO_APPROVALS_WIRE_ENUM(E, N)                                  \
    template <>                                                          \
    struct WireEnum<E> {                                                 \
        static constexpr const char* name = #E;                          \
        static const std::array<WireValue<E>, N>& values();              \
    };

TARVO_APPROVALS_WIRE_ENUM(ApprovalRequestStatus, 6)
TARVO_APPROVALS_WIRE_ENUM(RequestStepStatus, 7)
TARVO_APPROVALS_WIRE_ENUM(ApprovalPriority, 4)
TARVO_APPROVALS_WIRE_ENUM(ApproverType, 6)
TARVO_APPROVALS_WIRE_ENUM(OnRejectAction, 5)
TARVO_APPROVALS_WIRE_ENUM(RuleConditionType, 4)
TARVO_APPROVALS_WIRE_ENUM(RuleAction, 4)
TARVO_APPROVALS_WIRE_ENUM(ApprovalActionType, 10)

#undef TARVO_APPROVALS_WIRE_ENUM

// The fixed wire text of a value ("in_progress"; "continue" for OnRejectAction::continueFlow).
template <typename E>
QString wire(E value)
{
    for (const auto& v : WireEnum<E>::values())
        if (v.value == value)
            return QString::fromLatin1(v.wire);
    return {};
}

// The value whose wire text equals `value` exactly (case included). FormatError "Unknown value",
// carrying the offending value as its source, when none does (also for null or a value that is
// not text).
template <typename E>
E parseWire(const Json& value)
{
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        for (const auto& v : WireEnum<E>::values())
            if (text == v.wire)
                return v.value;
    }
    throw FormatError(QStringLiteral("Unknown value"), json::excerpt(value));
}

// The value for diagnostics: the enumeration's name, a dot and the value's name
// ("ApprovalRequestStatus.inProgress").
template <typename E>
QString debugName(E value)
{
    for (const auto& v : WireEnum<E>::values())
        if (v.value == value)
            return QString::fromLatin1(WireEnum<E>::name) + QLatin1Char('.') + QString::fromLatin1(v.name);
    return QString::fromLatin1(WireEnum<E>::name) + QStringLiteral(".?");
}

template <typename E, typename = decltype(WireEnum<E>::name)>
QDebug operator<<(QDebug debug, E value)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << debugName(value);
    return debug;
}

// GoogleTest and other stream users print the diagnostic name too.
template <typename E, typename = decltype(WireEnum<E>::name)>
std::ostream& operator<<(std::ostream& os, E value)
{
    return os << debugName(value).toStdString();
}

// Approved, rejected, cancelled and expired requests are final; pending and in-progress ones are
// open: they may still be decided, commented and cancelled.
bool isTerminal(ApprovalRequestStatus status);

// One step of a flow.
struct ApprovalStep {
    QString id;
    QString flowId;
    qint64 stepOrder = 0;
    QString name;
    ApproverType approverType = ApproverType::role;
    std::optional<QString> approverId;
    std::optional<QString> approverRole;
    std::optional<Json> approverConfig;
    bool canDelegate = true;
    bool canSkip = false;
    std::optional<Json> skipConditions;
    bool isRequired = true;
    std::optional<qint64> timeoutHours;
    std::optional<qint64> reminderHours;
    std::optional<qint64> quorum;
    std::optional<Json> escalation;

    static ApprovalStep fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ApprovalStep&) const = default;
};

// One routing rule of a flow.
struct ApprovalRule {
    QString id;
    QString flowId;
    std::optional<QString> stepId;
    QString name;
    RuleConditionType conditionType = RuleConditionType::fieldValue;
    Json conditionConfig = Json::object();
    RuleAction action = RuleAction::addStep;
    std::optional<Json> actionConfig;
    qint64 priority = 0;
    bool isActive = true;

    static ApprovalRule fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ApprovalRule&) const = default;
};

// One approval flow of the company: the kind of change it governs, its settings, steps and rules.
struct ApprovalFlow {
    QString id;
    QString name;
    QString code;
    QString entityType;
    std::optional<QString> description;
    bool isSequential = true;
    bool requireAllApprovers = false;
    bool autoApproveOnTimeout = false;
    std::optional<qint64> timeoutHours;
    OnRejectAction onRejectAction = OnRejectAction::rejectAll;
    std::optional<QString> nodeId;
    bool isActive = true;
    bool isDefault = false;
    bool allowSelfApproval = false;
    std::optional<Json> metadata;
    std::optional<QString> createdBy;
    std::optional<QString> updatedBy;
    WireTime createdAt;
    std::optional<WireTime> updatedAt;
    std::vector<ApprovalStep> steps;
    std::vector<ApprovalRule> rules;

    static ApprovalFlow fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ApprovalFlow&) const = default;
};

// An approver's standing delegation to another person, for all flows or one.
struct ApprovalDelegate {
    QString id;
    QString delegatorId;
    QString delegateId;
    std::optional<QString> flowId; // none: all flows
    QString validFrom;             // held as received ("yyyy-MM-dd" when the device wrote it)
    QString validUntil;
    std::optional<QString> reason;
    bool isActive = true;
    WireTime createdAt;
    std::optional<WireTime> updatedAt;

    static ApprovalDelegate fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ApprovalDelegate&) const = default;
};

// The settings of the flow a request was started under, as the request carries them.
struct FlowSettings {
    bool isSequential = true;
    OnRejectAction onRejectAction = OnRejectAction::rejectAll;
    bool allowSelfApproval = false;
    bool autoApproveOnTimeout = false;

    static FlowSettings fromJson(const Json& json);
    // Always all four keys.
    Json toJson() const;
    bool operator==(const FlowSettings&) const = default;
};

// One request for approval of a change.
struct ApprovalRequest {
    QString id;
    QString flowId;
    QString entityType; // the kind of change: an action method
    QString entityId;
    QString requesterId;
    qint64 currentStep = 0;
    qint64 totalSteps = 0;
    ApprovalRequestStatus status = ApprovalRequestStatus::pending;
    ApprovalPriority priority = ApprovalPriority::normal;
    std::optional<WireTime> dueDate;
    WireTime submittedAt;
    std::optional<WireTime> completedAt;
    std::optional<WireTime> cancelledAt;
    std::optional<QString> cancelledBy;
    std::optional<QString> cancellationReason;
    std::optional<QString> notes;
    // The fields of the change and, under "command", the change's command.
    std::optional<Json> metadata;
    FlowSettings flowSettings;
    WireTime createdAt;
    std::optional<WireTime> updatedAt;

    static ApprovalRequest fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ApprovalRequest&) const = default;
};

// One step of a request as it runs.
struct ApprovalRequestStep {
    QString id;
    QString requestId;
    QString stepId;
    qint64 stepOrder = 0;
    std::optional<QString> name;
    qint64 quorum = 1;
    bool canDelegate = true;
    std::optional<qint64> timeoutHours;
    std::optional<qint64> reminderHours;
    std::optional<Json> escalation;
    QString assignedTo;
    std::optional<QString> delegatedTo;
    std::optional<QString> delegatedBy;
    std::optional<WireTime> delegatedAt;
    std::optional<QString> escalatedTo;
    RequestStepStatus status = RequestStepStatus::pending;
    std::optional<WireTime> startedAt;
    std::optional<WireTime> completedAt;
    std::optional<WireTime> dueAt;
    std::optional<WireTime> remindedAt;
    std::optional<QString> comments;
    WireTime createdAt;

    static ApprovalRequestStep fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ApprovalRequestStep&) const = default;
};

// One entry of a request's history.
struct ApprovalAction {
    QString id;
    QString requestId;
    std::optional<QString> requestStepId;
    ApprovalActionType action = ApprovalActionType::submitted;
    QString actorId;
    std::optional<QString> comments;
    std::optional<QString> previousStatus; // held as received
    std::optional<QString> newStatus;
    std::optional<Json> metadata;
    std::optional<Json> proof;
    WireTime createdAt;

    static ApprovalAction fromJson(const Json& json);
    Json toJson() const;
    bool operator==(const ApprovalAction&) const = default;
};

// One entry of a device's inbox ("approval.inbox"): a request and its step that waits for this
// device's decision.
struct InboxEntry {
    ApprovalRequest request;
    ApprovalRequestStep step;

    // Both "request" and "step" are required maps.
    static InboxEntry fromJson(const Json& json);
    bool operator==(const InboxEntry&) const = default;
};

// What "approval.request" answers: the request, its steps and its history in the head's order.
struct RequestDetail {
    ApprovalRequest request;
    std::vector<ApprovalRequestStep> steps;
    std::vector<ApprovalAction> actions;

    // "request" (a map), "steps" and "actions" (lists) are all required.
    static RequestDetail fromJson(const Json& json);
    bool operator==(const RequestDetail&) const = default;
};

// The arguments of "approval.comment": the request's id, the comment and, when one waits for this
// device, the step it is about.
Json commentArgs(const QString& requestId, const QString& comments, const std::optional<QString>& stepId);
// The arguments of "approval.cancel": the request's id and the reason.
Json cancelArgs(const QString& requestId, const QString& reason);
// A new delegation as "approval.saveDelegate" takes it under "delegate": the delegate, the days
// as typed, the flow only when one is chosen and the reason only when one is given.
Json newDelegation(const QString& delegateId, const QString& validFrom, const QString& validUntil,
                   const std::optional<QString>& flowId, const QString& reason);

// Reads every element of a list with `read` (TypeError when `list` is no list or an element is no
// object); one bad element fails the whole list.
template <typename T>
std::vector<T> readList(const Json& list, std::string_view what = "list")
{
    std::vector<T> out;
    for (const Json& element : json::asArray(list, what))
        out.push_back(T::fromJson(json::asObject(element, what)));
    return out;
}

} // namespace tarvo::approvals

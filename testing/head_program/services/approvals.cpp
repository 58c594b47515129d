// The test head's approvals: the kinds of change that can need approval, flows, requests raised by
// other features, each approver's inbox, delegations, approver asks and certificates, and signed
// decisions that move a request through its steps. Every decision is checked against the
// company's approval certificates (their chain up to the root key) and the decision's signature.
#include "testing/head_program/services/approvals.h"

#include "approvals/decision.h"
#include "approvals/lookup.h"
#include "approvals/model.h"
#include "core/base64.h"
#include "sync/crypto/signing.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/services/services.h"

#include <QDate>
#include <QDateTime>
#include <QHash>

namespace tarvo::testing {

using namespace tarvo::approvals;

namespace {

const QString kApprovalsFeature = QStringLiteral("approvals");
// The topic watchers follow is "approval", while the state is kept under "approvals"; the two are
// not interchangeable.
const QStringList kTopics{QStringLiteral("approval")};

// One registry for the whole process, built at first use. Handlers put here apply to every
// HeadServices in the process and stay until onApprovalOutcome removes them.
QHash<QString, ApprovalOutcome>& outcomes()
{
    static QHash<QString, ApprovalOutcome> registered;
    return registered;
}

// The kinds of change this head can hold for approval, with the fields the screens show.
Json actionKinds()
{
    // The method name is what flows and requests carry as their entity type. The context fields
    // map a key of the request's metadata to the label shown for it.
    const auto kind = [](const char* method, const char* label, Json fields) {
        return Json{{"method", method}, {"label", label}, {"context_fields", std::move(fields)}};
    };
    return Json::array({
        kind("leave.request", "Leave", Json{{"type", "Leave type"}, {"from", "From"}, {"until", "Until"}, {"days", "Days"}, {"reason", "Reason"}}),
        kind("expense.claim", "Expense claim", Json{{"amount", "Amount"}, {"category", "Category"}, {"description", "Description"}}),
        kind("pos.saveProduct", "Product change", Json{{"name", "Name"}, {"price", "Price"}}),
        kind("people.setRoles", "Role change", Json{{"person", "Person"}, {"roles", "Roles"}}),
        kind("attendance.request", "Attendance request", Json{{"kind", "Kind"}, {"punch", "Clock event"}, {"at", "When"},
                                                              {"minutes", "Minutes"}, {"reason", "Reason"}}),
    });
}

// The feature's state: one document with every list, and a counter for ids.
Json& document(HeadServices& services)
{
    Json& d = services.state(kApprovalsFeature);
    // Missing lists are added on each call, so a document that lacks one gains it and the rest of
    // the code can use at() freely. "rejectAtEnd" differs from the others: it holds bare request
    // ids, not records.
    for (const char* list : {"flows", "requests", "steps", "actions", "delegates", "asks", "approvers", "rejectAtEnd"})
        if (!d.contains(list))
            d[list] = Json::array();
    return d;
}

// Handlers edit the document in memory and call this once at the end. Saving comes before
// publishing, so the change is stored by the time watchers are told of it.
void commit(HeadServices& services)
{
    services.save(kApprovalsFeature);
    services.publish(kTopics);
}

// All kinds of record share one counter, so ids run on across prefixes: "flow-1", "fstep-2",
// "rule-3". A number is not used again after its record is deleted.
QString nextId(Json& d, const char* prefix)
{
    const qint64 n = d.value("seq", qint64(0)) + 1;
    d["seq"] = n;
    return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(n);
}

WireTime approvalsNow()
{
    return WireTime::fromDateTime(QDateTime::currentDateTimeUtc());
}

// Keeps the stored order, in which a newly added certificate comes last.
QList<sync::ApprovalCertificate> storedCertificates(const Json& d)
{
    QList<sync::ApprovalCertificate> list;
    for (const Json& c : d.at("approvers"))
        list.append(sync::ApprovalCertificate::fromJson(c));
    return list;
}

// Verifies the stored certificates from the company's anchor anew on each call and keeps no
// result, so a certificate just added counts at the next call.
VerifiedApprovers approversOf(HeadServices& services)
{
    return verifyApprovers(services.company().anchor(), storedCertificates(document(services)));
}

// The live approval certificate of a device, when it has one.
std::optional<sync::ApprovalCertificate> certificateOf(HeadServices& services, const QString& device)
{
    return approversOf(services).directory[device];
}

// Who the caller acts as: the person of its certificate, else of its approval certificate, else
// its device id (the rule the devices follow for themselves).
QString personOf(HeadServices& services, const HeadCaller& caller)
{
    if (!caller.person.isEmpty())
        return caller.person;
    if (const auto certificate = certificateOf(services, caller.device))
        return certificate->person;
    return caller.device;
}

// Goes by person, not device: one verified certificate on any of a person's devices is enough.
bool isApprover(HeadServices& services, const QString& person)
{
    for (const auto& c : approversOf(services).certificates)
        if (c.person == person)
            return true;
    return false;
}

// Returns parsed copies. Changing one has no effect on the document until it goes back through
// store.
template <typename T>
std::vector<T> approvalsAll(const Json& d, const char* list)
{
    return readList<T>(d.at(list), list);
}

// Replaces the record with the same id where it stands, or appends a new one. Keeping the place
// matters for requests, whose list order is their age.
template <typename T>
void store(Json& d, const char* list, const T& record)
{
    Json& items = d[list];
    for (Json& item : items) {
        if (item.at("id") == json::toUtf8Strict(record.id)) {
            item = record.toJson();
            return;
        }
    }
    items.push_back(record.toJson());
}

// Gives a parsed copy, or nothing when no record has the id; changes to it must be stored.
template <typename T>
std::optional<T> byId(const Json& d, const char* list, const QString& id)
{
    for (const Json& item : d.at(list))
        if (item.at("id") == json::toUtf8Strict(id))
            return T::fromJson(item);
    return std::nullopt;
}

// The entries of a list whose "device" is not `device`.
Json withoutDevice(const Json& list, const QString& device)
{
    Json kept = Json::array();
    for (const Json& entry : list)
        if (entry.at("device") != json::toUtf8Strict(device))
            kept.push_back(entry);
    return kept;
}

// An id that is not in the list leaves the list as it was, so callers that want to refuse an
// unknown id check with byId first.
void erase(Json& d, const char* list, const QString& id)
{
    Json kept = Json::array();
    for (const Json& item : d.at(list))
        if (item.at("id") != json::toUtf8Strict(id))
            kept.push_back(item);
    d[list] = std::move(kept);
}

// The request's steps in their order, as copies. Callers that change one store it themselves.
std::vector<ApprovalRequestStep> stepsOf(const Json& d, const QString& requestId)
{
    std::vector<ApprovalRequestStep> steps;
    for (ApprovalRequestStep& s : approvalsAll<ApprovalRequestStep>(d, "steps"))
        if (s.requestId == requestId)
            steps.push_back(std::move(s));
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.stepOrder < b.stepOrder; });
    return steps;
}

// Once a step is delegated its delegate takes the assignee's place, so the person first assigned
// can no longer decide it.
QString approverOf(const ApprovalRequestStep& step)
{
    return step.delegatedTo.value_or(step.assignedTo);
}

// A delegated step still waits, only for someone else. A pending one does not: its turn has not
// come.
bool isWaiting(const ApprovalRequestStep& step)
{
    return step.status == RequestStepStatus::inProgress || step.status == RequestStepStatus::delegated;
}

// Whether `person` may decide the step: its approver, or someone the approver named as delegate
// for today and this flow.
bool decides(const Json& d, const ApprovalRequest& request, const ApprovalRequestStep& step, const QString& person)
{
    const QString approver = approverOf(step);
    if (approver == person)
        return true;
    // Days are compared as YYYY-MM-DD text, which sorts like the dates. Both ends count, so a
    // delegation from 2030-05-01 until 2030-05-01 holds for that one day, by the head's local
    // date.
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    for (const ApprovalDelegate& delegation : approvalsAll<ApprovalDelegate>(d, "delegates")) {
        // A delegation without a flow covers all flows. It reaches one person far: the delegate's
        // own delegates gain nothing from it.
        if (delegation.isActive && delegation.delegatorId == approver && delegation.delegateId == person
            && (!delegation.flowId || *delegation.flowId == request.flowId) && delegation.validFrom <= today
            && today <= delegation.validUntil)
            return true;
    }
    return false;
}

// Appends to the history in memory and leaves saving to the caller's commit. Entries are added but
// never changed, and just signed decisions bring a proof.
void addHistory(Json& d, const QString& requestId, std::optional<QString> stepId, ApprovalActionType type,
                const QString& actor, std::optional<QString> comments, std::optional<QString> before,
                std::optional<QString> after, std::optional<Json> proof = std::nullopt)
{
    ApprovalAction action;
    action.id = nextId(d, "act");
    action.requestId = requestId;
    action.requestStepId = std::move(stepId);
    action.action = type;
    action.actorId = actor;
    action.comments = std::move(comments);
    action.previousStatus = std::move(before);
    action.newStatus = std::move(after);
    action.proof = std::move(proof);
    action.createdAt = approvalsNow();
    d["actions"].push_back(action.toJson());
}

// Who is to decide a step of a flow: the named person, the first approver holding the role, and
// otherwise the owner's approver.
QString assigneeFor(HeadServices& services, const ApprovalStep& step)
{
    const QList<sync::ApprovalCertificate> approvers = approversOf(services).certificates;
    // The first match in certificate order wins, so with two holders of a role the step goes to
    // the one whose certificate stands first.
    const auto holding = [&](const QString& role) -> std::optional<QString> {
        for (const auto& c : approvers)
            if (c.roles.contains(role))
                return c.person;
        return std::nullopt;
    };
    // A "user" step without an id, or a role nobody holds, falls through to the owner, so a step
    // never lacks an assignee. When no certificate holds the role "owner" either, the literal text
    // "owner" is assigned.
    if (step.approverType == ApproverType::user && step.approverId)
        return *step.approverId;
    if (step.approverType == ApproverType::role && step.approverRole)
        if (const auto person = holding(*step.approverRole))
            return *person;
    return holding(QStringLiteral("owner")).value_or(QStringLiteral("owner"));
}

// The topic of the record a request decides ("leave.request" belongs to "leave"): a change of
// the request's state changes how the record reads, so its own watchers are told too, not only
// those of "approval".
void announceRecordChange(HeadServices& services, const ApprovalRequest& request)
{
    // Takes the text before the first dot: "expense.claim" gives "expense". A type without a dot
    // is its own area, and an empty one announces nothing.
    const QString area = request.entityType.section(QLatin1Char('.'), 0, 0);
    if (!area.isEmpty() && area != kApprovalsFeature)
        services.publish({area});
}

// Ends the request in the caller's copy and leaves storing it to the caller. The outcome handler
// therefore runs while the document still has the old status, and learns the new one from the JSON
// and the flag it is given.
void finish(HeadServices& services, ApprovalRequest& request, ApprovalRequestStatus status)
{
    request.status = status;
    request.completedAt = approvalsNow();
    const auto outcome = outcomes().constFind(request.entityType);
    // A registered handler takes the place of the plain announcement, so for an approval or a
    // rejection the record's watchers hear of it through that handler or not at all.
    if (outcome != outcomes().constEnd() && (status == ApprovalRequestStatus::approved || status == ApprovalRequestStatus::rejected))
        outcome.value()(services, request.toJson(), status == ApprovalRequestStatus::approved);
    else
        announceRecordChange(services, request);
}

// Starts and stores the step but leaves the request's currentStep to the caller.
void start(Json& d, ApprovalRequestStep& step)
{
    step.status = RequestStepStatus::inProgress;
    step.startedAt = approvalsNow();
    store(d, "steps", step);
}

// True once a step was rejected in a flow that carries on after rejections; the request then ends
// rejected whatever later steps decide.
bool rejectsAtEnd(const Json& d, const QString& requestId)
{
    for (const Json& id : d.at("rejectAtEnd"))
        if (id == json::toUtf8Strict(requestId))
            return true;
    return false;
}

// Moves the request on after its current step ended: the next step starts, or the request ends.
void advance(HeadServices& services, Json& d, ApprovalRequest& request)
{
    // Reads the steps from the document, so the caller must have stored the step that just ended.
    // Otherwise it would still look as if it were waiting and the request would stay where it is.
    std::vector<ApprovalRequestStep> steps = stepsOf(d, request.id);
    const bool anyWaiting = std::any_of(steps.begin(), steps.end(), isWaiting);
    if (anyWaiting)
        return; // a step of a flow without order still waits
    // The first pending step in order starts. With step 1 approved and 2 and 3 pending, step 2
    // starts and currentStep becomes 2; step 3 stays pending.
    for (ApprovalRequestStep& step : steps) {
        if (step.status == RequestStepStatus::pending) {
            start(d, step);
            request.currentStep = step.stepOrder;
            return;
        }
    }
    // No step is left. If step 1 was rejected under continueFlow and step 2 approved, the request
    // still ends rejected.
    finish(services, request, rejectsAtEnd(d, request.id) ? ApprovalRequestStatus::rejected : ApprovalRequestStatus::approved);
}

// A rejected step: what the flow says happens next.
void afterRejection(HeadServices& services, Json& d, ApprovalRequest& request, const ApprovalRequestStep& rejected)
{
    std::vector<ApprovalRequestStep> steps = stepsOf(d, request.id);
    // The steps from `order` on wait again, the first of them at once.
    const auto restartFrom = [&](qint64 order) {
        // If step 3 of 3 is rejected and goes back to the previous one, order is 2: step 1 keeps
        // its approval, step 2 is in progress again and step 3 is pending.
        for (ApprovalRequestStep& step : steps) {
            if (step.stepOrder < order)
                continue;
            step.status = RequestStepStatus::pending;
            step.startedAt.reset();
            step.completedAt.reset();
            // With the delegation cleared the step waits for the person first assigned again, not
            // for the delegate of the last round.
            step.delegatedTo.reset();
            step.delegatedBy.reset();
            step.delegatedAt.reset();
            if (step.stepOrder == order) {
                step.status = RequestStepStatus::inProgress;
                step.startedAt = approvalsNow();
                request.currentStep = order;
            }
            store(d, "steps", step);
        }
    };
    switch (request.flowSettings.onRejectAction) {
    case OnRejectAction::rejectAll:
        finish(services, request, ApprovalRequestStatus::rejected);
        break;
    case OnRejectAction::stop:
        // No other step is started and the request keeps its status, so it does not count as ended
        // and can still be cancelled.
        break; // held at that step
    case OnRejectAction::backToPrevious:
        // There is no step before the first to go back to, so the request ends instead of asking
        // the same step again.
        if (rejected.stepOrder <= 1)
            finish(services, request, ApprovalRequestStatus::rejected);
        else
            restartFrom(rejected.stepOrder - 1);
        break;
    case OnRejectAction::backToStart:
        if (rejected.stepOrder <= 1)
            finish(services, request, ApprovalRequestStatus::rejected);
        else
            restartFrom(1);
        break;
    case OnRejectAction::continueFlow:
        // Noted before advance runs, because advance may end the request at once and reads this
        // list to choose how.
        d["rejectAtEnd"].push_back(request.id);
        advance(services, d, request);
        break;
    }
}

// The result is a copy, so a caller that changes the request has to store it. refuse never
// returns, which is why nothing follows it.
ApprovalRequest requestOrRefuse(const Json& d, const QString& id)
{
    if (auto request = byId<ApprovalRequest>(d, "requests", id))
        return *request;
    refuse(QStringLiteral("unknown"), QStringLiteral("No such request"));
}

// Whether the caller may see a request: the owner, an admin, the requester, or a person a step
// of it names.
bool sees(const Json& d, const HeadRequest& r, const QString& person, const ApprovalRequest& request)
{
    if (r.caller.manages() || request.requesterId == person)
        return true;
    // An assignee who delegated a step still sees the request, though approverOf no longer lets
    // them decide it. Standing delegates are covered by decides.
    for (const ApprovalRequestStep& step : stepsOf(d, request.id))
        if (step.assignedTo == person || step.delegatedTo == person || step.escalatedTo == person || decides(d, request, step, person))
            return true;
    return false;
}

// Goes by the caller's role as owner; holding an approval certificate does not help here.
void requireOwner(const HeadRequest& r)
{
    if (!r.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner may do this"));
}

// ---- Reads -------------------------------------------------------------------------------

Json inbox(const HeadRequest& r)
{
    HeadServices& services = *r.services;
    const QString person = personOf(services, r.caller);
    const Json& d = document(services);
    Json list = Json::array();
    for (const ApprovalRequest& request : approvalsAll<ApprovalRequest>(d, "requests")) {
        // Needed besides isWaiting: when a flow without order is rejected, its other steps keep
        // their waiting status, and without this line they would stay in the inbox of an ended
        // request.
        if (isTerminal(request.status))
            continue;
        // One entry per waiting step, so in a flow without order a request can appear twice for a
        // person who decides two of its steps.
        for (const ApprovalRequestStep& step : stepsOf(d, request.id))
            if (isWaiting(step) && decides(d, request, step, person))
                list.push_back(Json{{"request", request.toJson()}, {"step", step.toJson()}});
    }
    return list;
}

Json requests(const HeadRequest& r)
{
    HeadServices& services = *r.services;
    const bool mine = json::optBool(r.arguments(), "mine").value_or(false);
    const QString person = personOf(services, r.caller);
    const Json& d = document(services);
    Json list = Json::array();
    const std::vector<ApprovalRequest> held = approvalsAll<ApprovalRequest>(d, "requests");
    // New requests are appended and store keeps their place, so reading backwards gives the newest
    // first without comparing times.
    for (auto it = held.rbegin(); it != held.rend(); ++it) { // newest first
        const bool own = it->requesterId == person;
        // With "mine" the list holds the person's own requests alone; without it, all they may
        // see, their own included.
        if (mine ? own : sees(d, r, person, *it))
            list.push_back(it->toJson());
    }
    return list;
}

Json request(const HeadRequest& r)
{
    HeadServices& services = *r.services;
    const Json& d = document(services);
    const ApprovalRequest request = requestOrRefuse(d, json::getString(r.arguments(), "id"));
    if (!sees(d, r, personOf(services, r.caller), request))
        refuse(QStringLiteral("forbidden"), QStringLiteral("This request is not yours to see"));
    // The steps come in flow order and the actions in the order they were recorded, which makes
    // them the request's history.
    Json steps = Json::array();
    for (const ApprovalRequestStep& step : stepsOf(d, request.id))
        steps.push_back(step.toJson());
    Json actions = Json::array();
    for (const ApprovalAction& action : approvalsAll<ApprovalAction>(d, "actions"))
        if (action.requestId == request.id)
            actions.push_back(action.toJson());
    return Json{{"request", request.toJson()}, {"steps", std::move(steps)}, {"actions", std::move(actions)}};
}

Json flows(const HeadRequest& r)
{
    HeadServices& services = *r.services;
    if (!r.caller.isOwner() && !certificateOf(services, r.caller.device))
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner and approvers read flows"));
    return document(services).at("flows");
}

Json delegates(const HeadRequest& r)
{
    HeadServices& services = *r.services;
    const QString person = personOf(services, r.caller);
    Json list = Json::array();
    // Lists the delegations the caller gave, not those given to them.
    for (const ApprovalDelegate& delegation : approvalsAll<ApprovalDelegate>(document(services), "delegates"))
        if (delegation.delegatorId == person)
            list.push_back(delegation.toJson());
    return list;
}

Json asks(const HeadRequest& r)
{
    requireOwner(r);
    return document(*r.services).at("asks");
}

Json approvers(const HeadRequest& r)
{
    return document(*r.services).at("approvers");
}

// Null when the device has no live certificate, which is an answer and not a refusal.
Json myCertificate(const HeadRequest& r)
{
    const auto certificate = certificateOf(*r.services, r.caller.device);
    return certificate ? certificate->toJson() : Json();
}

// ---- Commands ------------------------------------------------------------------------------

Json saveFlow(const HeadRequest& r)
{
    requireCommand(r);
    requireOwner(r);
    HeadServices& services = *r.services;
    Json& d = document(services);
    const Json& wire = json::getObject(r.arguments(), "flow");
    const std::optional<QString> id = json::optString(r.arguments(), "id");
    const QString person = personOf(services, r.caller);

    // Stays empty for a new flow. A given id must exist; without one, a flow with the same code is
    // taken as the one meant and is overwritten.
    std::optional<ApprovalFlow> existing;
    if (id) {
        existing = byId<ApprovalFlow>(d, "flows", *id);
        if (!existing)
            refuse(QStringLiteral("unknown"), QStringLiteral("No such flow"));
    } else if (const auto code = json::optString(wire, "code")) {
        // The same new flow sent again (its first answer was lost): the same flow, not a second one.
        for (const ApprovalFlow& flow : approvalsAll<ApprovalFlow>(d, "flows"))
            if (flow.code == *code)
                existing = flow;
    } else {
        refuse(QStringLiteral("invalid"), QStringLiteral("A new flow needs a code"));
    }

    // Starts from what was sent and then overwrites the members the head decides, so ids, creation
    // time and author in the sent flow have no effect.
    Json flow = wire;
    const QString flowId = existing ? existing->id : nextId(d, "flow");
    flow["id"] = flowId;
    // An existing flow keeps its code whatever was sent, since the code is what recognises a
    // repeated save.
    flow["code"] = existing ? existing->code : json::getString(wire, "code");
    flow["created_at"] = (existing ? existing->createdAt : approvalsNow()).toIso();
    flow["created_by"] = existing ? existing->createdBy.value_or(person) : person;
    flow["updated_at"] = approvalsNow().toIso();
    flow["updated_by"] = person;
    Json steps = Json::array();
    QStringList stepIds;
    qint64 order = 0;
    for (Json step : json::getArray(wire, "steps")) {
        // Steps get new ids on each save and are numbered 1, 2, 3 by their place in the array,
        // whatever order they were sent with.
        step["id"] = nextId(d, "fstep");
        step["flow_id"] = flowId;
        step["step_order"] = ++order;
        stepIds.append(json::getString(step, "id"));
        steps.push_back(std::move(step));
    }
    flow["steps"] = std::move(steps);
    Json rules = Json::array();
    qint64 priority = 0;
    for (Json rule : json::getArray(wire, "rules")) {
        rule["id"] = nextId(d, "rule");
        rule["flow_id"] = flowId;
        // A rule names its step by the 1-based order, so 2 means stepIds[1]. A missing number or
        // one outside the list sets no step_id.
        if (const auto stepOrder = json::optInt(rule, "step_order"); stepOrder && *stepOrder >= 1 && *stepOrder <= stepIds.size())
            rule["step_id"] = stepIds[*stepOrder - 1];
        rule["priority"] = priority++;
        rules.push_back(std::move(rule));
    }
    flow["rules"] = std::move(rules);
    // What the devices read must parse as a flow.
    ApprovalFlow checked;
    try {
        // Checked before the flow is stored, so a refused flow leaves the list as it was and
        // merely uses up some id numbers.
        checked = ApprovalFlow::fromJson(flow);
    } catch (const Error& e) {
        refuse(QStringLiteral("invalid"), QStringLiteral("Not a flow: ") + e.message());
    }
    if (checked.name.trimmed().isEmpty() || checked.entityType.isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A flow needs a name and a kind of change"));
    store(d, "flows", checked);
    commit(services);
    return Json{{"id", flowId}};
}

Json deleteFlow(const HeadRequest& r)
{
    requireCommand(r);
    requireOwner(r);
    Json& d = document(*r.services);
    const QString id = json::getString(r.arguments(), "id");
    if (!byId<ApprovalFlow>(d, "flows", id))
        refuse(QStringLiteral("unknown"), QStringLiteral("No such flow"));
    // Requests already raised are not touched: they carry their own steps and settings and run to
    // their end without the flow.
    erase(d, "flows", id);
    commit(*r.services);
    return Json();
}

Json saveDelegate(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    Json& d = document(services);
    const QString person = personOf(services, r.caller);
    // The certificate must belong to the calling device. Being a person who approves from another
    // device is not enough.
    if (!certificateOf(services, r.caller.device))
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only an approver names delegates"));
    const Json& wire = json::getObject(r.arguments(), "delegate");
    ApprovalDelegate delegation;
    delegation.id = nextId(d, "delegate");
    delegation.delegatorId = person;
    delegation.delegateId = json::getString(wire, "delegate_id");
    delegation.validFrom = json::getString(wire, "valid_from");
    delegation.validUntil = json::getString(wire, "valid_until");
    delegation.flowId = json::optString(wire, "flow_id");
    delegation.reason = json::optString(wire, "reason");
    delegation.createdAt = approvalsNow();
    // The delegate must be an approver because decide accepts just decisions signed by a device
    // with an approval certificate; anyone else could be named but never act.
    if (delegation.delegateId == person || !isApprover(services, delegation.delegateId))
        refuse(QStringLiteral("invalid"), QStringLiteral("A delegate is another approver"));
    // The length check goes with the date check because the text is stored as it is and decides
    // later compares it as text, which needs exactly YYYY-MM-DD.
    const auto isDay = [](const QString& text) { return QDate::fromString(text, Qt::ISODate).isValid() && text.size() == 10; };
    if (!isDay(delegation.validFrom) || !isDay(delegation.validUntil) || delegation.validUntil < delegation.validFrom)
        refuse(QStringLiteral("invalid"), QStringLiteral("The period is two days, YYYY-MM-DD, the first not after the second"));
    // Checked when given; no flow at all means the delegation covers each of them.
    if (delegation.flowId && !byId<ApprovalFlow>(d, "flows", *delegation.flowId))
        refuse(QStringLiteral("invalid"), QStringLiteral("No such flow"));
    store(d, "delegates", delegation);
    commit(services);
    return Json{{"id", delegation.id}};
}

Json deleteDelegate(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    Json& d = document(services);
    const QString id = json::getString(r.arguments(), "id");
    const auto delegation = byId<ApprovalDelegate>(d, "delegates", id);
    // Someone else's delegation gets the same refusal as one that does not exist.
    if (!delegation || delegation->delegatorId != personOf(services, r.caller))
        refuse(QStringLiteral("unknown"), QStringLiteral("No such delegation of yours"));
    erase(d, "delegates", id);
    commit(services);
    return Json();
}

Json askToApprove(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    Json& d = document(services);
    QByteArray key;
    // Text that does not decode leaves the key empty, and the point check below then refuses it
    // along with decoded bytes that are no valid key.
    try {
        key = base64::decodeUrl(json::getString(r.arguments(), "key"));
    } catch (const FormatError&) {
    }
    if (!sync::isValidP256Point(key))
        refuse(QStringLiteral("invalid"), QStringLiteral("The key is not a P-256 public key"));
    // Device, person and role are taken from the caller, so a device can ask for itself alone;
    // name and key are what the request supplies.
    Json ask{{"name", json::getString(r.arguments(), "name")}, {"device", r.caller.device}, {"key", base64::encodeUrl(key)}};
    if (!r.caller.person.isEmpty())
        ask["person"] = r.caller.person;
    ask["roles"] = Json::array({sync::deviceRoleName(r.caller.role)});
    // One ask per device: asking again, for instance with a new key, replaces the earlier ask and
    // moves it to the end.
    Json kept = withoutDevice(d.at("asks"), r.caller.device);
    kept.push_back(std::move(ask));
    d["asks"] = std::move(kept);
    commit(services);
    return Json();
}

Json certify(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    const sync::ApprovalCertificate certificate =
        sync::ApprovalCertificate::fromJson(json::getObject(r.arguments(), "certificate"));
    if (certificate.issuer != r.caller.device)
        refuse(QStringLiteral("forbidden"), QStringLiteral("A certificate is sent by the approver who issued it"));
    // addApprover throws before it changes the document, so after a refusal the ask is still
    // there.
    try {
        addApprover(services, certificate);
    } catch (const sync::ApprovalRejected& e) {
        refuse(QStringLiteral("forbidden"), e.message());
    }
    // The ask goes once the certificate is accepted. addApprover has already committed the
    // approver, so this is a second change with its own commit.
    Json& d = document(services);
    d["asks"] = withoutDevice(d.at("asks"), certificate.device);
    commit(services);
    return Json();
}

Json cancel(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    Json& d = document(services);
    const QString person = personOf(services, r.caller);
    ApprovalRequest request = requestOrRefuse(d, json::getString(r.arguments(), "id"));
    if (request.requesterId != person && !r.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the requester or the owner cancels a request"));
    if (isTerminal(request.status))
        refuse(QStringLiteral("conflict"), QStringLiteral("The request has ended"));
    // Taken before the status changes, so that the history can show both.
    const QString before = wire(request.status);
    request.status = ApprovalRequestStatus::cancelled;
    // Cancelling does not go through finish, so no outcome handler runs; the record's watchers are
    // told here instead.
    announceRecordChange(services, request);
    request.cancelledAt = approvalsNow();
    request.cancelledBy = person;
    request.cancellationReason = json::getString(r.arguments(), "reason");
    request.updatedAt = approvalsNow();
    for (ApprovalRequestStep& step : stepsOf(d, request.id)) {
        // Steps already decided keep their result. The open ones become skipped, so none is left
        // waiting under an ended request.
        if (step.status == RequestStepStatus::pending || isWaiting(step)) {
            step.status = RequestStepStatus::skipped;
            store(d, "steps", step);
        }
    }
    store(d, "requests", request);
    addHistory(d, request.id, std::nullopt, ApprovalActionType::cancelled, person, request.cancellationReason, before,
               wire(request.status));
    commit(services);
    return Json();
}

// Adds to the history and leaves the request itself as it is, its update time included. There is
// no check for an ended request, so comments can follow the decision.
Json comment(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    Json& d = document(services);
    const QString person = personOf(services, r.caller);
    const ApprovalRequest request = requestOrRefuse(d, json::getString(r.arguments(), "id"));
    if (!sees(d, r, person, request))
        refuse(QStringLiteral("forbidden"), QStringLiteral("This request is not yours to see"));
    const std::optional<QString> step = json::optString(r.arguments(), "step");
    if (step && !byId<ApprovalRequestStep>(d, "steps", *step))
        refuse(QStringLiteral("invalid"), QStringLiteral("No such step"));
    addHistory(d, request.id, step, ApprovalActionType::commented, person, json::getString(r.arguments(), "comments"),
               std::nullopt, std::nullopt);
    commit(services);
    return Json();
}

// A signed decision: who signed it (a live approval certificate of the company), that the
// signature holds over the decision, that the decision names this very request (its subject) and
// a step that waits for the signer; then the request moves on.
Json decide(const HeadRequest& r)
{
    HeadServices& services = *r.services;
    Json& d = document(services);
    SignedDecision signedDecision;
    try {
        signedDecision = SignedDecision::fromJson(json::getObject(r.arguments(), "decision"));
    } catch (const Error& e) {
        refuse(QStringLiteral("invalid"), QStringLiteral("Not a signed decision: ") + e.message());
    }
    const ApprovalDecision& decision = signedDecision.decision;
    // The decision's key names the signing device. Who decides comes from that device's
    // certificate, not from the device that sent the call.
    const auto certificate = certificateOf(services, signedDecision.key);
    if (!certificate)
        refuse(QStringLiteral("forbidden"), QStringLiteral("The signing device is no approver of this company"));
    if (!signedDecision.verifies(certificate->key))
        refuse(QStringLiteral("forbidden"), QStringLiteral("The decision's signature does not verify"));
    // The actor is text inside the decision; this ties it to the person the signing device was
    // certified for.
    if (certificate->person != decision.actor)
        refuse(QStringLiteral("forbidden"), QStringLiteral("The decision names another person than its signer"));

    ApprovalRequest request = requestOrRefuse(d, decision.request);
    if (isTerminal(request.status))
        refuse(QStringLiteral("conflict"), QStringLiteral("The request has ended"));
    // Ties the decision to the request as the signer saw it: if the subject worked out from the
    // stored request differs, the decision is not applied.
    if (decision.subject != requestSubject(request))
        refuse(QStringLiteral("conflict"), QStringLiteral("The decision was made on another version of the request"));
    auto step = byId<ApprovalRequestStep>(d, "steps", decision.step);
    // The step must belong to this request as well, or a decision could name a waiting step of
    // another one.
    if (!step || step->requestId != request.id || !isWaiting(*step) || !decides(d, request, *step, decision.actor))
        refuse(QStringLiteral("forbidden"), QStringLiteral("This step does not wait for your decision"));
    // Stands before the switch, so without self-approval a requester can neither approve, reject
    // nor delegate, even when a step is assigned to them.
    if (decision.actor == request.requesterId && !request.flowSettings.allowSelfApproval)
        refuse(QStringLiteral("forbidden"), QStringLiteral("A requester may not decide their own request"));

    // Kept now because the switch may end the request, and the history needs the status from
    // before.
    const QString before = wire(request.status);
    const Json proof = signedDecision.toJson();
    switch (decision.action) {
    case ApprovalActionType::approved:
        step->status = RequestStepStatus::approved;
        step->completedAt = approvalsNow();
        step->comments = decision.comments;
        // Must come before advance, which reads the steps back from the document.
        store(d, "steps", *step);
        advance(services, d, request);
        break;
    case ApprovalActionType::rejected:
        step->status = RequestStepStatus::rejected;
        step->completedAt = approvalsNow();
        step->comments = decision.comments;
        store(d, "steps", *step);
        afterRejection(services, d, request, *step);
        break;
    case ApprovalActionType::delegated: {
        // A delegated step does not move the request on: it waits for the new person. It keeps
        // canDelegate, so that person may delegate it further.
        if (!step->canDelegate)
            refuse(QStringLiteral("forbidden"), QStringLiteral("This step cannot be delegated"));
        const QString to = decision.delegateTo.value_or(QString());
        // The requester is ruled out even where the flow allows self-approval, and the target must
        // be an approver to be able to sign.
        if (to.isEmpty() || to == decision.actor || to == request.requesterId || !isApprover(services, to))
            refuse(QStringLiteral("invalid"), QStringLiteral("A step is delegated to another approver"));
        step->status = RequestStepStatus::delegated;
        step->delegatedTo = to;
        step->delegatedBy = decision.actor;
        step->delegatedAt = approvalsNow();
        store(d, "steps", *step);
        break;
    }
    default:
        refuse(QStringLiteral("invalid"), QStringLiteral("A decision approves, rejects or delegates"));
    }
    request.updatedAt = approvalsNow();
    // advance, finish and afterRejection changed just this copy of the request; its new status and
    // current step reach the document here.
    store(d, "requests", request);
    // The whole signed decision goes into the history as proof, so the signature can be checked
    // again later.
    addHistory(d, request.id, step->id, decision.action, decision.actor, decision.comments, before, wire(request.status), proof);
    commit(services);
    return Json{{"status", wire(request.status)}};
}

} // namespace

// Starts a request for a change if a flow governs its kind. No value means no active flow with
// steps covers it, so nothing was stored and nothing waits.
std::optional<QString> raiseApprovalRequest(HeadServices& services, const ApprovalSubmission& submission)
{
    Json& d = document(services);
    std::optional<ApprovalFlow> governing;
    // The first active flow of the kind is taken unless a default one follows, and the first
    // default stays. Of A (plain), B (default) and C (default), B governs.
    for (const ApprovalFlow& flow : approvalsAll<ApprovalFlow>(d, "flows"))
        if (flow.isActive && flow.entityType == submission.entityType && (!governing || (flow.isDefault && !governing->isDefault)))
            governing = flow;
    if (!governing || governing->steps.empty())
        return std::nullopt;

    ApprovalRequest request;
    request.id = nextId(d, "apr");
    request.flowId = governing->id;
    request.entityType = submission.entityType;
    request.entityId = submission.entityId;
    request.requesterId = personOf(services, submission.requester);
    request.currentStep = 1;
    request.totalSteps = qint64(governing->steps.size());
    request.status = ApprovalRequestStatus::inProgress;
    request.submittedAt = approvalsNow();
    request.createdAt = request.submittedAt;
    request.notes = submission.notes;
    // The command travels inside the metadata, so it is part of the JSON an outcome handler gets
    // when the request ends.
    Json metadata = submission.metadata;
    if (submission.command)
        metadata["command"] = *submission.command;
    request.metadata = std::move(metadata);
    // The flow's settings are copied into the request, so editing the flow later does not change
    // how a running request behaves.
    request.flowSettings = FlowSettings{governing->isSequential, governing->onRejectAction, governing->allowSelfApproval,
                                        governing->autoApproveOnTimeout};

    std::vector<ApprovalStep> flowSteps = governing->steps;
    // Steps are sorted and then numbered afresh from 1, so orders 10 and 20 become 1 and 2. Going
    // back after a rejection counts on numbers without gaps that start at 1.
    std::stable_sort(flowSteps.begin(), flowSteps.end(), [](const auto& a, const auto& b) { return a.stepOrder < b.stepOrder; });
    qint64 order = 0;
    for (const ApprovalStep& flowStep : flowSteps) {
        ApprovalRequestStep step;
        step.id = nextId(d, "rstep");
        step.requestId = request.id;
        step.stepId = flowStep.id;
        step.stepOrder = ++order;
        step.name = flowStep.name.isEmpty() ? std::nullopt : std::optional<QString>(flowStep.name);
        step.quorum = flowStep.quorum.value_or(1);
        step.canDelegate = flowStep.canDelegate;
        step.timeoutHours = flowStep.timeoutHours;
        step.reminderHours = flowStep.reminderHours;
        step.escalation = flowStep.escalation;
        // Chosen once, when the request is raised. Approvers certified later do not take over its
        // steps.
        step.assignedTo = assigneeFor(services, flowStep);
        step.status = RequestStepStatus::pending;
        step.createdAt = request.createdAt;
        // A sequential flow opens its first step alone and advance opens the next ones; a flow
        // without order opens all at once.
        if (order == 1 || !governing->isSequential) {
            step.status = RequestStepStatus::inProgress;
            step.startedAt = request.createdAt;
        }
        d["steps"].push_back(step.toJson());
    }
    d["requests"].push_back(request.toJson());
    addHistory(d, request.id, std::nullopt, ApprovalActionType::submitted, request.requesterId, submission.notes,
               std::nullopt, wire(request.status));
    commit(services);
    return request.id;
}

// Builds a flow in the form saveFlow takes as its "flow" argument; ids, times and authors are
// added there. Its single step goes by the role "owner", which assigneeFor resolves when a request
// is raised, and one rejection ends the request.
Json ownerDecidesFlow(const QString& name, const QString& code, const QString& entityType)
{
    return Json{{"name", name},
                {"code", code},
                {"entity_type", entityType},
                {"is_active", true},
                {"is_sequential", true},
                {"require_all_approvers", false},
                {"allow_self_approval", false},
                {"auto_approve_on_timeout", false},
                {"on_reject_action", "reject_all"},
                {"steps", Json::array({Json{{"name", "Owner"}, {"approver_type", "role"}, {"approver_role", "owner"},
                                            {"can_delegate", false}, {"can_skip", false}, {"is_required", true}}})},
                {"rules", Json::array()}};
}

// The status as the text used on the wire, or no value when there is no such request.
std::optional<QString> approvalStatusOf(HeadServices& services, const QString& requestId)
{
    if (const auto request = byId<ApprovalRequest>(document(services), "requests", requestId))
        return wire(request->status);
    return std::nullopt;
}

// One handler per entity type: a second registration replaces the first, and an empty function
// removes it, after which finish falls back to announcing the change.
void onApprovalOutcome(const QString& entityType, ApprovalOutcome outcome)
{
    if (outcome)
        outcomes().insert(entityType, std::move(outcome));
    else
        outcomes().remove(entityType);
}

void addApprover(HeadServices& services, const sync::ApprovalCertificate& certificate)
{
    // Checked the way the devices check it, against the approvers held so far.
    sync::ApprovalDirectory directory = approversOf(services).directory;
    // Throws ApprovalRejected when the certificate does not hold, and stands before the first
    // change to the document, so a rejected one leaves nothing behind.
    directory.add(certificate);
    Json& d = document(services);
    // A device has one certificate at a time. A renewed one goes to the end of the list, which can
    // change who comes first when assigneeFor looks for a role.
    Json kept = withoutDevice(d.at("approvers"), certificate.device);
    kept.push_back(certificate.toJson());
    d["approvers"] = std::move(kept);
    commit(services);
}

// Registers the calls and the enrolment hook. The hook keeps a reference to services, so services
// must outlive it.
void addApprovalServices(HeadServices& services)
{
    // The approval certificate a device gets with its enrolment makes it an approver here at once.
    services.onEnrolled([&services](const HeadOutcome& outcome) {
        // Enrolments without an approval certificate add a device but no approver.
        if (!outcome.approval)
            return;
        // A certificate that is rejected is logged and not thrown on, so it does not break off the
        // handling of the enrolment.
        try {
            addApprover(services, *outcome.approval);
        } catch (const sync::ApprovalRejected& e) {
            qInfo().noquote() << QStringLiteral("Approver not added: %1").arg(e.message());
        }
    });
    services.on(QStringLiteral("approval.actions"), [](const HeadRequest&) { return actionKinds(); });
    services.on(QStringLiteral("approval.approvers"), &approvers);
    services.on(QStringLiteral("approval.myCertificate"), &myCertificate);
    services.on(QStringLiteral("approval.flows"), &flows);
    services.on(QStringLiteral("approval.inbox"), &inbox);
    services.on(QStringLiteral("approval.requests"), &requests);
    services.on(QStringLiteral("approval.request"), &request);
    services.on(QStringLiteral("approval.delegates"), &delegates);
    services.on(QStringLiteral("approval.asks"), &asks);
    services.on(QStringLiteral("approval.decide"), &decide);
    services.on(QStringLiteral("approval.saveFlow"), &saveFlow);
    services.on(QStringLiteral("approval.deleteFlow"), &deleteFlow);
    services.on(QStringLiteral("approval.saveDelegate"), &saveDelegate);
    services.on(QStringLiteral("approval.deleteDelegate"), &deleteDelegate);
    services.on(QStringLiteral("approval.askToApprove"), &askToApprove);
    services.on(QStringLiteral("approval.certify"), &certify);
    services.on(QStringLiteral("approval.cancel"), &cancel);
    services.on(QStringLiteral("approval.comment"), &comment);
}

} // namespace tarvo::testing

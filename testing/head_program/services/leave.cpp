/*
 * Keeps all leave data in one JSON document, which is seeded on first use, and answers the calls
 * that read or change it. An ask goes through type and date checks, a count of half-days and a
 * balance check, and is then submitted for approval; the answer to that settles its first status.
 * A later decision comes back through the outcome handler registered at the end. Balances are
 * worked out from the approved requests on each read and not stored. Leave taken and left is
 * counted in half-days, so the sums stay whole numbers.
 */
#include "core/iso_time.h"
#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/services/services.h"

#include <QDate>
#include <QDateTime>

namespace tarvo::testing {

// The "leave" area of the test head: the company's leave types, holidays and everyone's requests.
// A balance is the type's yearly allowance less the half-days of the person's approved requests
// of that type in this year. A request that an active approval flow governs waits for it
// ("in_progress") and is decided there; without a flow it is approved at once. Its state is one
// document: {"types", "holidays", "requests", "next", "done"} ("done": the command ids already
// handled, so a retried request makes no second one).
namespace {

const QString kLeaveFeature = QStringLiteral("leave");
// Ties the two ends of an approval together: ask() submits under this kind, and the outcome
// handler is registered for it. If they differed, decisions would not reach the request.
const QString kLeaveRequestKind = QStringLiteral("leave.request");

// Gives the live document, so changes made through the reference stay in it and need leaveChanged
// to be saved and announced.
Json& leaveStateOf(HeadServices& services)
{
    Json& state = services.state(kLeaveFeature);
    // "types" alone marks the document as seeded. Whoever sets it directly must set the other keys
    // too, as the code below reads them with at().
    if (!state.contains("types")) {
        // A "days_per_year" of 0 means the type has no limit and so no balance, not that no leave
        // may be taken.
        state["types"] = Json::array({
            Json{{"id", "annual"}, {"name", "Cuti tahunan"}, {"days_per_year", 12}, {"paid", true}, {"active", true}},
            Json{{"id", "sick"}, {"name", "Sakit"}, {"days_per_year", 0}, {"paid", true}, {"active", true}},
            Json{{"id", "unpaid"}, {"name", "Cuti tanpa gaji"}, {"days_per_year", 0}, {"paid", false}, {"active", true}},
        });
        state["holidays"] = Json::array();
        state["requests"] = Json::array();
        state["next"] = 1;
        state["done"] = Json::object();
        services.save(kLeaveFeature);
    }
    return state;
}

void leaveChanged(HeadServices& services)
{
    saveAndPublish(services, kLeaveFeature);
}

// A missing argument becomes empty text, which is no valid date, so it gets the same refusal as a
// malformed one or a day such as 30 February.
QDate dayOf(const Json& arguments, const char* key)
{
    const QDate day = QDate::fromString(json::optString(arguments, key).value_or(QString()), Qt::ISODate);
    if (!day.isValid())
        refuse(QStringLiteral("invalid"), QStringLiteral("\"%1\" is no day").arg(QString::fromUtf8(key)));
    return day;
}

// The pointer leads into the "types" list and goes stale once a type is added. Inactive types are
// found too; ask() turns them away itself.
const Json* findType(const Json& state, const QString& id)
{
    for (const Json& type : state.at("types")) {
        if (json::getString(type, "id") == id)
            return &type;
    }
    return nullptr;
}

// Compares text, not dates, so the day must be in the year-month-day form that saveHoliday stores.
bool isHoliday(const Json& state, const QString& day)
{
    for (const Json& holiday : state.at("holidays")) {
        if (json::getString(holiday, "day") == day)
            return true;
    }
    return false;
}

Json balancesOf(const Json& state, const QString& person)
{
    const QString year = QString::number(QDate::currentDate().year());
    Json balances = Json::object();
    for (const Json& type : state.at("types")) {
        const qint64 days = json::getInt(type, "days_per_year");
        // Types without an allowance get no entry at all, so a reader must not expect every type
        // here.
        if (days <= 0)
            continue;
        // Example: 12 days a year start as 24. An approved leave of three days takes 6 and an
        // approved half day takes 1, which leaves 17.
        qint64 left = days * 2;
        for (const Json& request : state.at("requests")) {
            // Requests still in progress take nothing off. A leave belongs to the year it starts
            // in: one from 30 December to 2 January counts in full against the old year.
            if (json::getString(request, "person") == person && request.at("type") == type.at("id")
                && request.at("status") == "approved" && json::getString(request, "start").startsWith(year))
                left -= json::getInt(request, "half_days");
        }
        balances[json::toUtf8Strict(json::getString(type, "id"))] = left;
    }
    return balances;
}

// A request as its owner sees it; one that waits shows how its approval stands (cancelled, say).
Json ownView(HeadServices& services, const Json& request)
{
    // Copies named keys only, so the person, the approval id and the time of asking stay out.
    // leaveRequests adds the person back for managers.
    Json view = Json::object();
    for (const char* key : {"id", "type", "start", "end", "half_days", "status", "reason"})
        view[key] = request.at(key);
    // The approval's own status replaces "in_progress" in the view only; the stored request is not
    // touched. If the approval has no status to give, "in_progress" stands.
    if (request.at("status") == "in_progress" && request.at("approval").is_string()) {
        if (const auto status = approvalStatusOf(services, json::getString(request, "approval")))
            view["status"] = *status;
    }
    return view;
}

// The types are sent whole, inactive ones included, while the requests are narrowed down to the
// caller's own.
Json leaveMe(const HeadRequest& request)
{
    Json& state = leaveStateOf(*request.services);
    const QString person = callerPerson(request);
    Json mine = Json::array();
    for (const Json& asked : state.at("requests")) {
        if (json::getString(asked, "person") == person)
            mine.push_back(ownView(*request.services, asked));
    }
    return Json{{"types", state.at("types")},
                {"balances", balancesOf(state, person)},
                {"requests", std::move(mine)},
                {"holidays", state.at("holidays")}};
}

Json leaveRequests(const HeadRequest& request)
{
    requireManager(request);
    Json everyone = Json::array();
    for (const Json& asked : leaveStateOf(*request.services).at("requests")) {
        Json view = ownView(*request.services, asked);
        view["person"] = asked.at("person");
        // A person without a record still has their requests listed, just without a "name".
        const Json* person = personRecord(*request.services, json::getString(asked, "person"));
        if (person)
            view["name"] = person->at("name");
        everyone.push_back(std::move(view));
    }
    return everyone;
}

Json ask(const HeadRequest& request)
{
    requireCommand(request);
    HeadServices& services = *request.services;
    Json& state = leaveStateOf(services);
    const Json& arguments = request.arguments();
    // A retry of a request that already reached the head gives the same request.
    const std::optional<QString> clientId = json::optString(arguments, "client_id");
    // Comes before the checks, so a retry gets the first answer even if the balance or the
    // holidays have changed since. A refused ask is not remembered, so sending it again has it
    // checked afresh.
    if (clientId && state.at("done").contains(json::toUtf8Strict(*clientId)))
        return state.at("done").at(json::toUtf8Strict(*clientId));

    const QString typeId = json::optString(arguments, "type").value_or(QString());
    const Json* type = findType(state, typeId);
    // The null test has to come first, as an unknown type has no "active" to read.
    if (!type || !type->at("active").get<bool>())
        refuse(QStringLiteral("invalid"), QStringLiteral("No leave type %1").arg(typeId));
    const QDate start = dayOf(arguments, "start");
    const QDate end = dayOf(arguments, "end");
    if (end < start)
        refuse(QStringLiteral("invalid"), QStringLiteral("The leave ends before it starts"));
    // Must stay ahead of the loop below, which steps day by day and searches the holidays each
    // time; this bounds its work.
    if (start.daysTo(end) > 366)
        refuse(QStringLiteral("invalid"), QStringLiteral("Leave is asked for a year at most"));
    qint64 halfDays = 0;
    // Both ends count, and only holidays are left out; weekends are days like the others. Monday
    // to Friday with a holiday on Wednesday gives 8 half-days.
    for (QDate day = start; day <= end; day = day.addDays(1)) {
        if (!isHoliday(state, day.toString(Qt::ISODate)))
            halfDays += 2;
    }
    // "half" matters only for a single day and is ignored for a longer leave. A holiday keeps its
    // 0, so it is refused below and does not become half a day.
    if (start == end && json::optBool(arguments, "half").value_or(false) && halfDays > 0)
        halfDays = 1;
    if (halfDays == 0)
        refuse(QStringLiteral("invalid"), QStringLiteral("Those days are all holidays"));
    const QString person = callerPerson(request);
    const qint64 allowance = json::getInt(*type, "days_per_year");
    // Types without an allowance skip this, as balancesOf has no entry for them. Example: with 17
    // half-days left, nine days need 18 and are refused, while eight and a half days pass.
    if (allowance > 0) {
        const qint64 left = json::getInt(balancesOf(state, person), json::toUtf8Strict(typeId));
        if (halfDays > left)
            refuse(QStringLiteral("invalid"), QStringLiteral("Not enough days left"));
    }

    // Made only after the last check, so a refused ask gets no id.
    const QString id = numberedId(state, QStringLiteral("leave"));
    const QString reason = json::optString(arguments, "reason").value_or(QString());
    ApprovalSubmission submission;
    submission.entityType = kLeaveRequestKind;
    submission.entityId = id;
    submission.requester = request.caller;
    submission.metadata = Json{{"type", json::getString(*type, "name")},
                               {"from", start.toString(Qt::ISODate)},
                               {"until", end.toString(Qt::ISODate)},
                               // Text, as a signed decision's subject holds no fractions.
                               {"days", QString::number(double(halfDays) / 2)},
                               {"reason", reason}};
    // An id means that a flow governs the request and it has to wait; nothing means it is approved
    // at once. Submitting comes before storing, so an error thrown here leaves no request in the
    // list.
    const std::optional<QString> approval = raiseApprovalRequest(services, submission);
    // The half-days are stored as counted now, so holidays saved or removed later do not change a
    // request already made.
    state["requests"].push_back(Json{{"id", id},
                                     {"person", person},
                                     {"type", typeId},
                                     {"start", start.toString(Qt::ISODate)},
                                     {"end", end.toString(Qt::ISODate)},
                                     {"half_days", halfDays},
                                     {"status", approval ? "in_progress" : "approved"},
                                     {"reason", reason},
                                     {"approval", approval ? Json(*approval) : Json(nullptr)},
                                     {"asked", toIsoUtc(QDateTime::currentDateTimeUtc())}});
    Json answer{{"id", id}};
    if (approval)
        answer["pending"] = *approval;
    // Recorded before the save below, so the request and the answer for its retries are written
    // together.
    if (clientId)
        state["done"][json::toUtf8Strict(*clientId)] = answer;
    leaveChanged(services);
    return answer;
}

// With an id it replaces that type, without one it adds a new type. Types are not deleted; setting
// "active" to false keeps a type out of new asks.
Json saveType(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = leaveStateOf(*request.services);
    const Json* given = json::optObject(request.arguments(), "type");
    if (!given)
        refuse(QStringLiteral("invalid"), QStringLiteral("leave.saveType needs a type"));
    const QString name = json::optString(*given, "name").value_or(QString()).trimmed();
    if (name.isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A leave type needs a name"));
    const qint64 days = json::optInt(*given, "days_per_year").value_or(0);
    if (days < 0 || days > 366)
        refuse(QStringLiteral("invalid"), QStringLiteral("Days a year lie between 0 and 366"));
    // Built whole from what was given, not merged with the stored type: an edit that leaves out
    // "active" or "paid" sets it to true, and one without days sets 0. The null id is a
    // placeholder that both branches below fill in.
    Json record{{"id", nullptr},
                {"name", name},
                {"days_per_year", days},
                {"paid", json::optBool(*given, "paid").value_or(true)},
                {"active", json::optBool(*given, "active").value_or(true)}};
    if (const std::optional<QString> id = json::optString(*given, "id")) {
        // findType hands out a const pointer, but the document behind it is not const here, so it
        // may be written through.
        Json* kept = const_cast<Json*>(findType(state, *id));
        if (!kept)
            refuse(QStringLiteral("invalid"), QStringLiteral("No leave type %1").arg(*id));
        record["id"] = *id;
        *kept = std::move(record);
    } else {
        record["id"] = numberedId(state, QStringLiteral("type"));
        state["types"].push_back(std::move(record));
    }
    leaveChanged(*request.services);
    return Json::object();
}

Json saveHoliday(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = leaveStateOf(*request.services);
    // Parsing and formatting again gives the stored text one fixed form, which isHoliday and the
    // sort below rely on.
    const QString day = dayOf(request.arguments(), "day").toString(Qt::ISODate);
    const QString name = json::optString(request.arguments(), "name").value_or(QString()).trimmed();
    if (name.isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A holiday needs a name"));
    // Dropping any entry for the same day first means a day has one holiday at most; saving it
    // again just renames it.
    Json kept = Json::array();
    for (const Json& holiday : state.at("holidays")) {
        if (json::getString(holiday, "day") != day)
            kept.push_back(holiday);
    }
    kept.push_back(Json{{"day", day}, {"name", name}});
    // Year-month-day text with leading zeros sorts in date order, so comparing the strings is
    // enough.
    std::sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) { return a.at("day") < b.at("day"); });
    state["holidays"] = std::move(kept);
    leaveChanged(*request.services);
    return Json::object();
}

Json removeHoliday(const HeadRequest& request)
{
    requireCommand(request);
    requireManager(request);
    Json& state = leaveStateOf(*request.services);
    // Taken as raw JSON and not parsed, so a missing or malformed day matches no holiday and ends
    // in the refusal below.
    const Json day = request.arguments().value("day", Json());
    Json kept = Json::array();
    for (const Json& holiday : state.at("holidays")) {
        if (holiday.at("day") != day)
            kept.push_back(holiday);
    }
    // An equal size means nothing was dropped. Refusing here comes before the assignment, so
    // nothing is saved or announced.
    if (kept.size() == state.at("holidays").size())
        refuse(QStringLiteral("invalid"), QStringLiteral("No holiday on %1").arg(json::excerpt(day)));
    state["holidays"] = std::move(kept);
    leaveChanged(*request.services);
    return Json::object();
}

} // namespace

void addLeaveServices(HeadServices& services)
{
    services.on(QStringLiteral("leave.me"), leaveMe);
    services.on(QStringLiteral("leave.requests"), leaveRequests);
    // Open to callers who are not managers, like leave.holidays below; changing either list needs
    // a manager.
    services.on(QStringLiteral("leave.types"), [](const HeadRequest& request) { return leaveStateOf(*request.services).at("types"); });
    services.on(QStringLiteral("leave.holidays"),
                [](const HeadRequest& request) { return leaveStateOf(*request.services).at("holidays"); });
    services.on(QStringLiteral("leave.request"), ask);
    services.on(QStringLiteral("leave.saveType"), saveType);
    services.on(QStringLiteral("leave.saveHoliday"), saveHoliday);
    services.on(QStringLiteral("leave.removeHoliday"), removeHoliday);
    // A request decided in the approvals takes the decision's outcome.
    onApprovalOutcome(kLeaveRequestKind, [](HeadServices& head, const Json& approval, bool approved) {
        // The feature and "requests" must name the place where ask() stores its requests, each
        // with the id of its approval.
        applyApprovalOutcome(head, kLeaveFeature, "requests", approval, approved);
    });
}

} // namespace tarvo::testing

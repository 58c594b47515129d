// The test head's attendance: punches from person devices (checked against the policy and the
// work locations, flagged the way a head flags them) and from the tills' PIN kiosks (read from the
// head replica), the week's punches, today's board, the kiosk PIN roster (written to the head
// replica, so the tills get it on their sync), work locations and the policy, correction and
// overtime requests, the report and its CSV export. Owners export at once; an admin's export waits
// for the owner's approval. A correction or overtime request waits for approval only while an
// approval flow governs such requests; without one it applies at once (a correction becomes the
// corrected punch).
#include "attendance/attendance_ports.h"
#include "attendance/attendance_records.h"
#include "attendance/kiosk_tables.h"
#include "core/iso_time.h"
#include "core/random.h"
#include "sync/crypto/pin_hasher.h"
#include "sync/data/changes.h"
#include "sync/data/scope.h"
#include "sync/replication/replica.h"
#include "sync/store/sqlite.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/approvals.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <map>

namespace tarvo::testing {

using namespace tarvo::attendance;

namespace {

// Names both the feature's state document and the topic that is published, so the PIN calls, which
// change the replica and not the document, still announce themselves under it.
const QString kAttendanceFeature = QStringLiteral("attendance");
// The kind of change an attendance request is, for the approval flows.
const QString kAttendanceRequestKind = QStringLiteral("attendance.request");
// A punch that reaches the head this long after it was made counts as sent late.
constexpr qint64 kLateAfterSecs = 300;
// A position less accurate than this is flagged.
constexpr qint64 kAccuracyLimitM = 100;

// Hands out the stored document itself, first filling in whatever part is missing, so callers can
// index the policy and the lists without checking. Edits through the reference take effect in
// memory at once; attendanceCommit must follow to save and publish them.
Json& attendanceDocument(HeadServices& services)
{
    Json& d = services.state(kAttendanceFeature);
    if (!d.contains("policy"))
        d["policy"] = AttendancePolicy{}.toJson();
    // Coordinates are whole millionths of a degree: -7257500 is 7.2575 degrees south and 112752100
    // is 112.7521 degrees east. The radius is in metres.
    if (!d.contains("locations")) {
        d["locations"] = Json::array({WorkLocation{"loc-1", "Main branch shop", -7257500, 112752100, 100,
                                                   SeededCompany::kBranch, true}
                                          .toJson()});
        // The next record, a location among them, counts on from the seeded one.
        d["next"] = 2;
    }
    // Each list is checked on its own, so a document that holds only some of them gains the rest
    // and keeps what it has.
    for (const char* list : {"punches", "requests", "exports", "asks"})
        if (!d.contains(list))
            d[list] = Json::array();
    return d;
}

// Call it once after a group of edits to the document, so that they are saved together.
void attendanceCommit(HeadServices& services)
{
    saveAndPublish(services, kAttendanceFeature);
}

std::optional<QString> nameOf(HeadServices& services, const QString& person)
{
    // An unknown person gives none. punchesSince then sends a null name, while the board, the
    // report and the export show the person's id instead.
    if (const Json* record = personRecord(services, person))
        return json::getString(*record, "name");
    return std::nullopt;
}

// Every punch the head holds: the devices' and the kiosks'.
QList<Punch> allPunches(HeadServices& services)
{
    QList<Punch> punches;
    for (const Json& p : attendanceDocument(services)["punches"])
        punches.append(Punch::fromJson(p));
    // Kiosk punches are read from the replica on each call and never copied into the document, so
    // the two sources stay separate and are merged only in this list.
    auto rows = services.database().prepare(QStringLiteral("SELECT id, person_id, kind, at, device_id FROM ")
                                            + QString::fromLatin1(kKioskPunchesTable));
    while (rows.step()) {
        // A null time is tried as empty text. A row whose time does not parse is left out, since
        // without a time it can be neither sorted nor paired.
        const auto at = tryParseIso(rows.columnOptText(3).value_or(QString()));
        if (!at)
            continue;
        Punch p;
        p.id = rows.columnText(0);
        p.person = rows.columnOptText(1).value_or(QString());
        p.kind = rows.columnOptText(2).value_or(QStringLiteral("in"));
        p.at = *at;
        // The row gives one time only, so it stands for both the making and the arrival of the
        // punch.
        p.received = *at;
        p.device = rows.columnOptText(4);
        // Kiosk punches do not pass through judge; they get this one flag here, and so they count
        // among the flagged punches in reportOf.
        p.flags = {PunchFlag::noLocation};
        punches.append(p);
    }
    // me, board and reportOf read the list as a timeline and rely on this order. Being stable, the
    // sort leaves punches of the same moment as they were gathered, the document's before the
    // kiosks'.
    std::stable_sort(punches.begin(), punches.end(), [](const Punch& a, const Punch& b) { return a.at < b.at; });
    return punches;
}

AttendancePolicy policyOf(HeadServices& services)
{
    // A parsed copy: changing it does not change the stored policy, which savePolicy replaces.
    return AttendancePolicy::fromJson(attendanceDocument(services)["policy"]);
}

// The head's findings on a punch from a person's device.
void judge(HeadServices& services, Punch& punch, const Json* position)
{
    const AttendancePolicy policy = policyOf(services);
    // The limit itself is still on time: 300 seconds after the punch gives no flag, 301 does.
    if (punch.at.secsTo(punch.received) > kLateAfterSecs)
        punch.flags.append(PunchFlag::offline);
    // Without a position there is nothing to measure, so the location, accuracy and mock checks
    // below are skipped and the punch carries at most the late flag beside this one.
    if (!position) {
        punch.flags.append(PunchFlag::noLocation);
        return;
    }
    const qint64 lat = json::getInt(*position, "lat_e6");
    const qint64 lng = json::getInt(*position, "lng_e6");
    punch.accuracyM = json::optInt(*position, "accuracy_m");
    punch.mocked = json::optBool(*position, "mocked").value_or(false);
    // Finds the closest active location by trying them all. The empty optional marks that none has
    // been seen yet, so the starting 0 in best is never taken for a distance; on a tie the earlier
    // location stays.
    std::optional<WorkLocation> nearest;
    double best = 0;
    for (const Json& l : attendanceDocument(services)["locations"]) {
        const WorkLocation location = WorkLocation::fromJson(l);
        if (!location.active)
            continue;
        const double d = distanceMetres(lat, lng, location.latE6, location.lngE6);
        if (!nearest || d < best) {
            nearest = location;
            best = d;
        }
    }
    if (nearest) {
        // The nearest location is recorded even when the punch lies outside its radius, so a
        // manager can see what it was measured against.
        punch.location = nearest->name;
        punch.distanceM = roundedHalfAway(best);
        // Compares the unrounded distance: with a radius of 100 m, a punch 100.4 m away is flagged
        // outside although distanceM reads 100.
        if (best > static_cast<double>(nearest->radiusM))
            punch.flags.append(PunchFlag::outside);
    } else if (policy.requireLocation) {
        // With no active location to compare with, the punch counts as outside only if the policy
        // demands a location.
        punch.flags.append(PunchFlag::outside);
    }
    // An accuracy the device did not report is not flagged, and neither is one of exactly 100 m.
    if (punch.accuracyM && *punch.accuracyM > kAccuracyLimitM)
        punch.flags.append(PunchFlag::inaccurate);
    if (punch.mocked)
        punch.flags.append(PunchFlag::mocked);
}

// Takes a punch in a fixed order: check the fields, drop repeats, check the age, judge, store.
// Findings of judge never refuse a punch; they are only stored with it as flags.
Json punchCommand(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    Json& d = attendanceDocument(services);
    const Json& args = r.arguments();
    const QString id = json::getString(args, "id");
    const QString kind = json::getString(args, "kind");
    if (kind != QLatin1String("in") && kind != QLatin1String("out"))
        refuse(QStringLiteral("invalid"), QStringLiteral("A punch is in or out"));
    const auto at = tryParseIso(json::getString(args, "at"));
    if (!at)
        refuse(QStringLiteral("invalid"), QStringLiteral("The punch's time is not a time"));
    // Comes before the age check on purpose of order: a punch already taken and sent again after
    // the limit has passed still gets its plain answer, not a "too_late".
    for (const Json& p : d["punches"])
        if (p.value("id", std::string()) == id.toStdString())
            return Json::object(); // sent again after a lost answer: taken already
    const QDateTime received = QDateTime::currentDateTimeUtc();
    const AttendancePolicy policy = policyOf(services);
    // The policy's limit is in hours and the difference in seconds: a limit of 72 allows 259200
    // seconds, and a punch of exactly that age is still taken.
    if (at->secsTo(received) > policy.offlineLimitHours * 3600)
        refuse(QStringLiteral("too_late"), QStringLiteral("Sent more than %1 hours late").arg(policy.offlineLimitHours));
    Punch punch;
    punch.id = id;
    // The person and the device come from the caller, not from the arguments, so a request cannot
    // name someone else as the one who punched.
    punch.person = callerPerson(r);
    punch.kind = kind;
    punch.at = *at;
    punch.received = received;
    punch.device = r.caller.device;
    judge(services, punch, json::optObject(args, "position"));
    d["punches"].push_back(punch.toJson());
    attendanceCommit(services);
    return Json::object();
}

Json me(const HeadRequest& r)
{
    HeadServices& services = *r.services;
    const QString person = callerPerson(r);
    const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-7);
    Json punches = Json::array();
    // Ends up as the direction of the person's latest punch. It is set before the seven-day test,
    // so someone who clocked in eight days ago and has not clocked out since still shows as in,
    // with an empty list.
    bool in = false;
    for (const Punch& p : allPunches(services)) {
        if (p.person != person)
            continue;
        in = p.kind == QLatin1String("in");
        if (p.at >= since)
            punches.push_back(p.toJson());
    }
    // Newest first, as a person reads their own list.
    std::reverse(punches.begin(), punches.end());
    return Json{{"punches", std::move(punches)}, {"in", in}, {"policy", policyOf(services).toJson()}};
}

Json punchesSince(const HeadRequest& r)
{
    requireManager(r);
    HeadServices& services = *r.services;
    const QDateTime since = parseIso(json::getString(r.arguments(), "since"));
    Json list = Json::array();
    const QList<Punch> punches = allPunches(services);
    // allPunches is sorted oldest first, so walking it backwards gives the newest first.
    for (auto p = punches.crbegin(); p != punches.crend(); ++p) {
        if (p->at < since)
            continue;
        Json j = p->toJson();
        const auto name = nameOf(services, p->person);
        j["name"] = name ? Json(*name) : Json(nullptr);
        list.push_back(std::move(j));
    }
    return list;
}

Json board(const HeadRequest& r)
{
    requireManager(r);
    HeadServices& services = *r.services;
    // Today begins at midnight in the head's own time zone, turned into UTC for comparing. On a
    // head at UTC+7 that is 17:00 UTC of the day before.
    const QDateTime dayStart = QDateTime(QDate::currentDate(), QTime(0, 0), Qt::LocalTime).toUTC();
    std::map<QString, Json> entries; // by person, in order of the day's first punch
    QStringList order;
    for (const Punch& p : allPunches(services)) {
        if (p.at < dayStart)
            continue;
        // The first punch of the day opens the person's entry and fixes their place in the list;
        // later ones only update it.
        if (!entries.count(p.person)) {
            order << p.person;
            entries[p.person] = Json{{"person", p.person}, {"name", nameOf(services, p.person).value_or(p.person)}};
        }
        Json& e = entries[p.person];
        const bool in = p.kind == QLatin1String("in");
        // Moves only when the person goes from out to in. Punches in at 08:00 and again at 09:00
        // keep 08:00; in at 08:00, out at 12:00 and in at 13:00 give 13:00. Must run before "in"
        // is overwritten below.
        if (in && !e.value("in", false))
            e["since"] = toIsoUtc(p.at);
        e["in"] = in;
        e["last"] = toIsoUtc(p.at);
    }
    Json list = Json::array();
    // The map is sorted by person id, so the separate order list is what restores the order of
    // arrival.
    for (const QString& person : order)
        list.push_back(entries[person]);
    return list;
}

Json kioskRoster(const HeadRequest& r)
{
    requireManager(r);
    Json list = Json::array();
    // Answers with person ids alone; the PIN hashes stay in the table. A person whose PIN was
    // cleared has active = 0 and drops out here.
    auto rows = r.services->database().prepare(QStringLiteral("SELECT person_id FROM ")
                                               + QString::fromLatin1(kKioskRosterTable)
                                               + QStringLiteral(" WHERE active = 1 AND person_id IS NOT NULL"));
    while (rows.step())
        list.push_back(Json{{"person", rows.columnText(0)}});
    return list;
}

// Gives the person's record for the PIN calls, or refuses. The branch is required because it
// chooses the sync scope the roster row is written to.
const Json& kioskPerson(HeadServices& services, const QString& person)
{
    const Json* p = personRecord(services, person);
    if (!p)
        refuse(QStringLiteral("not_found"), QStringLiteral("No such person"));
    if (!p->at("branch").is_string())
        refuse(QStringLiteral("invalid"), QStringLiteral("Set the person's branch first"));
    return *p;
}

// Takes the request by value because the coroutine suspends: a reference could outlive the
// caller's object, while the copy lives in the coroutine until it ends.
[[nodiscard]] QCoro::Task<Json> setKioskPin(HeadRequest r)
{
    requireCommand(r);
    requireManager(r);
    HeadServices& services = *r.services;
    const QString person = json::getString(r.arguments(), "person");
    const QString pin = json::getString(r.arguments(), "pin");
    static const QRegularExpression digits(QStringLiteral("^[0-9]{4,6}$"));
    if (!digits.match(pin).hasMatch())
        refuse(QStringLiteral("invalid"), QStringLiteral("A PIN is 4 to 6 digits"));
    // A copy, not a reference, since the people's records may change while the hashing below is
    // awaited.
    const Json p = kioskPerson(services, person);
    sync::PinHasher hasher;
    auto hashing = hasher.hash(pin);
    // Only the hash goes further; the PIN itself is written nowhere in this function.
    const QString hash = co_await std::move(hashing);
    const QString branch = json::getString(p, "branch");
    // The row is keyed by the person and carries their name and branch along with the hash, all
    // under the scope of that branch.
    auto writing = services.replica().write(
        sync::SyncScope::kiosk(branch),
        {sync::LocalWrite{QString::fromLatin1(kKioskRosterTable), person, sync::ChangeOp::Insert,
                          Json{{"person_id", person}, {"branch_id", branch}, {"name", json::getString(p, "name")},
                               {"pin_hash", hash}, {"active", 1}}}});
    co_await std::move(writing);
    // The document is unchanged, so publishing is enough and attendanceCommit is not needed. It
    // follows the awaited write, so that whoever reads again on the news finds the new row.
    services.publish({kAttendanceFeature});
    co_return Json::object();
}

// Switches the roster row off instead of deleting it: only "active" is sent, the other columns are
// not part of the change. The person must still have a branch, as it names the scope to write to.
[[nodiscard]] QCoro::Task<Json> clearKioskPin(HeadRequest r)
{
    requireCommand(r);
    requireManager(r);
    HeadServices& services = *r.services;
    const QString person = json::getString(r.arguments(), "person");
    const Json p = kioskPerson(services, person);
    auto writing = services.replica().write(
        sync::SyncScope::kiosk(json::getString(p, "branch")),
        {sync::LocalWrite{QString::fromLatin1(kKioskRosterTable), person, sync::ChangeOp::Update, Json{{"active", 0}}}});
    co_await std::move(writing);
    services.publish({kAttendanceFeature});
    co_return Json::object();
}

Json locations(const HeadRequest& r)
{
    requireManager(r);
    Json& d = attendanceDocument(*r.services);
    // Inactive locations are included, unlike in judge, so that they can be edited or switched on
    // again.
    return Json{{"locations", d["locations"]}, {"branches", branchRecords(*r.services)}, {"policy", d["policy"]}};
}

Json saveLocation(const HeadRequest& r)
{
    requireCommand(r);
    requireManager(r);
    HeadServices& services = *r.services;
    Json& d = attendanceDocument(services);
    Json wire = json::getObject(r.arguments(), "location");
    const std::optional<QString> id = json::optString(wire, "id");
    if (json::getString(wire, "name").trimmed().isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A work location needs a name"));
    // value_or evaluates its argument in either case, so numberedId also runs when an existing
    // location is edited, and before the checks below. Ids are therefore not to be counted on as
    // gapless.
    wire["id"] = id.value_or(numberedId(d, QStringLiteral("loc")));
    // Checks and storage both work on this parsed location, so the record saved below is the one
    // that was checked, not the raw JSON of the request.
    const WorkLocation location = WorkLocation::fromJson(wire);
    // The limits are 90 and 180 degrees in millionths; the limits themselves are allowed.
    if (location.latE6 < -90'000'000 || location.latE6 > 90'000'000 || location.lngE6 < -180'000'000
        || location.lngE6 > 180'000'000)
        refuse(QStringLiteral("invalid"), QStringLiteral("The coordinates are not on Earth"));
    if (location.radiusM < 10 || location.radiusM > 5000)
        refuse(QStringLiteral("invalid"), QStringLiteral("The radius must be 10 to 5000 m"));
    Json& list = d["locations"];
    // Looks for the id set above. An id the caller sent must exist, so a location deleted or
    // misspelt is refused rather than created anew; without one, the new record is appended.
    auto existing = std::find_if(list.begin(), list.end(), [&](const Json& l) { return l["id"] == wire["id"]; });
    if (id && existing == list.end())
        refuse(QStringLiteral("not_found"), QStringLiteral("No such work location"));
    if (existing != list.end())
        *existing = location.toJson();
    else
        list.push_back(location.toJson());
    attendanceCommit(services);
    return Json::object();
}

Json savePolicy(const HeadRequest& r)
{
    requireCommand(r);
    requireManager(r);
    const AttendancePolicy policy = AttendancePolicy::fromJson(json::getObject(r.arguments(), "policy"));
    // 720 hours is 30 days. punchCommand refuses punches older than this limit, and at least one
    // hour is kept so that a short loss of connection does not cost a punch.
    if (policy.offlineLimitHours < 1 || policy.offlineLimitHours > 720)
        refuse(QStringLiteral("invalid"), QStringLiteral("The limit must be 1 to 720 hours"));
    // Replaces the whole policy. Punches already stored keep the flags they were given under the
    // old one.
    attendanceDocument(*r.services)["policy"] = policy.toJson();
    attendanceCommit(*r.services);
    return Json::object();
}

// What an approved request changes: a correction adds the corrected punch (once, under the
// request's id); overtime is only recorded as approved.
void applyRequest(HeadServices& services, const Json& stored)
{
    // Runs either from attendanceRequest, when no flow governs the request, or from the approval
    // outcome. It does not commit; both callers do so afterwards.
    if (stored.value("kind", std::string()) != "correction")
        return;
    const auto at = tryParseIso(json::getString(stored, "at"));
    if (!at)
        return;
    Json& d = attendanceDocument(services);
    // The id follows from the request's, so applying the same request twice finds the first punch
    // and stops: a request "req-2" can only ever add "corrected-req-2".
    const std::string id = "corrected-" + json::getString(stored, "id").toStdString();
    for (const Json& p : d["punches"])
        if (p.value("id", std::string()) == id)
            return;
    // The punch is added beside the existing ones, none of which is changed or removed. It is not
    // judged, so device, position and flags keep their defaults.
    Punch punch;
    punch.id = QString::fromStdString(id);
    punch.person = json::getString(stored, "person");
    punch.kind = json::getString(stored, "punch");
    punch.at = *at;
    punch.received = QDateTime::currentDateTimeUtc();
    d["punches"].push_back(punch.toJson());
}

Json attendanceRequest(const HeadRequest& r)
{
    requireCommand(r);
    HeadServices& services = *r.services;
    Json& d = attendanceDocument(services);
    const Json& args = r.arguments();
    const QString kind = json::getString(args, "kind");
    // Built up as a local value and put into the list only at the end, so a refusal on the way
    // leaves no half-filled request behind.
    Json stored{{"id", numberedId(d, QStringLiteral("req"))}, {"person", callerPerson(r)}, {"kind", kind}};
    if (kind == QLatin1String("correction")) {
        const QString punch = json::getString(args, "punch");
        if (punch != QLatin1String("in") && punch != QLatin1String("out"))
            refuse(QStringLiteral("invalid"), QStringLiteral("A correction is of a clock-in or a clock-out"));
        if (!tryParseIso(json::getString(args, "at")))
            refuse(QStringLiteral("invalid"), QStringLiteral("The time is not a time"));
        stored["punch"] = punch;
        // Kept as the text that was sent; the check above only makes sure that applyRequest can
        // parse it later.
        stored["at"] = json::getString(args, "at");
    } else if (kind == QLatin1String("overtime")) {
        const qint64 minutes = json::getInt(args, "minutes");
        if (minutes < 1 || minutes > 24 * 60)
            refuse(QStringLiteral("invalid"), QStringLiteral("Overtime is 1 to 1440 minutes"));
        // The overtime's day goes under "at", like a correction's time, so the metadata below can
        // read the same field for both kinds.
        stored["at"] = json::getString(args, "date");
        stored["minutes"] = minutes;
    } else {
        refuse(QStringLiteral("invalid"), QStringLiteral("Unknown kind of request"));
    }
    stored["reason"] = json::getString(args, "reason");

    // The submission carries no command. The change is held in the stored request, and the outcome
    // handler in addAttendanceServices applies it from there.
    ApprovalSubmission submission;
    submission.entityType = kAttendanceRequestKind;
    submission.entityId = json::getString(stored, "id");
    submission.requester = r.caller;
    submission.metadata = Json{{"kind", kind}, {"at", stored.at("at")}, {"reason", stored.at("reason")}};
    if (stored.contains("punch"))
        submission.metadata["punch"] = stored.at("punch");
    if (stored.contains("minutes"))
        submission.metadata["minutes"] = stored.at("minutes");
    // An id means that a flow governs the request and it has to wait; none means that it takes
    // effect now.
    const std::optional<QString> approval = raiseApprovalRequest(services, submission);
    if (approval) {
        stored["status"] = "pending";
        // The only link from the approval back to this request: the outcome handler finds it by
        // this id, and requestView asks for its state with it.
        stored["approval"] = *approval;
    } else {
        stored["status"] = "approved";
        applyRequest(services, stored);
    }
    d["requests"].push_back(std::move(stored));
    // One commit covers both the request and the corrected punch applyRequest may have added.
    attendanceCommit(services);
    return Json::object();
}

// A request as its asker sees it: one that waits shows how its approval stands.
Json requestView(HeadServices& services, const Json& stored)
{
    // Works on a copy, so looking at a request never changes its stored status. A request that is
    // not pending, or has no approval, is shown as it is.
    Json view = stored;
    if (stored.value("status", std::string()) != "pending" || !stored.contains("approval"))
        return view;
    const std::optional<QString> status = approvalStatusOf(services, json::getString(stored, "approval"));
    // A status other than the two waiting ones replaces "pending" in the view. An approval id that
    // is not known leaves it pending.
    if (status && *status != QLatin1String("in_progress") && *status != QLatin1String("pending"))
        view["status"] = *status;
    return view;
}

Json myRequests(const HeadRequest& r)
{
    Json list = Json::array();
    // Compares with the caller's own person, so others' requests are left out; they come in the
    // order they were made, oldest first.
    for (const Json& q : attendanceDocument(*r.services)["requests"])
        if (q.value("person", std::string()) == callerPerson(r).toStdString())
            list.push_back(requestView(*r.services, q));
    return list;
}

// Worked minutes per local day and person over [from, to]: each clock-in paired with the next
// clock-out of the same person; a day's time counts on the day of the clock-in.
struct ReportRow {
    // ISO date text, so sorting it as text also sorts it by time.
    QString day;
    QString person;
    qint64 minutes = 0;
    // Number of flagged punches, counted on the punch's own day and not on that of the clock-in.
    qint64 flagged = 0;
};

QList<ReportRow> reportOf(HeadServices& services, const QDate& from, const QDate& to)
{
    // Keyed by day, then person id, which also gives the finished list its order.
    std::map<std::pair<QString, QString>, ReportRow> rows;
    // Each person's clock-in still waiting for its clock-out. A second clock-in replaces the
    // first: in at 08:00, in at 09:00, out at 17:00 counts 480 minutes, not 540.
    QHash<QString, QDateTime> openSince;
    // Goes through the whole history, not just the period, so that a shift crossing its edge is
    // paired. In at 22:00 on the last day and out at 06:00 gives that last day 480 minutes.
    for (const Punch& p : allPunches(services)) {
        const QDate day = p.at.toLocalTime().date();
        if (p.kind == QLatin1String("in")) {
            openSince[p.person] = p.at;
        } else if (openSince.contains(p.person)) {
            // Taking the clock-in away means a second clock-out in a row finds none and adds
            // nothing. One still open at the end adds nothing either.
            const QDateTime start = openSince.take(p.person);
            const QDate startDay = start.toLocalTime().date();
            if (startDay >= from && startDay <= to) {
                ReportRow& row = rows[{startDay.toString(Qt::ISODate), p.person}];
                row.day = startDay.toString(Qt::ISODate);
                row.person = p.person;
                // Each pair is cut to whole minutes before adding: two pairs of 90 seconds give 2
                // minutes, not 3.
                row.minutes += start.secsTo(p.at) / 60;
            }
        }
        // Looks at clock-ins and clock-outs alike and may create the row itself, so a day can show
        // flagged punches with 0 minutes.
        if (day >= from && day <= to && !p.flags.isEmpty()) {
            ReportRow& row = rows[{day.toString(Qt::ISODate), p.person}];
            row.day = day.toString(Qt::ISODate);
            row.person = p.person;
            ++row.flagged;
        }
    }
    QList<ReportRow> list;
    for (auto& [key, row] : rows)
        list.append(row);
    return list;
}

std::pair<QDate, QDate> periodOf(const Json& args)
{
    const QDate from = QDate::fromString(json::getString(args, "from"), Qt::ISODate);
    const QDate to = QDate::fromString(json::getString(args, "to"), Qt::ISODate);
    // Both ends belong to the period, so the same day twice is a valid period of one day.
    if (!from.isValid() || !to.isValid() || from > to)
        refuse(QStringLiteral("invalid"), QStringLiteral("The period is not a period"));
    return {from, to};
}

Json report(const HeadRequest& r)
{
    requireManager(r);
    const auto [from, to] = periodOf(r.arguments());
    Json list = Json::array();
    for (const ReportRow& row : reportOf(*r.services, from, to))
        list.push_back(Json{{"day", row.day}, {"name", nameOf(*r.services, row.person).value_or(row.person)},
                            {"minutes", row.minutes}, {"flagged", row.flagged}});
    return list;
}

QString csvField(const QString& text)
{
    // Only a text with a comma, a quote or a line break needs quoting. Quotes inside are doubled:
    // a "b" becomes "a ""b""".
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Builds the CSV and records who took it and for which period. Rights are checked by the callers:
// exportCsv comes here for owners, download for an approved ask.
Json exportOf(const HeadRequest& r, const QDate& from, const QDate& to)
{
    HeadServices& services = *r.services;
    const QList<ReportRow> rows = reportOf(services, from, to);
    QString csv = QStringLiteral("day,person,name,minutes,flagged\r\n");
    for (const ReportRow& row : rows)
        csv += QStringList{row.day, csvField(row.person), csvField(nameOf(services, row.person).value_or(row.person)),
                           QString::number(row.minutes), QString::number(row.flagged)}
                   .join(QLatin1Char(','))
             + QStringLiteral("\r\n");
    Json& d = attendanceDocument(services);
    d["exports"].push_back(Json{{"name", nameOf(services, callerPerson(r)).value_or(callerPerson(r))}, {"person", callerPerson(r)},
                                {"from", from.toString(Qt::ISODate)}, {"to", to.toString(Qt::ISODate)},
                                {"at", toIsoUtc(QDateTime::currentDateTimeUtc())}});
    // Besides the new export record, this also saves the "taken" status download set on the ask
    // just before.
    attendanceCommit(services);
    return Json{{"csv", csv}, {"rows", rows.size()}};
}

Json exportCsv(const HeadRequest& r)
{
    requireCommand(r);
    requireManager(r);
    const auto [from, to] = periodOf(r.arguments());
    if (r.caller.isOwner())
        return exportOf(r, from, to);
    Json& d = attendanceDocument(*r.services);
    // Only the period is kept, not the figures: download works the report out afresh, so punches
    // added while the ask waited are included.
    const QString id = numberedId(d, QStringLiteral("ask"));
    d["asks"].push_back(Json{{"id", id}, {"person", callerPerson(r)}, {"from", from.toString(Qt::ISODate)},
                             {"to", to.toString(Qt::ISODate)}, {"status", "pending"}});
    attendanceCommit(*r.services);
    return Json{{"pending", id}};
}

Json download(const HeadRequest& r)
{
    requireCommand(r);
    requireManager(r);
    const QString id = json::getString(r.arguments(), "ask");
    Json& d = attendanceDocument(*r.services);
    for (Json& ask : d["asks"]) {
        // Another person's ask is passed over like a wrong id, so the caller gets "not_found" and
        // does not learn that it exists.
        if (ask.value("id", std::string()) != id.toStdString() || ask.value("person", std::string()) != callerPerson(r).toStdString())
            continue;
        if (ask.value("status", std::string()) != "approved")
            refuse(QStringLiteral("invalid"), QStringLiteral("This export is not approved"));
        const auto until = tryParseIso(json::optString(ask, "until").value_or(QString()));
        // An approved ask without a readable end time counts as expired, just like one whose time
        // has passed.
        if (!until || *until < QDateTime::currentDateTimeUtc()) {
            ask["status"] = "expired";
            // Has to come before refuse, which leaves the function; otherwise the expired status
            // would not be saved.
            attendanceCommit(*r.services);
            refuse(QStringLiteral("invalid"), QStringLiteral("The approval has expired"));
        }
        // Makes the approval good for one download: the next try finds a status other than
        // "approved" and is refused. exportOf commits it.
        ask["status"] = "taken";
        // The dates are not checked again, since exportCsv stored them from a period that periodOf
        // had accepted.
        return exportOf(r, QDate::fromString(json::getString(ask, "from"), Qt::ISODate),
                        QDate::fromString(json::getString(ask, "to"), Qt::ISODate));
    }
    refuse(QStringLiteral("not_found"), QStringLiteral("No such export request"));
}

Json listOf(const HeadRequest& r, const char* list)
{
    requireManager(r);
    // Gives the stored list as it is, in the order the records were added.
    return attendanceDocument(*r.services)[list];
}

} // namespace

void addAttendanceServices(HeadServices& services)
{
    services.on(calls::me, me);
    services.on(calls::punch, punchCommand);
    services.on(calls::punches, punchesSince);
    services.on(calls::board, board);
    services.on(calls::kioskRoster, kioskRoster);
    // The two PIN calls are registered as asynchronous because they wait for the hashing and the
    // replica's write; the others answer directly.
    services.onAsync(calls::setKioskPin, setKioskPin);
    services.onAsync(calls::clearKioskPin, clearKioskPin);
    services.on(calls::locations, locations);
    services.on(calls::saveLocation, saveLocation);
    services.on(calls::savePolicy, savePolicy);
    services.on(calls::request, attendanceRequest);
    services.on(calls::myRequests, myRequests);
    services.on(calls::report, report);
    services.on(calls::exports, [](const HeadRequest& r) { return listOf(r, "exports"); });
    services.on(calls::exportAsks, [](const HeadRequest& r) { return listOf(r, "asks"); });
    services.on(calls::exportCsv, exportCsv);
    services.on(calls::download, download);
    // A request decided in the approvals takes the decision's outcome; an approved one applies.
    onApprovalOutcome(kAttendanceRequestKind, [](HeadServices& head, const Json& approval, bool approved) {
        // Finds the request by the approval id stored when it was raised. Requests that applied at
        // once have no such id and yield null here, so they do not match. If none matches, nothing
        // is changed or published.
        Json& d = attendanceDocument(head);
        for (Json& stored : d["requests"]) {
            if (stored.value("approval", Json()) != approval.at("id"))
                continue;
            stored["status"] = approved ? "approved" : "rejected";
            // Adding the punch while looping is sound because applyRequest appends to "punches"
            // and the loop runs over "requests". The commit comes last and saves the status and
            // the punch together.
            if (approved)
                applyRequest(head, stored);
            attendanceCommit(head);
            return;
        }
    });
}

} // namespace tarvo::testing

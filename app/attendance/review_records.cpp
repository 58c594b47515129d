/*
 * Turns the head's JSON answers into plain records for the pages to list, and builds the arguments
 * for saving a work location. Required keys are read with helpers that fail when the key is
 * missing; optional ones fall back to an empty text, 0 or false, or stay an empty optional where
 * the difference matters. Lists go through readRecords, so one bad element fails the whole answer
 * instead of being left out.
 */
#include "attendance/review_records.h"

namespace tarvo::attendance {

AttendanceRequest AttendanceRequest::fromJson(const Json& map)
{
    // The result is not used: the call is here to fail, with this name, when the value is not an
    // object.
    json::asObject(map, "attendance request");
    AttendanceRequest request;
    request.kind = json::optString(map, "kind").value_or(QString());
    // The day of an overtime may come as the head keeps it; a number is shown as its digits.
    if (const auto at = map.find("at"); at != map.end() && at->is_number_integer())
        request.at = QString::number(at->get<qint64>());
    else
        request.at = json::optString(map, "at").value_or(QString());
    // Kept optional so that key() can tell a request without minutes from one for 0 minutes.
    request.minutes = json::optInt(map, "minutes");
    request.punch = json::optString(map, "punch").value_or(QString());
    request.status = json::optString(map, "status").value_or(QString());
    request.reason = json::optString(map, "reason").value_or(QString());
    return request;
}

// Overtime of 90 minutes with `at` "20260105" gives "overtime", "20260105", "" and "90", joined by
// line breaks; the empty punch keeps its place, so fields cannot shift. Status and reason are left
// out, so the key stays the same when the request is decided. Two requests asking for the same
// thing share a key.
QString AttendanceRequest::key() const
{
    return QStringList{kind, at, punch, minutes ? QString::number(*minutes) : QString()}.join(QLatin1Char('\n'));
}

BoardEntry BoardEntry::fromJson(const Json& map)
{
    json::asObject(map, "board entry");
    BoardEntry entry;
    entry.person = json::getString(map, "person");
    entry.name = json::optString(map, "name").value_or(QString());
    entry.in = json::optBool(map, "in").value_or(false);
    entry.since = json::optString(map, "since").value_or(QString());
    entry.last = json::optString(map, "last").value_or(QString());
    return entry;
}

ReportRow ReportRow::fromJson(const Json& map)
{
    json::asObject(map, "report row");
    // Filled by position, so the values must follow the order of the fields in ReportRow;
    // `minutes` and `flagged` have the same type, and swapping them would still compile.
    return ReportRow{json::optString(map, "day").value_or(QString()), json::optString(map, "name").value_or(QString()), json::optInt(map, "minutes").value_or(0),
                     json::optInt(map, "flagged").value_or(0)};
}

ExportAsk ExportAsk::fromJson(const Json& map)
{
    json::asObject(map, "export request");
    // Five texts in a row, again matched by position only: a reordered field in ExportAsk would
    // quietly receive its neighbour's value.
    return ExportAsk{json::getString(map, "id"), json::optString(map, "from").value_or(QString()), json::optString(map, "to").value_or(QString()), json::optString(map, "status").value_or(QString()),
                     json::optString(map, "until").value_or(QString())};
}

PastExport PastExport::fromJson(const Json& map)
{
    json::asObject(map, "past export");
    return PastExport{json::optString(map, "name"), json::optString(map, "person").value_or(QString()), json::optString(map, "from").value_or(QString()), json::optString(map, "to").value_or(QString()),
                      json::optString(map, "at").value_or(QString())};
}

WeekPunch WeekPunch::fromJson(const Json& map)
{
    // The name sits beside the punch's own keys in the same object, so `map` is read twice. The
    // punch is read first, and its failure is the one reported when both are wrong.
    return WeekPunch{Punch::fromJson(map), json::optString(map, "name")};
}

OwnAttendance OwnAttendance::fromJson(const Json& answer)
{
    json::asObject(answer, "attendance.me");
    OwnAttendance own;
    own.punches = readRecords<Punch>(json::at(answer, "punches"), "punches");
    own.policy = AttendancePolicy::fromJson(json::getObject(answer, "policy"));
    own.in = json::optBool(answer, "in").value_or(false);
    return own;
}

Branches branchesFromJson(const Json& map)
{
    Branches branches;
    // JSON keys are always texts, so only the name needs a type check.
    for (const auto& [id, name] : json::asObject(map, "branches").items())
        branches.append({json::fromUtf8(id), json::asString(name, "branch name")});
    return branches;
}

std::optional<QString> branchNameOf(const Branches& branches, const QString& id)
{
    // The first match wins. A branch whose name is "" still answers "", which differs from the
    // nothing given for an unknown id.
    for (const auto& [key, name] : branches)
        if (key == id)
            return name;
    return std::nullopt;
}

StaffMember StaffMember::fromJson(const Json& map)
{
    json::asObject(map, "person");
    StaffMember member;
    member.id = json::getString(map, "id");
    member.name = json::getString(map, "name");
    member.branch = json::optString(map, "branch");
    member.active = json::optBool(map, "active").value_or(false);
    // Any one role is enough: ["cashier", "owner"] makes an owner. The match is exact, so "Owner"
    // does not count, and an element that is not text is passed over without failing the read.
    if (const Json* roles = json::optArray(map, "roles"))
        for (const Json& role : *roles)
            member.owner = member.owner || (role.is_string() && role.get<std::string>() == "owner");
    return member;
}

StaffDirectory StaffDirectory::fromJson(const Json& answer)
{
    json::asObject(answer, "people.list");
    StaffDirectory directory;
    directory.people = readRecords<StaffMember>(json::at(answer, "people"), "people");
    // Without "branches" the list stays empty, and branchNameOf then finds no name for anybody's
    // branch.
    if (const Json* branches = json::optObject(answer, "branches"))
        directory.branches = branchesFromJson(*branches);
    return directory;
}

QList<StaffMember> StaffDirectory::staff() const
{
    QList<StaffMember> out;
    for (const StaffMember& member : people)
        if (member.isStaff())
            out.append(member);
    return out;
}

PinHolder PinHolder::fromJson(const Json& map)
{
    json::asObject(map, "roster entry");
    return PinHolder{json::getString(map, "person")};
}

WorkPlaces WorkPlaces::fromJson(const Json& answer)
{
    json::asObject(answer, "attendance.locations");
    WorkPlaces places;
    places.locations = readRecords<WorkLocation>(json::at(answer, "locations"), "locations");
    places.branches = branchesFromJson(json::getObject(answer, "branches"));
    places.policy = AttendancePolicy::fromJson(json::getObject(answer, "policy"));
    return places;
}

CsvExport CsvExport::fromJson(const Json& answer)
{
    json::asObject(answer, "export");
    CsvExport out;
    // The key's presence alone decides: {"pending": null} and {"pending": false} both count as
    // waiting.
    out.pending = answer.contains("pending");
    out.csv = json::optString(answer, "csv").value_or(QString());
    out.rows = json::optInt(answer, "rows").value_or(0);
    return out;
}

Json saveLocationArgs(const WorkLocation& location, bool isNew)
{
    // Works on the JSON made from the location, so dropping the id leaves the caller's record as
    // it was.
    Json fields = location.toJson();
    if (isNew)
        fields.erase("id");
    return Json{{"location", std::move(fields)}};
}

} // namespace tarvo::attendance

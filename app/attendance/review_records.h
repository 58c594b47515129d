#pragma once

#include "attendance/attendance_records.h"
#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The records the managers' and the member's review pages list: own requests, today's board, the
// report, the export requests and the export history, the week's punches, the person's own
// attendance, the staff, the PIN holders and the work locations. Each reads one element of the head's answer;
// a value of the wrong type fails the read naming the field (absent or null reads as empty, 0 or
// false), and keys the page does not use are ignored.
namespace tarvo::attendance {

// One of the person's own requests ("attendance.myRequests").
struct AttendanceRequest {
    QString kind;   // "correction" or "overtime"
    QString at;     // a correction: the corrected moment (ISO-8601); overtime: the day as sent
    std::optional<qint64> minutes; // overtime only
    QString punch;  // a correction: "in" or "out"
    QString status;
    QString reason;

    static AttendanceRequest fromJson(const Json& map);
    // The head sends no id: a request is known by what it asks for.
    QString key() const;
    bool isOvertime() const { return kind == QLatin1String("overtime"); }
    bool operator==(const AttendanceRequest&) const = default;
};

// One person on today's board ("attendance.board"); "person" is required.
struct BoardEntry {
    QString person;
    QString name;
    bool in = false; // exactly true while clocked in
    QString since;   // the clock-in (ISO-8601), for people at work
    QString last;    // the last punch (ISO-8601), for people who clocked out

    static BoardEntry fromJson(const Json& map);
    bool operator==(const BoardEntry&) const = default;
};

// One person's day in the report ("attendance.report").
struct ReportRow {
    QString day;
    QString name;
    qint64 minutes = 0;
    qint64 flagged = 0;

    static ReportRow fromJson(const Json& map);
    QString key() const { return day + QLatin1Char('\n') + name; }
    bool operator==(const ReportRow&) const = default;
};

// A request to export the report ("attendance.exportAsks"); "id" is required.
struct ExportAsk {
    QString id;
    QString from;
    QString to;
    QString status; // "approved", "refused", "taken", "expired", otherwise waiting
    QString until;  // when approved: until when it can be downloaded (ISO-8601)

    static ExportAsk fromJson(const Json& map);
    bool isApproved() const { return status == QLatin1String("approved"); }
    bool operator==(const ExportAsk&) const = default;
};

// One export already made ("attendance.exports").
struct PastExport {
    std::optional<QString> name;
    QString person;
    QString from;
    QString to;
    QString at;

    static PastExport fromJson(const Json& map);
    QString key() const { return at + QLatin1Char('\n') + person + QLatin1Char('\n') + from + QLatin1Char('\n') + to; }
    bool operator==(const PastExport&) const = default;
};

// One punch of everyone's week ("attendance.punches"): the punch and the name of its person as
// the head knows it (text or null).
struct WeekPunch {
    Punch punch;
    std::optional<QString> name;

    // The punch as Punch::fromJson reads it; a "name" of another type than text fails the read.
    static WeekPunch fromJson(const Json& map);
    // Who the row names: the head's name, else the person's id.
    QString shownName() const { return name.value_or(punch.person); }
    bool operator==(const WeekPunch&) const = default;
};

// The person's own attendance ("attendance.me"): their punches, the policy in force and whether
// the head counts them as clocked in.
struct OwnAttendance {
    bool in = false; // exactly true while clocked in
    AttendancePolicy policy;
    QList<Punch> punches;

    // "punches" (a list of punches) and "policy" (a map) are required; "in" is true only when it
    // is exactly true, and another type than a boolean fails the read.
    static OwnAttendance fromJson(const Json& answer);
    bool operator==(const OwnAttendance&) const = default;
};

// The branches as the head names them: (id, name) in the head's order.
using Branches = QList<std::pair<QString, QString>>;
// A map from branch id to branch name; every name must be text.
Branches branchesFromJson(const Json& map);
// The name of branch `id`; none when `branches` does not have it.
std::optional<QString> branchNameOf(const Branches& branches, const QString& id);

// One person of the company's list ("people.list"), as far as attendance needs them.
struct StaffMember {
    QString id;
    QString name;
    std::optional<QString> branch;
    bool active = false; // exactly true for someone who works here
    bool owner = false;  // one of the roles is "owner"

    // "id" and "name" are required texts (a row shows the name); "branch" is text when present,
    // "active" a boolean and "roles" a list. A value of another type fails the read naming the field.
    static StaffMember fromJson(const Json& map);
    // Counts among the staff: active and not an owner.
    bool isStaff() const { return active && !owner; }
    bool operator==(const StaffMember&) const = default;
};

// The company's people and branch names ("people.list"); "people" is required, "branches" may be
// left out.
struct StaffDirectory {
    Branches branches;
    QList<StaffMember> people;

    static StaffDirectory fromJson(const Json& answer);
    // The people who count among the staff, in the head's order.
    QList<StaffMember> staff() const;
    bool operator==(const StaffDirectory&) const = default;
};

// Someone who may clock in with a PIN on a till ("attendance.kioskRoster"); "person" is required.
struct PinHolder {
    QString person;

    static PinHolder fromJson(const Json& map);
    bool operator==(const PinHolder&) const = default;
};

// The company's work locations, the branch names and the policy ("attendance.locations"); all
// three are required.
struct WorkPlaces {
    Branches branches;
    QList<WorkLocation> locations;
    AttendancePolicy policy;

    static WorkPlaces fromJson(const Json& answer);
    bool operator==(const WorkPlaces&) const = default;
};

// What "attendance.export" and "attendance.download" answer: the CSV text and how many rows
// it holds, or (an export that needs the owner's approval first) that it waits.
struct CsvExport {
    bool pending = false; // the answer carries "pending"
    QString csv;
    qint64 rows = 0;

    // The answer must be a map; "csv" is text and "rows" an integer when present.
    static CsvExport fromJson(const Json& answer);
    bool operator==(const CsvExport&) const = default;
};

// The arguments of "attendance.saveLocation": {"location": the location's keys}, without "id" for
// a new location.
Json saveLocationArgs(const WorkLocation& location, bool isNew);

// A list answer read element by element; an answer that is no list fails naming `what`.
template <typename T>
QList<T> readRecords(const Json& answer, std::string_view what)
{
    QList<T> out;
    for (const Json& element : json::asArray(answer, what))
        out.append(T::fromJson(element));
    return out;
}

} // namespace tarvo::attendance

#pragma once

#include "core/json.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tarvo::leave {

// One kind of leave (annual, sick and the like), as "leave.me" and "leave.types" send it.
struct LeaveType {
    QString id;
    QString name;
    // The yearly allowance in whole days; 0 (or less) means no limit and no balance.
    qint64 daysPerYear = 0;
    bool paid = true;
    bool active = true;

    // Reads the five keys; "id" is required, a null counts as absent, a value of another type
    // fails the read.
    static LeaveType fromJson(const Json& map);
    Json toJson() const;
    bool operator==(const LeaveType&) const = default;
};

// One request for leave, as "leave.me" (the member's own) and "leave.requests" (everyone's) send
// it. Days are the texts the head sent, shown as they came.
struct LeaveRequest {
    // The head's id of the request, when it sends one.
    std::optional<QString> id;
    QString type;
    QString start;
    QString end;
    // The length in half-days; required.
    qint64 halfDays = 0;
    QString status;
    // Everyone's list only: who asked, by id and (when the head knows it) by name.
    QString person;
    std::optional<QString> name;

    // Reads one request: "half_days" must be an integer; "type", "start", "end", "status",
    // "person" and "name" are texts when present (absent or null reads as empty, or no name);
    // a value of another type fails the read naming the field. Other keys are ignored.
    static LeaveRequest fromJson(const Json& map);
    // What the request is known by in a list: the head's id, else who asked, the type and the days.
    QString key() const;
    bool operator==(const LeaveRequest&) const = default;
};

// A day off for the whole company.
struct Holiday {
    QString day;
    QString name;

    // "day" is a required text, "name" a text (absent or null reads as empty).
    static Holiday fromJson(const Json& map);
    bool operator==(const Holiday&) const = default;
};

// A list of records read one by one with `read`; an answer that is no list fails naming `what`.
template <typename T>
QList<T> readAll(const Json& list, std::string_view what)
{
    QList<T> out;
    for (const Json& element : json::asArray(list, what))
        out.append(T::fromJson(element));
    return out;
}

// What "leave.me" gives the leave page: the types in the head's order, the remaining half-days
// per type id, the member's requests and the company's holidays.
struct LeaveOverview {
    QList<LeaveType> types;
    QMap<QString, qint64> balances;
    QList<LeaveRequest> requests;
    QList<Holiday> holidays;

    // Fails when the answer is no map or lacks one of its four keys, or a part has another shape.
    static LeaveOverview fromJson(const Json& answer);
};

// The text of a count of half-days: "0", "½", "1", "1½", "12".
QString halfDayText(qint64 halfDays);
// "Days: 1½" / "1½ hari".
QString daysLabel(qint64 halfDays);
// The text of a request status in the current language; an unknown status (or none) reads
// "Couldn't be submitted". A request held in a flow of several steps ("in_progress") waits too.
QString statusLabel(const QString& status);
// A local calendar day as the head reads it: "2025-05-05".
QString dayText(const QDate& day);

// The type the ask form starts on: the first paid type with an allowance, else the first paid
// type, else the first type; none for an empty list.
std::optional<QString> defaultTypeId(const QList<LeaveType>& types);
// The name of the type a request names; the id itself when no loaded type has it.
QString typeName(const QList<LeaveType>& types, const QString& typeId);

// The two lines of a request's row. The member's own list leads with the type and the days
// ("Cuti tahunan · 2025-05-05 – 2025-05-06" over "Days: 2 · Approved"); everyone's list leads with
// who asked ("Sari · Cuti tahunan" over "2025-05-05 – 2025-05-06 · Days: 2 · Approved").
struct RequestLines {
    QString title;
    QString details;
};
RequestLines ownRequestLines(const QList<LeaveType>& types, const LeaveRequest& request);
RequestLines everyoneRequestLines(const QList<LeaveType>& types, const LeaveRequest& request);

// The arguments of "leave.request", exactly "type", "start", "end", "half" and "reason": the
// half-day flag goes only with a one-day range.
Json requestArgs(const QString& type, const QDate& first, const QDate& last, bool half, const QString& reason);
// How many of `requests` ask for the type and the days of the arguments of "leave.request".
qsizetype sameRequests(const QList<LeaveRequest>& requests, const Json& args);
// The arguments of "leave.saveType": {"type": {"id" (only when editing), "name", "days_per_year",
// "paid", "active"}}; the days are 0 when the text is no decimal integer.
Json saveTypeArgs(const std::optional<QString>& id, const QString& name, const QString& days, bool paid, bool active);

} // namespace tarvo::leave

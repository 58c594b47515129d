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

// What "leave.me" gives the leave page: the types in the head's order, the remaining half-days
// per type id, the member's requests and the company's holidays (both as the head sent them).
struct LeaveOverview {
    QList<LeaveType> types;
    QMap<QString, qint64> balances;
    Json requests = Json::array();
    Json holidays = Json::array();

    // Fails when the answer is no map or lacks one of its four keys, or a part has another shape.
    static LeaveOverview fromJson(const Json& answer);
};

// The text of a count of half-days: "0", "½", "1", "1½", "12".
QString halfDayText(qint64 halfDays);
// "Days: 1½" / "1½ hari".
QString daysLabel(qint64 halfDays);
// The text of a request status in the current language; an unknown status (or none) reads
// "Couldn't be submitted". A request held in a flow of several steps ("in_progress") waits too.
QString statusLabel(const Json& status);
// A local calendar day as the head reads it: "2025-05-05".
QString dayText(const QDate& day);

// The type the ask form starts on: the first paid type with an allowance, else the first paid
// type, else the first type; none for an empty list.
std::optional<QString> defaultTypeId(const QList<LeaveType>& types);
// The name of the type a request names; the id itself when no loaded type has it.
QString typeName(const QList<LeaveType>& types, const Json& typeId);
// The value under `key` written as text, as it came ("" when absent).
QString textOf(const Json& map, const char* key);

// The arguments of "leave.request": the half-day flag goes only with a one-day range. The
// command's id (`clientId`) lets the head answer a retry with the request it already made.
Json requestArgs(const QString& type, const QDate& first, const QDate& last, bool half, const QString& reason,
                 const QString& clientId);
// The arguments of "leave.saveType": {"type": {"id" (only when editing), "name", "days_per_year",
// "paid", "active"}}; the days are 0 when the text is no decimal integer.
Json saveTypeArgs(const std::optional<QString>& id, const QString& name, const QString& days, bool paid, bool active);

} // namespace tarvo::leave

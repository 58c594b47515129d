#include "leave/leave_records.h"

#include "core/local_dates.h"
#include "leave/leave_strings.h"

#include <algorithm>

namespace tarvo::leave {

namespace {

const QString kDot = QStringLiteral(" \u00B7 ");

// The request's days in the one date form; day texts that are no dates stay as the head sent them.
QString spanOf(const LeaveRequest& request)
{
    const QDate first = QDate::fromString(request.start, Qt::ISODate);
    const QDate last = QDate::fromString(request.end, Qt::ISODate);
    if (first.isValid() && last.isValid())
        return formatDateRange(first, last);
    return request.start + QStringLiteral(" \u2013 ") + request.end;
}

} // namespace

LeaveRequest LeaveRequest::fromJson(const Json& map)
{
    json::asObject(map, "leave request");
    LeaveRequest request;
    request.id = json::optString(map, "id");
    request.type = json::optString(map, "type").value_or(QString());
    request.start = json::optString(map, "start").value_or(QString());
    request.end = json::optString(map, "end").value_or(QString());
    request.halfDays = json::getInt(map, "half_days");
    request.status = json::optString(map, "status").value_or(QString());
    request.person = json::optString(map, "person").value_or(QString());
    request.name = json::optString(map, "name");
    return request;
}

QString LeaveRequest::key() const
{
    if (id)
        return QStringLiteral("id:") + *id;
    return QStringList{person, type, start, end}.join(QLatin1Char('\n'));
}

Holiday Holiday::fromJson(const Json& map)
{
    json::asObject(map, "holiday");
    return Holiday{json::getString(map, "day"), json::optString(map, "name").value_or(QString())};
}

LeaveType LeaveType::fromJson(const Json& map)
{
    json::asObject(map, "leave type");
    LeaveType type;
    type.id = json::getString(map, "id");
    type.name = json::optString(map, "name").value_or(QString());
    type.daysPerYear = json::optInt(map, "days_per_year").value_or(0);
    type.paid = json::optBool(map, "paid").value_or(true);
    type.active = json::optBool(map, "active").value_or(true);
    return type;
}

Json LeaveType::toJson() const
{
    return Json{{"id", id}, {"name", name}, {"days_per_year", daysPerYear}, {"paid", paid}, {"active", active}};
}

LeaveOverview LeaveOverview::fromJson(const Json& answer)
{
    json::asObject(answer, "leave.me answer");
    LeaveOverview overview;
    for (const Json& type : json::getArray(answer, "types"))
        overview.types.append(LeaveType::fromJson(type));
    const Json& balances = json::getObject(answer, "balances");
    for (auto it = balances.begin(); it != balances.end(); ++it)
        overview.balances.insert(json::fromUtf8(it.key()), json::asInt(it.value(), "balance"));
    overview.requests = readAll<LeaveRequest>(json::getArray(answer, "requests"), "requests");
    overview.holidays = readAll<Holiday>(json::getArray(answer, "holidays"), "holidays");
    return overview;
}

QString halfDayText(qint64 halfDays)
{
    const qint64 whole = halfDays / 2;
    const bool odd = (halfDays & 1) != 0;
    if (whole != 0)
        return QString::number(whole) + (odd ? QStringLiteral("\u00BD") : QString());
    return odd ? QStringLiteral("\u00BD") : QStringLiteral("0");
}

QString daysLabel(qint64 halfDays)
{
    return tLeave(QStringLiteral("common.days"), {halfDayText(halfDays)});
}

QString statusLabel(const QString& text)
{
    if (text == QLatin1String("pending") || text == QLatin1String("in_progress"))
        return tLeave(QStringLiteral("status.pending"));
    for (const char* known : {"approved", "rejected", "cancelled", "expired"}) {
        if (text == QLatin1String(known))
            return tLeave(QStringLiteral("status.") + text);
    }
    return tLeave(QStringLiteral("status.failed"));
}

QString dayText(const QDate& day)
{
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

std::optional<QString> defaultTypeId(const QList<LeaveType>& types)
{
    for (const LeaveType& type : types) {
        if (type.paid && type.daysPerYear > 0)
            return type.id;
    }
    for (const LeaveType& type : types) {
        if (type.paid)
            return type.id;
    }
    if (!types.isEmpty())
        return types.first().id;
    return std::nullopt;
}

QString typeName(const QList<LeaveType>& types, const QString& id)
{
    for (const LeaveType& type : types) {
        if (type.id == id)
            return type.name;
    }
    return id;
}

RequestLines ownRequestLines(const QList<LeaveType>& types, const LeaveRequest& request)
{
    return RequestLines{typeName(types, request.type) + kDot + spanOf(request),
                        daysLabel(request.halfDays) + kDot + statusLabel(request.status)};
}

RequestLines everyoneRequestLines(const QList<LeaveType>& types, const LeaveRequest& request)
{
    const QString who = request.name.value_or(request.person);
    return RequestLines{who + kDot + typeName(types, request.type),
                        spanOf(request) + kDot + daysLabel(request.halfDays) + kDot + statusLabel(request.status)};
}

Json requestArgs(const QString& type, const QDate& first, const QDate& last, bool half, const QString& reason)
{
    return Json{{"type", type},
                {"start", dayText(first)},
                {"end", dayText(last)},
                {"half", first == last && half},
                {"reason", reason}};
}

qsizetype sameRequests(const QList<LeaveRequest>& requests, const Json& args)
{
    const QString type = json::getString(args, "type");
    const QString start = json::getString(args, "start");
    const QString end = json::getString(args, "end");
    return std::count_if(requests.cbegin(), requests.cend(), [&](const LeaveRequest& request) {
        return request.type == type && request.start == start && request.end == end;
    });
}

Json saveTypeArgs(const std::optional<QString>& id, const QString& name, const QString& days, bool paid, bool active)
{
    Json type = Json::object();
    if (id)
        type["id"] = *id;
    type["name"] = name;
    bool ok = false;
    const qint64 count = days.trimmed().toLongLong(&ok);
    type["days_per_year"] = ok ? count : 0;
    type["paid"] = paid;
    type["active"] = active;
    return Json{{"type", std::move(type)}};
}

} // namespace tarvo::leave

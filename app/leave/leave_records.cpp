#include "leave/leave_records.h"

#include "leave/leave_strings.h"

namespace tarvo::leave {

namespace {

bool isAbsent(const Json& map, const char* key)
{
    const auto found = map.find(key);
    return found == map.end() || found->is_null();
}

} // namespace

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
    overview.requests = json::getArray(answer, "requests");
    overview.holidays = json::getArray(answer, "holidays");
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

QString statusLabel(const Json& status)
{
    const QString text = status.is_string() ? json::fromUtf8(status.get_ref<const std::string&>()) : QString();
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

QString textOf(const Json& map, const char* key)
{
    if (!map.is_object() || isAbsent(map, key))
        return QString();
    const Json& value = map.at(key);
    if (value.is_string())
        return json::fromUtf8(value.get_ref<const std::string&>());
    return json::fromUtf8(value.dump());
}

QString typeName(const QList<LeaveType>& types, const Json& typeId)
{
    const QString id = typeId.is_string() ? json::fromUtf8(typeId.get_ref<const std::string&>())
                                          : json::fromUtf8(typeId.dump());
    for (const LeaveType& type : types) {
        if (type.id == id)
            return type.name;
    }
    return id;
}

Json requestArgs(const QString& type, const QDate& first, const QDate& last, bool half, const QString& reason,
                 const QString& clientId)
{
    return Json{{"type", type},
                {"start", dayText(first)},
                {"end", dayText(last)},
                {"half", first == last && half},
                {"reason", reason},
                {"client_id", clientId}};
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

#include "attendance/review_records.h"

namespace tarvo::attendance {

AttendanceRequest AttendanceRequest::fromJson(const Json& map)
{
    json::asObject(map, "attendance request");
    AttendanceRequest request;
    request.kind = json::optString(map, "kind").value_or(QString());
    // The day of an overtime may come as the head keeps it; a number is shown as its digits.
    if (const auto at = map.find("at"); at != map.end() && at->is_number_integer())
        request.at = QString::number(at->get<qint64>());
    else
        request.at = json::optString(map, "at").value_or(QString());
    request.minutes = json::optInt(map, "minutes");
    request.punch = json::optString(map, "punch").value_or(QString());
    request.status = json::optString(map, "status").value_or(QString());
    request.reason = json::optString(map, "reason").value_or(QString());
    return request;
}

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
    return ReportRow{json::optString(map, "day").value_or(QString()), json::optString(map, "name").value_or(QString()), json::optInt(map, "minutes").value_or(0),
                     json::optInt(map, "flagged").value_or(0)};
}

ExportAsk ExportAsk::fromJson(const Json& map)
{
    json::asObject(map, "export request");
    return ExportAsk{json::getString(map, "id"), json::optString(map, "from").value_or(QString()), json::optString(map, "to").value_or(QString()), json::optString(map, "status").value_or(QString()),
                     json::optString(map, "until").value_or(QString())};
}

PastExport PastExport::fromJson(const Json& map)
{
    json::asObject(map, "past export");
    return PastExport{json::optString(map, "name"), json::optString(map, "person").value_or(QString()), json::optString(map, "from").value_or(QString()), json::optString(map, "to").value_or(QString()),
                      json::optString(map, "at").value_or(QString())};
}

} // namespace tarvo::attendance

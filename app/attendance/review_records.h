#pragma once

#include "core/json.h"

#include <QList>
#include <QString>

#include <optional>

// The records the managers' and the member's review pages list: own requests, today's board, the
// report, the export requests and the export history. Each reads one element of the head's answer;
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

/*
 * Builds the texts of list rows from attendance records. The functions returning RowLines fill it
 * in one order: a symbol name, a title, a subtitle and a closing mark that is mostly empty. Labels
 * come from tAttendance, and parts are joined with kDot. Dates and moments that arrive as text go
 * through whenOf, dayOf or periodOf, which fall back on the raw text, so an unreadable value stays
 * visible and does not cost the whole row.
 */
#include "attendance/attendance_rows.h"

#include "attendance/attendance_strings.h"
#include "core/iso_time.h"
#include "core/local_dates.h"

#include <QDate>
#include <QStringList>

namespace tarvo::attendance {

namespace {

const QString kDot = QStringLiteral(" · ");

// A moment the head sent as ISO-8601 text; a text that is no such moment as it came.
QString whenOf(const QString& iso)
{
    // tryParseIso reports a bad text as none, where parseIso would throw.
    const auto at = tryParseIso(iso);
    return at ? when(*at) : iso;
}

// A day the head sent as "2026-12-17" in the one date form; a text that is no such day as it came.
QString dayOf(const QString& day)
{
    const QDate date = QDate::fromString(day, Qt::ISODate);
    return date.isValid() ? formatDate(date) : day;
}

// A period of two days the head sent, as one date range.
QString periodOf(const QString& from, const QString& to)
{
    const QDate first = QDate::fromString(from, Qt::ISODate);
    const QDate last = QDate::fromString(to, Qt::ISODate);
    // A joint range needs both days. If either is unreadable, each end is shown by itself, so the
    // good one still appears as a date.
    if (first.isValid() && last.isValid())
        return formatDateRange(first, last);
    return dayOf(from) + QStringLiteral(" \u2013 ") + dayOf(to);
}

QString kindText(const QString& kind)
{
    // Any kind other than "in" is shown as out; punchLines picks its symbol by the same test, so
    // text and symbol agree.
    return tAttendance(kind == QLatin1String("in") ? QStringLiteral("tile.in") : QStringLiteral("tile.out"));
}

} // namespace

QString when(const QDateTime& at)
{
    return formatDateTime(at);
}

QString requestStatusText(const QString& status)
{
    // Only a status from this list is made into a string key. Anything else gets the general
    // label, so a new status needs an entry here as well as its text.
    for (const char* known : {"pending", "approved", "rejected", "cancelled", "expired"})
        if (status == QLatin1String(known))
            return tAttendance(QStringLiteral("status.") + QLatin1String(known));
    return tAttendance(QStringLiteral("status.other"));
}

QString workedText(qint64 minutes)
{
    // 125 minutes give 2 and 5, and 60 give 1 and 0; neither number is padded with zeros.
    return tAttendance(QStringLiteral("report.worked"), {QString::number(minutes / 60), QString::number(minutes % 60)});
}

RowLines punchLines(const Punch& punch, const std::optional<QString>& name, bool pending)
{
    QStringList title;
    if (name)
        title << *name;
    // Without a name the title starts with the kind, and joining the list leaves no stray
    // separator.
    title << kindText(punch.kind) << when(punch.at);
    QStringList subtitle;
    if (pending)
        subtitle << tAttendance(QStringLiteral("tile.pending"));
    if (punch.via == QLatin1String("relay"))
        subtitle << tAttendance(QStringLiteral("tile.relay"));
    for (PunchFlag flag : punch.flags)
        subtitle << flagLabel(flag);
    // The closing mark is set only for a flagged punch that is no longer pending. A pending punch
    // still lists its flags in the subtitle.
    return RowLines{punch.kind == QLatin1String("in") ? QStringLiteral("login") : QStringLiteral("logout"), title.join(kDot),
                    subtitle.join(kDot), !punch.flags.isEmpty() && !pending ? QStringLiteral("flag") : QString()};
}

RowLines requestLines(const AttendanceRequest& request)
{
    QString title;
    // The same field is read in two ways: as a day for overtime and as a moment for a correction.
    // Overtime without minutes passes an empty text, not 0.
    if (request.isOvertime())
        title = tAttendance(QStringLiteral("requests.overtimeRow"),
                            {dayOf(request.at), request.minutes ? QString::number(*request.minutes) : QString()});
    else
        title = tAttendance(QStringLiteral("requests.correctionRow"), {kindText(request.punch), whenOf(request.at)});
    return RowLines{request.isOvertime() ? QStringLiteral("more_time") : QStringLiteral("edit_calendar"), title,
                    requestStatusText(request.status) + kDot + request.reason, {}};
}

RowLines boardLines(const BoardEntry& entry)
{
    // Someone who is in is shown by since, someone who is not by last, so only one of the two is
    // read for a row.
    if (entry.in)
        return RowLines{QStringLiteral("work"), entry.name, tAttendance(QStringLiteral("board.since"), {whenOf(entry.since)}), {}};
    return RowLines{QStringLiteral("home"), entry.name, whenOf(entry.last), {}};
}

RowLines absentLines(const StaffMember& member)
{
    return RowLines{QStringLiteral("help_outline"), member.name, {}, {}};
}

RowLines reportLines(const ReportRow& row)
{
    QString subtitle = workedText(row.minutes);
    // The count to check appears only when there is one: 485 minutes with 2 flagged give the
    // worked text for 8 and 5, then the separator and the text for 2.
    if (row.flagged != 0)
        subtitle += kDot + tAttendance(QStringLiteral("week.toCheck"), {QString::number(row.flagged)});
    return RowLines{QStringLiteral("schedule"), dayOf(row.day) + kDot + row.name, subtitle, {}};
}

RowLines exportAskLines(const ExportAsk& ask)
{
    QString subtitle;
    // Approval is tested first because its text also needs the end time. The three statuses in the
    // next branch serve directly as string keys, and any other status, known or not, reads as
    // waiting.
    if (ask.isApproved())
        subtitle = tAttendance(QStringLiteral("report.approved"), {whenOf(ask.until)});
    else if (ask.status == QLatin1String("refused") || ask.status == QLatin1String("taken") || ask.status == QLatin1String("expired"))
        subtitle = tAttendance(QStringLiteral("report.") + ask.status);
    else
        subtitle = tAttendance(QStringLiteral("report.waiting"));
    return RowLines{QStringLiteral("pending_actions"), periodOf(ask.from, ask.to), subtitle, {}};
}

RowLines pastExportLines(const PastExport& past)
{
    // A past export without a name shows its person value in that place.
    return RowLines{QStringLiteral("history"), past.name.value_or(past.person) + kDot + periodOf(past.from, past.to), whenOf(past.at), {}};
}

RowLines pinLines(const StaffMember& member, const Branches& branches, bool hasPin)
{
    // A member without a branch gets this text whatever hasPin says. Returning here also keeps the
    // code below from dereferencing an empty branch.
    if (!member.branch)
        return RowLines{QStringLiteral("pin"), member.name, tAttendance(QStringLiteral("pins.noBranch")), {}};
    // A branch id that the list does not know shows as "?", and the PIN text still follows it.
    return RowLines{QStringLiteral("pin"), member.name,
                    branchNameOf(branches, *member.branch).value_or(QStringLiteral("?")) + kDot
                        + tAttendance(hasPin ? QStringLiteral("pins.hasPin") : QStringLiteral("pins.noPin")),
                    {}};
}

QString placeBranchName(const Branches& branches, const std::optional<QString>& id)
{
    if (id)
        if (const auto name = branchNameOf(branches, *id))
            return *name;
    return tAttendance(QStringLiteral("places.allBranches"));
}

RowLines placeLines(const WorkLocation& location, const Branches& branches)
{
    // Branch and radius are shown for every place; a third part is added only when the place is
    // not active.
    QStringList parts{placeBranchName(branches, location.branch),
                      tAttendance(QStringLiteral("places.radius"), {QString::number(location.radiusM)})};
    if (!location.active)
        parts << tAttendance(QStringLiteral("places.notInUse"));
    return RowLines{QStringLiteral("place"), location.name, parts.join(kDot), {}};
}

} // namespace tarvo::attendance

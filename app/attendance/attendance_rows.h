#pragma once

#include "attendance/attendance_records.h"
#include "attendance/review_records.h"

#include <QDateTime>
#include <QString>

#include <optional>

// How each attendance record reads as a list row: one formatter per row, which every page that
// lists the record uses, in the current language.
namespace tarvo::attendance {

// A moment for the user: the local short date, a blank and the local time of day, in the current
// language.
QString when(const QDateTime& at);
// The text of a request's state ("Waiting for approval", ...; "Couldn't be submitted" for a
// state this device does not know).
QString requestStatusText(const QString& status);
// Worked minutes as hours and minutes ("2 h 15 min").
QString workedText(qint64 minutes);

// What a row shows: a Material Icons name at its start, its title and the muted line under it,
// and a mark at its end (an icon name; empty for none).
struct RowLines {
    QString icon;
    QString title;
    QString subtitle;
    QString mark;
    bool operator==(const RowLines&) const = default;
};

// One punch: an in or out arrow; the name (when given), the kind and when; under it "Waiting to
// reach the head" for a punch not sent yet, "From outside the shop's network" for one that came
// through the relay, and the label of each flag; the flag mark on a punch the head flagged.
RowLines punchLines(const Punch& punch, const std::optional<QString>& name, bool pending);
// One of the person's own requests: what it asks for, then its state and reason.
RowLines requestLines(const AttendanceRequest& request);
// A person on today's board: at work since, or clocked out at their last punch.
RowLines boardLines(const BoardEntry& entry);
// A member of the staff who has not clocked in today.
RowLines absentLines(const StaffMember& member);
// One person's day in the report: the day and the name over the worked time and the punches to check.
RowLines reportLines(const ReportRow& row);
// A request to export the report: its period over its state.
RowLines exportAskLines(const ExportAsk& ask);
// An export already made: who and which period over when.
RowLines pastExportLines(const PastExport& past);
// A member of the staff on the PIN roster: their branch and whether they have a PIN, or that
// they have no branch.
RowLines pinLines(const StaffMember& member, const Branches& branches, bool hasPin);
// A work location: its branch ("All branches" for none), its radius and whether it is in use.
RowLines placeLines(const WorkLocation& location, const Branches& branches);
// A branch's name for the places page: "All branches" for none, the id's name otherwise.
QString placeBranchName(const Branches& branches, const std::optional<QString>& id);

} // namespace tarvo::attendance

#pragma once

#include "core/json.h"
#include "updates/quiet_hours.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::head_admin {

// What the update card reads of the head's update status ("update.status") and of the release it
// offers, worded in the app's current language. The status is the head's answer and so outside
// input: a key that is missing or holds another type counts as not set, never as a failure.

// The key holds exactly true (exactly false).
bool isExactlyTrue(const Json& map, const char* key);
bool isExactlyFalse(const Json& map, const char* key);

// The head's quiet hours ("quiet"), with the defaults where it sends none or something else.
updates::QuietHours quietHoursOf(const Json& status);

// This device's UTC offset now, in minutes.
int deviceUtcOffsetMinutes();
// A minute of the day of a window kept at `windowOffset` minutes from UTC, on a clock
// `deviceOffset` minutes from UTC: minute - windowOffset + deviceOffset, in 0..1439.
int shiftedMinute(int minute, qint64 windowOffset, int deviceOffset);
// "02.00" for 120, "23.45" for 1425.
QString clockText(int minute);
// "Installs 09.00–12.00": the window on this device's clock.
QString quietLine(const updates::QuietHours& quiet, int deviceOffset);
// When an automatic hold ends, in this device's local time: day/month and the clock ("5/3 02.00");
// empty for anything but a valid ISO-8601 text.
QString holdEndsText(const Json& holdEnds);

// Why the release waits (the first of its "waits" is explained), or that it is ready, has failed
// or is being installed; empty when there is nothing to say.
QString releaseWhy(const Json& release, const updates::QuietHours& quiet, int deviceOffset);
// The release notes in the current language ("id" or "en"), else Indonesian, else English; empty
// without notes.
QString releaseNotes(const Json& release);
// The release block's subtitle: the tills-only line, the notes and the explanation, the ones that
// are not empty, one per line.
QString releaseSubtitle(const Json& release, const updates::QuietHours& quiet, int deviceOffset);
// The last install attempt ("last") worded; empty when the offered release has failed (the
// explanation says so already) or for a result the card does not show.
QString lastResultText(const Json& status);

// A device of the release's lists: its name, else "Device " and its id.
QString updateDeviceName(const Json& entry);
// Why a cut-off device must be updated first.
QString cutOffReason(const Json& entry);
// The download's progress as a fraction and its percentage, when "downloading" has an integer
// received and a positive integer size.
struct DownloadProgress {
    double fraction = 0;
    int percent = 0;
};
std::optional<DownloadProgress> downloadProgress(const Json& release);
// The title of a terms row: the company terms of service for "company", else the user terms.
QString releaseTermsTitle(const QString& document);

// The owner's buttons for the offered release.
struct ReleaseButtons {
    bool installNow = false;
    bool approve = false;
    // The number of cut-off devices an approval would leave behind; none without that body.
    std::optional<int> leaveBehind;
    bool skip = true;
};
ReleaseButtons releaseButtons(const Json& release);

// The items of a list under `key`, maps only; empty when there is none.
QList<Json> mapsIn(const Json& map, const char* key);

} // namespace tarvo::head_admin

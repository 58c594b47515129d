#pragma once

#include "core/json.h"
#include "updates/quiet_hours.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarvo::head_admin {

// What the update card reads of the head's update status ("update.status") and of the release it
// offers, worded in the app's current language. The status is the head's answer and so outside
// input. The parts the card acts on are read strictly: the status and the release as maps, the
// release's id as text, its device lists as lists of maps and its terms as a map; a wrong shape
// fails the read naming the field. What the card only shows is read leniently: a key that is
// missing or holds another type counts as not set, never as a failure.

// The key holds exactly true (exactly false).
bool isExactlyTrue(const Json& map, const char* key);
bool isExactlyFalse(const Json& map, const char* key);

// The head's quiet hours ("quiet"), with the defaults where it sends none or something else.
updates::QuietHours quietHoursOf(const Json& status);

// The download's progress as a fraction and its percentage.
struct DownloadProgress {
    double fraction = 0;
    int percent = 0;
    bool operator==(const DownloadProgress&) const = default;
};

// A device of a release's lists ("blockedBy", "cutOff").
struct UpdateDevice {
    std::optional<QString> name;
    QString device; // its id; a value of another type as its JSON text
    QString reason; // why it is cut off: "data", "oldest", else not reported
    QString needs;  // the data version or version it needs, as text

    static UpdateDevice fromJson(const Json& map);
    bool operator==(const UpdateDevice&) const = default;
};

// The release the head offers ("release" of the status); "id" is required.
struct UpdateRelease {
    QString id;
    QString version;
    bool forTillsOnly = false;       // "forHead" is exactly false
    QHash<QString, QString> notes;   // by language code, texts only
    QStringList waits;               // why it waits, texts only, in order
    QString holdEnds;                // when an automatic hold ends (ISO-8601), else empty
    bool ready = false;              // each flag: exactly true
    bool failed = false;
    bool due = false;
    bool approved = false;
    bool staged = false;
    // The download, when "downloading" has an integer received and a positive integer size.
    std::optional<DownloadProgress> downloading;
    QList<UpdateDevice> blockedBy;   // tills with a shift open
    QList<UpdateDevice> cutOff;      // devices to update first
    // The documents of the terms it brings, in the answer's order; none without "terms".
    std::optional<QStringList> terms;
    // The bodies the owner signs to approve it, as sent; none when the head sent none.
    std::optional<Json> toSign;
    std::optional<Json> toSignLeavingBehind;

    static UpdateRelease fromJson(const Json& map);
    bool operator==(const UpdateRelease&) const = default;
};

// The head's update status ("update.status").
struct UpdateStatus {
    bool available = false;          // each flag: exactly true
    bool canInstall = false;
    bool ownerCanApprove = false;
    bool feedStale = false;
    bool automatic = false;
    bool paused = false;
    std::optional<QString> version;  // the version the head runs
    updates::QuietHours quiet;       // as quietHoursOf reads it
    QString last;                    // the last install attempt's result
    std::optional<Json> automaticToSign; // the body the owner signs to turn automatic updates on
    std::optional<UpdateRelease> release;

    static UpdateStatus fromJson(const Json& answer);
    bool operator==(const UpdateStatus&) const = default;
};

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
QString holdEndsText(const QString& holdEnds);

// The version line under the card's title: "Head version " and the version, "-" without one.
QString headVersionText(const UpdateStatus& status);
// The release block's title: "Version ... is available".
QString releaseTitle(const UpdateRelease& release);
// Why the release waits (the first of its "waits" is explained), or that it is ready, has failed
// or is being installed; empty when there is nothing to say.
QString releaseWhy(const UpdateRelease& release, const updates::QuietHours& quiet, int deviceOffset);
// The release notes in the current language ("id" or "en"), else Indonesian, else English; empty
// without notes.
QString releaseNotes(const UpdateRelease& release);
// The release block's subtitle: the tills-only line, the notes and the explanation, the ones that
// are not empty, one per line.
QString releaseSubtitle(const UpdateRelease& release, const updates::QuietHours& quiet, int deviceOffset);
// The last install attempt worded; empty when the offered release has failed (the explanation
// says so already) or for a result the card does not show.
QString lastResultText(const UpdateStatus& status);

// A device of the release's lists: its name, else "Device " and its id.
QString updateDeviceName(const UpdateDevice& entry);
// The row of a till whose open shift holds the release back.
QString blockedByText(const UpdateDevice& till);
// Why a cut-off device must be updated first.
QString cutOffReason(const UpdateDevice& entry);
// The download's percentage line ("Downloading 25%").
QString downloadText(const DownloadProgress& progress);
// The title of a terms row: the company terms of service for "company", else the user terms.
QString releaseTermsTitle(const QString& document);

// The text of a release's terms document ("update.terms"); FormatError when the answer holds none.
QString releaseTermsText(const Json& answer);

// The owner's buttons for the offered release.
struct ReleaseButtons {
    bool installNow = false;
    bool approve = false;
    // The number of cut-off devices an approval would leave behind; none without that body.
    std::optional<int> leaveBehind;
    bool skip = true;
};
ReleaseButtons releaseButtons(const UpdateRelease& release);

} // namespace tarvo::head_admin

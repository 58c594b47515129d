// What the update card reads of the head's update status: quiet hours on this device's clock
// (over midnight and across UTC offsets), why a release waits, the last result, the download and
// the owner's buttons. Run also under TZ=Asia/Jakarta and TZ=UTC (see CMakeLists.txt), where the
// device's own clock is checked.
#include "core/error.h"
#include "head_admin/head_status.h"
#include "head_admin/update_status.h"
#include "head_admin/test/refused_naming.h"

#include "testing/person/person_fixture.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::head_admin;
using tarvo::person::test::LanguageGuard;

namespace {

// `from` and `to` are minutes after midnight and `offset` is minutes east of UTC, on whose clock
// the window is counted: hours(1380, 60, 420) is 23.00 to 01.00 at UTC+7. A `to` below `from`
// means the window runs over midnight.
updates::QuietHours hours(int from, int to, qint64 offset)
{
    updates::QuietHours quiet;
    quiet.from = from;
    quiet.to = to;
    quiet.offsetMinutes = offset;
    return quiet;
}

// A release as the head sends it: the fields given, with an id when they have none.
UpdateRelease releaseOf(Json fields)
{
    // UpdateRelease::fromJson refuses a release without an id, so the cases that don't care about
    // it get one here. `fields` is a copy, which keeps the caller's JSON as written for the
    // failure messages.
    if (!fields.contains("id"))
        fields["id"] = "r1";
    return UpdateRelease::fromJson(fields);
}

} // namespace

TEST(UpdateStatus, QuietHoursOnThisDevicesClock)
{
    LanguageGuard english(Language::English);
    // `offset` belongs to the clock the window is counted on, `device` to the clock it is shown
    // on. Both are minutes east of UTC, and mixing them up reverses the shift.
    struct Case {
        int from, to;
        qint64 offset;
        int device;
        const char* line;
    };
    // Each expected time is (minute - offset + device) wrapped into 0..1439. For the window 1380
    // to 60 at offset 420 seen at UTC, 1380 - 420 = 960 is 16.00, and 60 - 420 = -360 wraps to
    // 1080, 18.00. In the last row the three extra days leave 120 - 4320 = -4200, which wraps back
    // to 120, 02.00; a single added day would not be enough there.
    const Case cases[] = {
        {120, 300, 0, 420, "Installs 09.00\u201312.00"},    // a UTC window on a device at UTC+7
        {120, 300, 0, 0, "Installs 02.00\u201305.00"},
        {1380, 60, 420, 0, "Installs 16.00\u201318.00"},    // over midnight at UTC+7, seen at UTC
        {1380, 60, 420, 420, "Installs 23.00\u201301.00"},  // over midnight on its own clock
        {1320, 360, 420, 420, "Installs 22.00\u201306.00"}, // what the owner picked, shown back
        {0, 60, 420, 0, "Installs 17.00\u201318.00"},       // midnight at UTC+7 wraps back a day
        {30, 90, -300, 60, "Installs 06.30\u201307.30"},    // a window west of UTC
        {600, 600, 0, 420, "Installs 17.00\u201317.00"},    // always open: shown as the same time
        {1439, 0, 0, 0, "Installs 23.59\u201300.00"},
        {120, 300, 420 + 1440 * 3, 420, "Installs 02.00\u201305.00"}, // whole days drop out
    };
    // The dash in the expected lines is not a Latin-1 character, so they are decoded as UTF-8. All
    // rows share this one line, so the message carries the numbers that tell which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(quietLine(hours(c.from, c.to, c.offset), c.device), QString::fromUtf8(c.line))
            << c.from << "-" << c.to << " @" << c.offset << " on " << c.device;

    // The times stay those of the English row with the same window and device offset; the words
    // around them change with the language set at the moment of the call.
    setLanguage(Language::Indonesian);
    EXPECT_EQ(quietLine(hours(1380, 60, 420), 420), QStringLiteral("Dipasang pukul 23.00\u201301.00"));
}

TEST(UpdateStatus, QuietHoursReadLenientlyFromTheStatus)
{
    // `offset` in the head's map is read into `offsetMinutes`; the other two keys keep their
    // names.
    EXPECT_EQ(quietHoursOf(Json{{"quiet", Json{{"from", 1380}, {"to", 60}, {"offset", 420}}}}), hours(1380, 60, 420));
    // Without a `quiet` entry the window is 02.00 to 05.00 UTC, so a device at UTC+7 would show it
    // as 09.00 to 12.00.
    EXPECT_EQ(quietHoursOf(Json::object()), hours(120, 300, 0));
    // Minutes run from 0 to 1439, so 1440 is one too many and -1 one too few. The hours go back to
    // the default window rather than being clamped to the nearest valid minute.
    EXPECT_EQ(quietHoursOf(Json{{"quiet", Json{{"from", 1440}, {"to", -1}}}}), hours(120, 300, 0));
    // An offset of another type keeps the hours and counts them on UTC.
    EXPECT_EQ(quietHoursOf(Json{{"quiet", Json{{"from", 60}, {"to", 90}, {"offset", "x"}}}}), hours(60, 90, 0));
}

TEST(UpdateStatus, WhyAReleaseWaits)
{
    LanguageGuard english(Language::English);
    // With the device offset 420 passed below, this window reads 09.00 to 12.00, the times
    // expected in the "window" row.
    const updates::QuietHours quiet = hours(120, 300, 0);
    struct Case {
        Json release;
        const char* why;
    };
    // One reason is shown even when several apply. `ready` and `failed` win over a wait still in
    // the list, and "approval" is told before "hold". `due` counts only as a real true, so "yes"
    // gives an empty text. In the last row the 7 is dropped on reading, which leaves "terms" as
    // the reason. The "hold" row has no `holdEnds`, so its result doesn't depend on the time zone
    // the test runs in.
    const Case cases[] = {
        {Json{{"waits", Json::array({"approval", "hold"})}}, "Waiting for the owner's approval."},
        {Json{{"waits", Json::array({"terms"})}}, "Brings new terms: the owner accepts them personally."},
        {Json{{"waits", Json::array({"hold"})}}, "Installs automatically from ."},
        {Json{{"waits", Json::array({"rollout"})}}, "Rolling out in stages; this shop's turn hasn't come yet."},
        {Json{{"waits", Json::array({"paused"})}}, "The rollout is paused."},
        {Json{{"waits", Json::array({"held"})}}, "The owner has put updates on hold."},
        {Json{{"waits", Json::array({"blocked"})}}, "On hold: a shift is still open."},
        {Json{{"waits", Json::array({"cutOff"})}}, "On hold: the devices below need updating first."},
        {Json{{"waits", Json::array({"window"})}}, "Waiting for quiet hours. Installs 09.00\u201312.00"},
        {Json{{"waits", Json::array({"approval"})}, {"ready", true}}, "Ready to install on the head's PC: open Tarvo Head on that PC."},
        {Json{{"waits", Json::array({"approval"})}, {"failed", true}}, "The install failed."},
        {Json{{"waits", Json::array()}, {"due", true}}, "Installing."},
        {Json{{"waits", Json::array()}, {"due", "yes"}}, ""},
        {Json{{"waits", Json::array({7, "terms"})}}, "Brings new terms: the owner accepts them personally."},
    };
    // The row is read through releaseOf, so these cases also cover how fromJson treats odd values,
    // not just the choice of text.
    for (const Case& c : cases)
        EXPECT_EQ(releaseWhy(releaseOf(c.release), quiet, 420), QString::fromUtf8(c.why)) << json::dump(c.release).toStdString();
}

TEST(UpdateStatus, TheReleaseSubtitleLeavesOutEmptyLines)
{
    LanguageGuard english(Language::English);
    const updates::QuietHours quiet;
    // The keys are language codes: "id" here is Indonesian, not the release's id, which sits one
    // level up.
    const Json notes{{"id", "Perbaikan kecil."}, {"en", "Small fixes."}};
    // The parts are joined by a line break in the order tills line, notes. The empty `waits` gives
    // no reason, and this must not leave a blank line or a trailing break.
    EXPECT_EQ(releaseSubtitle(releaseOf(Json{{"forHead", false}, {"notes", notes}, {"waits", Json::array()}}), quiet, 0),
              QStringLiteral("For tills; the head already runs this version.\nSmall fixes."));
    // A missing `forHead` doesn't count as false: the tills line needs an explicit false. With no
    // notes and no reason either, the whole subtitle is empty.
    EXPECT_EQ(releaseSubtitle(releaseOf(Json{{"waits", Json::array()}}), quiet, 0), QString());
    // `forHead` true adds no line of its own, so the reason stands alone without a leading break.
    EXPECT_EQ(releaseSubtitle(releaseOf(Json{{"forHead", true}, {"waits", Json::array({"held"})}}), quiet, 0),
              QStringLiteral("The owner has put updates on hold."));
    // Notes in the current language, else Indonesian, else English.
    setLanguage(Language::Indonesian);
    // Both languages are present, so this shows the current language being picked, not a fallback.
    EXPECT_EQ(releaseNotes(releaseOf(Json{{"notes", notes}})), QStringLiteral("Perbaikan kecil."));
    setLanguage(Language::English);
    // English is current but has no text, so the Indonesian note is shown.
    EXPECT_EQ(releaseNotes(releaseOf(Json{{"notes", Json{{"id", "Hanya id."}}}})), QStringLiteral("Hanya id."));
    // A language outside the fallback order is not used, even when it is the only one there: no
    // notes are better than "Non." under an English card.
    EXPECT_EQ(releaseNotes(releaseOf(Json{{"notes", Json{{"fr", "Non."}}}})), QString());
    // Notes are for display, so a wrong type reads as none instead of refusing the release.
    EXPECT_EQ(releaseNotes(releaseOf(Json{{"notes", "not a map"}})), QString());
}

TEST(UpdateStatus, TheLastResult)
{
    LanguageGuard english(Language::English);
    EXPECT_EQ(lastResultText(UpdateStatus::fromJson(Json{{"last", "declined"}})), QStringLiteral("The install was cancelled on the PC."));
    EXPECT_EQ(lastResultText(UpdateStatus::fromJson(Json{{"last", "failed"}})), QStringLiteral("The install failed."));
    EXPECT_EQ(lastResultText(UpdateStatus::fromJson(Json{{"last", "backup"}})), QStringLiteral("Couldn't write the backup, so the update wasn't installed."));
    EXPECT_EQ(lastResultText(UpdateStatus::fromJson(Json{{"last", "no-artifact"}})), QStringLiteral("This release has no installer for the head's machine."));
    // A result code the card doesn't know gives no text, so the raw code never reaches the screen
    // here; a missing one on the next line ends the same way.
    EXPECT_EQ(lastResultText(UpdateStatus::fromJson(Json{{"last", "other"}})), QString());
    EXPECT_EQ(lastResultText(UpdateStatus::fromJson(Json::object())), QString());
    // A failed release says so in its own subtitle, once.
    EXPECT_EQ(lastResultText(UpdateStatus::fromJson(Json{{"last", "failed"}, {"release", Json{{"id", "r1"}, {"failed", true}}}})), QString());
}

TEST(UpdateStatus, DevicesAndDownloads)
{
    LanguageGuard english(Language::English);
    EXPECT_EQ(updateDeviceName(UpdateDevice::fromJson(Json{{"name", "Till 2"}, {"device", "pos-a1"}})), QStringLiteral("Till 2"));
    // The device's id stands in when the head sends no name.
    EXPECT_EQ(updateDeviceName(UpdateDevice::fromJson(Json{{"device", "pos-a1"}})), QStringLiteral("Device pos-a1"));
    // `needs` holds a data version or an app version depending on `reason`. The number 4 is kept
    // as the text "4", so both kinds fit one field.
    EXPECT_EQ(cutOffReason(UpdateDevice::fromJson(Json{{"reason", "data"}, {"needs", 4}})), QStringLiteral("needs data version 4"));
    EXPECT_EQ(cutOffReason(UpdateDevice::fromJson(Json{{"reason", "oldest"}, {"needs", "1.3.0"}})), QStringLiteral("needs version 1.3.0 or later"));
    // A silent device has no `needs`, so this wording has no place for a version.
    EXPECT_EQ(cutOffReason(UpdateDevice::fromJson(Json{{"reason", "silent"}})), QStringLiteral("hasn't reported its version yet"));

    // An empty `percent` means that no progress is expected at all, which differs from 0 percent.
    struct Case {
        Json downloading;
        std::optional<int> percent;
    };
    // The percentage is rounded down: 199 of 200 is 99.5 and shows 99, so an unfinished download
    // doesn't read as 100. More received than the size is capped at 100. A zero or missing size,
    // or a fractional count, gives no progress. In the last row, received times 100 would overflow
    // 64 bits, so the sum has to be done another way to reach 98 (from 98.9).
    const Case cases[] = {
        {Json{{"received", 50}, {"size", 200}}, 25},
        {Json{{"received", 199}, {"size", 200}}, 99},
        {Json{{"received", 0}, {"size", 0}}, std::nullopt},
        {Json{{"received", 10}}, std::nullopt},
        {Json{{"received", 1.5}, {"size", 200}}, std::nullopt},
        {Json{{"received", 300}, {"size", 200}}, 100},
        {Json{{"received", 9000000000000000000LL}, {"size", 9100000000000000000LL}}, 98},
    };
    for (const Case& c : cases) {
        const std::optional<DownloadProgress> progress = releaseOf(Json{{"downloading", c.downloading}}).downloading;
        // ASSERT ends the test on a mismatch. Past this line both sides are set or both are empty,
        // which is what allows `*c.percent` below.
        ASSERT_EQ(progress.has_value(), c.percent.has_value()) << json::dump(c.downloading).toStdString();
        if (progress) {
            EXPECT_EQ(progress->percent, *c.percent) << json::dump(c.downloading).toStdString();
        }
    }
    // The fraction is kept beside the rounded percent: 50 of 200 is 0.25, which a double holds
    // exactly.
    EXPECT_DOUBLE_EQ(releaseOf(Json{{"downloading", Json{{"received", 50}, {"size", 200}}}}).downloading->fraction, 0.25);
}

TEST(UpdateStatus, TheOwnersButtonsFollowTheRelease)
{
    // `leaveBehind` is the number of devices that would be cut off, and empty when that button is
    // not offered.
    struct Case {
        Json release;
        bool installNow, approve;
        std::optional<int> leaveBehind;
    };
    const Json twoCut = Json::array({Json{{"device", "a"}}, Json{{"device", "b"}}});
    // Approving follows `toSign`, where an empty map still counts as a body to sign. Leaving
    // behind follows `toSignLeavingBehind` and counts the `cutOff` list, here 2. Installing now
    // needs `approved` and `staged`; `due` hides the button because the install is already under
    // way, until `failed` brings it back for another try.
    const Case cases[] = {
        {Json{{"approved", false}, {"toSign", Json::object()}}, false, true, std::nullopt},
        {Json{{"toSign", Json::object()}, {"toSignLeavingBehind", Json::object()}, {"cutOff", twoCut}}, false, true, 2},
        {Json{{"approved", true}, {"staged", true}}, true, false, std::nullopt},
        {Json{{"approved", true}, {"staged", true}, {"due", true}}, false, false, std::nullopt},
        {Json{{"approved", true}, {"staged", true}, {"due", true}, {"failed", true}}, true, false, std::nullopt},
        {Json{{"approved", true}, {"staged", false}}, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        const ReleaseButtons shown = releaseButtons(releaseOf(c.release));
        EXPECT_EQ(shown.installNow, c.installNow) << json::dump(c.release).toStdString();
        EXPECT_EQ(shown.approve, c.approve) << json::dump(c.release).toStdString();
        EXPECT_EQ(shown.leaveBehind, c.leaveBehind) << json::dump(c.release).toStdString();
        // No row turns skipping off, so it has no column in the table.
        EXPECT_TRUE(shown.skip);
    }
}

// Under the time zones the tests run in, this device's own offset and local times.
TEST(DeviceClock, OffsetAndLocalTimesFollowTheTimeZone)
{
    const QByteArray zone = qgetenv("TZ");
    // The expected values below exist for these two zones only. Elsewhere the test reports itself
    // as skipped rather than passing unchecked.
    if (zone != "Asia/Jakarta" && zone != "UTC")
        GTEST_SKIP() << "runs under TZ=Asia/Jakarta and TZ=UTC";
    LanguageGuard english(Language::English);
    const bool jakarta = zone == "Asia/Jakarta";
    // Neither zone has daylight saving time, so the offset is the same on whatever day the test
    // runs.
    EXPECT_EQ(deviceUtcOffsetMinutes(), jakarta ? 420 : 0);
    // The same instant, the 4th of March at 19.00 UTC.
    EXPECT_EQ(holdEndsText(QStringLiteral("2025-03-04T19:00:00Z")), jakarta ? QStringLiteral("5/3 02.00") : QStringLiteral("4/3 19.00"));
    // 02.00 at +07:00 is 19.00 UTC on the day before, so both spellings must give one text.
    // Reading the clock digits without their offset would fail under UTC.
    EXPECT_EQ(holdEndsText(QStringLiteral("2025-03-05T02:00:00+07:00")), jakarta ? QStringLiteral("5/3 02.00") : QStringLiteral("4/3 19.00"));
    // A `holdEnds` of another type is read as an empty text, and that gives no time to show.
    EXPECT_EQ(holdEndsText(releaseOf(Json{{"holdEnds", 5}}).holdEnds), QString());
    // Text that is no date gives an empty result, not an exception or an invalid date on the card.
    EXPECT_EQ(holdEndsText(QStringLiteral("soon")), QString());
    // A UTC window from 02.00 to 05.00, on this device's clock.
    EXPECT_EQ(quietLine(hours(120, 300, 0), deviceUtcOffsetMinutes()),
              jakarta ? QStringLiteral("Installs 09.00\u201312.00") : QStringLiteral("Installs 02.00\u201305.00"));
    // Here the "hold" reason gets a real end time, so the sentence is checked with the local date
    // and hour filled in by holdEndsText.
    const Json release{{"waits", Json::array({"hold"})}, {"holdEnds", "2025-03-04T19:00:00Z"}};
    EXPECT_EQ(releaseWhy(releaseOf(release), hours(120, 300, 0), deviceUtcOffsetMinutes()),
              jakarta ? QStringLiteral("Installs automatically from 5/3 02.00.") : QStringLiteral("Installs automatically from 4/3 19.00."));
}

TEST(RetentionPreview, AllFourCountsOrNoPreview)
{
    // The lambda takes the name of the namespace. `json::parse` still works, since a name before
    // `::` is looked up without regard to variables, while a plain `json(...)` below calls the
    // lambda.
    const auto json = [](const char* text) { return json::parse(std::string_view(text)); };
    // The values differ from each other, so two swapped counts would show. The unknown key `more`
    // is ignored.
    EXPECT_EQ(RetentionPreview::fromJson(json(R"({"people": 2, "rows": 140, "requests": 7, "open": 1, "more": "x"})")),
              (RetentionPreview{2, 140, 7, 1}));
    // Each text spoils one thing: a missing count, a count as text, a fraction, a null, and a list
    // in place of the map. All of them give an empty result; unlike UpdateStatus::fromJson with a
    // wrong shape, nothing is thrown.
    for (const char* bad : {R"({"people": 2, "rows": 140, "requests": 7})", R"({"people": 2, "rows": "140", "requests": 7, "open": 0})",
                            R"({"people": 2, "rows": 140, "requests": 7, "open": 0.5})", R"({"people": null, "rows": 1, "requests": 1, "open": 0})",
                            R"([2, 140, 7, 1])"})
        EXPECT_EQ(RetentionPreview::fromJson(json(bad)), std::nullopt) << bad;
}

// The update status read as the card uses it: every part from a full answer, the defaults where
// the head leaves a value out, values of another type read as not set, keys the card does not use
// ignored.
TEST(UpdateStatusRecord, ReadsWhatTheCardShowsAndActsOn)
{
    LanguageGuard english(Language::English);
    // A few entries are wrong on purpose: `fr` in the notes, the 4 in `waits`, and numbers for a
    // device's id and needs. `terms` names person before company, against the alphabet, so a
    // reading that sorted its keys would fail.
    const Json full{{"available", true},
                    {"version", "1.4.0"},
                    {"canInstall", true},
                    {"ownerCanApprove", true},
                    {"feedStale", true},
                    {"automatic", true},
                    {"paused", true},
                    {"quiet", Json{{"from", 1380}, {"to", 60}, {"offset", 420}}},
                    {"last", "declined"},
                    {"automaticToSign", Json{{"v", 1}}},
                    {"extra", "ignored"},
                    {"release", Json{{"id", "r1"},
                                     {"version", "1.5.0"},
                                     {"forHead", false},
                                     {"notes", Json{{"en", "Small fixes."}, {"fr", 3}}},
                                     {"waits", Json::array({"hold", 4, "cutOff"})},
                                     {"holdEnds", "2025-03-04T19:00:00Z"},
                                     {"ready", true},
                                     {"failed", true},
                                     {"due", true},
                                     {"approved", true},
                                     {"staged", true},
                                     {"downloading", Json{{"received", 50}, {"size", 200}}},
                                     {"blockedBy", Json::array({Json{{"name", "Till 1"}, {"device", "pos-1"}}})},
                                     {"cutOff", Json::array({Json{{"device", 7}, {"reason", "data"}, {"needs", 4}}})},
                                     {"terms", Json{{"person", Json::object()}, {"company", Json::object()}}},
                                     {"toSign", Json{{"v", 1}}},
                                     {"toSignLeavingBehind", nullptr}}}};
    const UpdateStatus status = UpdateStatus::fromJson(full);
    EXPECT_TRUE(status.available && status.canInstall && status.ownerCanApprove && status.feedStale && status.automatic
                && status.paused);
    EXPECT_EQ(status.version, QStringLiteral("1.4.0"));
    EXPECT_EQ(status.quiet, hours(1380, 60, 420));
    EXPECT_EQ(status.last, QStringLiteral("declined"));
    EXPECT_EQ(status.automaticToSign, (Json{{"v", 1}}));
    // The checks below go through this release, so the test has to stop here when it is empty.
    ASSERT_TRUE(status.release);
    const UpdateRelease& release = *status.release;
    EXPECT_EQ(release.id, QStringLiteral("r1"));
    EXPECT_EQ(release.version, QStringLiteral("1.5.0"));
    // The record keeps the reverse of the head's key: `forHead` false becomes `forTillsOnly` true.
    EXPECT_TRUE(release.forTillsOnly);
    // One bad note is dropped by itself; the English one beside it stays.
    EXPECT_EQ(release.notes, (QHash<QString, QString>{{QStringLiteral("en"), QStringLiteral("Small fixes.")}}));
    // The 4 is left out and the order of the others is kept.
    EXPECT_EQ(release.waits, (QStringList{QStringLiteral("hold"), QStringLiteral("cutOff")}));
    EXPECT_EQ(release.holdEnds, QStringLiteral("2025-03-04T19:00:00Z"));
    EXPECT_TRUE(release.ready && release.failed && release.due && release.approved && release.staged);
    EXPECT_EQ(release.downloading, (DownloadProgress{0.25, 25}));
    // The fields go in the order name, device, reason, needs; the last two were not sent and stay
    // empty.
    EXPECT_EQ(release.blockedBy, (QList<UpdateDevice>{{QStringLiteral("Till 1"), QStringLiteral("pos-1"), {}, {}}}));
    // A device id sent as the number 7 becomes the text "7", and so does `needs` with 4. The
    // missing name stays unset, which is what lets updateDeviceName fall back to the id.
    EXPECT_EQ(release.cutOff, (QList<UpdateDevice>{{std::nullopt, QStringLiteral("7"), QStringLiteral("data"), QStringLiteral("4")}}));
    // The documents in the order the head lists them.
    EXPECT_EQ(release.terms, (QStringList{QStringLiteral("person"), QStringLiteral("company")}));
    // The body is kept as the JSON the head sent, not turned into fields of its own.
    EXPECT_EQ(release.toSign, (Json{{"v", 1}}));
    // A body the head sent as null is still the body it asks to be signed.
    EXPECT_EQ(release.toSignLeavingBehind, Json(nullptr));

    struct Case {
        const char* name;
        Json answer;
    };
    // Left out, or of another type: each reads as not set.
    const Case unset[] = {
        {"nothing", Json::object()},
        {"other types", Json{{"available", "yes"}, {"canInstall", 1}, {"ownerCanApprove", "true"}, {"feedStale", nullptr},
                             {"automatic", Json::array({true})}, {"paused", "no"}, {"version", 5}, {"quiet", "night"},
                             {"last", 3}, {"release", nullptr}}},
    };
    for (const Case& c : unset) {
        const UpdateStatus read = UpdateStatus::fromJson(c.answer);
        // Comparing whole records also covers fields that no line here names, as far as their
        // equality operator looks at them.
        EXPECT_EQ(read, UpdateStatus{}) << c.name;
        EXPECT_EQ(headVersionText(read), QStringLiteral("Head version -")) << c.name;
    }
    // Every value but the id has the wrong type. `received` as the text "5" is not converted, so
    // the download is unset although its size is valid.
    const UpdateRelease bare = UpdateRelease::fromJson(Json{{"id", "r2"}, {"version", 15}, {"forHead", "no"}, {"notes", "x"},
                                                             {"waits", "approval"}, {"holdEnds", 5}, {"ready", 1},
                                                             {"downloading", Json{{"received", "5"}, {"size", 10}}}});
    // A default release with the id filled in: anything read from the wrong values above would
    // make the two differ.
    UpdateRelease expected;
    expected.id = QStringLiteral("r2");
    EXPECT_EQ(bare, expected);
}

// Display values fall back quietly, but the id, the device lists and the terms decide what the
// owner acts on. Reading a malformed one as empty would hide, for example, devices that are about
// to be cut off, so the whole status is refused.
TEST(UpdateStatusRecord, AWrongShapeOfWhatTheCardActsOnIsRefusedNamingTheField)
{
    const Json release{{"id", "r1"}, {"version", "1.5.0"}};
    // Builds a status around a copy of the good release with one key changed, so a refusal can
    // come from that key alone. A discarded value means "remove the key"; null couldn't serve for
    // that, as it is a value the head can send.
    auto with = [&](const char* key, Json value) {
        Json changed = release;
        if (value.is_discarded())
            changed.erase(key);
        else
            changed[key] = std::move(value);
        return Json{{"available", true}, {"release", changed}};
    };
    struct Case {
        const char* name;
        Json answer;
        const char* field;
    };
    // The first two rows are written out because the fault lies in the status or the release
    // itself, where `with` can't reach. The double braces in the `cutOff` row make a map from
    // "pos-2" to "oldest", which is the wrong shape there.
    const Case cases[] = {
        {"a status that is no map", Json::array({1}), "update status"},
        {"a release that is no map", Json{{"release", "r1"}}, "release"},
        {"a release without its id", with("id", Json(Json::value_t::discarded)), "id"},
        {"an id of another type", with("id", 15), "id"},
        {"tills that are no list", with("blockedBy", "pos-1"), "blockedBy"},
        {"a till that is no map", with("blockedBy", Json::array({"pos-1"})), "blockedBy"},
        {"cut-off devices that are no list", with("cutOff", Json{{"pos-2", "oldest"}}), "cutOff"},
        {"a cut-off device that is no map", with("cutOff", Json::array({Json::array()})), "cutOff"},
        {"terms that are no map", with("terms", Json::array({"company"})), "terms"},
    };
    // The lambda holds `c` by reference, which is fine because the helper calls it before
    // returning. The result is thrown away: the exception and the field named in its message are
    // what is checked.
    for (const Case& c : cases)
        expectRefusedNaming(c.name, c.field, [&] { (void)UpdateStatus::fromJson(c.answer); });
}

TEST(UpdateStatusRecord, TheTermsTextOrAFailure)
{
    EXPECT_EQ(releaseTermsText(Json{{"text", "# Terms"}, {"language", "en"}}), QStringLiteral("# Terms"));
    // A missing text, a text of another type and a bare string in place of the map all fail. An
    // empty result would instead let the owner be shown blank terms.
    for (const Json& answer : {Json::object(), Json{{"text", 5}}, Json("# Terms")})
        EXPECT_THROW((void)releaseTermsText(answer), FormatError) << json::dump(answer).toStdString();
}

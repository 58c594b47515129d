/*
 * Reads the head's update answer into plain structs and turns those structs into the card's lines
 * and buttons. Data enters at UpdateStatus::fromJson, which takes the flags, the quiet hours and
 * the optional release; UpdateRelease::fromJson in turn reads the device lists through
 * UpdateDevice::fromJson. The text functions work on the finished structs and get their wording
 * from t(), so they can run in whatever order the card needs. Quiet hours are stored as the head
 * sent them and shifted to the device's clock only when a line is worded, with the device's offset
 * passed in by the caller.
 */
#include "head_admin/update_status.h"

#include "core/error.h"
#include "core/iso_time.h"
#include "core/texts.h"
#include "person/head_answers.h"
#include "head_admin/head_admin_strings.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace tarvo::head_admin {

namespace {

// Length of the clock's circle: shiftedMinute wraps every result into it.
constexpr int kMinutesPerDay = 24 * 60;

// The text a value shows as: a text as it is, anything else as its JSON.
QString shownText(const Json& value)
{
    // Texts are split off first because a JSON dump would put them in quotes: the text 12 stays
    // 12, and so does the number 12.
    if (value.is_string())
        return json::asString(value);
    // Null becomes an empty text here; dumped, it would show as the word null.
    if (value.is_null())
        return QString();
    return QString::fromUtf8(json::dump(value));
}

// The download's progress, when the map has an integer received and a positive integer size.
std::optional<DownloadProgress> downloadProgressOf(const Json* downloading)
{
    if (!downloading)
        return std::nullopt;
    const auto received = downloading->find("received");
    const auto size = downloading->find("size");
    if (received == downloading->end() || size == downloading->end() || !received->is_number_integer()
        || !size->is_number_integer())
        return std::nullopt;
    const qint64 total = size->get<qint64>();
    const qint64 got = received->get<qint64>();
    // A zero size would divide by zero below, and a negative one would give clamp a lower bound
    // above its upper one.
    if (total <= 0)
        return std::nullopt;
    // A received count below zero or above the size is pulled into 0..total, which keeps the
    // fraction within 0..1 and the percentage within 0..100.
    const qint64 bounded = std::clamp<qint64>(got, 0, total);
    // The percentage with its fraction dropped, in whole numbers (no rounding of a fraction);
    // sizes too large to multiply by 100 are divided first.
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max() / 100;
    // For 2 of 3 bytes this is 200 / 3 = 66. In the second branch bounded is above kLargest and
    // total is at least as large, so total / 100 cannot be zero.
    const int percent = int(bounded <= kLargest ? bounded * 100 / total : bounded / (total / 100));
    return DownloadProgress{double(bounded) / double(total), percent};
}

// A release's device list under `key`: none when missing or null; anything but a list of maps
// fails naming the key.
QList<UpdateDevice> devicesIn(const Json& release, const char* key)
{
    QList<UpdateDevice> devices;
    if (const Json* list = json::optArray(release, key))
        for (const Json& item : *list)
            devices.append(UpdateDevice::fromJson(json::asObject(item, key)));
    return devices;
}

} // namespace

// The text "true", the number 1, null and a missing key all give false. Such a value gives false
// in isExactlyFalse too, so neither function can stand in for the negation of the other.
bool isExactlyTrue(const Json& map, const char* key)
{
    if (!map.is_object())
        return false;
    const auto found = map.find(key);
    return found != map.end() && found->is_boolean() && found->get<bool>();
}

bool isExactlyFalse(const Json& map, const char* key)
{
    if (!map.is_object())
        return false;
    const auto found = map.find(key);
    return found != map.end() && found->is_boolean() && !found->get<bool>();
}

updates::QuietHours quietHoursOf(const Json& status)
{
    const Json* quiet = person::mapIn(status, "quiet");
    if (!quiet)
        return {};
    // The whole map is tried first. If that throws, the handler builds a smaller map from "from"
    // and "to" alone, with null for a missing one, so that a bad offset does not cost the hours as
    // well.
    try {
        return updates::QuietHours::fromJson(*quiet);
    } catch (const std::exception&) {
        // An offset of another type: the window keeps its hours on UTC.
        updates::QuietHours hours = updates::QuietHours::fromJson(Json{{"from", quiet->value("from", Json())},
                                                                       {"to", quiet->value("to", Json())}});
        return hours;
    }
}

int deviceUtcOffsetMinutes()
{
    // Qt gives this offset in seconds, positive east of UTC: 25200 at UTC+7 becomes 420. It is the
    // offset in force now, so it follows summer time.
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

int shiftedMinute(int minute, qint64 windowOffset, int deviceOffset)
{
    // Both offsets are reduced to less than a day before they are added, so that even a huge
    // windowOffset from the answer cannot overflow the sum.
    const qint64 shifted = qint64(minute) - windowOffset % kMinutesPerDay + deviceOffset % kMinutesPerDay;
    // The remainder of a negative number is negative in C++, hence the added day and the second
    // remainder. Minute 60 at offset 420 shown at offset 0 gives -360, then 1080, which is 18.00.
    return int((shifted % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay);
}

// Expects a minute of the day, 0..1439, and does not wrap it itself. Both parts are padded to two
// digits, so 65 gives 01.05.
QString clockText(int minute)
{
    return QStringLiteral("%1.%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

// Each end is shifted and wrapped by itself, so a window over midnight needs no special case: 1380
// to 120 kept on UTC reads 06.00 to 09.00 on a device at offset 420.
QString quietLine(const updates::QuietHours& quiet, int deviceOffset)
{
    return t("updates.quietLine", {clockText(shiftedMinute(quiet.from, quiet.offsetMinutes, deviceOffset)),
                                   clockText(shiftedMinute(quiet.to, quiet.offsetMinutes, deviceOffset))});
}

QString holdEndsText(const QString& holdEnds)
{
    const std::optional<QDateTime> time = tryParseIso(holdEnds);
    if (!time)
        return QString();
    // The conversion comes before the day is read, because it can change the date: 19.00 UTC on 4
    // March is 5/3 02.00 at UTC+7.
    const QDateTime local = time->toLocalTime();
    return QStringLiteral("%1/%2 %3")
        .arg(local.date().day())
        .arg(local.date().month())
        .arg(clockText(local.time().hour() * 60 + local.time().minute()));
}

UpdateDevice UpdateDevice::fromJson(const Json& map)
{
    // Called for its check alone: anything but a map throws here, before the lookups below.
    json::asObject(map, "release device");
    UpdateDevice entry;
    // Stays optional, so that updateDeviceName can tell a missing name and fall back to the id.
    entry.name = person::textIn(map, "name");
    entry.device = shownText(map.value("device", Json()));
    entry.reason = person::textIn(map, "reason").value_or(QString());
    entry.needs = shownText(map.value("needs", Json()));
    return entry;
}

UpdateRelease UpdateRelease::fromJson(const Json& map)
{
    json::asObject(map, "release");
    UpdateRelease release;
    release.id = json::getString(map, "id");
    release.version = person::textIn(map, "version").value_or(QString());
    // Only an explicit false sets this. A release without "forHead" is not marked as being for
    // tills only.
    release.forTillsOnly = isExactlyFalse(map, "forHead");
    // An entry that is not a text is skipped by itself and the other languages are kept.
    if (const Json* notes = person::mapIn(map, "notes"))
        for (auto it = notes->begin(); it != notes->end(); ++it)
            if (it->is_string())
                release.notes.insert(json::fromUtf8(it.key()), json::asString(*it));
    // The order must be kept, since releaseWhy explains the first entry only.
    if (const Json* waits = person::listIn(map, "waits"))
        for (const Json& wait : *waits)
            if (wait.is_string())
                release.waits.append(json::asString(wait));
    release.holdEnds = person::textIn(map, "holdEnds").value_or(QString());
    release.ready = isExactlyTrue(map, "ready");
    release.failed = isExactlyTrue(map, "failed");
    release.due = isExactlyTrue(map, "due");
    release.approved = isExactlyTrue(map, "approved");
    release.staged = isExactlyTrue(map, "staged");
    release.downloading = downloadProgressOf(person::mapIn(map, "downloading"));
    // Unlike the lenient reads above, a list of the wrong shape throws here and the whole release
    // is refused.
    release.blockedBy = devicesIn(map, "blockedBy");
    release.cutOff = devicesIn(map, "cutOff");
    // Only the keys are kept, as document names. An empty map gives an empty list, which differs
    // from no "terms" at all.
    if (const Json* terms = json::optObject(map, "terms")) {
        QStringList documents;
        for (auto it = terms->begin(); it != terms->end(); ++it)
            documents.append(json::fromUtf8(it.key()));
        release.terms = documents;
    }
    // Copied whole without looking inside, because this is what the owner signs.
    if (const auto body = map.find("toSign"); body != map.end())
        release.toSign = *body;
    if (const auto body = map.find("toSignLeavingBehind"); body != map.end())
        release.toSignLeavingBehind = *body;
    return release;
}

UpdateStatus UpdateStatus::fromJson(const Json& answer)
{
    json::asObject(answer, "update status");
    UpdateStatus status;
    status.available = isExactlyTrue(answer, "available");
    status.canInstall = isExactlyTrue(answer, "canInstall");
    status.ownerCanApprove = isExactlyTrue(answer, "ownerCanApprove");
    status.feedStale = isExactlyTrue(answer, "feedStale");
    status.automatic = isExactlyTrue(answer, "automatic");
    status.paused = isExactlyTrue(answer, "paused");
    // Left optional, so that headVersionText can put a dash for a missing version.
    status.version = person::textIn(answer, "version");
    status.quiet = quietHoursOf(answer);
    status.last = person::textIn(answer, "last").value_or(QString());
    if (const auto body = answer.find("automaticToSign"); body != answer.end())
        status.automaticToSign = *body;
    // Without a release the status is still complete. A release that fails to read makes the whole
    // status fail, as its exception is not caught here.
    if (const Json* release = json::optObject(answer, "release"))
        status.release = UpdateRelease::fromJson(*release);
    return status;
}

QString headVersionText(const UpdateStatus& status)
{
    return t("updates.headVersion", {status.version.value_or(QStringLiteral("-"))});
}

QString releaseTitle(const UpdateRelease& release)
{
    return t("updates.available", {release.version});
}

QString releaseWhy(const UpdateRelease& release, const updates::QuietHours& quiet, int deviceOffset)
{
    // The order of the checks is the order of precedence: ready hides a failure, and a failure
    // hides the waits.
    if (release.ready)
        return t("updates.ready");
    if (release.failed)
        return t("updates.installFailed");
    // This also guards first() below, which must not be called on an empty list.
    if (release.waits.isEmpty())
        return release.due ? t("updates.installing") : QString();
    const QString& first = release.waits.first();
    if (first == QLatin1String("approval"))
        return t("updates.waitApproval");
    if (first == QLatin1String("terms"))
        return t("updates.waitTerms");
    if (first == QLatin1String("hold"))
        return t("updates.waitHold", {holdEndsText(release.holdEnds)});
    if (first == QLatin1String("rollout"))
        return t("updates.waitRollout");
    if (first == QLatin1String("paused"))
        return t("updates.waitPaused");
    if (first == QLatin1String("held"))
        return t("updates.waitHeld");
    if (first == QLatin1String("blocked"))
        return t("updates.waitBlocked");
    if (first == QLatin1String("cutOff"))
        return t("updates.waitCutOff");
    // The quiet hours are the fallback: a reason that matches none of the names above is worded
    // this way too.
    return t("updates.waitQuiet", {quietLine(quiet, deviceOffset)});
}

QString releaseNotes(const UpdateRelease& release)
{
    // The first language with an entry wins, even if its text is empty. When the current language
    // is already "id" or "en", one lookup is repeated without effect.
    for (const QString& language : {languageCode(currentLanguage()), QStringLiteral("id"), QStringLiteral("en")}) {
        if (const auto found = release.notes.constFind(language); found != release.notes.cend())
            return *found;
    }
    return QString();
}

QString releaseSubtitle(const UpdateRelease& release, const updates::QuietHours& quiet, int deviceOffset)
{
    QStringList lines;
    if (release.forTillsOnly)
        lines.append(t("updates.forTills"));
    lines.append(releaseNotes(release));
    lines.append(releaseWhy(release, quiet, deviceOffset));
    // In Qt an empty text equals a null one, so this drops both kinds, and join leaves no blank
    // lines.
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

QString lastResultText(const UpdateStatus& status)
{
    // Checked before the result itself, so a failed release silences the other results too, not
    // only "failed".
    if (status.release && status.release->failed)
        return QString();
    if (status.last == QLatin1String("declined"))
        return t("updates.lastDeclined");
    if (status.last == QLatin1String("failed"))
        return t("updates.installFailed");
    if (status.last == QLatin1String("backup"))
        return t("updates.lastBackup");
    if (status.last == QLatin1String("no-artifact"))
        return t("updates.lastNoArtifact");
    return QString();
}

QString updateDeviceName(const UpdateDevice& entry)
{
    if (entry.name)
        return *entry.name;
    return t("updates.device", {entry.device});
}

QString blockedByText(const UpdateDevice& till)
{
    return t("updates.shiftOpen", {updateDeviceName(till)});
}

QString cutOffReason(const UpdateDevice& entry)
{
    // The same field "needs" is worded as a data version here and as a program version for
    // "oldest".
    if (entry.reason == QLatin1String("data"))
        return t("updates.needsData", {entry.needs});
    if (entry.reason == QLatin1String("oldest"))
        return t("updates.needsVersion", {entry.needs});
    return t("updates.notReported");
}

QString downloadText(const DownloadProgress& progress)
{
    return t("updates.downloading", {QString::number(progress.percent)});
}

QString releaseTermsTitle(const QString& document)
{
    return document == QLatin1String("company") ? t("updates.companyTerms") : t("updates.userTerms");
}

QString releaseTermsText(const Json& answer)
{
    const std::optional<QString> text = person::textIn(answer, "text");
    // The terms have no fallback text, so a missing one throws with an excerpt of the answer
    // instead of giving an empty page.
    if (!text)
        throw FormatError(QStringLiteral("Expected the terms' text"), json::excerpt(answer));
    return *text;
}

ReleaseButtons releaseButtons(const UpdateRelease& release)
{
    ReleaseButtons buttons;
    if (release.approved) {
        // A release that is due and has not failed is already being installed, so the button would
        // add nothing; after a failure it comes back even while due. It needs the staged flag in
        // both cases.
        buttons.installNow = release.staged && (!release.due || release.failed);
        return buttons;
    }
    buttons.approve = true;
    // The count is set only when there is a body to sign for it, and it may be 0 if the cut-off
    // list is empty.
    if (release.toSignLeavingBehind)
        buttons.leaveBehind = int(release.cutOff.size());
    return buttons;
}

} // namespace tarvo::head_admin

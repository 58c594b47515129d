#include "head_admin/update_status.h"

#include "core/iso_time.h"
#include "core/texts.h"
#include "person/head_answers.h"
#include "head_admin/head_admin_strings.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

namespace tarvo::head_admin {

namespace {

constexpr int kMinutesPerDay = 24 * 60;

// The text a value shows as: a text as it is, anything else as its JSON.
QString shownText(const Json& value)
{
    if (value.is_string())
        return json::asString(value);
    if (value.is_null())
        return QString();
    return QString::fromUtf8(json::dump(value));
}

} // namespace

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
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

int shiftedMinute(int minute, qint64 windowOffset, int deviceOffset)
{
    const qint64 shifted = qint64(minute) - windowOffset % kMinutesPerDay + deviceOffset % kMinutesPerDay;
    return int((shifted % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay);
}

QString clockText(int minute)
{
    return QStringLiteral("%1.%2").arg(minute / 60, 2, 10, QLatin1Char('0')).arg(minute % 60, 2, 10, QLatin1Char('0'));
}

QString quietLine(const updates::QuietHours& quiet, int deviceOffset)
{
    return t("updates.quietLine", {clockText(shiftedMinute(quiet.from, quiet.offsetMinutes, deviceOffset)),
                                   clockText(shiftedMinute(quiet.to, quiet.offsetMinutes, deviceOffset))});
}

QString holdEndsText(const Json& holdEnds)
{
    if (!holdEnds.is_string())
        return QString();
    const std::optional<QDateTime> time = tryParseIso(json::asString(holdEnds));
    if (!time)
        return QString();
    const QDateTime local = time->toLocalTime();
    return QStringLiteral("%1/%2 %3")
        .arg(local.date().day())
        .arg(local.date().month())
        .arg(clockText(local.time().hour() * 60 + local.time().minute()));
}

QString releaseWhy(const Json& release, const updates::QuietHours& quiet, int deviceOffset)
{
    QStringList waits;
    if (const Json* list = person::listIn(release, "waits"))
        for (const Json& wait : *list)
            if (wait.is_string())
                waits.append(json::asString(wait));
    if (isExactlyTrue(release, "ready"))
        return t("updates.ready");
    if (isExactlyTrue(release, "failed"))
        return t("updates.installFailed");
    if (waits.isEmpty())
        return isExactlyTrue(release, "due") ? t("updates.installing") : QString();
    const QString& first = waits.first();
    if (first == QLatin1String("approval"))
        return t("updates.waitApproval");
    if (first == QLatin1String("terms"))
        return t("updates.waitTerms");
    if (first == QLatin1String("hold"))
        return t("updates.waitHold", {holdEndsText(release.value("holdEnds", Json()))});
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
    return t("updates.waitQuiet", {quietLine(quiet, deviceOffset)});
}

QString releaseNotes(const Json& release)
{
    const Json* notes = person::mapIn(release, "notes");
    if (!notes)
        return QString();
    for (const QString& language : {languageCode(currentLanguage()), QStringLiteral("id"), QStringLiteral("en")}) {
        if (const std::optional<QString> text = person::textIn(*notes, language.toLatin1().constData()))
            return *text;
    }
    return QString();
}

QString releaseSubtitle(const Json& release, const updates::QuietHours& quiet, int deviceOffset)
{
    QStringList lines;
    if (isExactlyFalse(release, "forHead"))
        lines.append(t("updates.forTills"));
    lines.append(releaseNotes(release));
    lines.append(releaseWhy(release, quiet, deviceOffset));
    lines.removeAll(QString());
    return lines.join(QLatin1Char('\n'));
}

QString lastResultText(const Json& status)
{
    if (const Json* release = person::mapIn(status, "release"); release && isExactlyTrue(*release, "failed"))
        return QString();
    const std::optional<QString> last = person::textIn(status, "last");
    if (!last)
        return QString();
    if (*last == QLatin1String("declined"))
        return t("updates.lastDeclined");
    if (*last == QLatin1String("failed"))
        return t("updates.installFailed");
    if (*last == QLatin1String("backup"))
        return t("updates.lastBackup");
    if (*last == QLatin1String("no-artifact"))
        return t("updates.lastNoArtifact");
    return QString();
}

QString updateDeviceName(const Json& entry)
{
    if (const std::optional<QString> name = person::textIn(entry, "name"))
        return *name;
    return t("updates.device", {entry.is_object() ? shownText(entry.value("device", Json())) : QString()});
}

QString cutOffReason(const Json& entry)
{
    const QString reason = person::textIn(entry, "reason").value_or(QString());
    const QString needs = entry.is_object() ? shownText(entry.value("needs", Json())) : QString();
    if (reason == QLatin1String("data"))
        return t("updates.needsData", {needs});
    if (reason == QLatin1String("oldest"))
        return t("updates.needsVersion", {needs});
    return t("updates.notReported");
}

std::optional<DownloadProgress> downloadProgress(const Json& release)
{
    const Json* downloading = person::mapIn(release, "downloading");
    if (!downloading)
        return std::nullopt;
    const auto received = downloading->find("received");
    const auto size = downloading->find("size");
    if (received == downloading->end() || size == downloading->end() || !received->is_number_integer()
        || !size->is_number_integer())
        return std::nullopt;
    const qint64 total = size->get<qint64>();
    const qint64 got = received->get<qint64>();
    if (total <= 0)
        return std::nullopt;
    const qint64 bounded = std::clamp<qint64>(got, 0, total);
    // The percentage with its fraction dropped, in whole numbers (no rounding of a fraction);
    // sizes too large to multiply by 100 are divided first.
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max() / 100;
    const int percent = int(bounded <= kLargest ? bounded * 100 / total : bounded / (total / 100));
    return DownloadProgress{double(bounded) / double(total), percent};
}

QString releaseTermsTitle(const QString& document)
{
    return document == QLatin1String("company") ? t("updates.companyTerms") : t("updates.userTerms");
}

ReleaseButtons releaseButtons(const Json& release)
{
    ReleaseButtons buttons;
    if (isExactlyTrue(release, "approved")) {
        buttons.installNow = isExactlyTrue(release, "staged")
                             && (!isExactlyTrue(release, "due") || isExactlyTrue(release, "failed"));
        return buttons;
    }
    buttons.approve = true;
    if (release.is_object() && release.contains("toSignLeavingBehind"))
        buttons.leaveBehind = int(mapsIn(release, "cutOff").size());
    return buttons;
}

QList<Json> mapsIn(const Json& map, const char* key)
{
    QList<Json> out;
    if (const Json* list = person::listIn(map, key))
        for (const Json& item : *list)
            if (item.is_object())
                out.append(item);
    return out;
}

} // namespace tarvo::head_admin

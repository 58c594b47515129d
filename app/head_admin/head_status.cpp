/*
 * Turns the head's JSON answers into records, and those records into the names, icons, warnings
 * and times that the page shows. loadHeadOverview makes the two calls and parses both answers; the
 * text helpers then work on that result without asking the head again. Naming a device needs both
 * halves, since a device carries only a branch id and the status holds the branch names. Ids and
 * map shapes are required when records are read, while other fields mostly fall back to empty or
 * unset.
 */
#include "head_admin/head_status.h"

#include "core/error.h"
#include "person/head_answers.h"
#include "head_admin/head_admin_strings.h"
#include "head_admin/update_status.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/certificates.h"

namespace tarvo::head_admin {

HeadBranch HeadBranch::fromJson(const Json& map)
{
    json::asObject(map, "branch");
    return HeadBranch{json::getString(map, "id"), person::textIn(map, "name")};
}

QString tillForText(const HeadBranch& branch)
{
    return t("head.tillFor", {branch.name.value_or(QString())});
}

QString headForText(const HeadBranch& branch)
{
    return t("head.headFor", {branch.name.value_or(QString())});
}

HeadStatus HeadStatus::fromJson(const Json& answer)
{
    json::asObject(answer, "head status");
    HeadStatus status;
    status.company = person::textIn(answer, "company").value_or(QString());
    status.hq = isExactlyTrue(answer, "hq");
    status.relay = person::textIn(answer, "relay");
    if (const Json* branches = json::optArray(answer, "branches"))
        for (const Json& branch : *branches)
            status.branches.append(HeadBranch::fromJson(json::asObject(branch, "branches")));
    // Only whether something waits is kept, so a missing list and an empty one both read as
    // nothing pending.
    const Json* pending = person::listIn(answer, "pending");
    status.pending = pending && !pending->empty();
    if (const Json* backup = person::mapIn(answer, "backup"))
        status.lastBackup = person::textIn(*backup, "last");
    // The presence of the key decides, not its value: even "moving": null counts as moving.
    status.moving = answer.contains("moving");
    if (const Json* checks = person::mapIn(answer, "checks")) {
        // A warning needs a definite answer: true for running as root, false for the other two. A
        // check that is missing or null raises none, so "not reported" is not shown as a problem.
        status.runsAsRoot = isExactlyTrue(*checks, "runsAsRoot");
        status.dataNotEncrypted = isExactlyFalse(*checks, "dataEncrypted");
        status.vaultNotSealed = isExactlyFalse(*checks, "vaultSealed");
    }
    return status;
}

HeadDevice HeadDevice::fromJson(const Json& map)
{
    json::asObject(map, "device");
    HeadDevice device;
    device.id = json::getString(map, "id");
    device.role = person::textIn(map, "role").value_or(QString());
    device.branch = person::textIn(map, "branch");
    device.revoked = isExactlyTrue(map, "revoked");
    device.lastSeen = person::textIn(map, "lastSeen");
    return device;
}

QCoro::Task<HeadOverview> loadHeadOverview(std::shared_ptr<HeadBackend> head)
{
    // The calls run one after the other, and the status is parsed before the devices are asked
    // for, so a malformed status ends the load without a second call.
    auto statusCall = head->call(QStringLiteral("head.status"));
    const Json status = co_await std::move(statusCall);
    HeadOverview overview;
    overview.status = HeadStatus::fromJson(status);
    auto devicesCall = head->call(QStringLiteral("head.devices"));
    const Json devices = co_await std::move(devicesCall);
    // A single malformed device fails the whole overview; no shortened list is returned.
    for (const Json& device : json::asArray(devices, "devices"))
        overview.devices.append(HeadDevice::fromJson(json::asObject(device, "devices")));
    co_return overview;
}

QString headTimeText(const QString& iso)
{
    // Keeps the date, hour and minute: "2025-05-06T01:00:00Z" becomes "2025-05-06 01:00". The time
    // is not converted to the phone's zone, and a shorter text is kept whole.
    return iso.left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString headDeviceName(const HeadDevice& device, const HeadStatus& status, const QString& ownDevice)
{
    // Comes first, so this phone is called "this device" whatever its role or branch.
    if (device.id == ownDevice)
        return t("head.thisDevice");
    QString name = t("head.deviceOf.other");
    // The role comes from the head and becomes part of a text key, so only roles in this list are
    // used; another one keeps the "other" text set above.
    for (const char* known : {"owner", "admin", "staff", "head", "member"})
        if (device.role == QLatin1String(known))
            name = tHeadAdmin(QStringLiteral("head.deviceOf.") + QLatin1String(known));
    // A branch id that is not in the status, or a branch without a name, leaves the name as the
    // role alone.
    if (device.branch) {
        for (const HeadBranch& branch : status.branches)
            if (branch.id == *device.branch) {
                if (branch.name)
                    name += QStringLiteral(" \u00b7 ") + *branch.name;
                break;
            }
    }
    return name;
}

QString headDeviceIcon(const HeadDevice& device)
{
    if (device.role == QLatin1String("staff"))
        return QStringLiteral("point_of_sale");
    if (device.role == QLatin1String("head"))
        return QStringLiteral("dns");
    return QStringLiteral("devices");
}

QString headDeviceSubtitle(const HeadDevice& device)
{
    QStringList parts;
    if (device.revoked)
        parts.append(t("head.revoked"));
    if (device.lastSeen)
        parts.append(t("head.lastSeen", {headTimeText(*device.lastSeen)}));
    // Added unconditionally, so the subtitle is never empty, even for a device that was never
    // seen.
    parts.append(t("head.deviceId", {sync::shortDeviceId(device.id)}));
    return parts.join(QStringLiteral(" \u00b7 "));
}

QStringList headWarnings(const HeadStatus& status)
{
    QStringList warnings;
    if (status.runsAsRoot)
        warnings.append(t("head.runsAsRoot"));
    if (status.dataNotEncrypted)
        warnings.append(t("head.notEncrypted"));
    if (status.vaultNotSealed)
        warnings.append(t("head.vaultNotSealed"));
    return warnings;
}

QString headLastBackupText(const HeadStatus& status)
{
    return status.lastBackup ? t("head.lastBackup", {headTimeText(*status.lastBackup)}) : t("head.noBackup");
}

QStringList otherOwnerPhones(const QList<HeadDevice>& devices, const QString& ownDevice)
{
    QStringList owners;
    // Revoked phones are left out along with this one, so the result holds only other phones that
    // still have the owner role.
    for (const HeadDevice& device : devices)
        if (device.id != ownDevice && !device.revoked && device.role == QLatin1String("owner"))
            owners.append(device.id);
    return owners;
}

bool isHeadEnrolmentCode(const QString& code)
{
    // Parsing throws on text that is no enrolment code, so a caller can pass whatever was scanned
    // and gets false.
    try {
        return sync::EnrolmentQr::parse(code).role() == sync::DeviceRole::Head;
    } catch (const std::exception&) {
        return false;
    }
}

HeadCommandAnswer readHeadCommandAnswer(const Json& answer)
{
    HeadCommandAnswer read;
    read.code = person::textIn(answer, "code");
    // The order matters: an answer with "pending": true and "written": false reads as waiting for
    // the owner, not as a failed backup. When neither key holds a plain true or false that
    // matches, the message stays unset; the code is read regardless.
    if (isExactlyTrue(answer, "pending"))
        read.message = t("head.waitingOwner");
    else if (isExactlyFalse(answer, "written"))
        read.message = t("head.backupFailed");
    else if (isExactlyTrue(answer, "written"))
        read.message = t("head.backupWritten");
    return read;
}

std::optional<RetentionPreview> RetentionPreview::fromJson(const Json& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    qint64 counts[4] = {};
    // The order must match the fields of RetentionPreview, which is filled by position below.
    const char* keys[] = {"people", "rows", "requests", "open"};
    for (int i = 0; i < 4; ++i) {
        const auto found = answer.find(keys[i]);
        // All four counts or nothing: a missing key, the text "3" or the fraction form 3.0 gives
        // no preview, so a gap is never shown as zero.
        if (found == answer.end() || !found->is_number_integer())
            return std::nullopt;
        counts[i] = found->get<qint64>();
    }
    return RetentionPreview{counts[0], counts[1], counts[2], counts[3]};
}

} // namespace tarvo::head_admin

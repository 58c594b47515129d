#include "head_admin/head_status.h"

#include "core/error.h"
#include "person/head_answers.h"
#include "head_admin/head_admin_strings.h"
#include "head_admin/update_status.h"
#include "sync/enrolment/enrolment.h"
#include "sync/identity/certificates.h"

namespace tarvo::head_admin {

QCoro::Task<HeadOverview> loadHeadOverview(std::shared_ptr<HeadBackend> head)
{
    auto statusCall = head->call(QStringLiteral("head.status"));
    Json status = co_await std::move(statusCall);
    if (!status.is_object())
        throw FormatError(QStringLiteral("Expected the head's status as a map"), json::excerpt(status));
    auto devicesCall = head->call(QStringLiteral("head.devices"));
    const Json devices = co_await std::move(devicesCall);
    if (!devices.is_array())
        throw FormatError(QStringLiteral("Expected the head's devices as a list"), json::excerpt(devices));
    HeadOverview overview;
    overview.status = std::move(status);
    for (const Json& device : devices) {
        if (!device.is_object())
            throw FormatError(QStringLiteral("Expected each device as a map"), json::excerpt(device));
        overview.devices.append(device);
    }
    co_return overview;
}

QString headTimeText(const QString& iso)
{
    return iso.left(16).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString headDeviceName(const Json& device, const Json& status, const QString& ownDevice)
{
    const std::optional<QString> id = person::textIn(device, "id");
    if (id && *id == ownDevice)
        return t("head.thisDevice");
    const QString role = person::textIn(device, "role").value_or(QString());
    QString name = t("head.deviceOf.other");
    for (const char* known : {"owner", "admin", "staff", "head", "member"})
        if (role == QLatin1String(known))
            name = tHeadAdmin(QStringLiteral("head.deviceOf.") + QLatin1String(known));
    const std::optional<QString> branch = person::textIn(device, "branch");
    const Json* branches = branch ? person::listIn(status, "branches") : nullptr;
    if (branches) {
        for (const Json& entry : *branches)
            if (person::textIn(entry, "id") == branch) {
                if (const std::optional<QString> branchName = person::textIn(entry, "name"))
                    name += QStringLiteral(" \u00b7 ") + *branchName;
                break;
            }
    }
    return name;
}

QString headDeviceSubtitle(const Json& device)
{
    QStringList parts;
    if (isExactlyTrue(device, "revoked"))
        parts.append(t("head.revoked"));
    if (const std::optional<QString> seen = person::textIn(device, "lastSeen"))
        parts.append(t("head.lastSeen", {headTimeText(*seen)}));
    if (const std::optional<QString> id = person::textIn(device, "id"))
        parts.append(t("head.deviceId", {sync::shortDeviceId(*id)}));
    return parts.join(QStringLiteral(" \u00b7 "));
}

QStringList headWarnings(const Json& status)
{
    QStringList warnings;
    const Json* checks = person::mapIn(status, "checks");
    if (!checks)
        return warnings;
    if (isExactlyTrue(*checks, "runsAsRoot"))
        warnings.append(t("head.runsAsRoot"));
    if (isExactlyFalse(*checks, "dataEncrypted"))
        warnings.append(t("head.notEncrypted"));
    if (isExactlyFalse(*checks, "vaultSealed"))
        warnings.append(t("head.vaultNotSealed"));
    return warnings;
}

QStringList otherOwnerPhones(const QList<Json>& devices, const QString& ownDevice)
{
    QStringList owners;
    for (const Json& device : devices) {
        const std::optional<QString> id = person::textIn(device, "id");
        if (!id || *id == ownDevice || isExactlyTrue(device, "revoked"))
            continue;
        if (person::textIn(device, "role") == QStringLiteral("owner"))
            owners.append(*id);
    }
    return owners;
}

bool isHeadEnrolmentCode(const QString& code)
{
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
    const char* keys[] = {"people", "rows", "requests", "open"};
    for (int i = 0; i < 4; ++i) {
        const auto found = answer.find(keys[i]);
        if (found == answer.end() || !found->is_number_integer())
            return std::nullopt;
        counts[i] = found->get<qint64>();
    }
    return RetentionPreview{counts[0], counts[1], counts[2], counts[3]};
}

} // namespace tarvo::head_admin

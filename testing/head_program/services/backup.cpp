#include "core/base64.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvo::testing {

namespace {

const QString kBackupFeature = QStringLiteral("backup");
// The most one "backup.read" hands over; a frame carries its Base64 well within its limit.
constexpr qint64 kChunk = 1024 * 1024;

void backupRequireOwner(const HeadRequest& request)
{
    if (!request.caller.isOwner())
        refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner may do this"));
}

// The latest backup; the first time a device asks, the head makes one of the company's state.
const Json& latest(HeadServices* services)
{
    Json& state = services->state(kBackupFeature);
    if (!state.contains("latest")) {
        const QDateTime at = QDateTime::currentDateTimeUtc();
        const QString name = QStringLiteral("%1-%2.tarvobackup").arg(services->company().id(), at.toString(QStringLiteral("yyyyMMdd-HHmmss")));
        QDir().mkpath(backupFolder(*services));
        QFile file(QDir(backupFolder(*services)).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            refuse(QStringLiteral("failed"), QStringLiteral("The head cannot write its backup"));
        const Json content{{"company", services->company().id()}, {"at", toIsoUtc(at)}, {"note", "A backup of the test head"}};
        file.write(json::dump(content));
        file.close();
        setLatestBackup(*services, name, at);
    }
    return state["latest"];
}

} // namespace

QString backupFolder(const HeadServices& services)
{
    return QDir(services.dataFolder()).filePath(QStringLiteral("backups"));
}

Json setLatestBackup(HeadServices& services, const QString& name, const QDateTime& at)
{
    QFile file(QDir(backupFolder(services)).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        throw StateError(QStringLiteral("No backup file %1").arg(file.fileName()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        throw StateError(QStringLiteral("Cannot read %1").arg(file.fileName()));
    Json record{{"name", name},
                {"sha256", QString::fromLatin1(hash.result().toHex())},
                {"size", file.size()},
                {"at", toIsoUtc(at)}};
    services.state(kBackupFeature)["latest"] = record;
    services.save(kBackupFeature);
    return record;
}

void addBackupServices(HeadServices& services)
{
    // The owner's phone keeps a copy of the latest backup: its record, its bytes a chunk at a time
    // from an offset, and a note of which device holds which backup.
    services.on(QStringLiteral("backup.latest"), [](const HeadRequest& request) {
        backupRequireOwner(request);
        return latest(request.services);
    });
    services.on(QStringLiteral("backup.read"), [](const HeadRequest& request) {
        backupRequireOwner(request);
        const Json& record = latest(request.services);
        const QString name = json::getString(request.arguments(), "name");
        const qint64 offset = json::getInt(request.arguments(), "offset");
        // Only the latest backup is served, by its own name: a name never reaches the file system.
        if (name != json::getString(record, "name"))
            refuse(QStringLiteral("not_found"), QStringLiteral("No backup of that name"));
        if (offset < 0)
            refuse(QStringLiteral("invalid"), QStringLiteral("The offset must not be negative"));
        QFile file(QDir(backupFolder(*request.services)).filePath(name));
        if (!file.open(QIODevice::ReadOnly) || !file.seek(std::min(offset, file.size())))
            refuse(QStringLiteral("failed"), QStringLiteral("The head cannot read its backup"));
        return Json{{"data", base64::encode(file.read(kChunk))}};
    });
    services.on(QStringLiteral("backup.kept"), [](const HeadRequest& request) {
        backupRequireOwner(request);
        Json& state = request.services->state(kBackupFeature);
        state["kept"][request.caller.device.toStdString()] =
            Json{{"name", json::getString(request.arguments(), "name")}, {"sha256", json::getString(request.arguments(), "sha256")}};
        request.services->save(kBackupFeature);
        request.services->publish({QStringLiteral("head")});
        return Json();
    });
}

} // namespace tarvo::testing

#include "pos_till/till_device.h"

#include "pos_till/open_local_till.h"
#include "pos_till/till_database.h"
#include "sync/data/access_rules.h"
#include "sync/data/revocations.h"
#include "updates/release.h"

#include <QFile>

namespace tarvo::till {

namespace {

using sync::DeviceRole;

// Deletes every file of the database at `path` that exists.
void deleteDatabaseFiles(const QString& path)
{
    for (const QString& file : sync::SqliteDatabase::fileSet(path)) {
        if (QFile::exists(file) && !QFile::remove(file))
            throw StateError(QStringLiteral("Can't delete %1").arg(file));
    }
}

} // namespace

NotATillCode::NotATillCode(sync::DeviceRole role)
    : Error(QStringLiteral("a code for a %1, not a till").arg(sync::deviceRoleName(role))), m_role(role)
{
}

LocalTill::LocalTill(std::unique_ptr<sync::SqliteDatabase> database, std::unique_ptr<LocalPosRepository> repository,
                     QString branchId, std::unique_ptr<TillSync> sync)
    : m_database(std::move(database)),
      m_repository(std::move(repository)),
      m_branchId(std::move(branchId)),
      m_sync(std::move(sync))
{
}

LocalTill::~LocalTill()
{
    m_sync.reset();
    m_repository.reset();
    m_database.reset();
}

TillTerms LocalTill::terms() const
{
    TillTerms::AfterAcceptance after;
    if (TillSync* sync = m_sync.get()) {
        after = [sync] {
            fireAndForget(
                [](TillSync* s) -> QCoro::Task<void> {
                    auto syncing = s->syncNow();
                    co_await std::move(syncing);
                }(sync),
                QStringLiteral("sync after terms"));
        };
    }
    return TillTerms(m_repository->sharedReplica(), *m_database, m_branchId, std::move(after));
}

void LocalTill::closeDatabase()
{
    m_database->close();
}

QString tillDatabaseName(const std::optional<QString>& companyId)
{
    return companyId ? QStringLiteral("till-%1.db").arg(*companyId) : QStringLiteral("till.db");
}

updates::DeviceVersion tillDeviceVersion(const updates::DeviceVersion& running)
{
    updates::DeviceVersion report;
    report.app = QStringLiteral("tarvo");
    report.version = running.version;
    report.build = running.build;
    // The names releases use for platform and processor, so a head matches the report to artifacts.
    report.platform = updates::hostPlatform();
    report.arch = updates::hostArch();
    report.data = {{QStringLiteral("app"), QStringLiteral("1.2.0")}, {QStringLiteral("kiosk"), QStringLiteral("1.2.0")}};
    return report;
}

QCoro::Task<std::unique_ptr<LocalTill>> openTillOnDevice(QString branchId, QString branchName, QString deviceId,
                                                         TillSecrets* secrets, QString code, QString terminalId,
                                                         QString name, std::optional<updates::DeviceVersion> version,
                                                         TillDeviceSettings settings)
{
    auto reading = secrets->enrolment();
    const std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
    auto keying = secrets->databaseKey();
    const QByteArray key = co_await std::move(keying);
    const QString path = tillDatabasePath(
        settings.folder, tillDatabaseName(enrolment ? std::optional<QString>(enrolment->anchor.company) : std::nullopt));
    auto database = std::make_unique<sync::SqliteDatabase>(openTillDatabase(path, key));
    auto signing = secrets->deviceKey(deviceId);
    std::shared_ptr<sync::DeviceSigner> signer = co_await std::move(signing);

    if (!enrolment) {
        auto naming = secrets->companyId();
        const QString companyId = co_await std::move(naming);
        OpenTillOptions options;
        options.settings = settings.repository;
        auto opening = openLocalTill(database.get(), branchId, companyId, signer, terminalId, options);
        std::unique_ptr<LocalPosRepository> repository = co_await std::move(opening);
        co_return std::make_unique<LocalTill>(std::move(database), std::move(repository), branchId, nullptr);
    }

    auto revocations = std::make_shared<sync::RevocationLedger>();
    std::shared_ptr<sync::CertificateDirectory> directory = enrolment->directory(revocations);
    const QString branch = enrolment->certificate().branch.value_or(QString());
    OpenTillOptions options;
    options.keys = directory;
    options.policy = std::make_shared<sync::RolePolicy>(directory);
    options.revocations = revocations;
    options.settings = settings.repository;
    auto opening = openLocalTill(database.get(), branch, enrolment->anchor.company, signer, terminalId, options);
    std::unique_ptr<LocalPosRepository> repository = co_await std::move(opening);

    auto registering = repository->registerTerminal(branchName, code, name);
    co_await std::move(registering);
    if (version) {
        auto reporting = repository->reportVersion(tillDeviceVersion(*version).encode());
        co_await std::move(reporting);
    }
    auto linking = repository->refreshRoster();
    co_await std::move(linking);

    head_link::HeadLinkOptions linkOptions;
    linkOptions.directory = directory;
    linkOptions.revoked = revocations;
    linkOptions.candidateTimeout = settings.candidateTimeout;
    auto link = std::make_shared<head_link::HeadLink>(signer, *enrolment, std::move(linkOptions));
    // The sync stores a newer company secret in the enrolment; the secrets outlive the till.
    auto store = [secrets](head_link::DeviceEnrolment changed) { return secrets->saveEnrolment(std::move(changed)); };
    auto sync = std::make_unique<TillSync>(directory, store, link, *repository, settings.sync);
    auto first = sync->syncNow();
    co_await std::move(first);
    sync->start();
    co_return std::make_unique<LocalTill>(std::move(database), std::move(repository), branch, std::move(sync));
}

sync::EnrolmentQr checkTillCode(const QString& code)
{
    sync::EnrolmentQr parsed = sync::EnrolmentQr::parse(code.trimmed());
    if (parsed.role() != DeviceRole::Staff)
        throw NotATillCode(parsed.role());
    return parsed;
}

QCoro::Task<head_link::DeviceEnrolment> enrolTillOnDevice(QString code, QString deviceId, TillSecrets* secrets,
                                                          TillDeviceSettings settings)
{
    checkTillCode(code);
    auto signing = secrets->deviceKey(deviceId);
    std::shared_ptr<sync::DeviceSigner> signer = co_await std::move(signing);
    auto enrolling = head_link::enrolWithHead(code, signer, DeviceRole::Staff, std::nullopt, {}, settings.enrol);
    head_link::DeviceEnrolment enrolment = co_await std::move(enrolling);
    auto saving = secrets->saveEnrolment(enrolment);
    co_await std::move(saving);
    // What the till sold before it was enrolled is not carried into the company.
    deleteDatabaseFiles(tillDatabasePath(settings.folder, tillDatabaseName(std::nullopt)));
    co_return enrolment;
}

QCoro::Task<void> leaveCompany(LocalTill* till, TillSecrets* secrets, QString folder)
{
    auto reading = secrets->enrolment();
    const std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
    if (std::unique_ptr<TillSync> sync = till->takeSync()) {
        auto stopping = sync->stop();
        co_await std::move(stopping);
    }
    till->repository().dispose();
    till->closeDatabase();
    if (enrolment)
        deleteDatabaseFiles(tillDatabasePath(folder, tillDatabaseName(enrolment->anchor.company)));
    auto forgetting = secrets->forgetEnrolment();
    co_await std::move(forgetting);
}

} // namespace tarvo::till

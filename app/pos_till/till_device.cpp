/*
 * Takes a till through its life on a device: enrolling it with a code, opening it with its parts
 * wired together, and leaving the company. The stored enrolment decides which database file is
 * opened and whether there is a sync at all. The parts share one store, and the sync's round hooks
 * share the repository, so the store is closed explicitly and only after the sync has stopped.
 * Enrolling saves the enrolment before it deletes the old file; leaving deletes the company's file
 * before it forgets the enrolment.
 */
#include "pos_till/till_device.h"

#include "pos_till/till_database.h"
#include "pos_till/till_log.h"
#include "pos_till/till_schema.h"
#include "sync/data/access_rules.h"
#include "sync/data/revocations.h"
#include "sync/replication/app_version.h"
#include "updates/release.h"

#include <QPointer>

namespace tarvo::till {

namespace {

using sync::DeviceRole;

// The steps of a round after a good exchange: new cashiers of the branch are linked to the
// terminal, then every product list is read again.
QCoro::Task<void> refreshRoster(std::shared_ptr<LocalPosRepository> repository)
{
    // The shared_ptr parameter sits in the coroutine's frame and keeps the repository alive while
    // the linking is suspended.
    auto linking = repository->refreshRoster();
    co_await std::move(linking);
}

QCoro::Task<void> announceChanges(std::shared_ptr<LocalPosRepository> repository)
{
    repository->notifyChanged();
    co_return;
}

// Uses the pointer only to start the attempt, before its own first suspension, so the check the
// caller has just made is enough.
QCoro::Task<void> syncSoon(TillSync* sync)
{
    auto syncing = sync->syncNow();
    co_await std::move(syncing);
}

} // namespace

NotATillCode::NotATillCode(sync::DeviceRole role)
    : Error(QStringLiteral("a code for a %1, not a till").arg(sync::deviceRoleName(role))), m_role(role)
{
}

LocalTill::LocalTill(std::shared_ptr<TillStore> store, std::shared_ptr<LocalPosRepository> repository,
                     std::shared_ptr<TillTerms> terms, std::shared_ptr<LocalKiosk> kiosk,
                     std::unique_ptr<TillSync> sync)
    : m_store(std::move(store)),
      m_repository(std::move(repository)),
      m_terms(std::move(terms)),
      m_kiosk(std::move(kiosk)),
      m_sync(std::move(sync))
{
}

// This is also the reverse order of declaration the language would follow; written out, it holds
// even when the members are reordered.
LocalTill::~LocalTill()
{
    m_sync.reset();
    m_kiosk.reset();
    m_terms.reset();
    m_repository.reset();
    m_store.reset();
}

bool LocalTill::hasMoveNotice() const
{
    return m_store->replica().moveNotice().has_value();
}

void LocalTill::close()
{
    m_repository->dispose();
    m_store->close();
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
    report.data = {{QStringLiteral("app"), sync::replicaAppVersion(sync::ScopeLevel::Branch)},
                   {QStringLiteral("kiosk"), sync::replicaAppVersion(sync::ScopeLevel::Kiosk)}};
    return report;
}

// The enrolment is read first because it names the file, then the key that opens it, then the
// signer the store needs. A till without an enrolment leaves early, with the given branchId and a
// null sync. An enrolled one takes its branch from the certificate and does not use branchId;
// branchName still goes into the terminal's registration.
QCoro::Task<std::unique_ptr<LocalTill>> openTillOnDevice(QString branchId, QString branchName, QString deviceId,
                                                         TillSecrets* secrets, QString code, QString terminalId,
                                                         QString name, std::optional<updates::DeviceVersion> version,
                                                         TillDeviceSettings settings)
{
    auto reading = secrets->enrolment();
    const std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
    auto keying = secrets->databaseKey();
    const QByteArray key = co_await std::move(keying);
    // No enrolment means no company, and nullopt picks the file of the time before. Enrolling and
    // leaving find the files they delete through the same two functions, so a change of naming
    // here reaches all three places.
    const QString path = tillDatabasePath(
        settings.folder,
        tillDatabaseFileName(enrolment ? std::optional<QString>(enrolment->anchor.company) : std::nullopt));
    sync::SqliteDatabase database = openTillDatabase(path, key);
    auto signing = secrets->deviceKey(deviceId);
    std::shared_ptr<sync::DeviceSigner> signer = co_await std::move(signing);
    const Clock* clock = settings.repository.clock;

    if (!enrolment) {
        auto naming = secrets->companyId();
        const QString companyId = co_await std::move(naming);
        auto opening = TillStore::open(std::move(database), branchId, companyId, signer);
        std::shared_ptr<TillStore> store = co_await std::move(opening);
        auto repository = std::make_shared<LocalPosRepository>(store, terminalId, settings.repository);
        // The callback is empty because there is no sync that an acceptance could ask for an
        // attempt. The terms get the system clock when the settings name none, while the kiosk is
        // handed the null pointer as it is.
        auto terms = std::make_shared<TillTerms>(store, TillTerms::AfterAcceptance(),
                                                 clock ? clock : &Clock::system());
        auto kiosk = std::make_shared<LocalKiosk>(store, clock);
        qCInfo(lcTill) << "Opened a till that is not enrolled";
        co_return std::make_unique<LocalTill>(store, repository, terms, kiosk, nullptr);
    }

    // One ledger is shared by the directory, the store and the head link, so a revocation entered
    // through one of them is seen by the others. Separate ledgers would let them disagree about
    // the same certificate.
    auto revocations = std::make_shared<sync::RevocationLedger>();
    std::shared_ptr<sync::CertificateDirectory> directory = enrolment->directory(revocations);
    const QString branch = enrolment->certificate().branch.value_or(QString());
    TillStoreOptions options;
    options.keys = directory;
    options.policy = std::make_shared<sync::RolePolicy>(directory);
    options.revocations = revocations;
    auto opening = TillStore::open(std::move(database), branch, enrolment->anchor.company, signer, options);
    std::shared_ptr<TillStore> store = co_await std::move(opening);
    auto repository = std::make_shared<LocalPosRepository>(store, terminalId, settings.repository);

    // The terminal is registered first, since the version goes into its row and the cashiers are
    // linked to it. All three are awaited before the sync is made, so the first attempt already
    // finds them in the store.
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
    auto storeEnrolment = [secrets](head_link::DeviceEnrolment changed) {
        return secrets->saveEnrolment(std::move(changed));
    };
    auto sync = std::make_unique<TillSync>(store, directory, storeEnrolment, link, settings.sync);
    // The lambdas are not coroutines themselves: they pass the repository by value to a named one,
    // whose frame then owns a share. Nothing depends on the lambda's captures after the call.
    sync->afterRound([repository] { return refreshRoster(repository); });
    sync->afterRound([repository] { return announceChanges(repository); });
    // An acceptance asks for an attempt at once, while the till still has its sync.
    auto syncNow = [syncing = QPointer<TillSync>(sync.get())] {
        if (syncing && !syncing->isStopped())
            fireAndForget(syncSoon(syncing), QStringLiteral("sync after terms"));
    };
    auto terms = std::make_shared<TillTerms>(store, syncNow, clock ? clock : &Clock::system());
    auto kiosk = std::make_shared<LocalKiosk>(store, clock);
    qCInfo(lcTill) << "Opened the till of branch" << branch;

    // The caller gets the till only after this attempt has ended, so its first screens can show
    // what the attempt brought in. start() follows the attempt and does not run beside it.
    auto first = sync->syncNow();
    co_await std::move(first);
    sync->start();
    co_return std::make_unique<LocalTill>(store, repository, terms, kiosk, std::move(sync));
}

// White space around the code is trimmed before parsing. A parse error passes through unchanged,
// so the role is compared only for a code that could be read.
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
    // The result is dropped: the call is here to throw on a wrong code before the device key is
    // asked for or the head is contacted.
    checkTillCode(code);
    auto signing = secrets->deviceKey(deviceId);
    std::shared_ptr<sync::DeviceSigner> signer = co_await std::move(signing);
    auto enrolling = head_link::enrolWithHead(code, signer, DeviceRole::Staff, std::nullopt, {}, settings.enrol);
    head_link::DeviceEnrolment enrolment = co_await std::move(enrolling);
    // Saving comes before the deletion below. If it throws, till.db is still there with what was
    // sold.
    auto saving = secrets->saveEnrolment(enrolment);
    co_await std::move(saving);
    // What the till sold before it was enrolled is not carried into the company.
    sync::SqliteDatabase::removeFiles(tillDatabasePath(settings.folder, tillDatabaseFileName(std::nullopt)));
    qCInfo(lcTill) << "Enrolled as a till of company" << enrolment.anchor.company;
    co_return enrolment;
}

// The enrolment is read at the start because its company id names the file to delete, and
// forgotten at the end so that a failure on the way does not lose that name.
QCoro::Task<void> leaveCompany(LocalTill* till, TillSecrets* secrets, QString folder)
{
    auto reading = secrets->enrolment();
    const std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
    // Taking the sync leaves the till with a null one. The local owner destroys it at the end of
    // this block, after stop() has finished and before the store closes.
    if (std::unique_ptr<TillSync> sync = till->takeSync()) {
        auto stopping = sync->stop();
        co_await std::move(stopping);
    }
    // The database must be closed before its files are removed, since SQLite must not have a file
    // deleted under an open connection.
    till->close();
    if (enrolment)
        sync::SqliteDatabase::removeFiles(tillDatabasePath(folder, tillDatabaseFileName(enrolment->anchor.company)));
    auto forgetting = secrets->forgetEnrolment();
    co_await std::move(forgetting);
    qCInfo(lcTill) << "Left the company; the till's data is deleted";
}

} // namespace tarvo::till

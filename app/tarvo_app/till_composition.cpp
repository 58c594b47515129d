#include "tarvo_app/till_composition.h"

#include "core/async.h"
#include "core/error.h"
#include "device_keys/key_stores.h"
#include "head_link/local_till_code.h"
#include "pos/session_controller.h"
#include "pos_till/screens/till_app.h"
#include "pos_till/screens/till_enrol_page.h"
#include "pos_till/till_database.h"
#include "pos_till/till_schema.h"
#include "pos_till/till_update_source.h"
#include "sync/store/sqlite.h"
#include "tarvo_app/app_log.h"
#include "tarvo_app/tarvo_version.h"

#include <QDir>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

namespace tarvo::app {

TillStartPorts deviceTillPorts(device_keys::DeviceKeys keys)
{
    TillStartPorts ports;
    ports.vault = [] { return std::make_shared<head_link::SecureStorageVault>(); };
    // The platform's key store over the device-keys channel; where it keeps no keys the till's
    // key is a software key whose scalar the vault keeps.
    ports.keys = [keys] { return std::make_shared<const device_keys::HardwareDeviceKeys>(keys); };
    ports.tillCodePath = head_link::LocalTillCode::forThisUser().path();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    ports.device.folder = folder;
    return ports;
}

TillRun::TillRun(TillStartPorts ports, QObject* parent)
    : ModeRun(parent),
      m_ports(std::move(ports)),
      m_secrets(std::make_unique<till::TillSecrets>(m_ports.vault(), m_ports.keys(), till::TillSecrets::defaultPrefix))
{
}

TillRun::~TillRun()
{
    // The till's screens are gone by now (the host ends them first); the updater's work over the
    // till (it reads the session) goes next, then the opened till (what the screens read, then
    // the till itself).
    m_updates.reset();
    m_updateSource.reset();
    if (m_app)
        m_app->close();
    m_app.reset();
}

till::LocalTill* TillRun::till() const
{
    return m_app ? m_app->till() : nullptr;
}

Container* TillRun::container() const
{
    return m_app ? m_app->container() : nullptr;
}

const pos::PosConfig& TillRun::config() const
{
    static const pos::PosConfig none;
    return m_app ? m_app->config() : none;
}

QCoro::Task<void> TillRun::stop()
{
    if (!m_app)
        co_return;
    // The opened till holds its stopped sync until it ends: screens still shown keep a live
    // (stopped) object.
    auto stopping = m_app->stop();
    co_await std::move(stopping);
}

namespace {

// Enrols with a code typed on the enrolment page, then tells the waiting start.
QCoro::Task<void> enrolFromPage(till::TillSecrets* secrets, QString deviceId, till::TillDeviceSettings settings,
                                AsyncEvent enrolled, QString entered)
{
    auto enrolling = till::enrolTillOnDevice(entered, deviceId, secrets, settings);
    co_await std::move(enrolling);
    enrolled.set();
}

// Leaves the company from a start that failed: with the opened till when there is one, else by
// deleting the company's database files and forgetting the enrolment.
QCoro::Task<void> leaveFailedStart(QPointer<TillRun> guard, QString folder)
{
    if (!guard)
        co_return;
    auto reading = guard->secrets().enrolment();
    std::optional<head_link::DeviceEnrolment> enrolment;
    try {
        enrolment = co_await std::move(reading);
    } catch (const std::exception&) {
        // A damaged enrolment is forgotten all the same.
    }
    if (guard && guard->till()) {
        auto leaving = till::leaveCompany(guard->till(), &guard->secrets(), folder);
        co_await std::move(leaving);
        co_return;
    }
    // As leaving does: the enrolment is forgotten only once the company's files are gone.
    if (enrolment) {
        const QString path = till::tillDatabasePath(folder, till::tillDatabaseFileName(enrolment->anchor.company));
        sync::SqliteDatabase::removeFiles(path);
    }
    if (!guard)
        co_return;
    auto forgetting = guard->secrets().forgetEnrolment();
    co_await std::move(forgetting);
}

} // namespace

namespace {

// The device's enrolment: the local till code when it enrols, else the enrolment page until the
// user enrols there.
QCoro::Task<head_link::DeviceEnrolment> enrolTill(StartHost* host, TillRun* run, TillStartPorts ports,
                                                 till::DeviceTerminal terminal)
{
    QPointer<TillRun> alive(run);
    till::TillSecrets* secrets = &run->secrets();
    std::optional<QString> code;
    if (!ports.tillCodePath.isEmpty()) {
        const head_link::LocalTillCode codeFile(ports.tillCodePath);
        try {
            auto reading = codeFile.read();
            code = co_await std::move(reading);
        } catch (const std::exception&) {
            code.reset();
        }
    }
    if (code) {
        try {
            auto enrolling = till::enrolTillOnDevice(*code, terminal.id, secrets, ports.device);
            head_link::DeviceEnrolment enrolment = co_await std::move(enrolling);
            co_return enrolment;
        } catch (const Error& e) {
            // A code the local head left that does not enrol: the page asks for one.
            qCInfo(lcApp).noquote() << "The till code left by a local head did not enrol:" << e.toString();
        } catch (const std::exception&) {
            qCInfo(lcApp) << "The till code left by a local head did not enrol";
        }
    }
    // The run may have ended while the code was tried; its host and secrets are gone with it.
    if (!alive)
        throw StateError(QStringLiteral("The till start was closed before the device was enrolled"));

    // Set once the page has enrolled the device; resumes the wait from the event loop.
    AsyncEvent enrolled;
    const QString deviceId = terminal.id;
    const till::TillDeviceSettings settings = ports.device;
    host->showRoot([secrets, deviceId, settings, enrolled]() -> QWidget* {
        auto enrol = [secrets, deviceId, settings, enrolled](QString entered) {
            return enrolFromPage(secrets, deviceId, settings, enrolled, std::move(entered));
        };
        return new till::TillEnrolPage(enrol, [] {});
    });
    co_await enrolled.wait();
    if (!alive)
        throw StateError(QStringLiteral("The till start was closed before the device was enrolled"));
    auto reading = secrets->enrolment();
    std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
    if (!enrolment)
        throw StateError(QStringLiteral("The enrolment was not stored"));
    co_return *enrolment;
}

} // namespace

namespace {

// With an updater and a version to ask about: when the updater says this version failed and the
// previous one is being installed again, the roll-back screen becomes the whole application.
QCoro::Task<bool> showGoingBackIfFailed(StartHost* host, std::optional<TillUpdater> updater,
                                        std::optional<updates::DeviceVersion> version)
{
    if (!updater || !updater->goBackIfFailed || !version)
        co_return false;
    auto asking = updater->goBackIfFailed(*version);
    const bool goingBack = co_await std::move(asking);
    if (goingBack)
        host->showRoot([] { return new TillGoingBackPage; });
    co_return goingBack;
}

} // namespace

QCoro::Task<void> runTill(StartHost* host, TillStartPorts ports)
{
    const std::optional<updates::DeviceVersion> version = tarvoVersion();
    // With an updater (none in this system): a version that failed to start goes back first.
    const std::optional<TillUpdater> updater = ports.updater ? ports.updater() : std::nullopt;
    auto checking = showGoingBackIfFailed(host, updater, version);
    if (co_await std::move(checking))
        co_return;

    // The host ends an earlier run (stopped, after its screens) before this one begins.
    auto owned = std::make_unique<TillRun>(ports);
    TillRun* run = owned.get();
    QPointer<TillRun> guard(run);
    host->keepRun(std::move(owned));
    run->m_terminal = till::tillTerminal(ports.preferencesFile);

    // From here on a failed start can offer to leave and enrol again.
    host->setLeaveAction([guard, folder = ports.device.folder] { return leaveFailedStart(guard, folder); });

    auto reading = run->secrets().enrolment();
    std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
    if (!guard)
        co_return;
    if (!enrolment) {
        auto enrolling = enrolTill(host, run, ports, run->m_terminal);
        enrolment = co_await std::move(enrolling);
        if (!guard)
            co_return;
    }

    till::TillAppSettings settings;
    settings.device = ports.device;
    settings.terminal = run->m_terminal;
    settings.preferencesFile = ports.preferencesFile;
    settings.branchId = enrolment->branchId().value_or(QString());
    settings.branchName = enrolment->branchName;
    settings.companyName = enrolment->companyName;
    settings.version = version;
    // After a leave from the rejoin page: the till's screens go, then the run, and the start runs again.
    till::TillApp::Left left = [guard, host] {
        if (!guard)
            return;
        host->endRun();
        host->restart();
    };
    auto opening = till::openTillApp(std::move(settings), &run->secrets(), std::move(left));
    std::unique_ptr<till::TillApp> opened;
    std::exception_ptr notOpened;
    try {
        opened = co_await std::move(opening);
    } catch (...) {
        notOpened = std::current_exception();
    }
    if (notOpened) {
        // A till that does not open under a new version may be a version that cannot run here.
        auto checkingAgain = showGoingBackIfFailed(host, updater, version);
        if (co_await std::move(checkingAgain))
            co_return;
        std::rethrow_exception(notOpened);
    }
    if (!guard) {
        auto stopping = opened->stop();
        co_await std::move(stopping);
        co_return;
    }
    run->m_app = std::move(opened);
    run->m_terminal = run->m_app->terminal();
    Container* container = run->m_app->container();

    // With an updater: its machinery over the till, idle while nobody is signed in.
    if (updater && updater->forTill && version) {
        run->m_updateSource = std::make_unique<till::RepositoryUpdateSource>(run->m_app->till()->repository());
        run->m_updates = updater->forTill(run->m_updateSource.get(), *version, [container] {
            return !container->read(pos::posSessionProvider).state().cashier.has_value();
        });
        if (run->m_updates)
            run->m_updates->start();
    }

    till::TillApp* app = run->m_app.get();
    host->showRoot([app]() -> QWidget* { return app->makeRoot(); });
}

TillStarter tillStarter(std::function<TillStartPorts()> ports)
{
    return [ports](StartHost* host) { return runTill(host, ports()); };
}

} // namespace tarvo::app

#include "moc_till_composition.cpp"

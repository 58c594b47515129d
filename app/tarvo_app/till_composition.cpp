#include "tarvo_app/till_composition.h"

#include "attendance/attendance_strings.h"
#include "attendance/kiosk_repository.h"
#include "attendance/screens/kiosk_page.h"
#include "attendance/screens/kiosk_ports.h"
#include "core/async.h"
#include "core/error.h"
#include "device_keys/key_stores.h"
#include "head_link/local_till_code.h"
#include "pos/device_registry.h"
#include "pos/ports.h"
#include "pos/pos_module.h"
#include "pos/screens/pos_routes.h"
#include "pos/screens/screen_ports.h"
#include "pos_till/till_database.h"
#include "pos_till/till_schema.h"
#include "sync/store/sqlite.h"
#include "pos_till/screens/till_enrol_page.h"
#include "pos_till/screens/till_rejoin_page.h"
#include "pos_till/screens/till_router.h"
#include "pos_till/screens/till_terms_dialog.h"
#include "pos_till/till_strings.h"
#include "pos_till/till_update_source.h"
#include "tarvo_app/app_log.h"
#include "tarvo_app/tarvo_version.h"
#include "terms_ui/terms_strings.h"
#include "ui/overlay_host.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace tarvo::app {

namespace {

// The till's own texts: the terminal word, the receipt footer and "Re-enrol".
QString tillText(const QString& key)
{
    return till::TillStrings::instance().text(key);
}

// Keeps a child scope alive exactly as long as the page built over it.
class ScopeHolder : public QObject {
public:
    ScopeHolder(std::unique_ptr<Container> scope, QObject* parent) : QObject(parent), m_scope(std::move(scope)) {}

private:
    std::unique_ptr<Container> m_scope;
};

// The till's root: its router over the container, made anew whenever the screen-lock gate
// shows the root again. The PIN page reads the gate actions when it is built, so while it shows,
// a change of the company-move flag builds the router anew and the page offers (or withdraws)
// "Re-enrol" at once; any other page leaves the new actions to the next PIN page.
class TillRoot : public QWidget {
public:
    explicit TillRoot(Container& container) : m_container(&container)
    {
        setObjectName(QStringLiteral("till-app"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        buildRouter();
        connect(&container.read(tillMoveFlagProvider), &TillMoveFlag::changed, this, [this] {
            if (m_router->router().location() == pos::kPosPinPath)
                buildRouter();
        });
    }

private:
    void buildRouter()
    {
        // The old pages go at once: the flag changes from the event loop, never inside a page.
        std::unique_ptr<pos::PosRouter> old = std::exchange(m_router, till::makeTillRouter(*m_container));
        m_layout->addWidget(m_router->widget());
        m_router->start();
        old.reset();
    }

    Container* m_container;
    QVBoxLayout* m_layout;
    std::unique_ptr<pos::PosRouter> m_router;
};

} // namespace

const Provider<TillMoveFlag> tillMoveFlagProvider(QStringLiteral("tillMoveFlag"), [](Container&) {
    return std::make_shared<TillMoveFlag>([] { return false; }, nullptr);
});

TillMoveFlag::TillMoveFlag(std::function<bool()> read, till::TillSync* sync, QObject* parent)
    : QObject(parent), m_read(std::move(read))
{
    m_value = m_read();
    if (sync)
        connect(sync, &till::TillSync::status, this, &TillMoveFlag::refresh);
}

void TillMoveFlag::refresh()
{
    const bool now = m_read();
    const bool was = std::exchange(m_value, now);
    if (now != was)
        emit changed(now);
}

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
    ports.device.sync.firstAttemptDelay = till::kFollowUpAfterOpening;
    return ports;
}

till::DeviceTerminal tillTerminal(const QString& preferencesFile)
{
    const QString word = tillText(QStringLiteral("till.terminalWord"));
    if (preferencesFile.isEmpty()) {
        QSettings preferences;
        return till::DeviceTerminal::loadOrCreate(preferences, word);
    }
    QSettings preferences(preferencesFile, QSettings::IniFormat);
    return till::DeviceTerminal::loadOrCreate(preferences, word);
}

void saveTillTerminal(const QString& preferencesFile, const till::DeviceTerminal& terminal)
{
    if (preferencesFile.isEmpty()) {
        QSettings preferences;
        terminal.save(preferences);
        return;
    }
    QSettings preferences(preferencesFile, QSettings::IniFormat);
    terminal.save(preferences);
}

pos::PosConfig tillConfig(const QString& branchId, const std::optional<QString>& branchName,
                          const till::DeviceTerminal& terminal, const std::optional<QString>& companyName)
{
    // The till's rules (tax, payment methods, PIN length, shift and reminder times, low stock,
    // the largest amount) are the configuration's own defaults; the till adds who and where it is.
    pos::PosConfig config;
    config.branchId = branchId;
    config.branchName = branchName.value_or(QString());
    config.terminalId = terminal.id;
    config.terminalName = terminal.name;
    config.companyName = companyName.value_or(QString());
    config.receiptFooter = tillText(QStringLiteral("till.receiptFooter"));
    return config;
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
    // till (it reads the session) and what the screens read go next.
    m_updates.reset();
    m_updateSource.reset();
    m_container.reset();
    m_actions.reset();
    // Then the till: a stopped sync, then the till itself (a sync not stopped, as when the
    // program ends, is dropped without waiting; an attempt under way stops touching it).
    m_stoppedSync.reset();
    m_till.reset();
}

QCoro::Task<void> TillRun::stop()
{
    // The sync leaves the till for this run, which holds it until it ends: screens still shown
    // keep a live (stopped) object, and a run that ends meanwhile leaves the stop its own share.
    if (m_till) {
        if (std::unique_ptr<till::TillSync> taken = m_till->takeSync())
            m_stoppedSync = std::shared_ptr<till::TillSync>(std::move(taken));
    }
    const std::shared_ptr<till::TillSync> sync = m_stoppedSync;
    if (!sync)
        co_return;
    auto stopping = sync->stop();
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

// Leaves the company from the rejoin page (the sync stops, the database is closed and deleted,
// the enrolment forgotten), then ends the run and starts again. A failure leaves everything shown.
QCoro::Task<void> leaveAndRestart(QPointer<TillRun> guard, StartHost* host, QString folder)
{
    if (!guard || !guard->till())
        co_return;
    auto leaving = till::leaveCompany(guard->till(), &guard->secrets(), folder);
    co_await std::move(leaving);
    // From the event loop, never inside the page that asked: the till's screens go first (the
    // root and every overlay, the rejoin page among them), then the container they read from,
    // then the till; then the start runs again. A run that ended meanwhile was ended by its
    // host going away: nothing is left to do.
    auto pausing = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(pausing);
    if (!guard)
        co_return;
    host->endRun();
    host->restart();
}

QCoro::Task<bool> askTermsOfCashier(std::shared_ptr<till::TillTerms> terms, QWidget* context, pos::Cashier cashier)
{
    auto asking = till::askTillTerms(context, terms.get(), terms->personOfCashier(cashier.id));
    const bool accepted = co_await std::move(asking);
    co_return accepted;
}

QCoro::Task<bool> askTermsAtKiosk(std::shared_ptr<till::TillTerms> terms, QWidget* context,
                                  attendance::KioskPerson person)
{
    // The kiosk's introduction of the terms page belongs to the terms screens' texts.
    const QString intro = terms::TermsStrings::instance().text(QStringLiteral("till.kioskIntro"));
    auto asking = till::askTillTerms(context, terms.get(), person.personId, intro);
    const bool accepted = co_await std::move(asking);
    co_return accepted;
}

QCoro::Task<void> showKiosk(std::shared_ptr<attendance::KioskRepository> kiosk, attendance::KioskSignInGate kioskGate,
                            Container* container, QWidget* context)
{
    // A new full page over the till, with a way back.
    ui::OverlayOptions options;
    options.objectName = QStringLiteral("till-kiosk");
    options.placement = ui::OverlayPlacement::page;
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [kiosk, kioskGate, container](ui::RouteCloser<bool> closer) {
        auto scope = container->child({attendance::kioskProvider.overrideWithValue(kiosk),
                                       attendance::kioskSignInGateProvider.overrideWithValue(
                                           std::make_shared<attendance::KioskSignInGate>(kioskGate))});
        Container* inner = scope.get();
        auto* page = new attendance::KioskPage(*inner);
        new ScopeHolder(std::move(scope), page);
        page->setBackArrow(true);
        QObject::connect(page, &attendance::KioskPage::backRequested, page, [closer] { closer.close(false); });
        return static_cast<QWidget*>(page);
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), options);
    co_await std::move(showing);
}

QCoro::Task<void> showRejoin(till::TillSync* sync, QPointer<TillRun> guard, StartHost* host, QString folder,
                             QWidget* context)
{
    ui::OverlayOptions options;
    options.objectName = QStringLiteral("till-rejoin");
    options.placement = ui::OverlayPlacement::page;
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [sync, guard, host, folder](ui::RouteCloser<bool> closer) {
        auto leave = [guard, host, folder] { return leaveAndRestart(guard, host, folder); };
        auto* page = new till::TillRejoinPage(till::RejoinSync::of(*sync), leave);
        QObject::connect(page, &till::TillRejoinPage::backRequested, page, [closer] { closer.close(false); });
        return static_cast<QWidget*>(page);
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), options);
    co_await std::move(showing);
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
    run->m_terminal = tillTerminal(ports.preferencesFile);
    till::DeviceTerminal terminal = run->m_terminal;

    // From here on a failed start can offer to leave and enrol again.
    host->setLeaveAction([guard, folder = ports.device.folder] { return leaveFailedStart(guard, folder); });

    auto reading = run->secrets().enrolment();
    std::optional<head_link::DeviceEnrolment> enrolment = co_await std::move(reading);
    if (!guard)
        co_return;
    if (!enrolment) {
        auto enrolling = enrolTill(host, run, ports, terminal);
        enrolment = co_await std::move(enrolling);
        if (!guard)
            co_return;
    }
    const std::optional<QString> branchName = enrolment->branchName;

    auto opening = till::openTillOnDevice(enrolment->branchId().value_or(QString()), branchName.value_or(QString()),
                                          terminal.id, &run->secrets(), terminal.code, terminal.id, terminal.name,
                                          version, ports.device);
    std::unique_ptr<till::LocalTill> opened;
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
        if (auto sync = opened->takeSync()) {
            auto stopping = sync->stop();
            co_await std::move(stopping);
        }
        co_return;
    }
    run->m_till = std::move(opened);
    till::LocalTill* tillOpened = run->m_till.get();
    till::LocalPosRepository& repository = tillOpened->repository();
    // A code another terminal of the branch holds already is drawn again, and the new one kept.
    auto settling = till::settleTerminalCode(&repository, terminal);
    terminal = co_await std::move(settling);
    if (!guard)
        co_return;
    if (terminal != run->m_terminal) {
        saveTillTerminal(ports.preferencesFile, terminal);
        run->m_terminal = terminal;
    }
    run->m_config = tillConfig(tillOpened->branchId(), branchName, terminal, enrolment->companyName);

    auto moveFlag = std::make_shared<TillMoveFlag>([tillOpened] { return tillOpened->hasMoveNotice(); },
                                                   tillOpened->sync());
    auto actions = std::make_shared<QList<pos::PosGateAction>>();
    run->m_actions = actions;
    std::shared_ptr<till::TillTerms> terms = tillOpened->terms();
    std::shared_ptr<attendance::KioskRepository> kiosk = tillOpened->kiosk();

    pos::PosSignInGate signInGate = [terms](QWidget* context, pos::Cashier cashier) {
        return askTermsOfCashier(terms, context, std::move(cashier));
    };
    attendance::KioskSignInGate kioskGate = [terms](QWidget* context, attendance::KioskPerson person) {
        return askTermsAtKiosk(terms, context, std::move(person));
    };

    std::vector<Override> overrides;
    overrides.push_back(pos::posRepositoryProvider.overrideWithValue(tillOpened->sharedRepository()));
    overrides.push_back(pos::posDeviceRegistryProvider.overrideWithValue(
        std::make_shared<pos::ImmediateDeviceRegistry>(terminal.id, terminal.code, terminal.name,
                                                       pos::PosDeviceState::active)));
    overrides.push_back(pos::posConfigProvider.overrideWithValue(std::make_shared<pos::PosConfig>(run->m_config)));
    overrides.push_back(brandDefinitionProvider.overrideWithValue(std::make_shared<BrandDefinition>()));
    overrides.push_back(pos::posSignInGateProvider.overrideWithValue(std::make_shared<pos::PosSignInGate>(signInGate)));
    overrides.push_back(pos::posGateActionsProvider.overrideWithValue(actions));
    overrides.push_back(tillMoveFlagProvider.overrideWithValue(moveFlag));
    run->m_container = std::make_unique<Container>(std::move(overrides));
    Container* container = run->m_container.get();

    // The PIN page's extra buttons, recomputed whenever the move flag changes.
    till::TillSync* sync = tillOpened->sync();
    const QString folder = ports.device.folder;
    auto recompute = [actions, kiosk, kioskGate, container, sync, guard, host, folder](bool moved) {
        actions->clear();
        actions->append(pos::PosGateAction{
            attendance::AttendanceStrings::instance().text(QStringLiteral("kiosk.title")), QStringLiteral("badge"),
            [kiosk, kioskGate, container](QWidget* context) { return showKiosk(kiosk, kioskGate, container, context); }});
        if (moved && sync) {
            actions->append(pos::PosGateAction{
                tillText(QStringLiteral("till.reenrol")), QStringLiteral("swap_horiz"),
                [sync, guard, host, folder](QWidget* context) {
                    return showRejoin(sync, guard, host, folder, context);
                }});
        }
    };
    recompute(moveFlag->value());
    QObject::connect(moveFlag.get(), &TillMoveFlag::changed, run, recompute);

    pos::PosModule posModule;
    auto initialising = initModules(*container, {&posModule});
    co_await std::move(initialising);
    if (!guard)
        co_return;

    // With an updater: its machinery over the till, idle while nobody is signed in.
    if (updater && updater->forTill && version) {
        run->m_updateSource = std::make_unique<till::RepositoryUpdateSource>(repository);
        run->m_updates = updater->forTill(run->m_updateSource.get(), *version, [container] {
            return !container->read(pos::posSessionProvider).state().cashier.has_value();
        });
        if (run->m_updates)
            run->m_updates->start();
    }

    host->showRoot([container]() -> QWidget* { return new TillRoot(*container); });
}

TillStarter tillStarter(std::function<TillStartPorts()> ports)
{
    return [ports](StartHost* host) { return runTill(host, ports()); };
}

} // namespace tarvo::app

#include "moc_till_composition.cpp"

#include "pos_till/screens/till_app.h"

#include "attendance/attendance_strings.h"
#include "attendance/kiosk_repository.h"
#include "attendance/screens/kiosk_page.h"
#include "attendance/screens/kiosk_ports.h"
#include "pos/device_registry.h"
#include "pos/ports.h"
#include "pos/pos_module.h"
#include "pos/screens/pos_routes.h"
#include "pos/screens/screen_ports.h"
#include "pos_till/screens/till_rejoin_page.h"
#include "pos_till/screens/till_router.h"
#include "pos_till/screens/till_terms_dialog.h"
#include "pos_till/till_secrets.h"
#include "pos_till/till_strings.h"
#include "pos_till/till_sync.h"
#include "pos_till/till_terms.h"
#include "terms_ui/terms_strings.h"
#include "ui/overlay_host.h"

#include <QCoroTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace tarvo::till {

namespace {

// The till's own texts: the receipt footer and "Re-enrol".
QString tillText(const QString& key)
{
    return TillStrings::instance().text(key);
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
        std::unique_ptr<pos::PosRouter> old = std::exchange(m_router, makeTillRouter(*m_container));
        m_layout->addWidget(m_router->widget());
        m_router->start();
        old.reset();
    }

    Container* m_container;
    QVBoxLayout* m_layout;
    std::unique_ptr<pos::PosRouter> m_router;
};

QCoro::Task<bool> askTermsOfCashier(std::shared_ptr<TillTerms> terms, QWidget* context, pos::Cashier cashier)
{
    auto asking = askTillTerms(context, terms.get(), terms->personOfCashier(cashier.id));
    const bool accepted = co_await std::move(asking);
    co_return accepted;
}

QCoro::Task<bool> askTermsAtKiosk(std::shared_ptr<TillTerms> terms, QWidget* context, attendance::KioskPerson person)
{
    // The kiosk's introduction of the terms page belongs to the terms screens' texts.
    const QString intro = terms::TermsStrings::instance().text(QStringLiteral("till.kioskIntro"));
    auto asking = askTillTerms(context, terms.get(), person.personId, intro);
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

QCoro::Task<void> showRejoin(TillSync* sync, std::function<QCoro::Task<void>()> leave, QWidget* context)
{
    ui::OverlayOptions options;
    options.objectName = QStringLiteral("till-rejoin");
    options.placement = ui::OverlayPlacement::page;
    std::function<QWidget*(ui::RouteCloser<bool>)> build = [sync, leave](ui::RouteCloser<bool> closer) {
        auto* page = new TillRejoinPage(RejoinSync::of(*sync), leave);
        QObject::connect(page, &TillRejoinPage::backRequested, page, [closer] { closer.close(false); });
        return static_cast<QWidget*>(page);
    };
    auto showing = ui::showOverlay<bool>(context, std::move(build), options);
    co_await std::move(showing);
}

} // namespace

const Provider<TillMoveFlag> tillMoveFlagProvider(QStringLiteral("tillMoveFlag"), [](Container&) {
    return std::make_shared<TillMoveFlag>([] { return false; }, nullptr);
});

TillMoveFlag::TillMoveFlag(std::function<bool()> read, TillSync* sync, QObject* parent)
    : QObject(parent), m_read(std::move(read))
{
    m_value = m_read();
    if (sync)
        connect(sync, &TillSync::status, this, &TillMoveFlag::refresh);
}

void TillMoveFlag::refresh()
{
    const bool now = m_read();
    const bool was = std::exchange(m_value, now);
    if (now != was)
        emit changed(now);
}

pos::PosConfig tillConfig(const QString& branchId, const std::optional<QString>& branchName,
                          const DeviceTerminal& terminal, const std::optional<QString>& companyName)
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

TillApp::TillApp(TillSecrets* secrets, QString folder, Left left)
    : m_secrets(secrets), m_folder(std::move(folder)), m_left(std::move(left))
{
}

TillApp::~TillApp()
{
    close();
}

void TillApp::close()
{
    // The till's screens are gone by now (the owner ends them first); what they read goes next.
    m_container.reset();
    m_actions.reset();
    // Then the till: a stopped sync, then the till itself (a sync not stopped, as when the
    // program ends, is dropped without waiting; an attempt under way stops touching it).
    m_stoppedSync.reset();
    m_till.reset();
}

QWidget* TillApp::makeRoot() const
{
    return new TillRoot(*m_container);
}

QCoro::Task<void> TillApp::stop()
{
    // The sync leaves the till for this object, which holds it until it ends: screens still shown
    // keep a live (stopped) object, and an object that ends meanwhile leaves the stop its own share.
    if (m_till) {
        if (std::unique_ptr<TillSync> taken = m_till->takeSync())
            m_stoppedSync = std::shared_ptr<TillSync>(std::move(taken));
    }
    const std::shared_ptr<TillSync> sync = m_stoppedSync;
    if (!sync)
        co_return;
    auto stopping = sync->stop();
    co_await std::move(stopping);
}

QCoro::Task<void> TillApp::leaveAndStartAgain(QPointer<TillApp> app)
{
    if (!app || !app->m_till)
        co_return;
    auto leaving = leaveCompany(app->m_till.get(), app->m_secrets, app->m_folder);
    co_await std::move(leaving);
    // From the event loop, never inside the page that asked: the owner ends the till's screens
    // (the root and every overlay, the rejoin page among them), then this object, and starts
    // again. An object that ended meanwhile was ended by its owner going away: nothing is left.
    auto pausing = QCoro::sleepFor(std::chrono::milliseconds(0));
    co_await std::move(pausing);
    if (!app || !app->m_left)
        co_return;
    const Left left = app->m_left;
    left();
}

QCoro::Task<std::unique_ptr<TillApp>> openTillApp(TillAppSettings settings, TillSecrets* secrets, TillApp::Left left)
{
    std::unique_ptr<TillApp> app(new TillApp(secrets, settings.device.folder, std::move(left)));
    DeviceTerminal terminal = settings.terminal;
    auto opening = openTillOnDevice(settings.branchId, settings.branchName.value_or(QString()), terminal.id, secrets,
                                    terminal.code, terminal.id, terminal.name, settings.version, settings.device);
    app->m_till = co_await std::move(opening);
    LocalTill* till = app->m_till.get();
    LocalPosRepository& repository = till->repository();

    // A code another terminal of the branch holds already is drawn again, and the new one kept.
    auto settling = settleTerminalCode(&repository, terminal);
    terminal = co_await std::move(settling);
    if (terminal != settings.terminal)
        saveTillTerminal(settings.preferencesFile, terminal);
    app->m_terminal = terminal;
    app->m_config = tillConfig(till->branchId(), settings.branchName, terminal, settings.companyName);

    auto moveFlag = std::make_shared<TillMoveFlag>([till] { return till->hasMoveNotice(); }, till->sync());
    auto actions = std::make_shared<QList<pos::PosGateAction>>();
    app->m_actions = actions;
    std::shared_ptr<TillTerms> terms = till->terms();
    std::shared_ptr<attendance::KioskRepository> kiosk = till->kiosk();

    pos::PosSignInGate signInGate = [terms](QWidget* context, pos::Cashier cashier) {
        return askTermsOfCashier(terms, context, std::move(cashier));
    };
    attendance::KioskSignInGate kioskGate = [terms](QWidget* context, attendance::KioskPerson person) {
        return askTermsAtKiosk(terms, context, std::move(person));
    };

    std::vector<Override> overrides;
    overrides.push_back(pos::posRepositoryProvider.overrideWithValue(till->sharedRepository()));
    overrides.push_back(pos::posDeviceRegistryProvider.overrideWithValue(std::make_shared<pos::ImmediateDeviceRegistry>(
        terminal.id, terminal.code, terminal.name, pos::PosDeviceState::active)));
    overrides.push_back(pos::posConfigProvider.overrideWithValue(std::make_shared<pos::PosConfig>(app->m_config)));
    overrides.push_back(brandDefinitionProvider.overrideWithValue(std::make_shared<BrandDefinition>()));
    overrides.push_back(pos::posSignInGateProvider.overrideWithValue(std::make_shared<pos::PosSignInGate>(signInGate)));
    overrides.push_back(pos::posGateActionsProvider.overrideWithValue(actions));
    overrides.push_back(tillMoveFlagProvider.overrideWithValue(moveFlag));
    app->m_container = std::make_unique<Container>(std::move(overrides));
    Container* container = app->m_container.get();

    // The PIN page's extra buttons, recomputed whenever the move flag changes.
    TillSync* sync = till->sync();
    const QPointer<TillApp> guard(app.get());
    auto recompute = [actions, kiosk, kioskGate, container, sync, guard](bool moved) {
        actions->clear();
        actions->append(pos::PosGateAction{
            attendance::AttendanceStrings::instance().text(QStringLiteral("kiosk.title")), QStringLiteral("badge"),
            [kiosk, kioskGate, container](QWidget* context) { return showKiosk(kiosk, kioskGate, container, context); }});
        if (moved && sync) {
            std::function<QCoro::Task<void>()> leave = [guard] { return TillApp::leaveAndStartAgain(guard); };
            actions->append(pos::PosGateAction{tillText(QStringLiteral("till.reenrol")), QStringLiteral("swap_horiz"),
                                               [sync, leave](QWidget* context) { return showRejoin(sync, leave, context); }});
        }
    };
    recompute(moveFlag->value());
    QObject::connect(moveFlag.get(), &TillMoveFlag::changed, app.get(), recompute);

    pos::PosModule posModule;
    auto initialising = initModules(*container, {&posModule});
    co_await std::move(initialising);
    co_return app;
}

} // namespace tarvo::till

#include "moc_till_app.cpp"

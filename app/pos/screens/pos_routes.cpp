/*
 * Builds the till's pages from the container and decides which of them is on screen. A change of
 * the session or of the device's readiness fires m_refresh, which makes the router ask redirect
 * about its location; posRedirect then compares that with the page stageOf calls for. A page
 * therefore changes the state and leaves the moving to the router.
 */
#include "pos/screens/pos_routes.h"

#include "pos/cart_controller.h"
#include "pos/checkout_controller.h"
#include "pos/device_controller.h"
#include "pos/ports.h"
#include "pos/providers.h"
#include "pos/screens/cashier_pin_page.h"
#include "pos/screens/device_gate_page.h"
#include "pos/screens/open_session_page.h"
#include "pos/screens/pos_page.h"
#include "pos/screens/product_grid.h"
#include "pos/screens/screen_ports.h"

#include <QUrl>
#include <QWidget>

namespace tarvo::pos {

namespace {
QString stagePath(PosStage stage)
{
    // There is no default label: a stage not named here also ends at the register path.
    switch (stage) {
    case PosStage::enterPin:
        return kPosPinPath;
    case PosStage::openShift:
        return kPosSessionPath;
    case PosStage::ready:
        break;
    }
    return kPosRegisterPath;
}

// Compares exactly: /pos is the register page and not a prefix, so /pos/other is outside the
// till's paths.
bool isPosPath(const QString& path)
{
    return path == kPosDevicePath || path == kPosPinPath || path == kPosSessionPath || path == kPosRegisterPath;
}
} // namespace

DeviceGatePage* makeDeviceGatePage(Container& container)
{
    return new DeviceGatePage(container.read(posDeviceProvider));
}

CashierPinPage* makeCashierPinPage(Container& container)
{
    // The values fill Deps by position, so their order must follow its fields; the same holds for
    // the other Deps lists below.
    return new CashierPinPage(CashierPinPage::Deps{
        container.read(posRepositoryProvider),
        container.read(posSessionProvider),
        container.read(posConfigProvider),
        container.read(posGateActionsProvider),
        container.read(posSignInGateProvider),
    });
}

OpenSessionPage* makeOpenSessionPage(Container& container)
{
    return new OpenSessionPage(OpenSessionPage::Deps{
        container.read(posSessionProvider),
        container.read(posRepositoryProvider),
        container.read(posConfigProvider),
        container.read(posNowProvider),
    });
}

PosPage* makePosPage(Container& container)
{
    return new PosPage(PosPage::Deps{
        container.read(posSessionProvider),
        container.read(posCartProvider),
        container.read(checkoutProvider),
        container.read(posProductsProvider),
        container.read(filteredProductsProvider),
        container.read(productFilterProvider),
        container.read(posImageLoaderProvider),
        container.read(showShiftReminderProvider),
        container.read(shiftReminderSnoozeProvider),
        container.read(posClockProvider),
        container.read(posNowProvider),
        container.read(posConfigProvider),
        container.read(posScannerProvider),
    });
}

std::vector<PosRoute> posRoutes(std::function<QWidget*(Container&)> registerPage)
{
    // An empty function throws when called, so the default page is put in before the routes are
    // made.
    if (!registerPage)
        registerPage = [](Container& c) { return makePosPage(c); };
    return {
        PosRoute{kPosDevicePath, QStringLiteral("pos-device"), [](Container& c) { return makeDeviceGatePage(c); }},
        PosRoute{kPosPinPath, QStringLiteral("pos-pin"), [](Container& c) { return makeCashierPinPage(c); }},
        PosRoute{kPosSessionPath, QStringLiteral("pos-session"), [](Container& c) { return makeOpenSessionPage(c); }},
        PosRoute{kPosRegisterPath, QStringLiteral("pos-register"), std::move(registerPage)},
    };
}

std::optional<QString> posRedirect(const PosSession& session, const QString& location, bool deviceReady)
{
    if (!isPosPath(location))
        return std::nullopt;
    // With the device not ready the stage is not looked at: a cashier on /pos/pin goes back to
    // /pos/device. With it ready and the stage at openShift, /pos and /pos/device both lead to
    // /pos/session.
    const QString target = deviceReady ? stagePath(stageOf(session)) : kPosDevicePath;
    if (location == target)
        return std::nullopt;
    return target;
}

PosRouter::PosRouter(Container& container, std::vector<PosRoute> routes, QObject* parent)
    : QObject(parent), m_container(&container), m_router(std::make_unique<Router>(kPosDevicePath))
{
    for (auto& route : routes) {
        // The closure keeps its own copy of the builder, since routes is a parameter and is gone
        // once the constructor ends.
        auto build = route.build;
        m_router->addRoute(route.path, [build, &container](const RouteMatch&) { return build(container); });
    }
    m_router->setRedirect([this](const QString& location) { return redirect(location); });
    // The router is handed a pointer to m_refresh. m_router is declared after it and so is
    // destroyed before it; keep that order in the class.
    m_router->setRefresh(&m_refresh);
    // Queued: a change made while a page is being built or is in the middle of its own work
    // moves the router once that has returned, never from inside it.
    connect(&container.read(posSessionProvider), &PosSessionController::changed, &m_refresh, &RouterRefresh::fire,
            Qt::QueuedConnection);
    connect(&container.read(posDeviceProvider), &PosDeviceController::readyChanged, &m_refresh, &RouterRefresh::fire,
            Qt::QueuedConnection);
}

PosRouter::~PosRouter() = default;

void PosRouter::start()
{
    m_router->refresh();
}

std::optional<QString> PosRouter::redirect(const QString& location) const
{
    const PosSession& session = m_container->read(posSessionProvider).state();
    const bool ready = m_container->read(posDeviceProvider).isReady();
    // Only the path counts: /pos/pin?x=1 is judged as /pos/pin.
    const QString path = QUrl(location).path();
    if (isPosPath(path))
        return posRedirect(session, path, ready);
    // posRedirect answers nothing for a location outside the till, so the target for those is
    // worked out here.
    return ready ? stagePath(stageOf(session)) : kPosDevicePath;
}

} // namespace tarvo::pos

#include "moc_pos_routes.cpp"

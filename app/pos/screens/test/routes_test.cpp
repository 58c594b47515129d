/*
 * Checks which page the POS shows for a device's readiness and a cashier's session. The route
 * table and posRedirect are tested as plain values, without a router. The other tests mount a
 * PosRouter in the fixture's window, change only the session or the device registry, and read back
 * where the router went. Each session change is followed by settle() before the location is read,
 * so the router has had its turn to react.
 */
#include "pos/screens/cashier_pin_page.h"
#include "pos/screens/device_gate_page.h"
#include "pos/screens/open_session_page.h"
#include "pos/screens/pos_routes.h"
#include "testing/pos_screens/screen_fixture.h"

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

class PosRoutes : public ScreenFixture {};

TEST_F(PosRoutes, TheFourPagesInOrder)
{
    QStringList paths;
    QStringList names;
    for (const auto& route : posRoutes()) {
        paths << route.path;
        names << route.name;
    }
    EXPECT_EQ(paths, (QStringList{"/pos/device", "/pos/pin", "/pos/session", "/pos"}));
    EXPECT_EQ(names, (QStringList{"pos-device", "pos-pin", "pos-session", "pos-register"}));
}

TEST_F(PosRoutes, RedirectByStageReadinessAndPath)
{
    // The sessions below build on one another: closed is a copy of open with only the status
    // changed, so the "closed shift counts as none" row depends on the status and not on whether a
    // shift is present.
    const Shift open{QStringLiteral("s1"), config.branchId, config.terminalId, ana.id, ana.name, clock->now()};
    Shift closed = open;
    closed.status = ShiftStatus::closed;
    const PosSession signedOut;
    const PosSession noShift{ana, std::nullopt};
    const PosSession closedShift{ana, closed};
    const PosSession selling{ana, open};
    struct Case {
        const char* what;
        PosSession session;
        bool ready;
        const char* location;
        std::optional<QString> target;
    };
    // An empty target means no redirect. A page that is already right must give this, not its own
    // path.
    const std::optional<QString> stay;
    // Readiness is decided before the session. A selling cashier on "/pos" stays when the device
    // is ready, but the same session and path give "/pos/device" when it is not. Paths outside the
    // four give no target in either case.
    for (const auto& c : {
             Case{"signed out, asks for the register", signedOut, true, "/pos", QStringLiteral("/pos/pin")},
             Case{"signed out, on the PIN page", signedOut, true, "/pos/pin", stay},
             Case{"signed out, on the device gate once ready", signedOut, true, "/pos/device", QStringLiteral("/pos/pin")},
             Case{"no shift, asks for the register", noShift, true, "/pos", QStringLiteral("/pos/session")},
             Case{"no shift, on the session page", noShift, true, "/pos/session", stay},
             Case{"no shift, on the PIN page", noShift, true, "/pos/pin", QStringLiteral("/pos/session")},
             Case{"closed shift counts as none", closedShift, true, "/pos", QStringLiteral("/pos/session")},
             Case{"selling, on the session page", selling, true, "/pos/session", QStringLiteral("/pos")},
             Case{"selling, on the register", selling, true, "/pos", stay},
             Case{"not ready, selling", selling, false, "/pos", QStringLiteral("/pos/device")},
             Case{"not ready, signed in", noShift, false, "/pos/session", QStringLiteral("/pos/device")},
             Case{"not ready, signed out", signedOut, false, "/pos/pin", QStringLiteral("/pos/device")},
             Case{"not ready, on the gate", signedOut, false, "/pos/device", stay},
             Case{"outside the four, ready", signedOut, true, "/settings", stay},
             Case{"outside the four, not ready", selling, false, "/pos/other", stay},
         }) {
        // The row's text is streamed into the failure message, because the loop goes on after a
        // mismatch and the values alone would not tell which row failed.
        EXPECT_EQ(posRedirect(c.session, QString::fromLatin1(c.location), c.ready), c.target) << c.what;
    }
}

// The pages follow the device and the session; none of them navigates by itself.
TEST_F(PosRoutes, TheRouterFollowsTheDeviceAndTheSession)
{
    PosRouter router(*container);
    window->layout()->addWidget(router.widget());
    router.start();
    // The device gate starts the registration; the till's registry answers at once.
    settle();
    EXPECT_EQ(router.router().location(), QStringLiteral("/pos/pin"));
    // qobject_cast gives null for a page of another class, so this proves that the page itself was
    // swapped and not just the location string.
    EXPECT_NE(qobject_cast<CashierPinPage*>(router.router().currentPage()), nullptr);

    signIn(ana, "1111");
    settle();
    EXPECT_EQ(router.router().location(), QStringLiteral("/pos/session"));
    EXPECT_NE(qobject_cast<OpenSessionPage*>(router.router().currentPage()), nullptr);

    run(session().openShift(std::nullopt, 0));
    settle();
    EXPECT_EQ(router.router().location(), QStringLiteral("/pos"));

    session().signOut();
    settle();
    EXPECT_EQ(router.router().location(), QStringLiteral("/pos/pin"));

    // A location outside the four goes to the stage's page.
    router.router().go(QStringLiteral("/elsewhere"));
    // There is no settle() here, so go() must have resolved the location by the time it returns.
    // posRedirect gives no target for such a path, so this fallback is the router's own; with
    // nobody signed in it ends on the PIN page.
    EXPECT_EQ(router.router().location(), QStringLiteral("/pos/pin"));
}

TEST_F(PosRoutes, ANotReadyDeviceLandsOnTheGate)
{
    // The registry override has to be in place before the router is built from the container.
    rebuild({posDeviceRegistryProvider.overrideWithValue(std::make_shared<ImmediateDeviceRegistry>(
        QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Kasir Depan"), PosDeviceState::provisioning))});
    PosRouter router(*container);
    window->layout()->addWidget(router.widget());
    router.start();
    settle();
    EXPECT_EQ(router.router().location(), QStringLiteral("/pos/device"));
    EXPECT_NE(qobject_cast<DeviceGatePage*>(router.router().currentPage()), nullptr);
    // On a ready device this sign-in leads to "/pos/session", as in the test above. Here the
    // location must not move, because the gate outranks the session.
    signIn(ana, "1111");
    settle();
    EXPECT_EQ(router.router().location(), QStringLiteral("/pos/device"));
}

/*
 * Checks the hooks that a host application can fill: they start empty, and a sign-in gate bound to
 * a widget is asked during a PIN login and can refuse it.
 */
#include "pos/screens/screen_ports.h"
#include "testing/pos/pos_fixture.h"

#include <QWidget>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

namespace {

// The gate is a free function, so it reports and takes its answer through these globals. They
// outlive a test and must be set before use.
QWidget* g_gateContext = nullptr;
QList<Cashier> g_screenPortsGateAsked;
bool g_screenPortsGateAnswer = true;

[[nodiscard]] QCoro::Task<bool> screenPortsHostGate(QWidget* context, Cashier cashier)
{
    g_gateContext = context;
    g_screenPortsGateAsked << cashier;
    co_return g_screenPortsGateAnswer;
}

} // namespace

class PosScreenPorts : public PosFixture {};

TEST_F(PosScreenPorts, GateActionsScannerAndSignInGateAreEmptyUntilTheHostFillsThem)
{
    Container empty;
    EXPECT_TRUE(empty.read(posGateActionsProvider).isEmpty());
    EXPECT_FALSE(bool(empty.read(posScannerProvider)));
    EXPECT_FALSE(bool(empty.read(posSignInGateProvider)));
}

TEST_F(PosScreenPorts, TheHostsSignInGateIsBoundToTheAskingScreen)
{
    QWidget page;
    // Binding an empty gate has to give an empty check, not a callable that wraps nothing.
    EXPECT_FALSE(bool(bindSignInGate(container->read(posSignInGateProvider), &page)));

    g_screenPortsGateAsked.clear();
    g_screenPortsGateAnswer = false;
    const SignInCheck bound = bindSignInGate(PosSignInGate(&screenPortsHostGate), &page);
    EXPECT_TRUE(failureOf<SignInDeclined>(session().loginWithPin(std::nullopt, bound, QStringLiteral("2222"))));
    EXPECT_EQ(g_gateContext, &page);
    EXPECT_EQ(g_screenPortsGateAsked, QList<Cashier>{budi});
    EXPECT_EQ(session().state(), PosSession{});

    // The same bound check is used again; the gate reads its answer at each call.
    g_screenPortsGateAnswer = true;
    run(session().loginWithPin(std::nullopt, bound, QStringLiteral("2222")));
    EXPECT_EQ(session().state().cashier, budi);
}

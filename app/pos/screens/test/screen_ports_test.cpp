#include "pos/screens/screen_ports.h"
#include "testing/pos/pos_fixture.h"

#include <QWidget>

using namespace tarvo;
using namespace tarvo::pos;
using namespace tarvo::pos::testing;

namespace {

QWidget* g_gateContext = nullptr;
QList<Cashier> g_gateAsked;
bool g_gateAnswer = true;

[[nodiscard]] QCoro::Task<bool> hostGate(QWidget* context, Cashier cashier)
{
    g_gateContext = context;
    g_gateAsked << cashier;
    co_return g_gateAnswer;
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
    EXPECT_FALSE(bool(bindSignInGate(container->read(posSignInGateProvider), &page)));

    g_gateAsked.clear();
    g_gateAnswer = false;
    const SignInCheck bound = bindSignInGate(PosSignInGate(&hostGate), &page);
    EXPECT_TRUE(failureOf<SignInDeclined>(session().loginWithPin(std::nullopt, bound, QStringLiteral("2222"))));
    EXPECT_EQ(g_gateContext, &page);
    EXPECT_EQ(g_gateAsked, QList<Cashier>{budi});
    EXPECT_EQ(session().state(), PosSession{});

    g_gateAnswer = true;
    run(session().loginWithPin(std::nullopt, bound, QStringLiteral("2222")));
    EXPECT_EQ(session().state().cashier, budi);
}

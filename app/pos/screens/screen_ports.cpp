#include "pos/screens/screen_ports.h"

namespace tarvo::pos {

const Provider<QList<PosGateAction>> posGateActionsProvider(QStringLiteral("posGateActionsProvider"), [](Container&) {
    return std::make_shared<QList<PosGateAction>>();
});

const Provider<PosScanner> posScannerProvider(QStringLiteral("posScannerProvider"),
                                              [](Container&) { return std::make_shared<PosScanner>(); });

const Provider<PosSignInGate> posSignInGateProvider(QStringLiteral("posSignInGateProvider"),
                                                    [](Container&) { return std::make_shared<PosSignInGate>(); });

SignInCheck bindSignInGate(const PosSignInGate& gate, QWidget* context)
{
    if (!gate)
        return {};
    // Not a coroutine itself: it only starts the gate's own coroutine, which takes its
    // arguments by value.
    return [gate, context](Cashier cashier) { return gate(context, std::move(cashier)); };
}

} // namespace tarvo::pos

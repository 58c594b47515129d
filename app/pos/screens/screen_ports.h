#pragma once

#include "core/container.h"
#include "pos/records.h"
#include "pos/session_controller.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tarvo::pos {

// An extra action offered on the PIN page before anyone signs in.
struct PosGateAction {
    QString label;
    QString icon; // a Material Icons ligature name, as the design system draws icons
    std::function<QCoro::Task<void>(QWidget* context)> onPressed;
};

// A camera scan: gives the scanned code, or nothing. An empty function means no scanner.
using PosScanner = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
// The check after a right PIN (the till's terms prompt). An empty function means none.
using PosSignInGate = std::function<QCoro::Task<bool>(QWidget* context, Cashier cashier)>;

// An empty list unless overridden.
extern const Provider<QList<PosGateAction>> posGateActionsProvider;
// No scanner / no sign-in gate unless overridden (an empty function).
extern const Provider<PosScanner> posScannerProvider;
extern const Provider<PosSignInGate> posSignInGateProvider;

// The host's sign-in gate bound to the screen that asks; empty when the host has none.
SignInCheck bindSignInGate(const PosSignInGate& gate, QWidget* context);

} // namespace tarvo::pos

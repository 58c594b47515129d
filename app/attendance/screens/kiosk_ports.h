#pragma once

#include "attendance/local_kiosk.h"
#include "core/container.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tarvo::attendance {

// The check after a matching PIN (the till's terms prompt): given the dialog to show its own
// screens above and the person, answers whether the punch may be recorded. An empty function
// means no gate.
using KioskSignInGate = std::function<QCoro::Task<bool>(QWidget* context, KioskPerson person)>;

// The kiosk of the opened till; reading it fails with StateError until the host overrides it.
extern const Provider<LocalKiosk> kioskProvider;
// No gate (an empty function) unless overridden.
extern const Provider<KioskSignInGate> kioskSignInGateProvider;

} // namespace tarvo::attendance

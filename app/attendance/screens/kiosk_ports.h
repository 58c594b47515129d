#pragma once

#include "attendance/kiosk_repository.h"
#include "core/container.h"

#include <QCoroTask>

#include <functional>

class QWidget;

namespace tarvo::attendance {

// The check after a matching PIN (the till's terms prompt): given the dialog to show its own
// screens above and the person, answers whether the punch may be recorded. An empty function
// means no gate.
using KioskSignInGate = std::function<QCoro::Task<bool>(QWidget* context, KioskPerson person)>;

// No gate (an empty function) unless overridden.
extern const Provider<KioskSignInGate> kioskSignInGateProvider;

} // namespace tarvo::attendance

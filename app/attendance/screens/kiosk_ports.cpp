/*
 * The default gate is an empty std::function, so callers must test it before calling.
 */
#include "attendance/screens/kiosk_ports.h"

namespace tarvo::attendance {

const Provider<KioskSignInGate> kioskSignInGateProvider(QStringLiteral("kioskSignInGateProvider"), [](Container&) {
    return std::make_shared<KioskSignInGate>();
});

} // namespace tarvo::attendance

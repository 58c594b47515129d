#include "attendance/screens/kiosk_ports.h"

namespace tarvo::attendance {

const Provider<LocalKiosk> kioskProvider(QStringLiteral("kioskProvider"), [](Container&) -> std::shared_ptr<LocalKiosk> {
    throw StateError(QStringLiteral("The host must override kioskProvider"));
});

const Provider<KioskSignInGate> kioskSignInGateProvider(QStringLiteral("kioskSignInGateProvider"), [](Container&) {
    return std::make_shared<KioskSignInGate>();
});

} // namespace tarvo::attendance

/*
 * Defines the provider through which the kiosk page gets its repository, with a default that fails
 * until the host puts its own in place.
 */
#include "attendance/kiosk_repository.h"

namespace tarvo::attendance {

const Provider<KioskRepository> kioskProvider(QStringLiteral("kioskProvider"),
                                              [](Container&) -> std::shared_ptr<KioskRepository> {
                                                  // Thrown when the provider is read, not when it is
                                                  // defined, so a program that never opens the kiosk
                                                  // needs no override.
                                                  throw StateError(
                                                      QStringLiteral("The host must override kioskProvider"));
                                              });

} // namespace tarvo::attendance

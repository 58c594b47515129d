#include "leave/leave_backend.h"

namespace tarvo::leave {

const Provider<LeaveBackend> leaveBackendProvider(QStringLiteral("leaveBackendProvider"),
                                                  [](Container&) -> std::shared_ptr<LeaveBackend> {
                                                      throw StateError(QStringLiteral(
                                                          "The host must override leaveBackendProvider"));
                                                  });

} // namespace tarvo::leave

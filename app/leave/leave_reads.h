#pragma once

#include "leave/leave_backend.h"
#include "leave/leave_records.h"

#include <QCoroTask>

#include <memory>

namespace tarvo::leave {

// The leave page's load: "leave.me", read whole (a malformed answer fails the load).
[[nodiscard]] QCoro::Task<LeaveOverview> readOverview(std::shared_ptr<LeaveBackend> backend);
// A call whose answer must be a list; anything else fails.
[[nodiscard]] QCoro::Task<Json> readList(std::shared_ptr<LeaveBackend> backend, QString name);
// Everyone's requests and the types, one call after the other: {"requests", "types"}.
[[nodiscard]] QCoro::Task<Json> readRequestsAndTypes(std::shared_ptr<LeaveBackend> backend);
// A command whose answer is not read.
[[nodiscard]] QCoro::Task<void> sendCommand(std::shared_ptr<LeaveBackend> backend, QString name, Json args);

} // namespace tarvo::leave

#pragma once

#include "leave/leave_backend.h"
#include "leave/leave_records.h"

#include <QCoroTask>

#include <memory>

namespace tarvo::leave {

// The leave page's load: "leave.me", read whole (a malformed answer fails the load).
[[nodiscard]] QCoro::Task<LeaveOverview> readOverview(std::shared_ptr<LeaveBackend> backend);
// The leave types ("leave.types").
[[nodiscard]] QCoro::Task<QList<LeaveType>> readTypes(std::shared_ptr<LeaveBackend> backend);
// The company's holidays ("leave.holidays").
[[nodiscard]] QCoro::Task<QList<Holiday>> readHolidays(std::shared_ptr<LeaveBackend> backend);

// Everyone's requests with the types they name.
struct EveryonesLeave {
    QList<LeaveRequest> requests;
    QList<LeaveType> types;
};
// "leave.requests", then "leave.types"; either answer read whole (a malformed one fails the load).
[[nodiscard]] QCoro::Task<EveryonesLeave> readRequestsAndTypes(std::shared_ptr<LeaveBackend> backend);
// A command whose answer is not read.
[[nodiscard]] QCoro::Task<void> sendCommand(std::shared_ptr<LeaveBackend> backend, QString name, Json args);

} // namespace tarvo::leave

#pragma once

#include <QCoroTask>
#include <QFuture>

#include <chrono>

namespace device_keys {

// The result of a worker's future, or false when it has not finished within `timeout`. The
// worker goes on by itself; the caller's thread never blocks.
[[nodiscard]] QCoro::Task<bool> resultWithin(QFuture<bool> future, std::chrono::milliseconds timeout);

} // namespace device_keys

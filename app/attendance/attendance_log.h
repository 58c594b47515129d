#pragma once

#include <QLoggingCategory>

namespace tarvo::attendance {
// Attendance's log lines ("tarvo.attendance").
Q_DECLARE_LOGGING_CATEGORY(lcAttendance)
} // namespace tarvo::attendance

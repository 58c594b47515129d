/*
 * Defines the logging category that attendance's log lines are written under.
 */
#include "attendance/attendance_log.h"

namespace tarvo::attendance {
Q_LOGGING_CATEGORY(lcAttendance, "tarvo.attendance")
} // namespace tarvo::attendance

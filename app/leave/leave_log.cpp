#include "leave/leave_log.h"

namespace tarvo::leave {
Q_LOGGING_CATEGORY(lcLeave, "tarvo.leave")
} // namespace tarvo::leave

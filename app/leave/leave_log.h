#pragma once

#include <QLoggingCategory>

namespace tarvo::leave {
// Leave: log lines ("tarvo.leave") saying which read or change failed and why; never a secret,
// code or token.
Q_DECLARE_LOGGING_CATEGORY(lcLeave)
} // namespace tarvo::leave

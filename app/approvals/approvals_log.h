#pragma once

#include <QLoggingCategory>

namespace tarvo::approvals {

// The approvals package's log: one line per failure a user or a support person would ask about.
Q_DECLARE_LOGGING_CATEGORY(lcApprovals)

} // namespace tarvo::approvals

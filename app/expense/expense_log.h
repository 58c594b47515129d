#pragma once

#include <QLoggingCategory>

namespace tarvo::expense {
// Expense claims: log lines ("tarvo.expense") saying which read or change failed and why; never a secret,
// code or token.
Q_DECLARE_LOGGING_CATEGORY(lcExpense)
} // namespace tarvo::expense

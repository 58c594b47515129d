/*
 * Defines the logging category that the header declares for expense code.
 */
#include "expense/expense_log.h"

namespace tarvo::expense {
Q_LOGGING_CATEGORY(lcExpense, "tarvo.expense")
} // namespace tarvo::expense

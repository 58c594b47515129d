/*
 * Defines the one log category that the approvals code shares.
 */
#include "approvals/approvals_log.h"

namespace tarvo::approvals {

Q_LOGGING_CATEGORY(lcApprovals, "tarvo.approvals")

} // namespace tarvo::approvals

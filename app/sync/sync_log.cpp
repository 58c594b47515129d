/*
 * Defines the one category object that the header's declaration refers to.
 */
#include "sync/sync_log.h"

Q_LOGGING_CATEGORY(lcSync, "tarvo.sync")

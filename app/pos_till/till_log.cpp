/*
 * Defines the logging category that the till's sources write to.
 */
#include "pos_till/till_log.h"

Q_LOGGING_CATEGORY(lcTill, "tarvo.till")

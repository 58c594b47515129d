/*
 * Defines the logging category declared in the header, once for all users.
 */
#include "head_link/link_log.h"

Q_LOGGING_CATEGORY(lcLink, "tarvo.link")

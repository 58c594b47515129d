/*
 * Defines the logging category that the program's entry writes its start-up line to.
 */
#include "tarvo_app/app_log.h"

Q_LOGGING_CATEGORY(lcApp, "tarvo.app")

#pragma once

#include <QLoggingCategory>

// The head link's log lines ("tarvo.link"): finding and opening the head, enrolling, the secure
// store. Never a key, code, token or the company secret.
Q_DECLARE_LOGGING_CATEGORY(lcLink)

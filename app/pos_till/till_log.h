#pragma once

#include <QLoggingCategory>

// The till's log lines ("tarvo.till"): opening, enrolling, leaving, each sync round and what the
// till's kiosk and terms record. Never a PIN, key, code or token.
Q_DECLARE_LOGGING_CATEGORY(lcTill)

#pragma once

#include <QLoggingCategory>

// The replication engine's log lines ("tarvo.sync"): below every layer of the engine.
Q_DECLARE_LOGGING_CATEGORY(lcSync)

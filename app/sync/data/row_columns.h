#pragma once

#include "sync/data/changes.h"

#include <QString>

namespace tarvo::sync {

// Typed reads of the columns of a replicated row, for the readers of the engine's system
// tables. A missing column or a value of another type raises TypeError naming the column.
const SyncValue& requiredColumn(const SyncValues& row, const char* name);
const QString& textColumn(const SyncValues& row, const char* name);
qint64 intValue(const SyncValue& value, const char* name);
// Milliseconds since the epoch within +-100,000,000 days; FormatError for any other integer.
qint64 timeValue(const SyncValue& value, const char* name);

} // namespace tarvo::sync

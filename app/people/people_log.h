#pragma once

#include <QLoggingCategory>

namespace tarvo::people {
// People and their phones: log lines ("tarvo.people") saying which read or change failed and why; never a secret,
// code or token.
Q_DECLARE_LOGGING_CATEGORY(lcPeople)
} // namespace tarvo::people

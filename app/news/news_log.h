#pragma once

#include <QLoggingCategory>

namespace tarvo::news {
// The news (announcements): log lines ("tarvo.news") saying which read or change failed and why; never a secret,
// code or token.
Q_DECLARE_LOGGING_CATEGORY(lcNews)
} // namespace tarvo::news

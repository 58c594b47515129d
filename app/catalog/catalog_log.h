#pragma once

#include <QLoggingCategory>

namespace tarvo::catalog {

// The catalogue's lines on the debug console ("tarvo.catalog").
Q_DECLARE_LOGGING_CATEGORY(lcCatalog)

} // namespace tarvo::catalog

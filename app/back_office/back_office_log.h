#pragma once

#include <QLoggingCategory>

namespace tarvo::back_office {

// The back office's lines on the debug console ("tarvo.backoffice").
Q_DECLARE_LOGGING_CATEGORY(lcBackOffice)

} // namespace tarvo::back_office

/*
 * Defines the back office's log category and turns exceptions into text, trying this system's
 * Error before plain what().
 */
#include "back_office/back_office_log.h"

#include "core/error.h"

namespace tarvo::back_office {

Q_LOGGING_CATEGORY(lcBackOffice, "tarvo.backoffice")

QString failureText(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const Error*>(&failure))
        return error->toString();
    return QString::fromUtf8(failure.what());
}

} // namespace tarvo::back_office

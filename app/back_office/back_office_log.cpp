#include "back_office/back_office_log.h"

namespace tarvo::back_office {

Q_LOGGING_CATEGORY(lcBackOffice, "tarvo.backoffice")

} // namespace tarvo::back_office

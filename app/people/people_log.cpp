#include "people/people_log.h"

namespace tarvo::people {
Q_LOGGING_CATEGORY(lcPeople, "tarvo.people")
} // namespace tarvo::people

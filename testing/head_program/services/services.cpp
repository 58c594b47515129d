#include "testing/head_program/services/services.h"

namespace tarvo::testing {

void addAllServices(HeadServices& services)
{
    addHeadInfoServices(services);
    addApprovalServices(services);
    addAttendanceServices(services);
}

} // namespace tarvo::testing

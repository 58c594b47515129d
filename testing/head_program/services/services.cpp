#include "testing/head_program/services/services.h"

namespace tarvo::testing {

void addAllServices(HeadServices& services)
{
    addHeadInfoServices(services);
    addPeopleServices(services);
    addTermsServices(services);
    addNoticeServices(services);
    addApprovalServices(services);
    addLeaveServices(services);
    addExpenseServices(services);
    addAnnouncementServices(services);
}

} // namespace tarvo::testing

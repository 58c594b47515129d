#include "testing/head_program/services/services.h"

namespace tarvo::testing {

void addAllServices(HeadServices& services)
{
    addHeadInfoServices(services);
    addPeopleServices(services);
    addTermsServices(services);
    addNoticeServices(services);
    addApprovalServices(services);
    addBackupServices(services);
    addRetentionServices(services);
    addConsoleServices(services);
    addBrowserServices(services);
    addHeadAdminServices(services);
    addHeadsServices(services);
    addUpdateServices(services);
    addCatalogServices(services);
}

} // namespace tarvo::testing

#include "core/json.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

namespace tarvo::testing {

void addHeadInfoServices(HeadServices& services)
{
    // The company and its secret's generation.
    services.on(QStringLiteral("head.info"), [](const HeadRequest& request) {
        const EnrolCompany& company = request.services->company();
        return Json{{"company", company.id()}, {"secret", company.secret().generation()}};
    });
    // This head has no relay, so it hands out no relay tokens.
    services.on(QStringLiteral("relay.tokens"), [](const HeadRequest&) { return Json{{"tokens", Json::array()}}; });
}

} // namespace tarvo::testing

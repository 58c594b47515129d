#include "core/json.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

namespace tarvo::testing {

namespace {

// The services a head serves unless its "head" state names others.
Json defaultServices()
{
    return Json::array({"attendance", "announcements", "leave", "expense", "pos", "people", "backup"});
}

} // namespace

void addHeadInfoServices(HeadServices& services)
{
    // What a device reads of its head: the company and its secret's generation (the shell link
    // adopts a newer secret), and for person devices the company's name, the services, whether
    // the back office is offered, and when set in the "head" state (tests and trying) the head's
    // addresses ("hosts"), its relay, the oldest and latest app versions and a company move.
    services.on(QStringLiteral("head.info"), [](const HeadRequest& request) {
        const EnrolCompany& company = request.services->company();
        const Json& head = request.services->state(QStringLiteral("head"));
        Json answer{{"company", company.id()}, {"secret", company.secret().generation()}};
        answer["name"] = head.contains("name") ? head["name"] : Json(QStringLiteral("Tarvo Demo"));
        answer["services"] = head.contains("services") ? head["services"] : defaultServices();
        // This head serves a back office (services/console.cpp) unless its state says otherwise.
        answer["backOffice"] = head.contains("backOffice") ? head["backOffice"] : Json(true);
        if (head.contains("hosts"))
            answer["hq"] = Json{{"hosts", head["hosts"]}};
        for (const char* key : {"relay", "oldest", "latest", "moving"}) {
            if (head.contains(key))
                answer[key] = head[key];
        }
        return answer;
    });
    // This head has no relay, so it hands out no relay tokens.
    services.on(QStringLiteral("relay.tokens"), [](const HeadRequest&) { return Json{{"tokens", Json::array()}}; });
}

} // namespace tarvo::testing

#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

namespace tarvo::testing {

namespace {

const QString kNotices = QStringLiteral("notices");
const QString kPush = QStringLiteral("push");
constexpr int kPageSize = 50;

} // namespace

void addNoticeServices(HeadServices& services)
{
    // The notices after a cursor, at most a page of them, and the newest id. The "notices" state
    // holds "items" ({id, title, body, section, page}) in id order; a test adds one and publishes
    // "notices".
    services.on(QStringLiteral("notices.since"), [](const HeadRequest& request) {
        const Json& state = request.services->state(kNotices);
        const qint64 after = json::optInt(request.arguments(), "after").value_or(0);
        Json notices = Json::array();
        qint64 latest = 0;
        if (const Json* items = json::optArray(state, "items")) {
            for (const Json& item : *items) {
                const qint64 id = json::getInt(item, "id");
                latest = std::max(latest, id);
                if (id > after && notices.size() < kPageSize)
                    notices.push_back(item);
            }
        }
        return Json{{"latest", latest}, {"notices", notices}};
    });
    // This head wakes no device through a push relay; it keeps the tokens it is given.
    services.on(QStringLiteral("push.status"), [](const HeadRequest& request) {
        const Json& state = request.services->state(kPush);
        return Json{{"enabled", state.value("enabled", false)}, {"relay", false}};
    });
    services.on(QStringLiteral("push.register"), [](const HeadRequest& request) {
        const QString token = json::getString(request.arguments(), "token");
        if (token.isEmpty())
            refuse(QStringLiteral("invalid"), QStringLiteral("No push token"));
        request.services->state(kPush)["tokens"][request.caller.device.toStdString()] = token;
        request.services->save(kPush);
        return Json();
    });
    services.on(QStringLiteral("push.unregister"), [](const HeadRequest& request) {
        Json& tokens = request.services->state(kPush)["tokens"];
        if (tokens.is_object())
            tokens.erase(request.caller.device.toStdString());
        request.services->save(kPush);
        return Json();
    });
}

} // namespace tarvo::testing

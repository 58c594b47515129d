#include "core/json.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"

#include <QTimer>

namespace tarvo::testing {

namespace {

const QString kNotices = QStringLiteral("notices");
const QString kPush = QStringLiteral("push");
constexpr int kPageSize = 50;

// The notices after a cursor, at most a page of them, and the newest id. The "notices" state
// holds "items" ({id, title, body, section, page}) in id order.
Json noticesSince(const HeadRequest& request)
{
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
}

} // namespace

qint64 addNotice(HeadServices& services, const QString& title, const QString& body, std::optional<QString> section,
                 std::optional<QString> page)
{
    Json& state = services.state(kNotices);
    Json& items = state["items"];
    if (!items.is_array())
        items = Json::array();
    qint64 id = 0;
    for (const Json& item : items)
        id = std::max(id, json::getInt(item, "id"));
    ++id;
    Json item{{"id", id}, {"title", title}, {"body", body}};
    item["section"] = section ? Json(*section) : Json();
    item["page"] = page ? Json(*page) : Json();
    items.push_back(std::move(item));
    services.save(kNotices);
    services.publish({kNotices});
    return id;
}

void addNoticeServices(HeadServices& services)
{
    services.on(QStringLiteral("notices.since"), noticesSince);
    // This head wakes no device through a push relay unless its "push" state says it has one; it
    // keeps the tokens it is given and the owner's choice of wake-ups.
    services.on(QStringLiteral("push.status"), [](const HeadRequest& request) {
        const Json& state = request.services->state(kPush);
        return Json{{"enabled", state.value("enabled", false)}, {"relay", state.value("relay", false)}};
    });
    services.on(QStringLiteral("push.setEnabled"), [](const HeadRequest& request) {
        requireCommand(request);
        if (!request.caller.isOwner())
            refuse(QStringLiteral("forbidden"), QStringLiteral("Only the owner may do this"));
        request.services->state(kPush)["enabled"] = json::getBool(request.arguments(), "enabled");
        request.services->save(kPush);
        request.services->publish({kPush});
        return Json();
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

void greetNewDevices(HeadServices& services)
{
    // A device's first catch-up comes without a cursor and shows nothing of what is there; a
    // moment later the head has something new for it.
    services.on(QStringLiteral("notices.since"), [](const HeadRequest& request) {
        if (!json::optInt(request.arguments(), "after")) {
            HeadServices* head = request.services;
            QTimer::singleShot(1500, [head] {
                addNotice(*head, QStringLiteral("Welcome to Tarvo Work"),
                          QStringLiteral("The head's notices reach this device as desktop notifications."),
                          QStringLiteral("phone"));
            });
        }
        return noticesSince(request);
    });
}

} // namespace tarvo::testing

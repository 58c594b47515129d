#pragma once

#include "core/change_stream.h"
#include "core/container.h"
#include "core/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace tarvo::news {

// The news screens' way to the head's "announcements" area, which the host binds to the
// device's link.
class AnnouncementsBackend {
public:
    virtual ~AnnouncementsBackend() = default;

    // A head call: the head's answer, a call failure, or the link's own failure when no head can
    // be reached. Without arguments it sends an empty object.
    [[nodiscard]] virtual QCoro::Task<Json> call(QString name, Json args = Json::object()) = 0;
    // A signed head command, with the same outcomes.
    [[nodiscard]] virtual QCoro::Task<Json> command(QString name, Json args) = 0;
    // Fires on every change notice of "announcements" and after every connection of the link.
    virtual ChangeStream* changes() = 0;
    // Whether this user may write and manage posts (owners and admins).
    virtual bool canManage() const = 0;
};

// The port the news pages read when they are built; reading it fails until the host overrides it.
extern const Provider<AnnouncementsBackend> announcementsBackendProvider;

class UnreadCount;
// The link's unread counter, shared with the section's badge: none unless the host gives one.
struct UnreadCountSlot {
    QPointer<UnreadCount> count;
};
extern const Provider<UnreadCountSlot> unreadCountProvider;

} // namespace tarvo::news

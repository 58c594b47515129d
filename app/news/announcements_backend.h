#pragma once

#include "core/container.h"
#include "core/head_port.h"
#include "core/json.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

namespace tarvo::news {

// The news screens' way to the head's "announcements" area, which the host binds to the device's
// link: its changes follow the topic "announcements"; owners and admins manage (they write and
// manage posts).
using AnnouncementsBackend = HeadPort;

// The port the news pages read when they are built; reading it fails until the host overrides it.
extern const Provider<AnnouncementsBackend> announcementsBackendProvider;

class UnreadCount;
// The link's unread counter, shared with the section's badge: none unless the host gives one.
struct UnreadCountSlot {
    QPointer<UnreadCount> count;
};
extern const Provider<UnreadCountSlot> unreadCountProvider;

} // namespace tarvo::news

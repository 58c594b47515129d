#include "news/unread_count.h"

#include "core/async.h"

namespace tarvo::news {

const Provider<AnnouncementsBackend> announcementsBackendProvider(
    QStringLiteral("announcementsBackendProvider"), [](Container&) -> std::shared_ptr<AnnouncementsBackend> {
        throw StateError(QStringLiteral("The host must override announcementsBackendProvider"));
    });

const Provider<UnreadCountSlot> unreadCountProvider(QStringLiteral("unreadCountProvider"),
                                                    [](Container&) { return std::make_shared<UnreadCountSlot>(); });

UnreadCount::UnreadCount(std::shared_ptr<AnnouncementsBackend> backend, QObject* parent)
    : QObject(parent), m_backend(std::move(backend))
{
    if (!m_backend)
        throw ArgumentError(QStringLiteral("The unread count needs a port"), QStringLiteral("backend"),
                            QStringLiteral("null"));
    m_changes = connect(m_backend->changes(), &ChangeStream::changed, this, &UnreadCount::refresh);
    refresh();
}

UnreadCount::~UnreadCount()
{
    disconnect(m_changes);
}

void UnreadCount::setValue(qint64 value)
{
    if (m_value == value)
        return;
    m_value = value;
    Q_EMIT changed();
}

void UnreadCount::refresh()
{
    fireAndForget(runRefresh(QPointer<UnreadCount>(this), m_backend), QStringLiteral("Unread news count"));
}

QCoro::Task<void> UnreadCount::runRefresh(QPointer<UnreadCount> self, std::shared_ptr<AnnouncementsBackend> backend)
{
    auto calling = backend->call(QStringLiteral("announcements.unread"), Json::object());
    const Json answer = co_await std::move(calling);
    // Anything but a whole number leaves the count as it was (the failure is logged).
    const qint64 count = json::asInt(answer, "announcements.unread answer");
    if (self)
        self->setValue(count);
}

} // namespace tarvo::news

#include "moc_unread_count.cpp"

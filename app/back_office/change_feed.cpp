/*
 * Relays a shell link's change notices to listeners until the link is destroyed, and supplies the
 * event-loop timer for pings. Ending is final and is signalled once.
 */
#include "back_office/change_feed.h"

#include "head_link/shell_link.h"

#include <QTimer>

namespace tarvo::back_office {

void ChangeFeed::push(const QSet<QString>& topics)
{
    if (!m_ended)
        Q_EMIT changes(topics);
}

void ChangeFeed::end()
{
    if (m_ended)
        return;
    // Set before the signal, so a slot that calls end() or push() in response does nothing.
    m_ended = true;
    Q_EMIT ended();
}

std::shared_ptr<ChangeFeed> changeFeedOf(head_link::ShellLink* link)
{
    auto feed = std::make_shared<ChangeFeed>();
    if (!link) {
        // This happens before a caller can connect to `ended`, so callers have to ask hasEnded()
        // as well.
        feed->end();
        return feed;
    }
    QObject::connect(link, &head_link::ShellLink::changes, feed.get(), &ChangeFeed::push);
    QObject::connect(link, &QObject::destroyed, feed.get(), &ChangeFeed::end);
    return feed;
}

namespace {

class QtPingTimer final : public PingTimer {
public:
    void start(std::chrono::milliseconds every, std::function<void()> tick) override
    {
        // Drops the tick of an earlier start; otherwise both would run on each timeout.
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(tick));
        m_timer.start(every);
    }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<PingTimer> makeQtPingTimer()
{
    return std::make_unique<QtPingTimer>();
}

} // namespace tarvo::back_office

#include "moc_change_feed.cpp"

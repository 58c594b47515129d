#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tarvo::head_link {
class ShellLink;
}

namespace tarvo::back_office {

// The head's change notices as the back office follows them: each set of changed topics (an
// empty set means everything may have changed), until the feed ends.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool hasEnded() const { return m_ended; }
    // Passes a set on; nothing once the feed has ended.
    void push(const QSet<QString>& topics);
    void end();

Q_SIGNALS:
    void changes(const QSet<QString>& topics);
    void ended();

private:
    bool m_ended = false;
};

// The changes of a shell link; the feed ends when the link goes away.
std::shared_ptr<ChangeFeed> changeFeedOf(head_link::ShellLink* link);

// A repeating timer of the change stream's pings. Destroying it stops it.
class PingTimer {
public:
    virtual ~PingTimer() = default;
    virtual void start(std::chrono::milliseconds every, std::function<void()> tick) = 0;
};

using PingTimerFactory = std::function<std::unique_ptr<PingTimer>()>;

// Timers of the event loop.
std::unique_ptr<PingTimer> makeQtPingTimer();

} // namespace tarvo::back_office

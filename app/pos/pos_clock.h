#pragma once

#include "core/clock.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace tarvo::pos {

// The point-of-sale clock: the current local time at once, then again every `interval`.
// `clock` must outlive it.
class PosClock : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval = std::chrono::seconds(30);

    explicit PosClock(const Clock& clock, std::chrono::milliseconds interval = kInterval);

    const QDateTime& now() const { return m_now; }
    // Reads the clock now (the timer calls it; tests drive it with a fake clock).
    void tick();

signals:
    void ticked(const QDateTime& now);

private:
    const Clock* m_clock;
    QDateTime m_now;
    QTimer m_timer;
};

} // namespace tarvo::pos

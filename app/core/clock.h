#pragma once

#include <QDateTime>
#include <QTimeZone>

namespace tarvo {

// Where "now" comes from. Everything whose behaviour depends on time reads it here,
// so tests can set the time.
class Clock {
public:
    virtual ~Clock() = default;
    // The current time in UTC, millisecond precision.
    virtual QDateTime now() const = 0;
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }

    // The process-wide system clock.
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// A clock that only moves when told to.
class FakeClock final : public Clock {
public:
    explicit FakeClock(QDateTime start = QDateTime::fromMSecsSinceEpoch(1735689600000, Qt::UTC));
    QDateTime now() const override { return m_now; }
    void set(const QDateTime& time);
    void setMs(qint64 unixMs);
    void advanceMs(qint64 ms);

private:
    QDateTime m_now;
};

} // namespace tarvo

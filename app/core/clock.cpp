/*
 * Reads UTC time from the system, or from a stored instant that stays in UTC however it is set.
 */
#include "core/clock.h"

#include <QTimeZone>

namespace tarvo {

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

FakeClock::FakeClock(QDateTime start) : m_now(start.toUTC()) {}

void FakeClock::set(const QDateTime& time)
{
    m_now = time.toUTC();
}

void FakeClock::setMs(qint64 unixMs)
{
    m_now = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC);
}

// A negative ms moves the time back.
void FakeClock::advanceMs(qint64 ms)
{
    m_now = m_now.addMSecs(ms);
}

} // namespace tarvo

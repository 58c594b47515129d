/*
 * Keeps the current local time, read once at construction and again at each timer tick, and stores
 * it before the signal goes out.
 */
#include "pos/pos_clock.h"

namespace tarvo::pos {

PosClock::PosClock(const Clock& clock, std::chrono::milliseconds interval) : m_clock(&clock)
{
    m_now = m_clock->now().toLocalTime();
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &PosClock::tick);
    m_timer.start();
}

void PosClock::tick()
{
    m_now = m_clock->now().toLocalTime();
    emit ticked(m_now);
}

} // namespace tarvo::pos

#include "moc_pos_clock.cpp"

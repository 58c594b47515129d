#include "pos/shift_reminder.h"

namespace tarvo::pos {

bool showShiftReminder(const PosSession& session, const QDateTime& now, const std::optional<QDateTime>& snoozedUntil,
                       std::chrono::milliseconds reminderAfter)
{
    if (!session.shift || !session.shift->isOpen())
        return false;
    if (snoozedUntil && now < *snoozedUntil)
        return false;
    return session.shift->durationAt(now) >= reminderAfter;
}

ShiftReminder::ShiftReminder(PosSessionController& session, PosClock& clock, ShiftReminderSnooze& snooze,
                             std::chrono::milliseconds reminderAfter)
    : m_session(&session), m_clock(&clock), m_snooze(&snooze), m_reminderAfter(reminderAfter)
{
    connect(m_clock, &PosClock::ticked, this, &ShiftReminder::recompute);
    connect(m_session, &PosSessionController::changed, this, &ShiftReminder::recompute);
    connect(m_snooze, &ShiftReminderSnooze::changed, this, &ShiftReminder::recompute);
    recompute();
}

void ShiftReminder::recompute()
{
    const bool shown = showShiftReminder(m_session->state(), m_clock->now(), m_snooze->state(), m_reminderAfter);
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit changed(shown);
}

} // namespace tarvo::pos

#include "moc_shift_reminder.cpp"

#include "pos/shift_reminder_snooze.h"

namespace tarvo::pos {

ShiftReminderSnooze::ShiftReminderSnooze(PosSessionController& session, const Clock& clock,
                                         std::chrono::milliseconds snoozeFor)
    : m_session(&session), m_clock(&clock), m_snoozeFor(snoozeFor), m_shiftId(session.state().shiftId())
{
    connect(m_session, &PosSessionController::changed, this, &ShiftReminderSnooze::onSessionChanged);
}

void ShiftReminderSnooze::onSessionChanged()
{
    const auto shiftId = m_session->state().shiftId();
    if (shiftId == m_shiftId)
        return;
    m_shiftId = shiftId;
    setUntil(std::nullopt);
}

void ShiftReminderSnooze::snooze()
{
    setUntil(m_clock->now().toLocalTime().addMSecs(m_snoozeFor.count()));
}

void ShiftReminderSnooze::setUntil(std::optional<QDateTime> until)
{
    m_until = std::move(until);
    emit changed();
}

} // namespace tarvo::pos

#include "moc_shift_reminder_snooze.cpp"

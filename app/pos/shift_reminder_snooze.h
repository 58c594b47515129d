#pragma once

#include "core/clock.h"
#include "pos/session_controller.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <optional>

namespace tarvo::pos {

// How long the shift reminder stays hidden. Starts over whenever the session's shift changes
// identity, so a new shift is never snoozed. `session` and `clock` must outlive it.
class ShiftReminderSnooze : public QObject {
    Q_OBJECT
public:
    ShiftReminderSnooze(PosSessionController& session, const Clock& clock, std::chrono::milliseconds snoozeFor);

    const std::optional<QDateTime>& state() const { return m_until; }
    // Hides the reminder for the configured snooze from now.
    void snooze();

signals:
    void changed();

private:
    void onSessionChanged();
    void setUntil(std::optional<QDateTime> until);

    PosSessionController* m_session;
    const Clock* m_clock;
    std::chrono::milliseconds m_snoozeFor;
    std::optional<QString> m_shiftId;
    std::optional<QDateTime> m_until;
};

} // namespace tarvo::pos

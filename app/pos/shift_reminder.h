#pragma once

#include "pos/pos_clock.h"
#include "pos/session_controller.h"
#include "pos/shift_reminder_snooze.h"

#include <QObject>

#include <chrono>
#include <optional>

namespace tarvo::pos {

// True when the session's shift is open, the reminder is not snoozed at `now`, and the shift
// has run at least `reminderAfter` (exactly that long shows it).
bool showShiftReminder(const PosSession& session, const QDateTime& now, const std::optional<QDateTime>& snoozedUntil,
                       std::chrono::milliseconds reminderAfter);

// Whether the header shows the close-shift reminder; recomputed on every clock value, every
// change of the session and of the snooze. What it watches must outlive it.
class ShiftReminder : public QObject {
    Q_OBJECT
public:
    ShiftReminder(PosSessionController& session, PosClock& clock, ShiftReminderSnooze& snooze,
                  std::chrono::milliseconds reminderAfter);
    bool isShown() const { return m_shown; }

signals:
    void changed(bool shown);

private:
    void recompute();

    PosSessionController* m_session;
    PosClock* m_clock;
    ShiftReminderSnooze* m_snooze;
    std::chrono::milliseconds m_reminderAfter;
    bool m_shown = false;
};

} // namespace tarvo::pos

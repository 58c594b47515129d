#pragma once

#include "attendance/attendance_ports.h"
#include "attendance/punch_outbox.h"
#include "attendance/screens/attendance_views.h"
#include "core/container.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

namespace tarvo::ui {
template <typename T>
class Watched;
class AppButton;
} // namespace tarvo::ui

namespace tarvo::attendance {

// The person's own attendance: whether they are at work, the one button that clocks them in or
// out (with the phone's location once they allowed it), the punches waiting in the outbox and
// those the head knows, and the head's refusals. Its bar leads to the person's requests and, for
// those who manage attendance, to everyone's week and the work locations.
class ClockPage : public AttendanceFrame {
    Q_OBJECT
public:
    explicit ClockPage(Container& scope, QWidget* parent = nullptr);

    // What one load gives.
    struct Answer {
        bool clockedIn = false;
        AttendancePolicy policy;
        QList<Punch> punches;
        QList<PunchDraft> waiting; // oldest first
    };

    bool isBusy() const { return m_busy; }
    // Loads again (the refresh button and F5 do this).
    void reload();
    ui::Watched<Answer>* view() const { return m_view; }

    // The clock button's press: clocks in or out with the loaded policy. The task ends when the
    // action has; its failure (the store's, say) reaches the caller.
    [[nodiscard]] QCoro::Task<void> clock(QString kind, AttendancePolicy policy);

private:
    void setBusy(bool busy);
    void open(const QString& which);

    [[nodiscard]] static QCoro::Task<Answer> read(QPointer<ClockPage> page, std::shared_ptr<AttendanceBackend> backend,
                                                   PunchOutbox outbox);
    [[nodiscard]] static QCoro::Task<void> flush(QPointer<ClockPage> page, std::shared_ptr<AttendanceBackend> backend,
                                                 PunchOutbox outbox);
    [[nodiscard]] static QCoro::Task<bool> consented(QPointer<ClockPage> page, std::shared_ptr<KeyValueStore> store);
    [[nodiscard]] static QCoro::Task<void> clockNow(QPointer<ClockPage> page, QString kind, AttendancePolicy policy);

    AttendanceBindings m_bindings;
    std::shared_ptr<KeyValueStore> m_store;
    PunchOutbox m_outbox;
    ui::Watched<Answer>* m_view = nullptr;
    bool m_busy = false;
};

} // namespace tarvo::attendance

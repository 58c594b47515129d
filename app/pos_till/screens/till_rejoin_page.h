#pragma once

#include "pos_till/till_sync_report.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tarvo::ui {
class AppButton;
class AppText;
} // namespace tarvo::ui

namespace tarvo::till {

class TillPageFrame;
class TillSync;

// What the rejoin page needs of the till's sync: an attempt now (joining one under way) and the
// count of the till's own records the head lacks (none before a first success).
struct RejoinSync {
    std::function<QCoro::Task<void>()> syncNow;
    std::function<std::optional<qint64>()> unsent;
    // How the latest attempt ended: why it failed, and when the last one succeeded; nothing
    // before the first (or where no sync tells).
    std::function<std::optional<TillSyncReport>()> lastReport = [] { return std::optional<TillSyncReport>(); };
    // The till's sync; it must outlive the page.
    static RejoinSync of(TillSync& sync);
};

// The page a till shows when its company moves to a new key: how many of the till's own records
// the head still lacks, a sync, and (only when the head holds everything) unlinking the till
// after a confirmation. The unlinking is the host's `onLeave`.
class TillRejoinPage : public QWidget {
    Q_OBJECT
public:
    using LeaveAction = std::function<QCoro::Task<void>()>;
    // Asks to unlink; true to go on. The page's own dialog when not given.
    using Confirm = std::function<QCoro::Task<bool>(QWidget* context)>;

    TillRejoinPage(RejoinSync sync, LeaveAction onLeave, Confirm confirm = {}, QWidget* parent = nullptr);

    // Syncs now (joining an attempt under way) and reads the count again.
    [[nodiscard]] QCoro::Task<void> syncNow();
    // Confirms, then runs the leave action; stays busy afterwards.
    [[nodiscard]] QCoro::Task<void> leave();

    bool isBusy() const { return m_busy; }
    std::optional<qint64> unsent() const { return m_unsent; }
    TillPageFrame* frame() const { return m_frame; }
    ui::AppText* statusLine() const { return m_status; }
    ui::AppButton* syncButton() const { return m_sync; }
    ui::AppButton* leaveButton() const { return m_leave; }

signals:
    void backRequested();

private:
    void readCount();
    void refresh();

    RejoinSync m_syncer;
    LeaveAction m_onLeave;
    Confirm m_confirm;
    bool m_busy = false;
    std::optional<qint64> m_unsent;
    TillPageFrame* m_frame;
    ui::AppText* m_status;
    ui::AppButton* m_sync;
    ui::AppButton* m_leave;
};

// The confirmation of unlinking, in the till's language.
[[nodiscard]] QCoro::Task<bool> confirmTillUnlink(QWidget* context);

} // namespace tarvo::till

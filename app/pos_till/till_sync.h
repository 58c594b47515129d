#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "pos_till/till_store.h"
#include "pos_till/till_sync_report.h"
#include "sync/identity/certificates.h"
#include "sync/replication/exchange.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo::till {

// Settings tests shorten.
struct TillSyncSettings {
    std::chrono::milliseconds interval{20000};
    std::chrono::milliseconds silenceLimit = sync::kExchangeSilenceLimit;
    // The times of the reports; the system clock when not given. Must outlive the sync.
    const Clock* clock = nullptr;
    // How long start() waits before its first attempt. The opener starts the sync right after an
    // attempt of its own, while the till's first page is still being built; the program lets
    // that page show first (kFollowUpAfterOpening), tests keep it at once.
    std::chrono::milliseconds firstAttemptDelay{0};
};

// The program's wait between the opener's attempt and the periodic sync's first one.
inline constexpr std::chrono::milliseconds kFollowUpAfterOpening{1000};

// The till's exchanges with its head: one attempt at a time (a call during an attempt joins it),
// every `interval` once started. After each exchange it runs the round's hooks in the order they
// were added (the composition adds linking the roster anew and raising the change signal) and
// takes over a newer company secret. Every attempt ends in one report, delivered from the event
// loop while the sync is not stopped, and in one line of the till's log.
//
// The sync keeps a share of the till's store, the link and the directory, so an attempt under
// way when the sync goes away touches nothing freed.
class TillSync : public QObject {
    Q_OBJECT
public:
    // Called with the enrolment that carries a newer company secret; the opener stores it.
    using EnrolmentAction = std::function<QCoro::Task<void>(head_link::DeviceEnrolment)>;
    // Runs after an exchange that ended well; its failure fails the attempt.
    using RoundHook = std::function<QCoro::Task<void>()>;

    TillSync(std::shared_ptr<TillStore> store, std::shared_ptr<sync::CertificateDirectory> directory,
             EnrolmentAction onEnrolment, std::shared_ptr<head_link::HeadLink> link, TillSyncSettings settings = {});
    ~TillSync() override;

    // Adds a step run after every exchange that ended well, after those added before it.
    void afterRound(RoundHook hook);

    // Starts the periodic attempts and makes one at once (after `firstAttemptDelay`).
    void start();
    // The running attempt, or a new one: the exchange's result, or nothing when it failed.
    [[nodiscard]] QCoro::Task<std::optional<sync::SyncResult>> syncNow();
    // How many of the till's own records the head does not hold by its own word (the version
    // vector it stated in the last successful exchange); nothing before a first success. The
    // vector numbers each change of a batch, so a sale of three rows counts three. A batch sent
    // but refused or lost stays counted until the head states that it holds it; one the head
    // took in an exchange is counted until the next exchange, where the head states it.
    std::optional<qint64> unsent() const;
    // The report of the latest attempt that ended; nothing before the first.
    const std::optional<TillSyncReport>& lastReport() const { return m_lastReport; }
    // Cancels the timer, waits for a running attempt, closes the head link; no status follows.
    [[nodiscard]] QCoro::Task<void> stop();

    head_link::HeadLink& link() const { return *m_link; }
    bool isStarted() const { return m_timer != nullptr; }
    bool isStopped() const { return m_stopped; }

signals:
    void status(const tarvo::till::TillSyncReport& report);

private:
    QCoro::Task<std::optional<sync::SyncResult>> attempt();
    QCoro::Task<void> runHooks();
    QCoro::Task<void> takeOverSecret();
    void report(TillSyncReport value);
    QDateTime now() const;

    std::shared_ptr<TillStore> m_store;
    std::shared_ptr<sync::CertificateDirectory> m_directory;
    EnrolmentAction m_onEnrolment;
    std::shared_ptr<head_link::HeadLink> m_link;
    TillSyncSettings m_settings;
    std::vector<RoundHook> m_hooks;
    SharedTask<std::optional<sync::SyncResult>> m_running;
    QTimer* m_timer = nullptr;
    std::optional<sync::VersionVector> m_headVector;
    std::optional<TillSyncReport> m_lastReport;
    std::optional<QDateTime> m_lastSuccess;
    bool m_stopped = false;
    // Cleared when the sync goes away, so a running attempt stops touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvo::till

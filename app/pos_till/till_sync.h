#pragma once

#include "core/async.h"
#include "head_link/device_enrolment.h"
#include "head_link/head_link.h"
#include "pos_till/local_pos_repository.h"
#include "sync/identity/certificates.h"
#include "sync/replication/exchange.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::till {

// How an attempt ended: the exchange and the steps after it succeeded, or some step failed.
enum class TillSyncStatus { Synced, SyncFailed };

// Settings tests shorten.
struct TillSyncSettings {
    std::chrono::milliseconds interval{20000};
    std::chrono::milliseconds silenceLimit = sync::kExchangeSilenceLimit;
};

// The till's exchanges with its head: one attempt at a time (a call during an attempt joins it),
// every `interval` once started. After each exchange it links the roster anew, raises the
// repository's change signal and takes over a newer company secret. Every attempt ends in one
// status, delivered from the event loop while the sync is not stopped.
//
// The repository (and the database under it) must outlive any attempt: a started sync is stopped
// before the till closes. The sync owns a share of the link and the directory.
class TillSync : public QObject {
    Q_OBJECT
public:
    // Called with the enrolment that carries a newer company secret; the opener stores it.
    using EnrolmentAction = std::function<QCoro::Task<void>(head_link::DeviceEnrolment)>;

    TillSync(std::shared_ptr<sync::CertificateDirectory> directory, EnrolmentAction onEnrolment,
             std::shared_ptr<head_link::HeadLink> link, LocalPosRepository& repository, TillSyncSettings settings = {});
    ~TillSync() override;

    // Starts the periodic attempts and makes one at once.
    void start();
    // The running attempt, or a new one: the exchange's result, or nothing when it failed.
    [[nodiscard]] QCoro::Task<std::optional<sync::SyncResult>> syncNow();
    // How many of the till's own records the head does not hold by its own word (the version
    // vector it stated in the last successful exchange); nothing before a first success. The
    // vector numbers each change of a batch, so a sale of three rows counts three. A batch sent
    // but refused or lost stays counted until the head states that it holds it; one the head
    // took in an exchange is counted until the next exchange, where the head states it.
    std::optional<qint64> unsent() const;
    // Cancels the timer, waits for a running attempt, closes the head link; no status follows.
    [[nodiscard]] QCoro::Task<void> stop();

    head_link::HeadLink& link() const { return *m_link; }
    bool isStarted() const { return m_timer != nullptr; }
    bool isStopped() const { return m_stopped; }

signals:
    void status(tarvo::till::TillSyncStatus status);

private:
    QCoro::Task<std::optional<sync::SyncResult>> attempt();
    QCoro::Task<void> takeOverSecret();
    void report(TillSyncStatus value);

    std::shared_ptr<sync::CertificateDirectory> m_directory;
    EnrolmentAction m_onEnrolment;
    std::shared_ptr<head_link::HeadLink> m_link;
    LocalPosRepository* m_repository;
    TillSyncSettings m_settings;
    SharedTask<std::optional<sync::SyncResult>> m_running;
    QTimer* m_timer = nullptr;
    std::optional<sync::VersionVector> m_headVector;
    bool m_stopped = false;
    // Cleared when the sync goes away, so a running attempt stops touching it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarvo::till

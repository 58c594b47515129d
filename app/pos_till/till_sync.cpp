/*
 * Runs sync rounds with the head on a timer or on request, and reports how each one ended. A round
 * connects, exchanges batches, notes what the head holds, runs the hooks and takes over a newer
 * company secret; a failure at any step becomes a report and an empty result. Rounds are started
 * through m_running alone. Since a round can outlast this object, it holds its own shares of what
 * it uses and asks the shared m_alive flag after its waits before it touches a member again.
 */
#include "pos_till/till_sync.h"

#include "pos_till/till_log.h"
#include "sync/identity/certificates.h"
#include "sync/store/sqlite.h"
#include "sync/transport/secure_session.h"

namespace tarvo::till {

namespace {

// The till's own batches per scope, and what the head holds of them, summed over the scopes.
qint64 ownBatchesMissing(const sync::Replica& replica, const sync::VersionVector& head)
{
    qint64 missing = 0;
    const QString me = replica.deviceId();
    for (const sync::SyncScope& scope : replica.scopes()) {
        // Each scope counts by itself, and one where the head is ahead adds nothing. With own and
        // held numbers of 12 and 9, 4 and 6, 5 and 0, the sum is 3 + 0 + 5 = 8.
        const qint64 own = replica.versionVector().seqOf(scope, me);
        const qint64 held = head.seqOf(scope, me);
        if (own > held)
            missing += own - held;
    }
    return missing;
}

// Runs the hooks one after another; a copy, so the sync may go away meanwhile.
QCoro::Task<void> runAll(std::vector<TillSync::RoundHook> hooks, std::shared_ptr<bool> alive)
{
    for (const TillSync::RoundHook& hook : hooks) {
        if (!*alive)
            co_return;
        // The hook stays in the copied vector while its task is awaited, so what a coroutine
        // lambda captured remains valid. A hook that throws ends the run, and the hooks after it
        // are left out of this round.
        auto running = hook();
        co_await std::move(running);
    }
}

// Drops the result, as fireAndForget needs only a task to watch. The pointer is used before the
// wait and not after it.
QCoro::Task<void> syncOnce(TillSync* sync)
{
    auto joining = sync->syncNow();
    co_await std::move(joining);
}

} // namespace

QString syncFailureText(SyncFailureReason reason)
{
    switch (reason) {
    case SyncFailureReason::NoHeadFound:
        return QStringLiteral("no head found");
    case SyncFailureReason::RefusedByHead:
        return QStringLiteral("refused by the head");
    case SyncFailureReason::ExchangeBroken:
        return QStringLiteral("the exchange broke off");
    case SyncFailureReason::StoreFailed:
        return QStringLiteral("the till's store failed");
    }
    return QStringLiteral("failed");
}

// Sorts a failure by when it came and then by its type; `failure` must hold an exception. A
// rejected session while connecting is a refusal by the head, but the same error during the
// exchange means it broke off. An error of another type while connecting, a timeout for instance,
// counts as no head found.
SyncFailureReason syncFailureReason(std::exception_ptr failure, bool connecting, bool afterExchange)
{
    // Once the exchange is through, what remains is local work (the hooks and storing the secret),
    // so the type of the error no longer matters.
    if (afterExchange)
        return SyncFailureReason::StoreFailed;
    try {
        std::rethrow_exception(failure);
    } catch (const sync::SqliteError&) {
        return SyncFailureReason::StoreFailed;
    } catch (const sync::SessionRejected&) {
        return connecting ? SyncFailureReason::RefusedByHead : SyncFailureReason::ExchangeBroken;
    } catch (const sync::CertificateRejected&) {
        return connecting ? SyncFailureReason::RefusedByHead : SyncFailureReason::ExchangeBroken;
    } catch (...) {
    }
    return connecting ? SyncFailureReason::NoHeadFound : SyncFailureReason::ExchangeBroken;
}

TillSync::TillSync(std::shared_ptr<TillStore> store, std::shared_ptr<sync::CertificateDirectory> directory,
                   EnrolmentAction onEnrolment, std::shared_ptr<head_link::HeadLink> link, TillSyncSettings settings)
    : m_store(std::move(store)),
      m_directory(std::move(directory)),
      m_onEnrolment(std::move(onEnrolment)),
      m_link(std::move(link)),
      m_settings(settings),
      m_running([this] { return attempt(); })
{
}

// A round still waiting holds a share of this flag, and reads there that the members are gone.
TillSync::~TillSync()
{
    *m_alive = false;
}

void TillSync::afterRound(RoundHook hook)
{
    // A round copies the list when its hooks begin, so a hook added during them first runs in the
    // next round.
    m_hooks.push_back(std::move(hook));
}

void TillSync::start()
{
    if (m_stopped)
        return;
    // A second start keeps the one timer but still asks for a first attempt again. After stop()
    // nothing starts any more.
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(int(m_settings.interval.count()));
        connect(m_timer, &QTimer::timeout, this,
                [this] { fireAndForget(syncOnce(this), QStringLiteral("till sync")); });
        m_timer->start();
    }
    if (m_settings.firstAttemptDelay.count() <= 0) {
        fireAndForget(syncOnce(this), QStringLiteral("till sync"));
        return;
    }
    // The single shot can't be called back by stop(), so it tests the flag when it fires. The
    // repeating timer needs no test, since stop() deletes it.
    QTimer::singleShot(m_settings.firstAttemptDelay, this, [this] {
        if (!m_stopped)
            fireAndForget(syncOnce(this), QStringLiteral("till sync"));
    });
}

QCoro::Task<std::optional<sync::SyncResult>> TillSync::syncNow()
{
    return m_running.run();
}

std::optional<qint64> TillSync::unsent() const
{
    // Unknown until a round has brought the head's statement, which is different from 0. Later the
    // count is made against the replica as it is now, so it grows with each batch written since,
    // and a failed round leaves the last statement in use.
    if (!m_headVector)
        return std::nullopt;
    return ownBatchesMissing(m_store->replica(), *m_headVector);
}

QCoro::Task<void> TillSync::stop()
{
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    // Set before the first wait, so that no status is emitted while stop() is still waiting.
    m_stopped = true;
    // The round doesn't look at m_stopped, so it is waited for to its end, and only then is the
    // link closed; the other order would cut off an exchange under way.
    if (m_running.isRunning()) {
        auto joining = m_running.run();
        co_await std::move(joining);
    }
    auto closing = m_link->close();
    co_await std::move(closing);
}

QDateTime TillSync::now() const
{
    return (m_settings.clock ? *m_settings.clock : Clock::system()).now().toUTC();
}

QCoro::Task<std::optional<sync::SyncResult>> TillSync::attempt()
{
    // What the exchange works on is held here, so a sync that goes away mid-attempt leaves the
    // attempt nothing freed to touch; after each wait the attempt goes on only while it lives.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<head_link::HeadLink> link = m_link;
    const std::shared_ptr<sync::CertificateDirectory> directory = m_directory;
    const std::shared_ptr<TillStore> store = m_store;
    const std::chrono::milliseconds silenceLimit = m_settings.silenceLimit;
    std::optional<sync::SyncResult> result;
    // These two flags tell the handler below how far the round came: connecting, exchanging, or
    // past the exchange.
    bool connecting = true;
    bool exchanged = false;
    try {
        auto opening = link->connect();
        std::shared_ptr<sync::SecureSession> session = co_await std::move(opening);
        connecting = false;
        auto exchanging = sync::exchange(std::move(session), directory, store->sharedReplica(), silenceLimit);
        result = co_await std::move(exchanging);
        exchanged = true;
        if (!*alive)
            co_return std::nullopt;
        // The head's own word on what it holds; a head that stated nothing holds nothing we know of.
        m_headVector = result->peerVector.value_or(sync::VersionVector());

        auto hooks = runAll(m_hooks, alive);
        co_await std::move(hooks);
        if (!*alive)
            co_return std::nullopt;
        auto takingOver = takeOverSecret();
        co_await std::move(takingOver);
    } catch (...) {
        // With the sync gone there is nobody to report to, and the failure ends here. Callers of a
        // round get an empty result, not an exception.
        if (*alive) {
            const std::exception_ptr failure = std::current_exception();
            TillSyncReport failed;
            failed.status = TillSyncStatus::SyncFailed;
            failed.reason = syncFailureReason(failure, connecting, exchanged);
            failed.message = errorText(failure);
            qCWarning(lcTill).noquote() << QStringLiteral("Sync failed: %1: %2")
                                               .arg(syncFailureText(*failed.reason), failed.message);
            report(std::move(failed));
        }
        co_return std::nullopt;
    }
    if (*alive) {
        qCInfo(lcTill).noquote() << QStringLiteral("Synced with the head: %1 batches sent, %2 taken in, %3 refused")
                                        .arg(result->sentBatches)
                                        .arg(result->appliedBatches)
                                        .arg(result->skipped.size());
        TillSyncReport synced;
        synced.status = TillSyncStatus::Synced;
        report(std::move(synced));
    }
    co_return result;
}

QCoro::Task<void> TillSync::takeOverSecret()
{
    const std::optional<sync::IssuedSecret>& issued = m_store->replica().secret();
    // Only a higher generation is taken: 3 replaces 2, while 3 against 3 or an older one changes
    // nothing, so the same secret isn't stored again each round.
    if (!issued || issued->secret.generation() <= m_link->enrolment().secret.generation())
        co_return;
    head_link::DeviceEnrolment updated = m_link->enrolment().withSecret(issued->secret);
    m_link->setEnrolment(updated);
    qCInfo(lcTill) << "Took over the company secret of generation" << issued->secret.generation();
    if (m_onEnrolment) {
        auto storing = m_onEnrolment(std::move(updated));
        co_await std::move(storing);
    }
}

void TillSync::report(TillSyncReport value)
{
    // A failed report carries the time of the last success before it; a successful one carries its
    // own time in both fields.
    value.at = now();
    if (value.status == TillSyncStatus::Synced)
        m_lastSuccess = value.at;
    value.lastSuccess = m_lastSuccess;
    m_lastReport = value;
    // The last report is kept even after stop(); only the signal is held back.
    if (m_stopped)
        return;
    // Queued, so receivers run from the event loop and not in the middle of a round, where one
    // that deleted the sync would pull it from under the running code. The flag is tested again
    // because stop() may come in between.
    QMetaObject::invokeMethod(
        this,
        [this, value] {
            if (!m_stopped)
                emit status(value);
        },
        Qt::QueuedConnection);
}

} // namespace tarvo::till

#include "moc_till_sync.cpp"

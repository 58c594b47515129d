#include "pos_till/till_sync.h"

#include "sync/transport/secure_session.h"

namespace tarvo::till {

namespace {

// The till's own batches per scope, and what the head holds of them, summed over the scopes.
qint64 ownBatchesMissing(const sync::Replica& replica, const sync::VersionVector& head)
{
    qint64 missing = 0;
    const QString me = replica.deviceId();
    for (const sync::SyncScope& scope : replica.scopes()) {
        const qint64 own = replica.versionVector().seqOf(scope, me);
        const qint64 held = head.seqOf(scope, me);
        if (own > held)
            missing += own - held;
    }
    return missing;
}

} // namespace

TillSync::TillSync(std::shared_ptr<sync::CertificateDirectory> directory, EnrolmentAction onEnrolment,
                   std::shared_ptr<head_link::HeadLink> link, LocalPosRepository& repository, TillSyncSettings settings)
    : m_directory(std::move(directory)),
      m_onEnrolment(std::move(onEnrolment)),
      m_link(std::move(link)),
      m_repository(&repository),
      m_settings(settings),
      m_running([this] { return attempt(); })
{
}

TillSync::~TillSync()
{
    *m_alive = false;
}

void TillSync::start()
{
    if (m_stopped)
        return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setInterval(int(m_settings.interval.count()));
        connect(m_timer, &QTimer::timeout, this, [this] {
            fireAndForget(
                [](TillSync* self) -> QCoro::Task<void> {
                    auto joining = self->syncNow();
                    co_await std::move(joining);
                }(this),
                QStringLiteral("till sync"));
        });
        m_timer->start();
    }
    fireAndForget(
        [](TillSync* self) -> QCoro::Task<void> {
            auto joining = self->syncNow();
            co_await std::move(joining);
        }(this),
        QStringLiteral("till sync"));
}

QCoro::Task<std::optional<sync::SyncResult>> TillSync::syncNow()
{
    return m_running.run();
}

std::optional<qint64> TillSync::unsent() const
{
    if (!m_headVector)
        return std::nullopt;
    return ownBatchesMissing(m_repository->replica(), *m_headVector);
}

QCoro::Task<void> TillSync::stop()
{
    if (m_timer) {
        m_timer->stop();
        delete m_timer;
        m_timer = nullptr;
    }
    m_stopped = true;
    if (m_running.isRunning()) {
        auto joining = m_running.run();
        co_await std::move(joining);
    }
    auto closing = m_link->close();
    co_await std::move(closing);
}

QCoro::Task<std::optional<sync::SyncResult>> TillSync::attempt()
{
    // What the exchange works on is held here, so a sync that goes away mid-attempt leaves the
    // attempt nothing freed to touch; after each wait the attempt goes on only while it lives.
    const std::shared_ptr<bool> alive = m_alive;
    const std::shared_ptr<head_link::HeadLink> link = m_link;
    const std::shared_ptr<sync::CertificateDirectory> directory = m_directory;
    const std::shared_ptr<sync::Replica> replica = m_repository->sharedReplica();
    const std::chrono::milliseconds silenceLimit = m_settings.silenceLimit;
    std::optional<sync::SyncResult> result;
    try {
        auto connecting = link->connect();
        std::shared_ptr<sync::SecureSession> session = co_await std::move(connecting);
        auto exchanging = sync::exchange(std::move(session), directory, replica, silenceLimit);
        result = co_await std::move(exchanging);
        if (!*alive)
            co_return std::nullopt;
        // The head's own word on what it holds; a head that stated nothing holds nothing we know of.
        m_headVector = result->peerVector.value_or(sync::VersionVector());

        auto refreshing = m_repository->refreshRoster();
        co_await std::move(refreshing);
        if (!*alive)
            co_return std::nullopt;
        m_repository->notifyChanged();
        auto takingOver = takeOverSecret();
        co_await std::move(takingOver);
    } catch (...) {
        if (*alive)
            report(TillSyncStatus::SyncFailed);
        co_return std::nullopt;
    }
    if (*alive)
        report(TillSyncStatus::Synced);
    co_return result;
}

QCoro::Task<void> TillSync::takeOverSecret()
{
    const std::optional<sync::IssuedSecret>& issued = m_repository->replica().secret();
    if (!issued || issued->secret.generation() <= m_link->enrolment().secret.generation())
        co_return;
    head_link::DeviceEnrolment updated = m_link->enrolment().withSecret(issued->secret);
    m_link->setEnrolment(updated);
    if (m_onEnrolment) {
        auto storing = m_onEnrolment(std::move(updated));
        co_await std::move(storing);
    }
}

void TillSync::report(TillSyncStatus value)
{
    if (m_stopped)
        return;
    QMetaObject::invokeMethod(
        this,
        [this, value] {
            if (!m_stopped)
                emit status(value);
        },
        Qt::QueuedConnection);
}

} // namespace tarvo::till

/*
 * Keeps a till on the newest release it is offered. A timed check reads the offer, downloads the
 * installer, waits for a moment when the till may be disturbed, records the attempt in the state
 * file and only then starts the installer. That file carries the story across restarts:
 * goBackIfFailed() counts starts against it and can return to the previous version, while served()
 * settles it once the till has run long enough. Checks are coroutines that can outlast the object,
 * so they share a Life record with it and test its alive flag after waiting, before touching
 * members.
 */
#include "app_updater/till_updates.h"

#include "sync/replication/replica.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QNetworkReply>

namespace tarvo::app_updater {

using updates::Release;
using updates::UpdatePhase;
using updates::UpdateState;

namespace {

// The project's own Error gives its text as a QString; what() of any other exception is read as
// UTF-8.
QString textOf(const std::exception& e)
{
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->toString();
    return QString::fromUtf8(e.what());
}

} // namespace

TillUpdates::TillUpdates(TillUpdateSource* source, updates::DeviceVersion running, updates::ReleaseKeys keys,
                         QString stagingFolder, updates::UpdateStateFile stateFile, Installer* installer,
                         std::function<bool()> idle, const Clock* clock, updates::Stager::ClientFactory clients,
                         TillUpdatesSettings settings, QObject* parent)
    : QObject(parent),
      m_source(source),
      m_running(std::move(running)),
      m_keys(std::move(keys)),
      m_stagingFolder(std::move(stagingFolder)),
      m_stateFile(std::move(stateFile)),
      m_installer(installer),
      m_idle(std::move(idle)),
      m_clock(clock),
      m_clients(std::move(clients)),
      m_settings(settings),
      m_check([this] { return runCheck(); })
{
    if (!m_source || !m_installer || !m_clock || !m_idle)
        throw ArgumentError(QStringLiteral("The till's updater needs a source, an installer, a clock and an idle test"));
    // Every download's client is known to the updater, which stops it when it goes.
    m_clients = [life = m_life, make = std::move(m_clients)] {
        std::unique_ptr<QNetworkAccessManager> client = make ? make() : std::make_unique<QNetworkAccessManager>();
        // Clients are held as QPointers, which turn null when a client is destroyed; dropping
        // those here keeps the list from growing with each download.
        life->clients.removeAll(nullptr);
        life->clients.append(client.get());
        return client;
    };
    m_checkTimer.setInterval(m_settings.checkEvery);
    connect(&m_checkTimer, &QTimer::timeout, this, [this] { runInBackground(checkInBackground(), QStringLiteral("update check")); });
    m_servedTimer.setSingleShot(true);
    m_servedTimer.setInterval(m_settings.servedAfter);
    connect(&m_servedTimer, &QTimer::timeout, this, [this] { runInBackground(served(), QStringLiteral("update served mark")); });
}

TillUpdates::~TillUpdates()
{
    // The timers stop first, because the event loop runs again below and could otherwise start a
    // new check.
    stop();
    // This must come before the aborts: abort() emits finished() at once and may resume a waiting
    // coroutine, which has to find the flag already false.
    m_life->alive = false;
    // A download under way fails at once, so the check waiting for it goes on to its end.
    for (const QPointer<QNetworkAccessManager>& client : std::as_const(m_life->clients)) {
        if (!client)
            continue;
        const auto replies = client->findChildren<QNetworkReply*>();
        for (QNetworkReply* reply : replies)
            reply->abort();
    }
    // The work resumes from the event loop; let it return before the updater is gone, so that
    // none of it is left suspended. It stops at its next step and touches nothing of ours.
    QElapsedTimer waited;
    waited.start();
    // The wait is bounded by kTeardownWait, so a task that never ends cannot hang the shutdown.
    // Other handlers of the application may run during this loop too.
    while (m_life->running > 0 && waited.elapsed() < kTeardownWait.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_life->running > 0)
        qWarning().noquote() << "Till update: background work did not end with the updater";
}

void TillUpdates::runInBackground(QCoro::Task<void> task, const QString& what)
{
    fireAndForget(counted(m_life, std::move(task)), what);
}

// Counts a background task for the destructor's wait. It works on its own share of Life and no
// members, so lowering the count stays valid after the updater is gone. An exception lowers the
// count as well and is passed on to the caller.
QCoro::Task<void> TillUpdates::counted(std::shared_ptr<Life> life, QCoro::Task<void> task)
{
    ++life->running;
    try {
        co_await std::move(task);
    } catch (...) {
        --life->running;
        throw;
    }
    --life->running;
}

SkippedVersions TillUpdates::skippedVersions() const
{
    // The list has its own file next to the state file, for example "update.json.skipped" beside
    // "update.json", so it does not depend on the state that served() clears.
    return SkippedVersions(m_stateFile.path() + QStringLiteral(".skipped"));
}

void TillUpdates::start()
{
    const auto state = m_stateFile.read();
    // After going back, the running version is the one the failed update started from. With from
    // 1.4 and version 1.5, a till running 1.4 puts 1.5 on the skip list, before the first check
    // below can pick it again.
    if (state && state->phase == UpdatePhase::RolledBack && state->from == m_running.version) {
        try {
            skippedVersions().add(state->version);
        } catch (const Error& e) {
            noteProblem(QStringLiteral("Skipping a rolled-back version"), e.toString());
        }
    }
    m_checkTimer.start();
    m_servedTimer.start();
    // The check timer first fires after a whole interval, so the first check is started by hand.
    runInBackground(checkInBackground(), QStringLiteral("update check"));
}

// Only the timers stop; a check already under way carries on.
void TillUpdates::stop()
{
    m_checkTimer.stop();
    m_servedTimer.stop();
}

// An empty result means no install was attempted: nothing newer, or not the right moment. Failed
// also covers a download or a state write that went wrong.
QCoro::Task<std::optional<InstallOutcome>> TillUpdates::check()
{
    return m_check.run();
}

QCoro::Task<void> TillUpdates::checkInBackground()
{
    auto running = check();
    co_await std::move(running);
}

// Writes a member, so a coroutine may call it only while the updater is alive. Each problem
// replaces the one before.
void TillUpdates::noteProblem(const QString& what, const QString& message)
{
    m_lastProblem = what + QStringLiteral(": ") + message;
    qDebug().noquote() << "Till update:" << m_lastProblem;
}

QCoro::Task<std::optional<TillUpdates::Offer>> TillUpdates::readOffer()
{
    // A local share of Life stays readable after the wait, when the updater itself may be gone.
    const std::shared_ptr<Life> life = m_life;
    try {
        auto reading = m_source->terminalRelease();
        const std::optional<sync::SyncValue> field = co_await std::move(reading);
        if (!life->alive || !field || !std::holds_alternative<QString>(*field))
            co_return std::nullopt;
        const Json offer = json::parse(std::get<QString>(*field).toUtf8());
        json::asObject(offer, "offer");
        // The main release has to verify: an exception here drops the whole offer, unlike the
        // previous releases below, which are dropped one by one.
        Offer result{updates::openRelease(json::at(offer, "release"), m_keys), {}, {}};
        if (const auto quiet = offer.find("quiet"); quiet != offer.end() && !quiet->is_null())
            result.quiet = updates::QuietHours::fromJson(*quiet);
        if (const Json* previous = json::optArray(offer, "previous")) {
            for (const Json& envelope : *previous) {
                try {
                    result.previous.append(updates::openRelease(envelope, m_keys));
                } catch (const updates::UpdateRejected&) {
                    // A previous release that does not verify is left out.
                }
            }
        }
        co_return result;
    } catch (const std::exception& e) {
        qDebug().noquote() << "Till update: no usable offer:" << textOf(e);
        co_return std::nullopt;
    }
}

// Fetches the installer of the version now running, as the way back if the new one fails. Running
// 1.4 with 1.3 and 1.4 in the list, it stages 1.4. The first match decides, even when it has
// nothing for this architecture. An empty result does not stop the update, but goBackIfFailed()
// then has nothing to go back to.
QCoro::Task<std::optional<PreviousInstaller>> TillUpdates::stagePrevious(QList<Release> earlier)
{
    const std::shared_ptr<Life> life = m_life;
    for (const Release& release : earlier) {
        if (release.versionOf() != m_running.version)
            continue;
        const auto artifact =
            release.apps.value(QLatin1String(updates::tarvoApp)).artifactFor(m_installer->arch());
        if (!artifact)
            co_return std::nullopt;
        try {
            const updates::Stager stager(QDir(m_stagingFolder).filePath(QStringLiteral("previous")), m_clients);
            auto staging = stager.stage(*artifact, updates::downloadFileName(*artifact, m_running.version));
            const QString file = co_await std::move(staging);
            co_return PreviousInstaller{file, *artifact};
        } catch (const std::exception& e) {
            if (life->alive)
                noteProblem(QStringLiteral("Staging the previous installer"), textOf(e));
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

// After every wait the check looks whether the updater is still there, and ends when it is not.
QCoro::Task<std::optional<InstallOutcome>> TillUpdates::runCheck()
{
    const std::shared_ptr<Life> life = m_life;
    auto reading = readOffer();
    const std::optional<Offer> offer = co_await std::move(reading);
    if (!life->alive || !offer)
        co_return std::nullopt;
    const Release& release = offer->release;
    const std::optional<QString> version = release.versionOf();
    // Only a strictly newer version passes: on 1.4, an offer of 1.4 or 1.3 ends here, as does a
    // release that names no version.
    if (!version || sync::compareAppVersions(*version, m_running.version) <= 0)
        co_return std::nullopt;
    if (skippedVersions().contains(*version))
        co_return std::nullopt;
    const auto artifact = release.apps.value(QLatin1String(updates::tarvoApp)).artifactFor(m_installer->arch());
    if (!artifact)
        co_return std::nullopt;

    QString file;
    try {
        const updates::Stager stager(QDir(m_stagingFolder).filePath(release.id), m_clients);
        auto staging = stager.stage(*artifact, updates::downloadFileName(*artifact, *version));
        file = co_await std::move(staging);
    } catch (const std::exception& e) {
        if (!life->alive)
            co_return std::nullopt;
        noteProblem(QStringLiteral("Downloading %1").arg(*version), textOf(e));
        co_return InstallOutcome::Failed;
    }
    if (!life->alive)
        co_return std::nullopt;

    // Installing waits for the quiet hours and an idle till; the staged file stays for later.
    const QDateTime now = m_clock->now();
    if (!offer->quiet.contains(now) || !m_idle())
        co_return std::nullopt;
    // An answer that cannot be read is treated like an open shift: nothing is installed and a
    // later check asks again.
    bool shiftOpen = true;
    try {
        auto asking = m_source->shiftOpen();
        shiftOpen = co_await std::move(asking);
    } catch (const std::exception& e) {
        if (life->alive)
            noteProblem(QStringLiteral("Reading the open shifts"), textOf(e));
        co_return std::nullopt;
    }
    if (!life->alive || shiftOpen)
        co_return std::nullopt;

    const auto state = m_stateFile.read();
    // A recent record for the same release means its installer may still be at work. If
    // installUnderWay were 30 minutes, a record from 02:00 would end a check at 02:20 but not one
    // at 02:31. A record dated in the future, after the clock was set back, also counts as recent.
    if (state && state->phase == UpdatePhase::Installing && state->release == release.id
        && state->at.msecsTo(now) < m_settings.installUnderWay.count())
        co_return std::nullopt;

    // Fetched only now, so the way back costs no download until an install is really due.
    auto stagingPrevious = stagePrevious(offer->previous);
    const std::optional<PreviousInstaller> previous = co_await std::move(stagingPrevious);
    if (!life->alive)
        co_return std::nullopt;

    UpdateState installing;
    installing.phase = UpdatePhase::Installing;
    installing.release = release.id;
    installing.version = *version;
    installing.from = m_running.version;
    installing.at = now;
    // Counting begins afresh for each attempt; goBackIfFailed() acts only when the count is above
    // one.
    installing.starts = 0;
    installing.acceptTerms = false;
    if (previous) {
        installing.previous = previous->file;
        installing.previousArtifact = previous->artifact;
    }
    try {
        m_stateFile.write(installing);
    } catch (const std::exception& e) {
        // Without the state the next start could not tell a failing version: install nothing.
        noteProblem(QStringLiteral("Writing the update state"), textOf(e));
        co_return InstallOutcome::Failed;
    }

    InstallOutcome outcome = InstallOutcome::Failed;
    try {
        auto launching = m_installer->install(file, release, *artifact, false, previous);
        outcome = co_await std::move(launching);
        if (!life->alive)
            co_return outcome;
        if (outcome != InstallOutcome::Started)
            noteProblem(QStringLiteral("Installing %1").arg(*version),
                        QStringLiteral("the installer was %1").arg(outcomeName(outcome)));
    } catch (const std::exception& e) {
        if (!life->alive)
            co_return outcome;
        noteProblem(QStringLiteral("Installing %1").arg(*version), textOf(e));
    }
    // No installer is running, so the record must go; left in place, it would make checks within
    // installUnderWay take this attempt for one still under way.
    if (outcome != InstallOutcome::Started) {
        try {
            m_stateFile.clear();
        } catch (const std::exception& e) {
            qDebug().noquote() << "Till update: cannot clear the update state:" << textOf(e);
        }
    }
    co_return outcome;
}

// Runs once the till has stayed up for servedAfter. After a rollback it reports the version gone
// back from; otherwise it marks the running version as working, and goBackIfFailed() leaves a
// Running state alone.
QCoro::Task<void> TillUpdates::served()
{
    const std::shared_ptr<Life> life = m_life;
    const auto state = m_stateFile.read();
    if (state && state->phase == UpdatePhase::RolledBack && state->from == m_running.version) {
        skippedVersions().add(state->version);
        updates::DeviceVersion report = m_running;
        report.wentBackFrom = state->version;
        auto reporting = m_source->reportVersion(report);
        co_await std::move(reporting);
        if (!life->alive)
            co_return; // reported again at the next start
        // Cleared only after the report succeeded. If an earlier step throws, the RolledBack state
        // remains and the next start tries again.
        m_stateFile.clear();
        co_return;
    }
    m_stateFile.running(m_running.version, m_clock->now());
}

// Meant for startup and independent of any updater object. It returns true only when the previous
// installer has been started. The installer and clock must stay valid until the task ends, since
// both are used after a wait.
QCoro::Task<bool> TillUpdates::goBackIfFailed(Installer* installer, updates::UpdateStateFile stateFile,
                                              QString version, const Clock* clock)
{
    std::optional<UpdateState> counted;
    try {
        counted = stateFile.started(version, clock->now());
    } catch (const std::exception& e) {
        qDebug().noquote() << "Till update: cannot count this start:" << textOf(e);
        co_return false;
    }
    // One counted start is normal after an install. A second one while the state is still
    // unsettled means the version never reached served(), so starts of 2 goes on to the rollback,
    // provided a previous installer was recorded.
    if (!counted || counted->phase == UpdatePhase::Running || counted->phase == UpdatePhase::RolledBack
        || counted->starts <= 1 || !counted->previous || !counted->previousArtifact)
        co_return false;

    bool intact = false;
    try {
        // The file has lain on disk since the update was installed, so it is matched against its
        // recorded artifact again. A failed check counts as no match.
        auto checking = updates::Stager::matches(*counted->previous, *counted->previousArtifact);
        intact = co_await std::move(checking);
    } catch (const std::exception& e) {
        qDebug().noquote() << "Till update: the previous installer cannot be checked:" << textOf(e);
    }
    if (!intact)
        co_return false;

    InstallOutcome outcome = InstallOutcome::Failed;
    try {
        // RolledBack is written before the installer starts, so the earlier version finds it at
        // its next start and skips the failed one. If this write throws, goBack() is not called.
        stateFile.write(counted->copyWith(UpdatePhase::RolledBack, clock->now()));
        auto goingBack = installer->goBack(*counted->previous, *counted->previousArtifact);
        outcome = co_await std::move(goingBack);
    } catch (const std::exception& e) {
        qDebug().noquote() << "Till update: going back failed:" << textOf(e);
    }
    if (outcome == InstallOutcome::Started)
        co_return true;
    try {
        // Going back did not start, so the counted state returns. Left as RolledBack, it would
        // make the test above refuse another try at the next start.
        stateFile.write(*counted);
    } catch (const std::exception& e) {
        qDebug().noquote() << "Till update: cannot restore the update state:" << textOf(e);
    }
    co_return false;
}

} // namespace tarvo::app_updater

#include "moc_till_updates.cpp"

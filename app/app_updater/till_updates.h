#pragma once

#include "app_updater/installer.h"
#include "app_updater/skipped_versions.h"
#include "core/async.h"
#include "core/clock.h"
#include "sync/data/changes.h"
#include "updates/device_version.h"
#include "updates/quiet_hours.h"
#include "updates/release.h"
#include "updates/stager.h"
#include "updates/update_state.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::app_updater {

// What the till's updater needs of the till: its own terminal row and its shifts.
class TillUpdateSource {
public:
    virtual ~TillUpdateSource() = default;
    // The field "release" of the till's own terminal row (null when the row has none); none
    // when the till has no terminal row.
    [[nodiscard]] virtual QCoro::Task<std::optional<sync::SyncValue>> terminalRelease() = 0;
    // True while a shift is open on this terminal.
    [[nodiscard]] virtual QCoro::Task<bool> shiftOpen() = 0;
    // Records the version report in the till's terminal row.
    [[nodiscard]] virtual QCoro::Task<void> reportVersion(updates::DeviceVersion version) = 0;
};

struct TillUpdatesSettings {
    std::chrono::milliseconds checkEvery{std::chrono::seconds(900)};
    // A version that has run this long is marked as running and no longer rolled back.
    std::chrono::milliseconds servedAfter{std::chrono::seconds(60)};
    // An installation of the same release started less than this long ago is under way.
    std::chrono::milliseconds installUnderWay{std::chrono::seconds(3600)};
};

// The till's updater: reads the release its head offers in the till's terminal row, verifies
// it, stages the installer, and starts it only inside the quiet hours while nobody works at the
// till; it marks a version that has run for a while and reports a roll-back. Checks run one at a
// time. The source, installer and clock must outlive it. When it goes, the work it started in the
// background ends with it: a download under way is stopped, and the destructor waits until that
// work has returned; from then on nothing of it touches the updater, its source or installer.
class TillUpdates : public QObject {
    Q_OBJECT
public:
    TillUpdates(TillUpdateSource* source, updates::DeviceVersion running, updates::ReleaseKeys keys,
                QString stagingFolder, updates::UpdateStateFile stateFile, Installer* installer,
                std::function<bool()> idle, const Clock* clock, updates::Stager::ClientFactory clients = {},
                TillUpdatesSettings settings = {}, QObject* parent = nullptr);
    ~TillUpdates() override;

    // The longest the destructor waits for background work that was told to end (a safety net:
    // with its download stopped, a check ends at its next step).
    static constexpr std::chrono::milliseconds kTeardownWait{10000};

    // Skips a version that was rolled back from, then checks at once and periodically, and marks
    // the running version as served after a while.
    void start();
    // Stops the periodic checks and the served mark; a check already running goes on.
    void stop();
    // The running check, or a new one: what became of an installation, or none when nothing was
    // installed (also when the updater went meanwhile). Never fails; a problem is kept in
    // lastProblem().
    [[nodiscard]] QCoro::Task<std::optional<InstallOutcome>> check();
    // After a roll-back: skips the failed version, reports the running one with the version it
    // went back from and clears the state. Otherwise marks the running version as running.
    [[nodiscard]] QCoro::Task<void> served();

    // Run at start, before the till opens: counts this start of `version` and, when a new version
    // has started more than once without running for a while and the previous installer is still
    // staged and intact, starts that installer. True when it was started.
    [[nodiscard]] static QCoro::Task<bool> goBackIfFailed(Installer* installer, updates::UpdateStateFile stateFile,
                                                          QString version, const Clock* clock);

    // What the last check that could not install ran into (a download, a state file, the
    // installer); empty when none did.
    const QString& lastProblem() const { return m_lastProblem; }
    SkippedVersions skippedVersions() const;

    // How many tasks the updater runs in the background now (the periodic check, the served mark).
    int backgroundTasks() const { return m_life->running; }

private:
    // What the updater's work shares with it, so that work still running when it goes can tell.
    struct Life {
        bool alive = true;
        int running = 0;
        // The HTTP clients of the downloads, so that the updater can stop them when it goes.
        QList<QPointer<QNetworkAccessManager>> clients;
    };

    struct Offer {
        updates::Release release;
        updates::QuietHours quiet;
        QList<updates::Release> previous;
    };

    [[nodiscard]] QCoro::Task<std::optional<InstallOutcome>> runCheck();
    [[nodiscard]] QCoro::Task<std::optional<Offer>> readOffer();
    [[nodiscard]] QCoro::Task<std::optional<PreviousInstaller>> stagePrevious(QList<updates::Release> earlier);
    [[nodiscard]] QCoro::Task<void> checkInBackground();
    void noteProblem(const QString& what, const QString& message);
    // Runs a task in the background, counted until it returns.
    void runInBackground(QCoro::Task<void> task, const QString& what);
    [[nodiscard]] static QCoro::Task<void> counted(std::shared_ptr<Life> life, QCoro::Task<void> task);

    TillUpdateSource* m_source;
    updates::DeviceVersion m_running;
    updates::ReleaseKeys m_keys;
    QString m_stagingFolder;
    updates::UpdateStateFile m_stateFile;
    Installer* m_installer;
    std::function<bool()> m_idle;
    const Clock* m_clock;
    updates::Stager::ClientFactory m_clients;
    TillUpdatesSettings m_settings;
    std::shared_ptr<Life> m_life = std::make_shared<Life>();
    SharedTask<std::optional<InstallOutcome>> m_check;
    QTimer m_checkTimer;
    QTimer m_servedTimer;
    QString m_lastProblem;
};

} // namespace tarvo::app_updater

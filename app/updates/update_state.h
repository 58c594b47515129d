#pragma once

#include "core/json.h"
#include "updates/release.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarvo::updates {

// Where a self-update stands. `Staged` is never written.
enum class UpdatePhase { Staged, Installing, Started, Running, RolledBack };

QString phaseName(UpdatePhase phase);
std::optional<UpdatePhase> phaseFromName(const QString& name);

// What the update machinery keeps across the installer's restart.
struct UpdateState {
    UpdatePhase phase = UpdatePhase::Installing;
    QString release; // release id
    QString version; // the version being installed
    QString from;    // the version that ran before
    QDateTime at;    // last change of phase, UTC
    qint64 starts = 0; // counted starts of the new version
    bool acceptTerms = false;
    std::optional<QString> previous; // staged installer of the version before
    std::optional<Artifact> previousArtifact;

    Json toJson() const;
    // None for anything that is not a valid state.
    static std::optional<UpdateState> tryParse(const Json& json);
    // A copy with a new phase and time and, when given, a new count of starts.
    UpdateState copyWith(UpdatePhase newPhase, const QDateTime& newAt, std::optional<qint64> newStarts = std::nullopt) const;
    bool operator==(const UpdateState&) const = default;
};

// The one file that holds the update state. Writes go through the path with ".next" added and
// a rename, so a crash leaves either the old or the new content. All calls are synchronous.
class UpdateStateFile {
public:
    explicit UpdateStateFile(QString path) : m_path(std::move(path)) {}

    const QString& path() const { return m_path; }

    // The state in the file; none when it is missing, unreadable, not JSON or not a state.
    std::optional<UpdateState> read() const;
    // FileError when the file cannot be written.
    void write(const UpdateState& state) const;
    // Deletes the file if it exists; FileError when that fails.
    void clear() const;
    // Counts one more start of `version`: a state of that version that is not running or rolled
    // back becomes `started` with one more start (a count already at the largest 64-bit integer
    // stays there) and is written. Gives the resulting state
    // (unchanged when nothing was counted), none when there is no state.
    std::optional<UpdateState> started(const QString& version, const QDateTime& now) const;
    // Marks `version` as running, unless the state is of another version or already running.
    void running(const QString& version, const QDateTime& now) const;

private:
    QString m_path;
};

} // namespace tarvo::updates

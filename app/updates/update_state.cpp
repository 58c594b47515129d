/*
 * Turns the progress of an update into JSON and back, and keeps it in one small file across
 * program starts. Reading is forgiving: a file that can't be opened, parsed or validated counts as
 * no state, while errors from writing are not caught here. started() and running() both read the
 * file, decide from version and phase whether anything changes, and write a modified copy.
 */
#include "updates/update_state.h"

#include "core/iso_time.h"
#include "updates/files.h"

#include <QFile>

#include <array>
#include <limits>

namespace tarvo::updates {

namespace {

// Serves both directions of the conversion. The texts are stored in files, so changing one makes
// states already written with it unreadable, and a new phase needs a row here and a larger array
// size.
const std::array<std::pair<UpdatePhase, const char*>, 5> phaseNames = {{
    {UpdatePhase::Staged, "staged"},
    {UpdatePhase::Installing, "installing"},
    {UpdatePhase::Started, "started"},
    {UpdatePhase::Running, "running"},
    {UpdatePhase::RolledBack, "rolledBack"},
}};

} // namespace

QString phaseName(UpdatePhase phase)
{
    for (const auto& [value, name] : phaseNames)
        if (value == phase)
            return QLatin1String(name);
    // A phase without a row gives an empty name, which phaseFromName rejects on reading.
    return {};
}

std::optional<UpdatePhase> phaseFromName(const QString& name)
{
    for (const auto& [value, text] : phaseNames)
        if (name == QLatin1String(text))
            return value;
    return std::nullopt;
}

Json UpdateState::toJson() const
{
    Json json = Json::object();
    json["phase"] = phaseName(phase);
    json["release"] = release;
    json["version"] = version;
    json["from"] = from;
    json["at"] = at.toMSecsSinceEpoch();
    json["starts"] = starts;
    json["acceptTerms"] = acceptTerms;
    // Unset values leave their key out instead of writing null.
    if (previous)
        json["previous"] = *previous;
    if (previousArtifact)
        json["previousArtifact"] = previousArtifact->toJson();
    return json;
}

std::optional<UpdateState> UpdateState::tryParse(const Json& json)
{
    // The core's typed reads: texts exactly as their UTF-8 says, and only integers that fit
    // 64 signed bits (a larger one is never wrapped into a date or a count).
    try {
        const auto phase = phaseFromName(json::getString(json, "phase"));
        if (!phase)
            return std::nullopt;
        UpdateState state;
        state.phase = *phase;
        state.release = json::getString(json, "release");
        state.version = json::getString(json, "version");
        state.from = json::getString(json, "from");
        const qint64 atMs = json::getInt(json, "at");
        // Checked before the date is built, so a number beyond the supported range is refused
        // rather than turned into a date.
        if (atMs < -kMaxInstantMs || atMs > kMaxInstantMs)
            return std::nullopt;
        state.at = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
        state.starts = json::optInt(json, "starts").value_or(0);
        if (state.starts < 0)
            return std::nullopt;
        // Just a JSON true counts as acceptance; text or a number gives false without rejecting
        // the state.
        if (const auto accept = json.find("acceptTerms"); accept != json.end())
            state.acceptTerms = accept->is_boolean() && accept->get<bool>();
        state.previous = json::optString(json, "previous");
        // A value that isn't an object is skipped, but a broken object throws from fromJson and
        // voids the whole state.
        if (const auto artifact = json.find("previousArtifact"); artifact != json.end() && artifact->is_object())
            state.previousArtifact = Artifact::fromJson(*artifact);
        return state;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Without newStarts the count is carried over, which running() relies on.
UpdateState UpdateState::copyWith(UpdatePhase newPhase, const QDateTime& newAt, std::optional<qint64> newStarts) const
{
    UpdateState copy = *this;
    copy.phase = newPhase;
    copy.at = newAt.toUTC();
    if (newStarts)
        copy.starts = *newStarts;
    return copy;
}

std::optional<UpdateState> UpdateStateFile::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading fails, so the error has to be asked for
    // separately.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    try {
        return UpdateState::tryParse(json::parse(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void UpdateStateFile::write(const UpdateState& state) const
{
    // The new content goes to a side file ending in ".next" first, so an interrupted write leaves
    // the old state readable.
    replaceFile(m_path, json::dump(state.toJson()), QStringLiteral(".next"));
}

void UpdateStateFile::clear() const
{
    removeFile(m_path);
}

std::optional<UpdateState> UpdateStateFile::started(const QString& version, const QDateTime& now) const
{
    const auto state = read();
    if (!state)
        return std::nullopt;
    // A start of another version, or one after the update has settled, returns the state as it is
    // and writes nothing.
    if (state->version != version || state->phase == UpdatePhase::Running || state->phase == UpdatePhase::RolledBack)
        return state;
    // The count stops at its ceiling rather than wrapping into a file that no longer reads.
    const qint64 starts = state->starts < std::numeric_limits<qint64>::max() ? state->starts + 1 : state->starts;
    const UpdateState counted = state->copyWith(UpdatePhase::Started, now, starts);
    write(counted);
    return counted;
}

void UpdateStateFile::running(const QString& version, const QDateTime& now) const
{
    const auto state = read();
    // Stopping when already Running keeps the time of the first mark.
    if (!state || state->version != version || state->phase == UpdatePhase::Running)
        return;
    write(state->copyWith(UpdatePhase::Running, now));
}

} // namespace tarvo::updates

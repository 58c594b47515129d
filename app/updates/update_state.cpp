#include "updates/update_state.h"

#include "core/iso_time.h"
#include "updates/files.h"

#include <QFile>

#include <array>
#include <limits>

namespace tarvo::updates {

namespace {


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
    if (previous)
        json["previous"] = *previous;
    if (previousArtifact)
        json["previousArtifact"] = previousArtifact->toJson();
    return json;
}

std::optional<UpdateState> UpdateState::tryParse(const Json& json)
{
    if (!json.is_object())
        return std::nullopt;
    const auto text = [&json](const char* key) -> std::optional<QString> {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_string())
            return std::nullopt;
        return QString::fromStdString(it->get<std::string>());
    };
    const auto phase = text("phase");
    const auto release = text("release");
    const auto version = text("version");
    const auto from = text("from");
    const auto at = json.find("at");
    if (!phase || !release || !version || !from || at == json.end() || !at->is_number_integer())
        return std::nullopt;
    const auto parsedPhase = phaseFromName(*phase);
    if (!parsedPhase)
        return std::nullopt;
    const qint64 atMs = at->get<qint64>();
    if (atMs < -kMaxInstantMs || atMs > kMaxInstantMs)
        return std::nullopt;

    UpdateState state;
    state.phase = *parsedPhase;
    state.release = *release;
    state.version = *version;
    state.from = *from;
    state.at = QDateTime::fromMSecsSinceEpoch(atMs, Qt::UTC);
    if (const auto starts = json.find("starts"); starts != json.end() && !starts->is_null()) {
        if (!starts->is_number_integer())
            return std::nullopt;
        const qint64 count = starts->get<qint64>();
        if (count < 0 || count > std::numeric_limits<int>::max())
            return std::nullopt;
        state.starts = int(count);
    }
    if (const auto accept = json.find("acceptTerms"); accept != json.end())
        state.acceptTerms = accept->is_boolean() && accept->get<bool>();
    if (const auto previous = json.find("previous"); previous != json.end() && !previous->is_null()) {
        if (!previous->is_string())
            return std::nullopt;
        state.previous = QString::fromStdString(previous->get<std::string>());
    }
    if (const auto artifact = json.find("previousArtifact"); artifact != json.end() && artifact->is_object()) {
        try {
            state.previousArtifact = Artifact::fromJson(*artifact);
        } catch (const Error&) {
            return std::nullopt;
        }
    }
    return state;
}

UpdateState UpdateState::copyWith(UpdatePhase newPhase, const QDateTime& newAt, std::optional<int> newStarts) const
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
    if (state->version != version || state->phase == UpdatePhase::Running || state->phase == UpdatePhase::RolledBack)
        return state;
    const UpdateState counted = state->copyWith(UpdatePhase::Started, now, state->starts + 1);
    write(counted);
    return counted;
}

void UpdateStateFile::running(const QString& version, const QDateTime& now) const
{
    const auto state = read();
    if (!state || state->version != version || state->phase == UpdatePhase::Running)
        return;
    write(state->copyWith(UpdatePhase::Running, now));
}

} // namespace tarvo::updates

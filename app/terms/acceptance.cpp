/*
 * Builds the write that records one acceptance of the terms on a till, and reads back the list of
 * accepted versions held in a terms_people row. Nothing is stored here: the caller gets a scope
 * and a write and hands both to its replica. Writing is strict and reading is lenient: a missing
 * id or time throws, while a cell that cannot be read as a list counts as no versions.
 */
#include "terms/acceptance.h"

#include "core/error.h"
#include "core/iso_time.h"
#include "core/json.h"

namespace tarvo::terms {

namespace {

void requireId(const QString& value, const char* name)
{
    if (value.isEmpty())
        throw ArgumentError(QStringLiteral("An acceptance needs a %1").arg(QLatin1String(name)),
                            QString::fromLatin1(name), value);
}

} // namespace

std::pair<sync::SyncScope, sync::LocalWrite> tillAcceptanceWrite(const QDateTime& at, const QString& branchId,
                                                                 const QString& deviceId, TermsLanguage language,
                                                                 const QString& personId,
                                                                 const QString& acceptanceId,
                                                                 const QString& version)
{
    requireId(branchId, "branchId");
    requireId(deviceId, "deviceId");
    requireId(personId, "personId");
    requireId(acceptanceId, "acceptanceId");
    if (!at.isValid())
        throw ArgumentError(QStringLiteral("An acceptance needs a valid time"), QStringLiteral("at"));

    sync::LocalWrite write;
    write.table = QString::fromLatin1(kTillAcceptedTable);
    // The device id has to come first, because a staff device may write only the rows that begin
    // with its own id: device dev-7 and acceptance a1 give "dev-7:a1".
    write.row = deviceId + QLatin1Char(':') + acceptanceId;
    write.op = sync::ChangeOp::Insert;
    write.cols = Json::object();
    write.cols["person_id"] = personId;
    write.cols["device_id"] = deviceId;
    write.cols["version"] = version;
    write.cols["language"] = termsLanguageName(language);
    write.cols["at"] = toIsoUtc(at);
    return {sync::SyncScope::kiosk(branchId), std::move(write)};
}

QString termsPeopleRow(const QString& branchId, const QString& personId)
{
    return branchId + QLatin1Char(':') + personId;
}

QStringList decodeVersions(const std::optional<QString>& value)
{
    if (!value)
        return {};
    Json list;
    try {
        list = json::parse(value->toUtf8());
    } catch (const FormatError&) {
        return {};
    }
    if (!list.is_array())
        return {};
    QStringList versions;
    for (const Json& element : list) {
        if (!element.is_string())
            continue;
        // The conversion has to keep a leading U+FEFF, since a version with it and one without it
        // are two versions. Repeats are dropped after it: ["v1", 1, "v2", "v1"] gives v1, v2.
        const QString version = json::fromUtf8(element.get_ref<const std::string&>());
        if (!versions.contains(version))
            versions << version;
    }
    return versions;
}

QStringList decodeVersions(const sync::SyncValue& value)
{
    if (const QString* text = std::get_if<QString>(&value))
        return decodeVersions(std::optional<QString>(*text));
    return {};
}

} // namespace tarvo::terms

/*
 * Reads the head's JSON answers into small records and turns those records into display text.
 * Reading and wording are separate steps: a fromJson function gives nothing when a required value
 * is missing or unreadable, and the text functions work only on records that passed. Optional
 * values stay optional until a text is made.
 */
#include "person/person_records.h"

#include "core/iso_time.h"
#include "core/local_dates.h"
#include "person/head_answers.h"
#include "person/person_strings.h"

#include <algorithm>

namespace tarvo::person {

std::optional<QString> companyNameOf(const Json& info)
{
    return textIn(info, "name");
}

std::optional<AccessLogEntry> AccessLogEntry::fromJson(const Json& entry)
{
    if (!entry.is_object())
        return std::nullopt;
    const std::optional<QString> at = textIn(entry, "at");
    const std::optional<QDateTime> time = at ? tryParseIso(*at) : std::nullopt;
    if (!time)
        return std::nullopt;
    // A missing label becomes an empty text, while a missing or invalid time has already dropped
    // the entry above.
    return AccessLogEntry{textIn(entry, "label").value_or(QString()), *time, textIn(entry, "name"), textIn(entry, "person"),
                          textIn(entry, "device")};
}

AccessLogLine accessLogLine(const AccessLogEntry& entry)
{
    QString actor;
    if (entry.name)
        actor = *entry.name;
    else if (entry.person && entry.device && *entry.person == *entry.device)
        actor = t("phone.headScreen");
    else
        actor = entry.person.value_or(QString());
    return AccessLogLine{entry.label, actor + QStringLiteral(" \u00b7 ") + formatDate(entry.at)};
}

std::optional<TermsStanding> TermsStanding::fromJson(const Json& answer, const QString& person)
{
    if (!answer.is_object())
        return std::nullopt;
    const std::optional<QString> version = textIn(answer, "version");
    const Json* people = listIn(answer, "people");
    if (!version || !people)
        return std::nullopt;
    TermsStanding standing{*version, std::nullopt};
    for (const Json& item : *people) {
        if (textIn(item, "person") != person)
            continue;
        const Json* versions = listIn(item, "versions");
        const std::optional<QString> at = textIn(item, "at");
        const std::optional<QDateTime> time = at ? tryParseIso(*at) : std::nullopt;
        const bool holds = versions && std::any_of(versions->begin(), versions->end(), [&](const Json& v) {
                               return v.is_string() && json::asString(v) == *version;
                           });
        if (holds && time)
            standing.acceptedAt = *time;
        // The first item for the person decides, accepted or not; a later duplicate is not read. A
        // person who is not listed also ends up with the version and no acceptance time.
        break;
    }
    return standing;
}

QString termsStandingText(const TermsStanding& standing)
{
    if (standing.acceptedAt)
        return tPerson(QStringLiteral("terms.accepted"), {standing.version, formatDate(*standing.acceptedAt)});
    return tPerson(QStringLiteral("terms.notAccepted"), {standing.version});
}

} // namespace tarvo::person

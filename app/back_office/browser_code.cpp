/*
 * Turns the head's JSON answers about browser sign-in into plain values. Codes are checked by hand
 * so that every malformed answer gives the same error, while invites and people go through the
 * json getters; only the people list passes over entries instead of refusing them.
 */
#include "back_office/browser_code.h"

#include "core/iso_time.h"

namespace tarvo::back_office {

BrowserCode BrowserCode::fromJson(const Json& answer)
{
    // Built before the checks, so that each of them throws the same error with an excerpt of the
    // answer.
    const FormatError notACode(QStringLiteral("Not a sign-in code"), json::excerpt(answer));
    if (!answer.is_object())
        throw notACode;
    const auto code = answer.find("code");
    const auto expires = answer.find("expires");
    if (code == answer.end() || !code->is_string() || expires == answer.end() || !expires->is_string())
        throw notACode;
    const std::optional<QDateTime> at = tryParseIso(json::asString(*expires));
    if (!at)
        throw notACode;
    return BrowserCode{json::asString(*code), at->toLocalTime()};
}

QString BrowserCode::shown() const
{
    if (code.size() <= 4)
        return code;
    // "ABCDE" becomes "ABCD-E"; the size check above keeps a hyphen from ending a short code.
    return code.first(4) + QLatin1Char('-') + code.sliced(4);
}

BrowserInvite BrowserInvite::fromJson(const Json& entry)
{
    return BrowserInvite{json::getString(entry, "id"), json::getString(entry, "name"), json::getString(entry, "status")};
}

QList<BrowserInvite> invitesFromJson(const Json& answer)
{
    QList<BrowserInvite> invites;
    for (const Json& entry : json::getArray(answer, "invites"))
        invites.append(BrowserInvite::fromJson(entry));
    return invites;
}

QList<InvitablePerson> invitablePeople(const Json& answer)
{
    QList<InvitablePerson> people;
    for (const Json& person : json::getArray(answer, "people")) {
        // For an element that is no map, end() stands in for "not found", so the single test below
        // covers both cases.
        const auto active = person.is_object() ? person.find("active") : person.end();
        if (active == person.end() || !active->is_boolean() || !active->get<bool>())
            continue;
        people.append({json::getString(person, "id"), json::getString(person, "name")});
    }
    return people;
}

} // namespace tarvo::back_office

#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tarvo::back_office {

// A one-time code for signing in to the back office in a browser, as the head hands it out.
struct BrowserCode {
    QString code;
    // When it stops working, in local time.
    QDateTime expires;

    // From {"code": text, "expires": ISO-8601 text}; FormatError "Not a sign-in code" otherwise.
    static BrowserCode fromJson(const Json& answer);
    // The code as it is read out: its first four characters, a hyphen, the rest ("ABCD-EFGH"); a
    // code of four characters or fewer as it is.
    QString shown() const;

    bool operator==(const BrowserCode&) const = default;
};

// An ask for someone else's sign-in code ("browser.invites"): all three keys are required texts.
struct BrowserInvite {
    QString id;
    QString name;
    QString status; // "approved" once the owner approved it

    static BrowserInvite fromJson(const Json& entry);
    bool operator==(const BrowserInvite&) const = default;
};
// The invites of a "browser.invites" answer ({"invites": [...]}), in the head's order.
QList<BrowserInvite> invitesFromJson(const Json& answer);

// Someone a code may be asked for: a person of "people.list" who works here.
struct InvitablePerson {
    QString id;
    QString name;
    bool operator==(const InvitablePerson&) const = default;
};
// The people of a "people.list" answer whose "active" is exactly true, in the head's order; each
// of them needs an "id" and a "name" text. Elements that are no map, and people whose "active" is
// anything else, are passed over.
QList<InvitablePerson> invitablePeople(const Json& answer);

} // namespace tarvo::back_office

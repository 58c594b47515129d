#pragma once

#include "core/json.h"

#include <QDateTime>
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

} // namespace tarvo::back_office

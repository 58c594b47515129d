#pragma once

#include "sync/data/changes.h"
#include "sync/identity/company_secret.h"

#include <optional>

namespace tarvo::sync {

// One generation of the company secret as the head replicates it: a row of sync_secrets.
struct IssuedSecret {
    CompanySecret secret;
    qint64 at = 0;                // ms since the epoch
    std::optional<qint64> ended;  // ms since the epoch

    // From the row's columns: "secret" (base64url of the 32 bytes), "generation", "at" and,
    // when present, "ended". TypeError for a missing or mistyped column; FormatError for a bad
    // encoding or a time outside the representable range; ArgumentError for a secret that is
    // not 32 bytes or a negative generation.
    static IssuedSecret fromRow(const SyncValues& row);

    bool operator==(const IssuedSecret&) const = default;
};

} // namespace tarvo::sync

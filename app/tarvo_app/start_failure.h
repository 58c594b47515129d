#pragma once

#include "core/texts.h"

#include <QString>

#include <exception>

namespace tarvo::app {

// Why a start failed, as the error screen tells it.
struct StartFailure {
    enum class Kind {
        databaseKey,   // the stored database key no longer opens the till's file
        enrolment,     // the stored enrolment is damaged
        secretService, // no secret store to read the device's secrets from
        tillNotBuilt,  // the mode is till and nothing in this program starts a till
        newerDatabase, // the till's data was written by a newer version of the program
        other,
    };
    Kind kind = Kind::other;
    // The failure's own text, for support; empty where it could hold what was stored.
    QString detail;
};

// Sorts a failure of the start by what the user can do about it.
StartFailure startFailureOf(std::exception_ptr failure);

// The sentence the error screen shows for the kind, in the current language or in `language`.
QString startFailureReason(StartFailure::Kind kind);
QString startFailureReason(StartFailure::Kind kind, Language language);

} // namespace tarvo::app

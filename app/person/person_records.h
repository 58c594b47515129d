#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The records the person app's own pages read from the head, read once here. Their answers are
// outside input read the lenient way of head_answers.h: a value of another type reads as missing.
namespace tarvo::person {

// The company's name in an answer of "head.info"; none when it has none.
std::optional<QString> companyNameOf(const Json& info);

// One entry of the report access log.
struct AccessLogEntry {
    QString label;
    QDateTime at;
    std::optional<QString> name;
    std::optional<QString> person;
    std::optional<QString> device;

    // None for an entry that is no map or has no valid ISO-8601 "at" (it is left out).
    static std::optional<AccessLogEntry> fromJson(const Json& entry);
    bool operator==(const AccessLogEntry&) const = default;
};

// The two lines of an access log entry: its label, then the actor (the name; "The head's screen"
// when the person is the device itself; else the person's id), " · " and the local date.
struct AccessLogLine {
    QString title;
    QString subtitle;
};
AccessLogLine accessLogLine(const AccessLogEntry& entry);

// Where one person stands with the current terms, from an answer of "terms.people": the current
// version, and when they accepted it (none when they have not).
struct TermsStanding {
    QString version;
    std::optional<QDateTime> acceptedAt;

    // None when the answer is no map or lacks the version text or the people list. A person
    // holds the version when their "versions" list has it and their "at" is a valid time.
    static std::optional<TermsStanding> fromJson(const Json& answer, const QString& person);
    bool operator==(const TermsStanding&) const = default;
};

// The terms line: "Terms version %1 accepted on %2" or that it is not accepted yet.
QString termsStandingText(const TermsStanding& standing);

} // namespace tarvo::person

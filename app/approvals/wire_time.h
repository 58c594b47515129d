#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QString>

#include <compare>
#include <optional>

namespace tarvo::approvals {

// A point in time as the approval records carry it: UTC, to the microsecond.
class WireTime {
public:
    WireTime() = default;
    // The instant of a date-time (its zone is honoured), to the millisecond.
    static WireTime fromDateTime(const QDateTime& time);
    static WireTime fromMsSinceEpoch(qint64 ms);

    // Reads an ISO-8601 date-time that names its zone ("Z" or an offset) and converts it to UTC.
    // A text without a zone designator is refused (FormatError "Time without a zone designator",
    // source: the text): read as the device's local time it would name another instant on every
    // device whose zone differs, and the decisions that hash it would not verify on the head.
    // Another malformed text fails with the date reader's FormatError.
    static WireTime parse(const QString& text);

    // The UTC ISO-8601 text with milliseconds and "Z" ("2025-03-01T08:30:00.000Z"); three more
    // digits for the microseconds follow the milliseconds only when they are not zero.
    QString toIso() const;
    // The instant in UTC, to the millisecond (the microseconds are dropped).
    QDateTime toDateTime() const;
    // Whole milliseconds since the epoch (rounded down).
    qint64 msSinceEpoch() const;
    qint64 microsSinceEpoch() const { return m_micros; }

    auto operator<=>(const WireTime&) const = default;

private:
    explicit WireTime(qint64 micros) : m_micros(micros) {}
    qint64 m_micros = 0;
};

// A time key of a record: absent or null gives none; otherwise the value must be text (TypeError
// naming the key) and is read by WireTime::parse.
std::optional<WireTime> optTime(const Json& object, std::string_view key);
// The same for a key that must be present (TypeError when it is absent or null).
WireTime getTime(const Json& object, std::string_view key);

} // namespace tarvo::approvals

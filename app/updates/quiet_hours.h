#pragma once

#include "core/json.h"

#include <QDateTime>

namespace tarvo::updates {

// The daily window in which an installation may start.
struct QuietHours {
    static constexpr int defaultFrom = 120; // 02:00
    static constexpr int defaultTo = 300;   // 05:00

    int from = defaultFrom; // minute of the day the window opens, 0 to 1439
    int to = defaultTo;     // minute of the day it closes
    qint64 offsetMinutes = 0; // added to UTC to reach the clock `from` and `to` count in

    // `from` and `to` when each is an integer from 0 to 1439, else their defaults; `offset` in
    // whole minutes, absent or null meaning 0. TypeError for an offset of another type or a
    // value that is not an object.
    static QuietHours fromJson(const Json& json);
    Json toJson() const;
    // True when the time falls in the window; `from` equal to `to` means always.
    bool contains(const QDateTime& time) const;
    bool operator==(const QuietHours&) const = default;
};

} // namespace tarvo::updates

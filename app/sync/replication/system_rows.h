#pragma once

#include "sync/data/changes.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tarvo::sync {

// The company is moving to a new key (a live sync_moves row).
struct MoveNotice {
    QDateTime at; // UTC
    // TypeError or FormatError for an "at" that is missing, not an integer or out of range.
    static MoveNotice fromRow(const SyncValues& row);
    bool operator==(const MoveNotice&) const = default;
};

// Where the company's head is (a live sync_hq row).
struct HqNotice {
    QString head;
    QStringList hosts;
    QDateTime at; // UTC
    // "hosts" is a JSON list in the row; elements that are not texts are turned into text.
    // TypeError or FormatError for a missing or mistyped "head", "hosts" or "at".
    static HqNotice fromRow(const SyncValues& row);
    bool operator==(const HqNotice&) const = default;
};

} // namespace tarvo::sync

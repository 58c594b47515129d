#pragma once

#include "attendance/attendance_ports.h"
#include "core/json.h"
#include "sync/transport/call_client.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// Punches made on a person's device wait here until the head has taken or refused them, so a
// punch made while the head is out of reach is never lost.
namespace tarvo::attendance {

// One clock action waiting to reach the head.
struct PunchDraft {
    QString id; // a UUID version 7; the head takes it as the punch's id
    QString kind; // "in" or "out"
    QDateTime at;
    std::optional<Json> position; // the position fix's JSON form, as it was read

    // "id", "kind", "at" (UTC ISO-8601) and "position" only when there is one.
    Json toJson() const;
    // TypeError unless "id", "kind" and "at" are texts and "position", when present and not null,
    // is a position fix's object; FormatError for an "at" that is not ISO-8601 and for a position
    // off the globe (PositionFix::fromJson).
    static PunchDraft fromJson(const Json& object);
    bool operator==(const PunchDraft&) const = default;
};

// A draft the head refused, with its refusal.
struct RefusedDraft {
    PunchDraft draft;
    sync::CallFailed failure;
};

// The outbox over the device's text store: the drafts live in the store under
// "attendance.outbox" as one JSON array, oldest first.
//
// Flushes run one at a time, so two flushes started together never send a draft twice: the
// second one starts when the first has ended and sends what is still left. A draft added while a
// flush waits for the head is kept, because a flush takes each finished draft out by its id.
// Copies share one outbox.
class PunchOutbox {
public:
    using Send = std::function<QCoro::Task<void>(PunchDraft draft)>;

    explicit PunchOutbox(std::shared_ptr<KeyValueStore> store);

    // The waiting drafts, oldest first; the store's failure, or the decoding's for a stored text
    // that is not an array of drafts.
    [[nodiscard]] QCoro::Task<QList<PunchDraft>> drafts() const;
    // Adds a draft with a fresh id at the end and answers it. A position that is no fix on the
    // globe (PositionFix::fromJson) is refused before anything is stored.
    [[nodiscard]] QCoro::Task<PunchDraft> add(QString kind, QDateTime at, std::optional<Json> position);
    // Sends the drafts oldest first, one at a time, each after the previous one's answer. A draft
    // the head takes or refuses leaves the outbox at once; the refused ones are answered, in
    // outbox order. A CallFailed "closed" or "failed", or any other failure, stops the flush: that
    // draft and those after it stay for the next flush.
    [[nodiscard]] QCoro::Task<QList<RefusedDraft>> flush(Send send);

    // What the copies share (the outbox's own source file defines it).
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace tarvo::attendance

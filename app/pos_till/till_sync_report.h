#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

namespace tarvo::till {

// How an attempt ended: the exchange and the steps after it succeeded, or some step failed.
enum class TillSyncStatus { Synced, SyncFailed };

// Why an attempt failed.
enum class SyncFailureReason {
    // No address of the head and no relay gave a connection to it.
    NoHeadFound,
    // The head answered but the session with it was refused; the message says why.
    RefusedByHead,
    // The session opened but the exchange ended before it was complete.
    ExchangeBroken,
    // The till's own store failed, during the exchange or in the steps after it.
    StoreFailed,
};

// The words of a reason in the log: "no head found", "refused by the head", "the exchange broke
// off", "the till's store failed".
QString syncFailureText(SyncFailureReason reason);

// The reason of the failure that ended an attempt: `connecting` when it came from finding and
// opening the head, `afterExchange` when the exchange had ended well.
SyncFailureReason syncFailureReason(std::exception_ptr failure, bool connecting, bool afterExchange);

// What an attempt ended with, as the sync reports it.
struct TillSyncReport {
    TillSyncStatus status = TillSyncStatus::SyncFailed;
    // Only for a failed attempt: why, and the failure's text ("SessionRejected: Channel closed").
    std::optional<SyncFailureReason> reason;
    QString message;
    // When the attempt ended (UTC).
    QDateTime at;
    // When the latest attempt that succeeded ended (this one, when it did); nothing before one has.
    std::optional<QDateTime> lastSuccess;

    bool operator==(const TillSyncReport&) const = default;
};

} // namespace tarvo::till

#pragma once

#include "core/json.h"
#include "sync/identity/certificates.h"
#include "sync/replication/exchange.h"
#include "sync/replication/replica.h"
#include "sync/crypto/signing.h"
#include "sync/data/snapshot.h"
#include "testing/head/test_head.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::testing {

// How the head's side ends its answer.
enum class HeadEnding {
    Done,            // sends its whole answer, "done" last
    CloseBeforeDone, // sends its answer without "done", then closes the session
    Silence,         // sends its "state" and nothing more until the device goes away
};

// What the head does beyond the plain exchange.
struct HeadScript {
    // Sends "state" and then "done" at once, offering nothing, and still reads the device's answer.
    bool stateThenDone = false;
    // Rewrites the head's answer to the device's "state" (the frames from "certs" to "done")
    // before it is sent: to add refused or duplicate batches, refused chains, snapshots, ...
    std::function<QList<Json>(QList<Json>)> rewriteAnswer;
    // Frames sent as they are right after the answer's first frame: for texts that no JSON value
    // of ours could be encoded as (too deep, malformed).
    QList<QByteArray> rawFrames;
    HeadEnding ending = HeadEnding::Done;
    // Limit of each wait for a frame of the device.
    std::chrono::milliseconds frameTimeout{5000};
};

// What the head saw.
struct HeadExchangeResult {
    // Every frame of the device, in order, decoded.
    QList<Json> received;
    // The device's "done" arrived.
    bool deviceDone = false;
    // The version vector the device stated.
    std::optional<sync::VersionVector> deviceVector;
    int appliedBatches = 0;
    int duplicateBatches = 0;
    int skippedBatches = 0;
    int installedSnapshots = 0;
    int skippedSnapshots = 0;
    // Everything the head's reader counted, the refusals with their reasons.
    sync::SyncResult moved;
    // Frames the head sent after the handshake.
    QList<Json> sent;
};

// The head's side of one exchange on an open head session: sends its own "state", answers the
// device's, and hands the device's batches, snapshots and chains to its replica and directory
// until the device's "done" (or, with a script that does not end with "done", until the device
// closes). Closes the session at the end.
[[nodiscard]] QCoro::Task<HeadExchangeResult> runHeadExchange(std::shared_ptr<HeadSession> session,
                                                              std::shared_ptr<sync::CertificateDirectory> directory,
                                                              std::shared_ptr<sync::Replica> replica,
                                                              HeadScript script = {});

// A snapshot signed by `signer` (under the snapshot label, as a head signs them).
sync::Snapshot makeSignedSnapshot(const sync::P256SoftwareKey& signer, const QString& company,
                                  const sync::SyncScope& scope, sync::SnapshotCut cut, sync::RowStates rows,
                                  qint64 at, std::optional<QString> prev = std::nullopt,
                                  QString minApp = QStringLiteral("1.0.0"));

// The "snapshot" frame of a snapshot and its "rows" frames of at most `slice` rows.
QList<Json> snapshotFrames(const sync::Snapshot& snapshot, int slice = sync::kSnapshotRowsPerFrame);

// The "t" of a frame ("" when it has none).
QString frameTypeOf(const Json& frame);
// The "t" of each frame.
QStringList frameTypesOf(const QList<Json>& frames);

} // namespace tarvo::testing

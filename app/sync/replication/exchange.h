#pragma once

#include "core/json.h"
#include "sync/identity/certificates.h"
#include "sync/replication/replica.h"
#include "sync/transport/secure_session.h"
#include "sync/data/snapshot.h"
#include "sync/data/version_vector.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace tarvo::sync {

// What a peer sent that the exchange refused and went on without.
enum class ExchangeItem { Batch, Snapshot, Chain };

struct SkippedItem {
    ExchangeItem item = ExchangeItem::Batch;
    // The refusal, as its error's toString() gives it.
    QString reason;
    bool operator==(const SkippedItem&) const = default;
};

// The outcome of a finished exchange: what moved each way, and what the peer said it holds, so
// a till can tell from the head's own word which of its batches the head has.
struct SyncResult {
    // The version vector of the peer's "state" frame; nothing when the peer sent none.
    std::optional<VersionVector> peerVector;
    // Received batches applied, and the changes they carried.
    int appliedBatches = 0;
    int appliedChanges = 0;
    // Received batches this replica already held.
    int duplicateBatches = 0;
    // Received snapshots installed (or already held), and the rows of those installed.
    int installedSnapshots = 0;
    int installedRows = 0;
    // Batches, snapshots and certificate chains refused, in the order they came.
    QList<SkippedItem> skipped;
    // Batches and snapshots sent to the peer.
    int sentBatches = 0;
    int sentSnapshots = 0;

    int skippedCount(ExchangeItem item) const;
};

// How long the exchange waits for the peer's next frame.
inline constexpr std::chrono::milliseconds kExchangeSilenceLimit{120000};
// The most snapshot rows one "rows" frame carries.
inline constexpr int kSnapshotRowsPerFrame = 2000;

// One sync over an open session with the head: sends the purpose record and this replica's
// state, answers the peer's state with what it lacks, and hands every batch, snapshot and
// certificate chain it receives to the replica and the directory until the peer's "done".
// Refused items are skipped; anything else ends the exchange with its failure. The session is
// closed when the exchange returns, in every case. TimeoutError when no frame comes within
// `silenceLimit`; SessionRejected "The peer closed the session before done".
//
[[nodiscard]] QCoro::Task<SyncResult> exchange(std::shared_ptr<SecureSession> session,
                                               std::shared_ptr<CertificateDirectory> directory,
                                               std::shared_ptr<Replica> replica,
                                               std::chrono::milliseconds silenceLimit = kExchangeSilenceLimit);

// The parts of the exchange that both of its sides use.

// The canonical JSON bytes of a frame.
QByteArray encodeExchangeFrame(const Json& frame);
// A frame as read: UTF-8 JSON that must be an object (FormatError otherwise).
Json decodeExchangeFrame(const QByteArray& bytes);

// The "state" frame: the held scopes that `peer` may read, in the replica's order, the whole
// version vector and the marks of the snapshots installed in those scopes.
[[nodiscard]] QCoro::Task<Json> exchangeStateFrame(std::shared_ptr<Replica> replica, DeviceCertificate peer);

// The answer to a peer's "state" frame, in sending order: "certs", each snapshot with its
// "rows" slices, each "batch", "behind" when scopes can't be served, and "done".
[[nodiscard]] QCoro::Task<QList<Json>> answerExchangeState(Json state,
                                                           std::shared_ptr<const CertificateDirectory> directory,
                                                           std::shared_ptr<Replica> replica,
                                                           CertificateChain peerChain);

// The receiving side of an exchange: handles the peer's frames one by one and keeps the
// pending snapshot between them. Counts what moved as it goes.
class ExchangeReader {
public:
    ExchangeReader(std::shared_ptr<CertificateDirectory> directory, std::shared_ptr<Replica> replica,
                   CertificateChain peerChain);

    struct Step {
        // Frames to send, in order (the answer to a "state" frame).
        QList<Json> answer;
        // The frame was "done": the peer's answer is complete.
        bool done = false;
    };
    // Handles one frame; raises the failures that end the exchange.
    [[nodiscard]] QCoro::Task<Step> handle(Json frame);

    // What moved so far: what was received, and what the answers handed out carry.
    const SyncResult& result() const { return m_result; }

private:
    [[nodiscard]] QCoro::Task<void> takeBatch(Json batch);
    [[nodiscard]] QCoro::Task<void> install();
    void takeChains(const Json& frame);
    void skip(ExchangeItem item, std::exception_ptr failure);

    std::shared_ptr<CertificateDirectory> m_directory;
    std::shared_ptr<Replica> m_replica;
    CertificateChain m_peerChain;
    std::optional<Json> m_pendingHeader;
    Json m_rows = Json::array();
    SyncResult m_result;
};

} // namespace tarvo::sync

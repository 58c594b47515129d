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
#include <optional>

namespace tarvo::sync {

// The outcome of a finished exchange. What changed is learnt from the replica; what the peer
// said it holds is kept here, so a till can tell from the head's own word which of its
// batches the head has.
struct SyncResult {
    // The version vector of the peer's "state" frame; nothing when the peer sent none.
    std::optional<VersionVector> peerVector;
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
// The session, directory and replica must outlive the returned task.
QCoro::Task<SyncResult> exchange(SecureSession* session, CertificateDirectory* directory, Replica* replica,
                                 std::chrono::milliseconds silenceLimit = kExchangeSilenceLimit);

// The parts of the exchange that both of its sides use.

// The canonical JSON bytes of a frame.
QByteArray encodeExchangeFrame(const Json& frame);
// A frame as read: UTF-8 JSON that must be an object (FormatError otherwise).
Json decodeExchangeFrame(const QByteArray& bytes);

// The "state" frame: the held scopes that `peer` may read, in the replica's order, the whole
// version vector and the marks of the snapshots installed in those scopes.
QCoro::Task<Json> exchangeStateFrame(Replica* replica, DeviceCertificate peer);

// The answer to a peer's "state" frame, in sending order: "certs", each snapshot with its
// "rows" slices, each "batch", "behind" when scopes can't be served, and "done".
QCoro::Task<QList<Json>> answerExchangeState(Json state, CertificateDirectory* directory, Replica* replica,
                                             CertificateChain peerChain);

// The receiving side of an exchange: handles the peer's frames one by one and keeps the
// pending snapshot between them.
class ExchangeReader {
public:
    // The objects given must outlive the reader and its tasks.
    ExchangeReader(CertificateDirectory* directory, Replica* replica, CertificateChain peerChain);

    struct Step {
        // Frames to send, in order (the answer to a "state" frame).
        QList<Json> answer;
        // The frame was "done": the peer's answer is complete.
        bool done = false;
    };
    // Handles one frame; raises the failures that end the exchange.
    QCoro::Task<Step> handle(Json frame);

    const std::optional<VersionVector>& peerVector() const { return m_peerVector; }
    int appliedBatches() const { return m_appliedBatches; }
    int duplicateBatches() const { return m_duplicateBatches; }
    int skippedBatches() const { return m_skippedBatches; }
    int installedSnapshots() const { return m_installedSnapshots; }
    int skippedSnapshots() const { return m_skippedSnapshots; }
    int skippedChains() const { return m_skippedChains; }

private:
    QCoro::Task<void> takeBatch(Json batch);
    QCoro::Task<void> install();
    void takeChains(const Json& frame);

    CertificateDirectory* m_directory;
    Replica* m_replica;
    CertificateChain m_peerChain;
    std::optional<Json> m_pendingHeader;
    Json m_rows = Json::array();
    std::optional<VersionVector> m_peerVector;
    int m_appliedBatches = 0;
    int m_duplicateBatches = 0;
    int m_skippedBatches = 0;
    int m_installedSnapshots = 0;
    int m_skippedSnapshots = 0;
    int m_skippedChains = 0;
};

} // namespace tarvo::sync

#pragma once

#include "core/async.h"
#include "core/error.h"
#include "sync/replication/app_version.h"
#include "sync/replication/detail/system_state.h"
#include "sync/replication/system_rows.h"
#include "sync/data/access_rules.h"
#include "sync/data/changes.h"
#include "sync/data/hlc.h"
#include "sync/data/issued_secret.h"
#include "sync/data/manifest.h"
#include "sync/data/revocations.h"
#include "sync/data/scope.h"
#include "sync/crypto/signing.h"
#include "sync/data/snapshot.h"
#include "sync/store/sqlite_store.h"
#include "sync/data/version_vector.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarvo::sync {

enum class ReceiveResult { Applied, Duplicate };

// Installed: held now and the rows rebuilt. Held: this snapshot or a later one was already
// held. Merged: counted like installed by the exchange; this replica never gives it.
enum class SnapshotResult { Installed, Held, Merged };

// What to send a peer: the batches after what it holds, the scopes where it has fallen behind
// a compaction, and the snapshots it lacks.
struct Offer {
    QList<ChangeBatch> batches;
    QList<SyncScope> behind;
    QList<Snapshot> snapshots;
    bool isEmpty() const { return batches.isEmpty() && behind.isEmpty() && snapshots.isEmpty(); }
};

// A device's replica of the scopes it holds: the one door through which replicated data
// changes. Local writes are stamped, checked, merged, numbered, signed and committed as one
// batch; peers' batches and snapshots are checked for origin, signature, order and rights
// before they are merged. write, receive, installSnapshot, offerFor and snapshotMarks run one at
// a time, each after the previous one finished, whether it succeeded or failed.
//
// The replica owns a share of everything it is given (see "Ownership" in the README). The
// revocations it takes from its rows go into `revocations`, which the certificate directory
// behind `keys` and `policy` may read: give both the same ledger. A ledger of its own when none
// is given.
class Replica {
public:
    // ArgumentError "The clock and the signer belong to other devices" when their ids differ;
    // ArgumentError "Table declared by two manifests" when `manifest` declares a system table.
    Replica(std::shared_ptr<HlcClock> clock, QString company, std::shared_ptr<const KeyDirectory> keys,
            const SyncManifest& manifest, std::shared_ptr<const BatchPolicy> policy, QList<SyncScope> scopes,
            std::shared_ptr<DeviceSigner> signer, std::shared_ptr<SqliteSyncStore> store,
            std::shared_ptr<RevocationLedger> revocations = {});
    Replica(const Replica&) = delete;
    Replica& operator=(const Replica&) = delete;

    // Reads the system state and the version vector from the store and seeds the clock.
    // Called once, before anything else.
    [[nodiscard]] QCoro::Task<void> load();

    // Records the writes in one held scope as one signed batch, commits it and gives it.
    [[nodiscard]] QCoro::Task<ChangeBatch> write(SyncScope scope, QList<LocalWrite> writes);
    // Checks and applies a peer's batch; BatchRejected or AppTooOld when it is refused.
    [[nodiscard]] QCoro::Task<ReceiveResult> receive(ChangeBatch batch);
    // Checks and installs a head-signed snapshot of a held scope.
    [[nodiscard]] QCoro::Task<SnapshotResult> installSnapshot(Snapshot snapshot);
    // What to send a peer with this version vector, wanted scopes and held snapshots.
    [[nodiscard]] QCoro::Task<Offer> offerFor(VersionVector vector, QList<SyncScope> scopes,
                                              QMap<SyncScope, SnapshotMark> marks);
    // The marks of the snapshots held in those of the scopes that have one (queued).
    [[nodiscard]] QCoro::Task<QMap<SyncScope, SnapshotMark>> snapshotMarks(QList<SyncScope> scopes);

    // The values of one row when it is live, from the merged state (not queued).
    [[nodiscard]] QCoro::Task<std::optional<SyncValues>> read(QString table, QString rowId);

    // What this replica holds: per scope and author, the last sequence number committed (read
    // from the store by load()).
    const VersionVector& versionVector() const { return m_vector; }

    // Whether this replica's version for the batch's scope level is at least its minApp.
    bool understands(const ChangeBatch& batch) const;

    QString deviceId() const { return m_signer->deviceId(); }
    const QString& company() const { return m_company; }
    const QList<SyncScope>& scopes() const { return m_scopes; }
    bool holds(const SyncScope& scope) const { return m_scopes.contains(scope); }
    const SyncManifest& manifest() const { return m_manifest; }
    const Revocations& revocations() const { return m_system.revocations(); }
    const std::optional<IssuedSecret>& secret() const { return m_system.secret(); }
    const std::optional<MoveNotice>& moveNotice() const { return m_system.moveNotice(); }
    const std::optional<HqNotice>& hqNotice() const { return m_system.hqNotice(); }

private:
    [[nodiscard]] QCoro::Task<ChangeBatch> writeNow(SyncScope scope, QList<LocalWrite> writes);
    [[nodiscard]] QCoro::Task<ReceiveResult> receiveNow(ChangeBatch batch);
    [[nodiscard]] QCoro::Task<SnapshotResult> installNow(Snapshot snapshot);
    [[nodiscard]] QCoro::Task<Offer> offerNow(VersionVector vector, QList<SyncScope> scopes,
                                              QMap<SyncScope, SnapshotMark> marks);
    [[nodiscard]] QCoro::Task<QMap<SyncScope, SnapshotMark>> marksNow(QList<SyncScope> scopes);

    // The changes folded into row states, each row's first state read from the store.
    RowStates merge(const QList<Change>& changes);
    RowChanges rebuild(const Snapshot& snapshot);
    const TableSpec& specOf(const QString& table) const;
    // Takes system rows read before their commit.
    void takeSystemRows(detail::SystemState::Rows rows);

    std::shared_ptr<HlcClock> m_clock;
    QString m_company;
    std::shared_ptr<const KeyDirectory> m_keys;
    SyncManifest m_manifest;
    std::shared_ptr<const BatchPolicy> m_policy;
    QList<SyncScope> m_scopes;
    std::shared_ptr<DeviceSigner> m_signer;
    std::shared_ptr<SqliteSyncStore> m_store;

    std::shared_ptr<RevocationLedger> m_revocations;

    detail::SystemState m_system;
    // The store's version vector, kept up to date as batches and snapshots are committed, so a
    // write or a receive reads only the one number it needs.
    VersionVector m_vector;
    SerialQueue m_queue;
};

} // namespace tarvo::sync

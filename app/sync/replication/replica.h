#pragma once

#include "core/async.h"
#include "core/error.h"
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

// The refusal of a batch or snapshot that needs a newer application than this one.
class AppTooOld : public Error {
public:
    explicit AppTooOld(QString needed)
        : Error(QStringLiteral("needs ") + needed), m_needed(std::move(needed))
    {
    }
    const QString& needed() const noexcept { return m_needed; }
    QString typeName() const override { return QStringLiteral("AppTooOld"); }

private:
    QString m_needed;
};

// Dotted versions compared part by part as decimal integers; a part that is not one, or a
// missing part, counts as 0. Negative when a is lower, positive when higher, 0 when equal.
int compareAppVersions(const QString& a, const QString& b);

// The application version a replica stamps into the batches it writes in a scope of this level
// and compares with the minimum version of what it receives there.
QString replicaAppVersion(ScopeLevel level);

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
// before they are merged. write, receive, installSnapshot and offerFor run one at a time, each
// after the previous one finished, whether it succeeded or failed.
//
// Every object given must outlive the tasks the replica hands out.
class Replica {
public:
    // ArgumentError "The clock and the signer belong to other devices" when their ids differ;
    // ArgumentError "Table declared by two manifests" when `manifest` declares a system table.
    Replica(std::shared_ptr<HlcClock> clock, QString company, std::shared_ptr<const KeyDirectory> keys,
            const SyncManifest& manifest, std::shared_ptr<const BatchPolicy> policy, QList<SyncScope> scopes,
            std::shared_ptr<DeviceSigner> signer, std::shared_ptr<SqliteSyncStore> store);
    Replica(const Replica&) = delete;
    Replica& operator=(const Replica&) = delete;

    // Reads the system state from the store and seeds the clock. Called once, before anything else.
    QCoro::Task<void> load();

    // Records the writes in one held scope as one signed batch, commits it and gives it.
    QCoro::Task<ChangeBatch> write(SyncScope scope, QList<LocalWrite> writes);
    // Checks and applies a peer's batch; BatchRejected or AppTooOld when it is refused.
    QCoro::Task<ReceiveResult> receive(ChangeBatch batch);
    // Checks and installs a head-signed snapshot of a held scope.
    QCoro::Task<SnapshotResult> installSnapshot(Snapshot snapshot);
    // What to send a peer with this version vector, wanted scopes and held snapshots.
    QCoro::Task<Offer> offerFor(VersionVector vector, QList<SyncScope> scopes, QMap<SyncScope, SnapshotMark> marks);

    // The values of one row when it is live, from the merged state (not queued).
    QCoro::Task<std::optional<SyncValues>> read(QString table, QString rowId);

    // Whether this replica's version for the batch's scope level is at least its minApp.
    bool understands(const ChangeBatch& batch) const;

    QString deviceId() const { return m_signer->deviceId(); }
    const QString& company() const { return m_company; }
    const QList<SyncScope>& scopes() const { return m_scopes; }
    bool holds(const SyncScope& scope) const { return m_scopes.contains(scope); }
    const SyncManifest& manifest() const { return m_manifest; }
    DeviceSigner& signer() const { return *m_signer; }
    SqliteSyncStore& store() const { return *m_store; }
    const Revocations& revocations() const { return m_revocations; }
    const std::optional<IssuedSecret>& secret() const { return m_secret; }
    const std::optional<MoveNotice>& moveNotice() const { return m_moveNotice; }
    const std::optional<HqNotice>& hqNotice() const { return m_hqNotice; }

private:
    QCoro::Task<ChangeBatch> writeNow(SyncScope scope, QList<LocalWrite> writes);
    QCoro::Task<ReceiveResult> receiveNow(ChangeBatch batch);
    QCoro::Task<SnapshotResult> installNow(Snapshot snapshot);
    QCoro::Task<Offer> offerNow(VersionVector vector, QList<SyncScope> scopes, QMap<SyncScope, SnapshotMark> marks);

    // The changes folded into row states, each row's first state read from the store.
    QCoro::Task<RowStates> merge(QList<Change> changes);
    QCoro::Task<RowChanges> rebuild(Snapshot snapshot);
    const TableSpec& specOf(const QString& table) const;
    void takeSystemRows(const RowStates& rows);

    std::shared_ptr<HlcClock> m_clock;
    QString m_company;
    std::shared_ptr<const KeyDirectory> m_keys;
    SyncManifest m_manifest;
    std::shared_ptr<const BatchPolicy> m_policy;
    QList<SyncScope> m_scopes;
    std::shared_ptr<DeviceSigner> m_signer;
    std::shared_ptr<SqliteSyncStore> m_store;

    Revocations m_revocations;
    std::optional<IssuedSecret> m_secret;
    std::optional<MoveNotice> m_moveNotice;
    std::optional<HqNotice> m_hqNotice;
    SerialQueue m_queue;
};

} // namespace tarvo::sync

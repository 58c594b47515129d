/*
 * Merges local writes, peers' batches and snapshots into one store, and works out what a peer
 * still lacks. The public calls that write, receive, install or offer hand a job to m_queue, and
 * the matching "Now" coroutine does the work there; load() and read() go straight to the store.
 * load() has to run first, since the version vector, the system state and the revocation ledger
 * come from it. Paths that change data check and merge first, then commit to the store, and only
 * then move the vector and the system state. A refusal therefore leaves stored rows and that state
 * as they were, though the clock may have moved on.
 */
#include "sync/replication/replica.h"

#include <QSet>

#include <algorithm>

namespace tarvo::sync {

namespace {

// An author missing from the cut counts as 0. Sequence numbers start at 1, so a snapshot that
// doesn't name an author covers none of that author's batches.
qint64 cutOf(const SnapshotCut& cut, const QString& author)
{
    return cut.value(author, 0);
}

// The rank is the enumerator's own value, so reordering ScopeLevel would change the order in which
// offerNow() lists scopes.
int levelRank(ScopeLevel level)
{
    return int(level);
}

} // namespace

// The system tables are merged into the given manifest, so system rows pass the same table lookups
// and merges as other rows. Without a ledger the replica makes one of its own; a ledger passed in
// is shared, and its other holders see the revocations that load() and takeSystemRows() put there.
Replica::Replica(std::shared_ptr<HlcClock> clock, QString company, std::shared_ptr<const KeyDirectory> keys,
                 const SyncManifest& manifest, std::shared_ptr<const BatchPolicy> policy, QList<SyncScope> scopes,
                 std::shared_ptr<DeviceSigner> signer, std::shared_ptr<SqliteSyncStore> store,
                 std::shared_ptr<RevocationLedger> revocations)
    : m_clock(std::move(clock))
    , m_company(std::move(company))
    , m_keys(std::move(keys))
    , m_manifest(SyncManifest::merge({manifest, systemTableManifest()}))
    , m_policy(std::move(policy))
    , m_signer(std::move(signer))
    , m_store(std::move(store))
    , m_revocations(revocations ? std::move(revocations) : std::make_shared<RevocationLedger>())
{
    if (!m_clock || !m_keys || !m_policy || !m_signer || !m_store)
        throw ArgumentError(QStringLiteral("A replica needs a clock, keys, a policy, a signer and a store"));
    // Changes are stamped by the clock but the batch is signed by the signer. receiveNow() refuses
    // a change whose stamp names a device other than the batch's author, so a mismatched pair
    // would make batches that peers turn down.
    if (m_clock->deviceId() != m_signer->deviceId())
        throw ArgumentError(QStringLiteral("The clock and the signer belong to other devices"), QStringLiteral("clock"),
                            m_clock->deviceId());
    // Repeated scopes are dropped and the first keeps its place. rebuild() folds one scope per
    // entry, so a repeat would fold the same batches twice.
    for (const SyncScope& scope : scopes) {
        if (!m_scopes.contains(scope))
            m_scopes << scope;
    }
}

// Fills the in-memory state from the store. Here the ledger is replaced unconditionally, while
// takeSystemRows() replaces it only when the system state reports a change.
QCoro::Task<void> Replica::load()
{
    QMap<QString, QMap<QString, SyncValues>> systemRows;
    for (const QString& table : detail::SystemState::tables()) {
        systemRows.insert(table, m_store->liveRows(table));
    }
    m_system = detail::SystemState::fromLiveRows(systemRows);
    m_revocations->replace(m_system.revocations());
    m_vector = m_store->versionVector();
    // The clock takes up from the newest stored stamp after a restart. An empty store has none and
    // leaves the clock as it was.
    const std::optional<Hlc> newest = m_store->newestHlc();
    if (newest)
        m_clock->seed(*newest);
    co_return;
}

bool Replica::understands(const ChangeBatch& batch) const
{
    return understandsAppVersion(batch.scope().level(), batch.minApp());
}

// Throws ArgumentError, which is a caller's mistake and not a refused batch. Both callers of
// merge() therefore check the tables before it gets here. The reference points into m_manifest and
// holds as long as the manifest isn't changed.
const TableSpec& Replica::specOf(const QString& table) const
{
    const TableSpec* spec = m_manifest[table];
    if (!spec)
        throw ArgumentError(QStringLiteral("Not a table in the manifest"), QStringLiteral("table"), table);
    return *spec;
}

// A deleted row may still have a stored state, kept for merging. It reads as nothing, just like a
// row that never existed.
QCoro::Task<std::optional<SyncValues>> Replica::read(QString table, QString rowId)
{
    const std::optional<RowState> state = m_store->row(table, rowId);
    if (!state || !state->isLive())
        co_return std::nullopt;
    co_return state->values();
}

// ---- write ----

QCoro::Task<ChangeBatch> Replica::write(SyncScope scope, QList<LocalWrite> writes)
{
    // The job may run after this call has returned, so the arguments are captured by value and
    // copied again into writeNow()'s own parameters. Only `this` is captured as a pointer: the
    // replica must outlive its queued jobs.
    return m_queue.run([this, scope, writes] { return writeNow(scope, writes); });
}

// Turns the writes into one signed batch that is stored whole or not at all. Every check comes
// before the signature, so a failed write leaves no batch behind and uses no sequence number.
QCoro::Task<ChangeBatch> Replica::writeNow(SyncScope scope, QList<LocalWrite> writes)
{
    if (!holds(scope))
        throw ArgumentError(QStringLiteral("Not held by this replica"), QStringLiteral("scope"), scope.toString());

    // Each write gets its own stamp, in list order, so two writes to the same row in one call stay
    // ordered. A write refused further down has still used up its ticks.
    QList<Change> changes;
    changes.reserve(writes.size());
    for (const LocalWrite& w : writes)
        changes << Change(m_clock->tick(), w.table, w.row, w.op, w.cols);

    const QString levelName = scopeLevelName(scope.level());
    for (const Change& change : changes) {
        const TableSpec* spec = m_manifest[change.table()];
        if (!spec || spec->level != scope.level())
            throw ArgumentError(QStringLiteral("Not a ") + levelName + QStringLiteral(" table in the manifest"),
                                QStringLiteral("table"), change.table());
        // An insert must give every required column a value; other operations may leave a column
        // out but not set it to null; a delete isn't checked. With `name` and `price` required, an
        // insert of `name` alone fails on `price`, an update of `price` alone passes, and an
        // update setting `name` to null fails. Sorting keeps the order of columns in the message
        // steady.
        QStringList empty;
        if (change.op() != ChangeOp::Delete) {
            QStringList required(spec->requiredColumns.begin(), spec->requiredColumns.end());
            required.sort();
            for (const QString& column : required) {
                const SyncValue* value = change.cols().find(column);
                const bool missing = change.op() == ChangeOp::Insert && !value;
                if (missing || (value && std::holds_alternative<std::nullptr_t>(*value)))
                    empty << column;
            }
        }
        if (!empty.isEmpty())
            throw SyncViolation(change.table() + QLatin1Char(' ') + change.row() + QStringLiteral(" leaves required ")
                                + empty.join(QStringLiteral(", ")) + QStringLiteral(" empty"));
    }

    // Merging and reading the system rows come before signing, so that a change that can't be
    // merged or read fails while nothing is stored. The SyncViolation goes to the caller as it is,
    // unlike in receiveNow().
    RowStates merged = merge(changes);
    detail::SystemState::Rows systemRows = detail::SystemState::read(merged);

    // Numbering goes on from the last batch of this device in this scope: with 7 in the vector the
    // batch starts at 8. Receivers accept nothing else, because they require seqFrom to be their
    // own number plus one.
    const qint64 seqFrom = m_vector.seqOf(scope, deviceId()) + 1;

    ChangeBatch batch(m_company, scope, deviceId(), seqFrom, changes, replicaAppVersion(scope.level()));
    // The head applies the same rights to this batch when it arrives there; a batch it refuses
    // would block every later batch of this device in the scope, so it is never made.
    m_policy->check(batch, m_manifest);

    // The coroutine can be suspended here, with seqFrom already chosen and `merged` built from the
    // rows as they stood. The queue is what keeps another write or receive from slipping in
    // between, which could reuse the number or have its rows overwritten by this commit.
    auto signTask = m_signer->sign(batch.signingBytes());
    QByteArray signature = co_await std::move(signTask);
    ChangeBatch signedBatch = batch.withSignature(std::move(signature));

    // The store comes first: if the commit throws, the vector and the system state still match
    // what is stored.
    m_store->commit(signedBatch, merged);
    m_vector.advance(scope, deviceId(), signedBatch.seqTo());
    takeSystemRows(std::move(systemRows));
    co_return signedBatch;
}

// Folds the changes, in list order, over the stored states and returns only the rows they touch.
// Nothing is written; the caller commits the result.
RowStates Replica::merge(const QList<Change>& changes)
{
    // The stored states of every row the changes touch, read in one go: a query per row costs
    // more than the merge itself.
    QList<const TableSpec*> specs;
    specs.reserve(changes.size());
    QList<RowKey> keys;
    QSet<RowKey> seen;
    for (const Change& change : changes) {
        // Every table is looked up before the store is read, so an unknown one fails early.
        // `specs` runs parallel to `changes` and is read by the same index below.
        specs << &specOf(change.table());
        RowKey key{change.table(), change.row()};
        if (!seen.contains(key)) {
            seen.insert(key);
            keys << std::move(key);
        }
    }
    const RowStates stored = m_store->rowsAt(keys);
    RowStates merged;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const Change& change = changes[i];
        const TableSpec& spec = *specs[i];
        const RowKey key{change.table(), change.row()};
        // The first change to a row starts from its stored state, or from nothing for a new row;
        // later ones start from the result so far. For changes to A, B, A the third merges onto
        // the A already in `merged`. Going back to the stored A would lose the first change.
        auto it = merged.find(key);
        if (it == merged.end()) {
            const auto found = stored.constFind(key);
            merged.insert(key, mergeChange(spec, found == stored.constEnd() ? std::nullopt : std::optional(*found), change));
        } else {
            it.value() = mergeChange(spec, it.value(), change);
        }
    }
    return merged;
}

// Called after the commit, with rows that were read before it, so a row that can't be read is
// found while the batch or snapshot can still be refused.
void Replica::takeSystemRows(detail::SystemState::Rows rows)
{
    if (m_system.take(std::move(rows)))
        m_revocations->replace(m_system.revocations());
}

// ---- receive ----

QCoro::Task<ReceiveResult> Replica::receive(ChangeBatch batch)
{
    return m_queue.run([this, batch] { return receiveNow(batch); });
}

// Checks a peer's batch and applies it whole. The order matters: signature and revocation come
// before the duplicate test, so a batch from a revoked author is refused even if its numbers are
// already held. AppTooOld is kept apart from BatchRejected, so callers can tell the two cases
// apart.
QCoro::Task<ReceiveResult> Replica::receiveNow(ChangeBatch batch)
{
    if (batch.company() != m_company)
        throw BatchRejected(QStringLiteral("Batch from another company"));
    if (batch.protocolVersion() != ChangeBatch::currentProtocolVersion)
        throw BatchRejected(QStringLiteral("Protocol version ") + QString::number(batch.protocolVersion()));
    if (!understands(batch))
        throw AppTooOld(batch.minApp());
    if (!holds(batch.scope()))
        throw BatchRejected(QStringLiteral("Scope ") + batch.scope().toString() + QStringLiteral(" is not held here"));
    const std::optional<QByteArray> key = m_keys->publicKeyOf(batch.author());
    if (!key)
        throw BatchRejected(QStringLiteral("Unknown device ") + batch.author());
    if (!batch.signature() || !verifyP256(*key, batch.signingBytes(), *batch.signature()))
        throw BatchRejected(QStringLiteral("Bad signature from ") + batch.author());
    if (!m_system.revocations().honours(batch))
        throw BatchRejected(batch.author() + QStringLiteral(" is revoked"));

    // Batches of one author in one scope must arrive without gaps. With 7 held, 5 to 7 is a
    // duplicate, 8 to 10 is applied, 10 to 12 is refused for the gap, and 6 to 9 is refused too,
    // as it only partly overlaps what is held.
    const qint64 have = m_vector.seqOf(batch.scope(), batch.author());
    if (batch.seqTo() <= have)
        co_return ReceiveResult::Duplicate;
    if (batch.seqFrom() != have + 1)
        throw BatchRejected(QStringLiteral("Expected %1 in %2 from %3, got %4")
                                .arg(batch.author(), batch.scope().toString())
                                .arg(have + 1)
                                .arg(batch.seqFrom()));
    requireTablesAtLevel(batch, m_manifest);
    m_policy->check(batch, m_manifest);
    for (const Change& change : batch.changes()) {
        if (change.hlc().node() != batch.author())
            throw BatchRejected(QStringLiteral("Change stamped by another device's clock"));
        // A stamp the clock won't accept becomes a refusal of this batch, so the caller handles it
        // like the other refusals.
        try {
            m_clock->receive(change.hlc());
        } catch (const HlcException& e) {
            throw BatchRejected(e.message());
        }
    }

    // A system row that the state can't read is refused here, like a merge that can't be made,
    // not found after the batch is stored.
    RowStates merged;
    detail::SystemState::Rows systemRows;
    try {
        merged = merge(batch.changes());
        systemRows = detail::SystemState::read(merged);
    } catch (const SyncViolation& e) {
        throw BatchRejected(e.message());
    }
    m_store->commit(batch, merged);
    m_vector.advance(batch.scope(), batch.author(), batch.seqTo());
    takeSystemRows(std::move(systemRows));
    co_return ReceiveResult::Applied;
}

// ---- snapshots ----

QCoro::Task<SnapshotResult> Replica::installSnapshot(Snapshot snapshot)
{
    return m_queue.run([this, snapshot] { return installNow(snapshot); });
}

// Ends in one of three ways: Installed, Held when the stored snapshot is the same or newer, or a
// throw. The rows are rebuilt in full and the system rows read before the store is touched.
QCoro::Task<SnapshotResult> Replica::installNow(Snapshot snapshot)
{
    const SyncScope& scope = snapshot.scope();
    if (snapshot.company() != m_company)
        throw BatchRejected(QStringLiteral("Snapshot from another company"));
    if (snapshot.format() != Snapshot::currentFormat)
        throw BatchRejected(QStringLiteral("Snapshot format ") + QString::number(snapshot.format()));
    if (!understandsAppVersion(scope.level(), snapshot.minApp()))
        throw AppTooOld(snapshot.minApp());
    if (!holds(scope))
        throw BatchRejected(QStringLiteral("Scope ") + scope.toString() + QStringLiteral(" is not held here"));

    const std::optional<StoredSnapshot> held = m_store->snapshot(scope);
    // At these two levels only a starting snapshot is taken: it has an empty cut and no
    // predecessor, and no snapshot may be held yet. An empty cut covers no batches, so all batches
    // of the scope still count on top of it.
    if (scope.level() == ScopeLevel::Company || scope.level() == ScopeLevel::Branch) {
        const bool first = snapshot.cut().isEmpty() && !snapshot.prev();
        if (!first || held)
            throw BatchRejected(scope.toString() + QStringLiteral(" is not compactable"));
    }
    const std::optional<QByteArray> key = m_keys->publicKeyOf(snapshot.signer());
    if (!key)
        throw BatchRejected(QStringLiteral("Unknown device ") + snapshot.signer());
    if (!snapshot.signature() || !verifyP256(*key, snapshot.signingBytes(), *snapshot.signature()))
        throw BatchRejected(QStringLiteral("Bad snapshot signature from ") + snapshot.signer());
    m_policy->checkSnapshot(snapshot);
    // A snapshot without a newest stamp has nothing to tell the clock, which then stays as it is.
    if (snapshot.newest()) {
        try {
            m_clock->receive(*snapshot.newest());
        } catch (const HlcException& e) {
            throw BatchRejected(e.message());
        }
    }
    // Two snapshots of a scope must be comparable. If neither supersedes the other and their ids
    // differ, there is no telling which should replace which, so the new one is refused and the
    // held one stays.
    if (held && !snapshot.supersedes(held->snapshot)) {
        if (held->snapshot.id() == snapshot.id() || held->snapshot.supersedes(snapshot))
            co_return SnapshotResult::Held;
        throw BatchRejected(QStringLiteral("The snapshot of ") + scope.toString() + QStringLiteral(" from ")
                            + snapshot.signer() + QStringLiteral(" can't be ordered with the one held here"));
    }

    // The cut must fall between batches, because rebuild() takes or skips a batch whole. With a
    // cut of 10, batch 8 to 10 is covered and 11 to 13 comes after, but 9 to 12 straddles: folding
    // it in would merge 9 and 10 again over snapshot rows that already contain them.
    const QList<ChangeBatch> batches = m_store->batchesIn(scope);
    for (const ChangeBatch& batch : batches) {
        const qint64 c = cutOf(snapshot.cut(), batch.author());
        if (batch.seqFrom() <= c && c < batch.seqTo())
            throw BatchRejected(QStringLiteral("A batch of ") + batch.author()
                                + QStringLiteral(" straddles the snapshot cut"));
    }

    const RowChanges difference = rebuild(snapshot);
    // A company snapshot may bring system rows (revocations, secrets, a move): they are read
    // before the snapshot is stored and count at once, as they do when a batch brings them.
    RowStates written;
    // In the difference an empty value means that the row goes away. Such rows have no state to
    // read, so only the written ones are passed on.
    for (auto it = difference.cbegin(); it != difference.cend(); ++it) {
        if (it.value())
            written.insert(it.key(), *it.value());
    }
    detail::SystemState::Rows systemRows;
    try {
        systemRows = detail::SystemState::read(written);
    } catch (const SyncViolation& e) {
        throw BatchRejected(e.message());
    }
    m_store->rebase(snapshot, true, difference);
    // The store raises every author of the cut to at least the cut.
    for (auto it = snapshot.cut().cbegin(); it != snapshot.cut().cend(); ++it) {
        // The vector is only ever raised. With a cut of 10, an author at 4 moves to 10, while one
        // at 13 stays there, since the batches after the cut are still held and counted.
        if (m_vector.seqOf(scope, it.key()) < it.value())
            m_vector.advance(scope, it.key(), it.value());
    }
    takeSystemRows(std::move(systemRows));
    co_return SnapshotResult::Installed;
}

// Works out how the tables of the snapshot's level should look once it is installed, and returns
// only the differences from what is stored: a state for a row to write, nothing for a row to
// remove. The current rows are read by table and not by scope, so every held scope of the level
// has to be folded, not just the snapshot's own.
RowChanges Replica::rebuild(const Snapshot& snapshot)
{
    const ScopeLevel level = snapshot.scope().level();
    const QString levelName = scopeLevelName(level);
    QStringList tables;
    for (const auto& [table, spec] : m_manifest.tables()) {
        if (spec.level == level)
            tables << table;
    }
    // A row of a table this replica does not keep at the snapshot's level would never be
    // rebuilt again: refuse the snapshot rather than store part of it.
    const auto levelSpec = [&](const QString& table) -> const TableSpec& {
        const TableSpec* spec = m_manifest[table];
        if (!spec || spec->level != level)
            throw BatchRejected(table + QStringLiteral(" is not a ") + levelName + QStringLiteral(" table"));
        return *spec;
    };

    RowStates targets;
    for (const SyncScope& scope : m_scopes) {
        if (scope.level() != level)
            continue;
        // The incoming snapshot stands in for the stored one of its scope. Other scopes start from
        // their own stored snapshot, or from no rows if they have none.
        std::optional<Snapshot> base;
        if (scope == snapshot.scope()) {
            base = snapshot;
        } else {
            const std::optional<StoredSnapshot> stored = m_store->snapshot(scope);
            if (stored)
                base = stored->snapshot;
        }
        RowStates folded = base ? base->rows() : RowStates();
        for (auto it = folded.cbegin(); it != folded.cend(); ++it)
            levelSpec(it.key().first);
        const QList<ChangeBatch> batches = m_store->batchesIn(scope);
        for (const ChangeBatch& batch : batches) {
            // Batches inside the cut are already part of the base rows. With a cut of 10, a batch
            // ending at 10 is skipped and one starting at 11 is folded in. Without a base the
            // limit is 0 and every batch counts.
            if (batch.seqTo() <= (base ? cutOf(base->cut(), batch.author()) : 0))
                continue;
            for (const Change& change : batch.changes()) {
                const RowKey key{change.table(), change.row()};
                const TableSpec& spec = levelSpec(change.table());
                auto it = folded.find(key);
                if (it == folded.end())
                    folded.insert(key, mergeChange(spec, std::nullopt, change));
                else
                    it.value() = mergeChange(spec, it.value(), change);
            }
        }
        for (auto it = folded.cbegin(); it != folded.cend(); ++it) {
            const TableSpec& spec = levelSpec(it.key().first);
            const RowState state = it.value().stripped(spec.kind);
            // Changes within one scope were combined by mergeChange(); here the finished states of
            // different scopes meet. A row found in two scopes becomes one target through
            // mergeRows().
            auto target = targets.find(it.key());
            if (target == targets.end())
                targets.insert(it.key(), mergeRows(spec, std::nullopt, state));
            else
                target.value() = mergeRows(spec, target.value(), state);
        }
    }

    const RowStates current = m_store->rowsIn(tables);
    RowChanges difference;
    // Rows that no scope yields any longer are marked for removal. If A=1, B=2, C=3 are stored and
    // the targets are A=1, B=5, D=7, the difference removes C, writes B and D, and leaves A out.
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (!targets.contains(it.key()))
            difference.insert(it.key(), std::nullopt);
    }
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const auto stored = current.find(it.key());
        if (stored == current.end() || !(stored.value() == it.value()))
            difference.insert(it.key(), it.value());
    }
    return difference;
}

// ---- offers ----

QCoro::Task<Offer> Replica::offerFor(VersionVector vector, QList<SyncScope> scopes, QMap<SyncScope, SnapshotMark> marks)
{
    return m_queue.run([this, vector, scopes, marks] { return offerNow(vector, scopes, marks); });
}

// Works out what to send a peer from its vector, its scopes and its snapshot marks, without
// changing anything here. Each scope yields a snapshot if one is needed and batches, or ends up in
// `behind`.
QCoro::Task<Offer> Replica::offerNow(VersionVector vector, QList<SyncScope> scopes, QMap<SyncScope, SnapshotMark> marks)
{
    const VersionVector mine = m_vector;

    QList<SyncScope> wanted;
    // Scopes not held here are passed over without an error, and a scope named twice is served
    // once.
    for (const SyncScope& scope : scopes) {
        if (holds(scope) && !wanted.contains(scope))
            wanted << scope;
    }
    // Scopes with a lower level value go first; the stable sort keeps the peer's own order within
    // a level.
    std::stable_sort(wanted.begin(), wanted.end(), [](const SyncScope& a, const SyncScope& b) {
        return levelRank(a.level()) < levelRank(b.level());
    });

    Offer offer;
    for (const SyncScope& scope : wanted) {
        const VersionVector::Authors held = mine.authorsIn(scope);
        // What the peer has for each author held here, or will have once it installs the snapshot
        // offered below.
        QMap<QString, qint64> known;
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            known.insert(it.key(), vector.seqOf(scope, it.key()));

        // The snapshot itself is read only when it is offered; its mark tells the rest.
        const std::optional<HeldSnapshotMark> stored = m_store->heldSnapshotMark(scope);
        bool behind = false;
        if (stored) {
            const SnapshotMark& heldMark = stored->mark;
            const auto mark = marks.constFind(scope);
            // A peer holding a newer snapshot than ours needs ours as little as one holding the
            // same.
            const bool peerHas = mark != marks.cend() && (mark->id == heldMark.id || mark->supersedes(heldMark));
            if (stored->published && !peerHas) {
                // Read in the same queued operation as its mark, so it is the same snapshot.
                offer.snapshots << m_store->snapshot(scope).value().snapshot;
                for (auto it = heldMark.cut.cbegin(); it != heldMark.cut.cend(); ++it)
                    known[it.key()] = std::max(known.value(it.key(), 0), it.value());
            }
            for (auto it = heldMark.cut.cbegin(); it != heldMark.cut.cend(); ++it) {
                // Take a cut of 10 and a peer at 4. If the snapshot is offered, its number counts
                // as 10 and the scope is served. If the snapshot isn't published, 4 stays below 10
                // and the scope goes to `behind` with no batches, because the store isn't relied
                // on to still have those the cut covers. An author in the cut but not in `known`
                // is looked up in the peer's vector.
                const qint64 peer = known.contains(it.key()) ? known.value(it.key()) : vector.seqOf(scope, it.key());
                if (peer < it.value())
                    behind = true;
            }
            if (behind) {
                offer.behind << scope;
                continue;
            }
        }
        // Batches go to a peer whether or not a snapshot is held here: a till holding a
        // kiosk snapshot still passes on its own later batches of that kiosk.
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            // Batches start where the peer's knowledge ends. If 13 is held here and the peer is at
            // 10, perhaps only through the snapshot just offered, it gets those after 10; a peer
            // at 13 or beyond gets none.
            const qint64 peer = known.value(it.key(), 0);
            if (peer < it.value()) {
                offer.batches << m_store->batchesAfter(scope, it.key(), peer);
            }
        }
    }
    co_return offer;
}

QCoro::Task<QMap<SyncScope, SnapshotMark>> Replica::snapshotMarks(QList<SyncScope> scopes)
{
    return m_queue.run([this, scopes] { return marksNow(scopes); });
}

// A scope without a stored snapshot is left out of the map, not entered with an empty mark.
// offerNow() reads a missing mark as a peer that has no snapshot of that scope.
QCoro::Task<QMap<SyncScope, SnapshotMark>> Replica::marksNow(QList<SyncScope> scopes)
{
    QMap<SyncScope, SnapshotMark> marks;
    for (const SyncScope& scope : scopes) {
        const std::optional<SnapshotMark> mark = m_store->snapshotMark(scope);
        if (mark)
            marks.insert(scope, *mark);
    }
    co_return marks;
}

} // namespace tarvo::sync

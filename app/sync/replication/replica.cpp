#include "sync/replication/replica.h"

#include <QSet>

#include <algorithm>

namespace tarvo::sync {

namespace {

const QString revocationsTable = QStringLiteral("sync_revocations");
const QString secretsTable = QStringLiteral("sync_secrets");
const QString movesTable = QStringLiteral("sync_moves");
const QString hqTable = QStringLiteral("sync_hq");

// Times are milliseconds since the epoch within +-100,000,000 days.
constexpr qint64 maxTimeMs = 8640000000000000;

const SyncValue& requiredColumn(const SyncValues& row, const char* name)
{
    const SyncValue* value = row.find(QString::fromLatin1(name));
    if (!value)
        throw TypeError(QStringLiteral("Missing column \"%1\"").arg(QLatin1String(name)));
    return *value;
}

const QString& textColumn(const SyncValues& row, const char* name)
{
    const SyncValue& value = requiredColumn(row, name);
    if (!std::holds_alternative<QString>(value))
        throw TypeError(QStringLiteral("Column \"%1\" must be a text").arg(QLatin1String(name)));
    return std::get<QString>(value);
}

QDateTime timeColumn(const SyncValues& row, const char* name)
{
    const SyncValue& value = requiredColumn(row, name);
    if (!std::holds_alternative<qint64>(value))
        throw TypeError(QStringLiteral("Column \"%1\" must be an integer").arg(QLatin1String(name)));
    const qint64 ms = std::get<qint64>(value);
    const QDateTime at = ms < -maxTimeMs || ms > maxTimeMs ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!at.isValid())
        throw FormatError(QStringLiteral("Column \"%1\" is not a valid time").arg(QLatin1String(name)),
                          QString::number(ms));
    return at;
}

// The highest generation wins; a later secret replaces an earlier one of equal generation.
void keepNewest(std::optional<IssuedSecret>& current, IssuedSecret candidate)
{
    if (!current || candidate.secret.generation() >= current->secret.generation())
        current = std::move(candidate);
}

qint64 cutOf(const SnapshotCut& cut, const QString& author)
{
    return cut.value(author, 0);
}

int levelRank(ScopeLevel level)
{
    return int(level);
}

} // namespace

int compareAppVersions(const QString& a, const QString& b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    const qsizetype n = std::max(left.size(), right.size());
    const auto part = [](const QStringList& parts, qsizetype i) -> qint64 {
        if (i >= parts.size())
            return 0;
        const QString& text = parts[i];
        // Only plain decimal digits count as a number.
        if (text.isEmpty() || std::any_of(text.begin(), text.end(), [](QChar c) { return c < u'0' || c > u'9'; }))
            return 0;
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok ? value : 0;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = part(left, i);
        const qint64 y = part(right, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString replicaAppVersion(ScopeLevel level)
{
    static const QMap<ScopeLevel, QString> perLevel{{ScopeLevel::Kiosk, QStringLiteral("1.2.0")}};
    return perLevel.value(level, QStringLiteral("1.2.0"));
}

MoveNotice MoveNotice::fromRow(const SyncValues& row)
{
    return MoveNotice{timeColumn(row, "at")};
}

HqNotice HqNotice::fromRow(const SyncValues& row)
{
    HqNotice notice;
    notice.head = textColumn(row, "head");
    const Json hosts = json::parse(textColumn(row, "hosts").toUtf8());
    if (!hosts.is_array())
        throw TypeError(QStringLiteral("Column \"hosts\" must be a JSON list"));
    for (const Json& host : hosts)
        notice.hosts << (host.is_string() ? host.get<QString>() : QString::fromUtf8(json::dump(host)));
    notice.at = timeColumn(row, "at");
    return notice;
}

Replica::Replica(std::shared_ptr<HlcClock> clock, QString company, std::shared_ptr<const KeyDirectory> keys,
                 const SyncManifest& manifest, std::shared_ptr<const BatchPolicy> policy, QList<SyncScope> scopes,
                 std::shared_ptr<DeviceSigner> signer, std::shared_ptr<SqliteSyncStore> store)
    : m_clock(std::move(clock))
    , m_company(std::move(company))
    , m_keys(std::move(keys))
    , m_manifest(SyncManifest::merge({manifest, systemTableManifest()}))
    , m_policy(std::move(policy))
    , m_signer(std::move(signer))
    , m_store(std::move(store))
{
    if (!m_clock || !m_keys || !m_policy || !m_signer || !m_store)
        throw ArgumentError(QStringLiteral("A replica needs a clock, keys, a policy, a signer and a store"));
    if (m_clock->deviceId() != m_signer->deviceId())
        throw ArgumentError(QStringLiteral("The clock and the signer belong to other devices"), QStringLiteral("clock"),
                            m_clock->deviceId());
    for (const SyncScope& scope : scopes) {
        if (!m_scopes.contains(scope))
            m_scopes << scope;
    }
}

QCoro::Task<void> Replica::load()
{
    {
        const QMap<QString, SyncValues> live = m_store->liveRows(revocationsTable);
        QList<Revocation> list;
        for (const SyncValues& row : live)
            list << Revocation::fromRow(row);
        m_revocations = Revocations(list);
    }
    {
        const QMap<QString, SyncValues> live = m_store->liveRows(secretsTable);
        std::optional<IssuedSecret> secret;
        for (const SyncValues& row : live)
            keepNewest(secret, IssuedSecret::fromRow(row));
        m_secret = secret;
    }
    {
        const QMap<QString, SyncValues> live = m_store->liveRows(movesTable);
        m_moveNotice = live.isEmpty() ? std::nullopt : std::optional(MoveNotice::fromRow(live.first()));
    }
    {
        const QMap<QString, SyncValues> live = m_store->liveRows(hqTable);
        m_hqNotice = live.isEmpty() ? std::nullopt : std::optional(HqNotice::fromRow(live.first()));
    }
    const std::optional<Hlc> newest = m_store->newestHlc();
    if (newest)
        m_clock->seed(*newest);
    co_return;
}

bool Replica::understands(const ChangeBatch& batch) const
{
    return compareAppVersions(replicaAppVersion(batch.scope().level()), batch.minApp()) >= 0;
}

const TableSpec& Replica::specOf(const QString& table) const
{
    const TableSpec* spec = m_manifest[table];
    if (!spec)
        throw ArgumentError(QStringLiteral("Not a table in the manifest"), QStringLiteral("table"), table);
    return *spec;
}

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
    return m_queue.run([this, scope, writes] { return writeNow(scope, writes); });
}

QCoro::Task<ChangeBatch> Replica::writeNow(SyncScope scope, QList<LocalWrite> writes)
{
    if (!holds(scope))
        throw ArgumentError(QStringLiteral("Not held by this replica"), QStringLiteral("scope"), scope.toString());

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

    auto mergeTask = merge(changes);
    RowStates merged = co_await std::move(mergeTask);

    const VersionVector vector = m_store->versionVector();
    const qint64 seqFrom = vector.seqOf(scope, deviceId()) + 1;

    ChangeBatch batch(m_company, scope, deviceId(), seqFrom, changes, replicaAppVersion(scope.level()));
    // The head applies the same rights to this batch when it arrives there; a batch it refuses
    // would block every later batch of this device in the scope, so it is never made.
    m_policy->check(batch, m_manifest);

    auto signTask = m_signer->sign(batch.signingBytes());
    QByteArray signature = co_await std::move(signTask);
    ChangeBatch signedBatch = batch.withSignature(std::move(signature));

    m_store->commit(signedBatch, merged);
    takeSystemRows(merged);
    co_return signedBatch;
}

QCoro::Task<RowStates> Replica::merge(QList<Change> changes)
{
    // The stored states of every row the changes touch, read in one go: a query per row costs
    // more than the merge itself.
    QList<const TableSpec*> specs;
    specs.reserve(changes.size());
    QList<RowKey> keys;
    QSet<RowKey> seen;
    for (const Change& change : changes) {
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
        auto it = merged.find(key);
        if (it == merged.end()) {
            const auto found = stored.constFind(key);
            merged.insert(key, mergeChange(spec, found == stored.constEnd() ? std::nullopt : std::optional(*found), change));
        } else {
            it.value() = mergeChange(spec, it.value(), change);
        }
    }
    co_return merged;
}

void Replica::takeSystemRows(const RowStates& rows)
{
    QList<Revocation> revocations;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (!it.value().isLive())
            continue;
        const QString& table = it.key().first;
        if (table == revocationsTable)
            revocations << Revocation::fromRow(it.value().values());
        else if (table == secretsTable)
            keepNewest(m_secret, IssuedSecret::fromRow(it.value().values()));
        else if (table == movesTable)
            m_moveNotice = MoveNotice::fromRow(it.value().values());
        else if (table == hqTable)
            m_hqNotice = HqNotice::fromRow(it.value().values());
    }
    if (!revocations.isEmpty())
        m_revocations = m_revocations.plus(revocations);
}

// ---- receive ----

QCoro::Task<ReceiveResult> Replica::receive(ChangeBatch batch)
{
    return m_queue.run([this, batch] { return receiveNow(batch); });
}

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
    if (!m_revocations.honours(batch))
        throw BatchRejected(batch.author() + QStringLiteral(" is revoked"));

    const VersionVector vector = m_store->versionVector();
    const qint64 have = vector.seqOf(batch.scope(), batch.author());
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
        try {
            m_clock->receive(change.hlc());
        } catch (const HlcException& e) {
            throw BatchRejected(e.message());
        }
    }

    RowStates merged;
    try {
        auto mergeTask = merge(batch.changes());
        merged = co_await std::move(mergeTask);
    } catch (const SyncViolation& e) {
        throw BatchRejected(e.message());
    }
    m_store->commit(batch, merged);
    takeSystemRows(merged);
    co_return ReceiveResult::Applied;
}

// ---- snapshots ----

QCoro::Task<SnapshotResult> Replica::installSnapshot(Snapshot snapshot)
{
    return m_queue.run([this, snapshot] { return installNow(snapshot); });
}

QCoro::Task<SnapshotResult> Replica::installNow(Snapshot snapshot)
{
    const SyncScope& scope = snapshot.scope();
    if (snapshot.company() != m_company)
        throw BatchRejected(QStringLiteral("Snapshot from another company"));
    if (snapshot.v() != Snapshot::currentFormat)
        throw BatchRejected(QStringLiteral("Snapshot format ") + QString::number(snapshot.v()));
    if (compareAppVersions(replicaAppVersion(scope.level()), snapshot.minApp()) < 0)
        throw AppTooOld(snapshot.minApp());
    if (!holds(scope))
        throw BatchRejected(QStringLiteral("Scope ") + scope.toString() + QStringLiteral(" is not held here"));

    const std::optional<StoredSnapshot> held = m_store->snapshot(scope);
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
    if (snapshot.newest()) {
        try {
            m_clock->receive(*snapshot.newest());
        } catch (const HlcException& e) {
            throw BatchRejected(e.message());
        }
    }
    if (held && !snapshot.supersedes(held->snapshot)) {
        if (held->snapshot.id() == snapshot.id() || held->snapshot.supersedes(snapshot))
            co_return SnapshotResult::Held;
        throw BatchRejected(QStringLiteral("The snapshot of ") + scope.toString() + QStringLiteral(" from ")
                            + snapshot.signer() + QStringLiteral(" can't be ordered with the one held here"));
    }

    const QList<ChangeBatch> batches = m_store->batchesIn(scope);
    for (const ChangeBatch& batch : batches) {
        const qint64 c = cutOf(snapshot.cut(), batch.author());
        if (batch.seqFrom() <= c && c < batch.seqTo())
            throw BatchRejected(QStringLiteral("A batch of ") + batch.author()
                                + QStringLiteral(" straddles the snapshot cut"));
    }

    auto rebuildTask = rebuild(snapshot);
    const RowChanges difference = co_await std::move(rebuildTask);
    m_store->rebase(snapshot, true, difference);
    // A company snapshot may bring system rows (revocations, secrets, a move): they count at
    // once, as they do when a batch brings them, not only after the next load.
    RowStates written;
    for (auto it = difference.cbegin(); it != difference.cend(); ++it) {
        if (it.value())
            written.insert(it.key(), *it.value());
    }
    takeSystemRows(written);
    co_return SnapshotResult::Installed;
}

QCoro::Task<RowChanges> Replica::rebuild(Snapshot snapshot)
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
            auto target = targets.find(it.key());
            if (target == targets.end())
                targets.insert(it.key(), mergeRows(spec, std::nullopt, state));
            else
                target.value() = mergeRows(spec, target.value(), state);
        }
    }

    const RowStates current = m_store->rowsIn(tables);
    RowChanges difference;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        if (!targets.contains(it.key()))
            difference.insert(it.key(), std::nullopt);
    }
    for (auto it = targets.cbegin(); it != targets.cend(); ++it) {
        const auto stored = current.find(it.key());
        if (stored == current.end() || !(stored.value() == it.value()))
            difference.insert(it.key(), it.value());
    }
    co_return difference;
}

// ---- offers ----

QCoro::Task<Offer> Replica::offerFor(VersionVector vector, QList<SyncScope> scopes, QMap<SyncScope, SnapshotMark> marks)
{
    return m_queue.run([this, vector, scopes, marks] { return offerNow(vector, scopes, marks); });
}

QCoro::Task<Offer> Replica::offerNow(VersionVector vector, QList<SyncScope> scopes, QMap<SyncScope, SnapshotMark> marks)
{
    const VersionVector mine = m_store->versionVector();

    QList<SyncScope> wanted;
    for (const SyncScope& scope : scopes) {
        if (holds(scope) && !wanted.contains(scope))
            wanted << scope;
    }
    std::stable_sort(wanted.begin(), wanted.end(), [](const SyncScope& a, const SyncScope& b) {
        return levelRank(a.level()) < levelRank(b.level());
    });

    Offer offer;
    for (const SyncScope& scope : wanted) {
        const VersionVector::Authors held = mine.authorsIn(scope);
        QMap<QString, qint64> known;
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            known.insert(it.key(), vector.seqOf(scope, it.key()));

        const std::optional<StoredSnapshot> stored = m_store->snapshot(scope);
        bool behind = false;
        if (stored) {
            const Snapshot& snapshot = stored->snapshot;
            const auto mark = marks.constFind(scope);
            const bool peerHas = mark != marks.cend()
                && (mark->id == snapshot.id() || mark->supersedes(snapshot.mark()));
            if (stored->published && !peerHas) {
                offer.snapshots << snapshot;
                for (auto it = snapshot.cut().cbegin(); it != snapshot.cut().cend(); ++it)
                    known[it.key()] = std::max(known.value(it.key(), 0), it.value());
            }
            for (auto it = snapshot.cut().cbegin(); it != snapshot.cut().cend(); ++it) {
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
            const qint64 peer = known.value(it.key(), 0);
            if (peer < it.value()) {
                offer.batches << m_store->batchesAfter(scope, it.key(), peer);
            }
        }
    }
    co_return offer;
}

} // namespace tarvo::sync

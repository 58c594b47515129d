#pragma once

#include "sync/data/changes.h"
#include "sync/data/manifest.h"
#include "sync/data/merge.h"
#include "sync/data/snapshot.h"
#include "sync/store/sqlite.h"
#include "sync/store/statement_cache.h"
#include "sync/data/version_vector.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo::sync {

// A snapshot held by the store, and whether it may be offered to peers.
struct StoredSnapshot {
    bool published = false;
    Snapshot snapshot;
};

// The mark of a snapshot held by the store, and whether the snapshot may be offered to peers.
struct HeldSnapshotMark {
    bool published = false;
    SnapshotMark mark;
};

// Rows to put in place by a rebase: a state to write, or nothing to delete the row.
using RowChanges = QMap<RowKey, std::optional<RowState>>;

// A replica's state in the application's encrypted database: the batches held, the version
// vector, the merged state of every replicated row, the snapshot held per scope and the newest
// stamp seen. Every merged row is also applied to the application table of the same name.
//
// Operations are plain calls that run to their end, so no two transactions overlap; the
// replica runs them one at a time. The store does not own the connection.
class SqliteSyncStore {
public:
    // ArgumentError (argument "manifest") "Reserved table name" for a table beginning with
    // "_sync_"; then creates the engine's tables and the replicated system tables where missing
    // (schema()). Tables an older version made are left as they are: bringing them to today's
    // form is the job of whoever owns the file's versions (the till's migration steps).
    SqliteSyncStore(SqliteDatabase& database, SyncManifest manifest);

    // The engine's tables and the replicated system tables as this version makes them, each
    // "IF NOT EXISTS", as one script.
    static const QString& schema();
    // Brings a snapshot table of an older form (without marks, marks after the snapshot's text,
    // or without row ids) to today's form, filling each missing mark from its snapshot. Runs
    // inside the caller's transaction; a file whose table is already in today's form, or that
    // has none, is left as it is.
    static void upgradeSnapshotTable(SqliteDatabase& database);
    // Gives a row-state table of an older form the column of the columns' shared stamp. Rows
    // already stored stay as they are (every column with its own stamp) and are read as before;
    // a row takes the shorter form when it is next written. Runs inside the caller's
    // transaction; a file that has the column, or no table, is left as it is.
    static void addRowStamps(SqliteDatabase& database);
    // Gives the connection the SQL function sync_batch_json(batch): the JSON text of a batch as
    // `_sync_batches` keeps it (packed, or text as earlier versions kept it), for tools that read
    // the file with SQL. The store itself does not need it.
    static void addBatchJsonFunction(SqliteDatabase& database);
    ~SqliteSyncStore();
    SqliteSyncStore(const SqliteSyncStore&) = delete;
    SqliteSyncStore& operator=(const SqliteSyncStore&) = delete;

    const SyncManifest& manifest() const { return m_manifest; }
    SqliteDatabase& database() const { return *m_db; }

    // Records one batch and the merged rows it produced, in one transaction.
    void commit(const ChangeBatch& batch, const RowStates& rows);
    // Installs a snapshot and puts the rows of its level in place, in one transaction.
    void rebase(const Snapshot& snapshot, bool published, const RowChanges& rows);

    std::optional<RowState> row(const QString& table, const QString& rowId);
    // The states of those of the rows that are stored, several rows to a query.
    RowStates rowsAt(const QList<RowKey>& keys);
    // Every row state of the tables, live or not.
    RowStates rowsIn(const QStringList& tables);
    // The values of the live rows of one table, by row id.
    QMap<QString, SyncValues> liveRows(const QString& table);
    // Ordered by author, then first sequence number.
    QList<ChangeBatch> batchesIn(const SyncScope& scope);
    // The author's batches in the scope whose last sequence number is above `seq`.
    QList<ChangeBatch> batchesAfter(const SyncScope& scope, const QString& author, qint64 seq);
    std::optional<StoredSnapshot> snapshot(const SyncScope& scope);
    // The mark of the snapshot held for the scope, read from beside it without reading the
    // snapshot itself.
    std::optional<SnapshotMark> snapshotMark(const SyncScope& scope);
    // The same mark, with whether its snapshot is published.
    std::optional<HeldSnapshotMark> heldSnapshotMark(const SyncScope& scope);
    VersionVector versionVector();
    std::optional<Hlc> newestHlc();
    // Finalizes the statements it keeps, before its database closes.
    void releaseStatements() { m_statements.clear(); }

    // A name double-quoted for SQL; ArgumentError (argument "identifier") unless it is a sync
    // identifier.
    static QString quote(const QString& name);

private:
    SqliteStatement& statement(const QString& sql);
    struct TableColumns {
        QSet<QString> names;
        // NOT NULL columns without a default value, other than the id.
        QSet<QString> required;
    };
    const TableColumns& columnsOf(const QString& table);
    // How one row goes into its application table.
    struct RowWrite {
        const RowKey* key;
        bool live;
        // Carries every NOT NULL column without a default.
        bool full;
        QStringList names;
        QList<const SyncValue*> values;
    };
    RowWrite planRow(const RowKey& key, const RowState& state);
    qsizetype rowsPerStatement(qsizetype remaining, qsizetype parametersPerRow) const;
    QString insertSql(const QString& table, const QStringList& names, qsizetype rows);
    void writeStates(const QList<std::pair<const RowKey*, const RowState*>>& rows);
    void upsertRows(const QList<RowWrite>& plans, qsizetype from, qsizetype to);
    void writePartialRow(const RowWrite& plan);
    void deleteAppRow(const RowKey& key);
    void writeRows(const QList<std::pair<const RowKey*, const RowState*>>& rows);
    void deleteRow(const RowKey& key);
    void recordStamp(const Hlc& stamp);
    void raiseVersion(const QString& scope, const QString& author, qint64 seq);
    QList<ChangeBatch> readBatches(SqliteStatement& query);

    SqliteDatabase* m_db;
    SyncManifest m_manifest;
    StatementCache m_statements;
    QHash<QString, TableColumns> m_columns;
};

} // namespace tarvo::sync

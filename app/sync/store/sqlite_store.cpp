/*
 * Keeps a sync engine's state in an SQLite database next to the application's own tables: change
 * batches, the highest sequence per scope and author, merged row states with their stamps, one
 * snapshot per scope and the newest stamp. Writing goes through commit for a new batch and rebase
 * for a snapshot. Each opens one transaction and hands its rows to writeRows, which stores the
 * merged states and then brings the application rows into line with them. Reads are answered from
 * the engine's tables and not from the application's. Methods share statements cached by SQL text,
 * so each use binds, runs and then resets its statement through InUse.
 */
#include "sync/store/sqlite_store.h"

#include <sqlcipher/sqlite3.h>

#include <algorithm>

namespace tarvo::sync {

namespace {

// Runs whenever a store is constructed, so each table is made only if it is absent. A table that
// exists in an older form stays as it is, and addRowStamps and upgradeSnapshotTable bring those up
// to this form. The batch column is declared TEXT but also holds packed blobs: SQLite's TEXT
// affinity leaves a blob unconverted, which lets batchJsonAt tell the two kinds apart.
const QString engineScript = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS _sync_batches (scope TEXT NOT NULL, author TEXT NOT NULL, "
    "seq_from INTEGER NOT NULL, seq_to INTEGER NOT NULL, batch TEXT NOT NULL, "
    "PRIMARY KEY (scope, author, seq_from)) WITHOUT ROWID;\n"
    "CREATE TABLE IF NOT EXISTS _sync_versions (scope TEXT NOT NULL, author TEXT NOT NULL, "
    "seq INTEGER NOT NULL, PRIMARY KEY (scope, author)) WITHOUT ROWID;\n"
    // A row's columns with their stamps; a row whose columns all carry one stamp (every row as
    // its one change made it, which is most rows) keeps that stamp once, in `stamp`, and its
    // columns as plain values (rowColumns below).
    "CREATE TABLE IF NOT EXISTS _sync_rows (tbl TEXT NOT NULL, row_id TEXT NOT NULL, "
    "columns TEXT NOT NULL, deleted_at TEXT, stamp TEXT, PRIMARY KEY (tbl, row_id)) WITHOUT ROWID;\n"
    // A table with row ids (a snapshot is too large a row for a table without them: finding a
    // row by its key there reads the whole row) whose small columns come before the snapshot's
    // text, so reading a mark reads neither the snapshot nor its overflow pages.
    "CREATE TABLE IF NOT EXISTS _sync_snapshots (scope TEXT PRIMARY KEY, published INTEGER NOT NULL, mark TEXT, "
    "snapshot TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS _sync_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;\n");

// These names lack the reserved `_sync_` prefix, so the constructor's check lets a manifest list
// them, and each has the id column that columnsOf demands of a synced table.
const QString systemTableScript = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_revocations (id TEXT PRIMARY KEY, kind TEXT NOT NULL, "
    "device TEXT NOT NULL, by TEXT NOT NULL, at INTEGER NOT NULL, honoured TEXT, reason TEXT);\n"
    "CREATE TABLE IF NOT EXISTS sync_secrets (id TEXT PRIMARY KEY, secret TEXT NOT NULL, "
    "generation INTEGER NOT NULL, at INTEGER NOT NULL, ended INTEGER);\n"
    "CREATE TABLE IF NOT EXISTS sync_moves (id TEXT PRIMARY KEY, at INTEGER NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS sync_hq (id TEXT PRIMARY KEY, head TEXT NOT NULL, hosts TEXT NOT NULL, "
    "at INTEGER NOT NULL);\n");

// A plain insert with no conflict clause: a second batch with the same scope, author and first
// sequence breaks the primary key instead of replacing the one already held.
const QString insertBatchSql = QStringLiteral(
    "INSERT INTO _sync_batches (scope, author, seq_from, seq_to, batch) VALUES (?, ?, ?, ?, ?)");
// The stored sequence can rise but not fall. With 7 stored, an incoming 5 fails the WHERE and
// changes nothing, while a 9 replaces it, so callers need not compare first.
const QString raiseVersionSql = QStringLiteral(
    "INSERT INTO _sync_versions (scope, author, seq) VALUES (?, ?, ?) ON CONFLICT (scope, author) "
    "DO UPDATE SET seq = excluded.seq WHERE excluded.seq > _sync_versions.seq");
// writeStates puts one group of five parameters per row between this head and the tail. On
// conflict the tail replaces every stored field, nulls included, so a state without a tombstone
// clears an earlier deleted_at and a state with mixed stamps clears an earlier shared stamp.
const QString writeStatesHead = QStringLiteral("INSERT INTO _sync_rows (tbl, row_id, columns, deleted_at, stamp) VALUES ");
const QString writeStatesTail = QStringLiteral(" ON CONFLICT (tbl, row_id) DO UPDATE SET columns = excluded.columns, "
                                               "deleted_at = excluded.deleted_at, stamp = excluded.stamp");
const QString deleteStateSql = QStringLiteral("DELETE FROM _sync_rows WHERE tbl = ? AND row_id = ?");
// Compares the batch's last sequence, so a batch goes only when it is covered whole. With a bound
// of 5, batches 1 to 3 and 4 to 5 are dropped, while a batch 4 to 6 stays because 6 is not
// covered.
const QString dropBatchesSql = QStringLiteral(
    "DELETE FROM _sync_batches WHERE scope = ? AND author = ? AND seq_to <= ?");
const QString storeSnapshotSql = QStringLiteral(
    "INSERT INTO _sync_snapshots (scope, snapshot, published, mark) VALUES (?, ?, ?, ?) ON CONFLICT (scope) "
    "DO UPDATE SET snapshot = excluded.snapshot, published = excluded.published, mark = excluded.mark");
// The comparison is between texts, so keeping the newest stamp depends on Hlc's text form sorting
// in the same order as the stamps themselves.
const QString recordStampSql = QStringLiteral(
    "INSERT INTO _sync_meta (key, value) VALUES ('newest_hlc', ?) ON CONFLICT (key) "
    "DO UPDATE SET value = excluded.value WHERE excluded.value > _sync_meta.value");
const QString readRowSql = QStringLiteral("SELECT columns, deleted_at, stamp FROM _sync_rows WHERE tbl = ? AND row_id = ?");
const QString readRowsSql = QStringLiteral("SELECT row_id, columns, deleted_at, stamp FROM _sync_rows WHERE tbl = ?");
const QString rowColumnsSql = QStringLiteral("SELECT name FROM pragma_table_info('_sync_rows')");
const QString addRowStampSql = QStringLiteral("ALTER TABLE _sync_rows ADD COLUMN stamp TEXT");
// With the scope fixed, this order is that of the table's primary key, so SQLite can walk the key
// and needs no separate sort.
const QString batchesInSql = QStringLiteral(
    "SELECT batch FROM _sync_batches WHERE scope = ? ORDER BY author, seq_from");
// Tests the last sequence of each batch, so a batch that straddles the bound is returned whole:
// asked for what follows 5, a batch 4 to 6 comes back with 4 and 5 still in it.
const QString batchesAfterSql = QStringLiteral(
    "SELECT batch FROM _sync_batches WHERE scope = ? AND author = ? AND seq_to > ? ORDER BY seq_from");
const QString snapshotSql = QStringLiteral("SELECT snapshot, published FROM _sync_snapshots WHERE scope = ?");
const QString snapshotMarkSql = QStringLiteral("SELECT mark, published FROM _sync_snapshots WHERE scope = ?");
const QString snapshotColumnsSql = QStringLiteral("SELECT name FROM pragma_table_info('_sync_snapshots')");
const QString snapshotTableSql =
    QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '_sync_snapshots'");
// ALTER TABLE can neither reorder columns nor turn a WITHOUT ROWID table into one with row ids, so
// the rows are copied to a new table that then takes the old name. The placeholder becomes the old
// mark column where there is one, and NULL otherwise.
const QString upgradeSnapshotsSql = QStringLiteral(
    "CREATE TABLE _sync_snapshots_upgrade (scope TEXT PRIMARY KEY, published INTEGER NOT NULL, mark TEXT, "
    "snapshot TEXT NOT NULL);\n"
    "INSERT INTO _sync_snapshots_upgrade (scope, published, mark, snapshot) SELECT scope, published, %1, snapshot "
    "FROM _sync_snapshots;\n"
    "DROP TABLE _sync_snapshots;\n"
    "ALTER TABLE _sync_snapshots_upgrade RENAME TO _sync_snapshots;\n");
const QString unmarkedSnapshotsSql = QStringLiteral("SELECT scope, snapshot FROM _sync_snapshots WHERE mark IS NULL");
const QString fillMarkSql = QStringLiteral("UPDATE _sync_snapshots SET mark = ? WHERE scope = ?");
const QString versionsSql = QStringLiteral("SELECT scope, author, seq FROM _sync_versions");
const QString newestSql = QStringLiteral("SELECT value FROM _sync_meta WHERE key = 'newest_hlc'");

const QString idColumnName = QStringLiteral("id");

// A batch is kept packed (zlib, fastest level): a sale's batch repeats its keys, stamps and ids
// from change to change, and packed it takes a fifth of its text's room. Unpacked it is the
// batch's JSON text byte for byte. A batch kept as text (as earlier versions kept every batch)
// is read as it is.
constexpr int kPackLevel = 1;

// qCompress writes the unpacked length in four bytes ahead of the zlib stream, so what is stored
// is not a bare zlib stream and a plain inflate of it from the first byte fails.
QByteArray packBatch(const QByteArray& json)
{
    return qCompress(json, kPackLevel);
}

// The stored type of the value, not a flag or a version, decides how it is read, so packed and
// plain batches can stand side by side in one table.
QByteArray batchJsonAt(const SqliteStatement& query, int column)
{
    if (!query.isBlob(column))
        return query.columnBytes(column);
    const QByteArray packed = query.columnBytes(column);
    QByteArray json = qUncompress(packed);
    // qUncompress reports damaged input by returning an empty array. A batch's JSON text is not
    // empty, so an empty result can only mean failure.
    if (json.isEmpty())
        throw FormatError(QStringLiteral("A kept batch does not unpack"), QString::number(packed.size()) + QStringLiteral(" bytes"));
    return json;
}

// Does for SQL queries what batchJsonAt does for C++ callers. It is called from SQLite's C code,
// so a failure is reported through the context and not thrown. A null argument gives null.
void batchJsonFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    sqlite3_value* value = arguments[0];
    // The type is read before sqlite3_value_blob, which may convert the value and leave its
    // reported type undefined.
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The pointer is fetched before the byte count, the order SQLite asks for, so that the count
    // describes the form the pointer refers to.
    const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
    const QByteArray stored(bytes, sqlite3_value_bytes(value));
    const QByteArray json = type == SQLITE_BLOB ? qUncompress(stored) : stored;
    if (type == SQLITE_BLOB && json.isEmpty()) {
        sqlite3_result_error(context, "A kept batch does not unpack", -1);
        return;
    }
    // SQLITE_TRANSIENT makes SQLite take its own copy before this call returns. The array is local
    // and its memory goes when the function ends.
    sqlite3_result_text64(context, json.constData(), sqlite3_uint64(json.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Resets a cached statement when a use of it ends, so it holds no read cursor.
struct InUse {
    SqliteStatement& statement;
    // Runs when an exception leaves the block too, so a statement that failed midway can be bound
    // again at its next use.
    ~InUse() { statement.reset(); }
};

// Binds whichever type the value holds at a parameter index that counts from 1.
void bindValue(SqliteStatement& statement, int index, const SyncValue& value)
{
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // Null and bool are picked out before the general case. SQLite has no boolean type, so
            // true is stored as the integer 1 and false as 0.
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                statement.bindNull(index);
            else if constexpr (std::is_same_v<T, bool>)
                statement.bind(index, qint64(v ? 1 : 0));
            else
                statement.bind(index, v);
        },
        value);
}

QString markText(const SnapshotMark& mark)
{
    return QString::fromUtf8(json::dump(mark.toJson()));
}

// Parses the whole snapshot to obtain its small mark. That cost is why marks have a column of
// their own, and why this is used only while upgrading the table.
SnapshotMark markOf(const QString& snapshotText)
{
    return Snapshot::fromJson(json::parse(snapshotText.toUtf8())).mark();
}

// A state as `_sync_rows` holds it: with `stamp`, the columns' plain values that all carry it;
// without, every column as [value, stamp] (columnsFromJson), as rows with stamps of their own and
// every row written before the shared stamp was kept apart are stored.
RowState stateFrom(const QByteArray& columns, const std::optional<QString>& deletedAt, const std::optional<QString>& stamp)
{
    // No deletion time means no tombstone. A stored one is kept next to the columns, so a deleted
    // row's state can still carry its values.
    std::optional<Hlc> tombstone = deletedAt ? std::optional(Hlc::parse(*deletedAt)) : std::nullopt;
    const Json parsed = json::parse(columns);
    // A null stamp selects the older layout. It is the only sign of which layout the JSON has, so
    // the columns and the stamp must be written together, as storedColumns and writeStates do.
    if (!stamp)
        return RowState(columnsFromJson(parsed), std::move(tombstone));
    const Hlc shared = Hlc::parse(*stamp);
    const Json& object = json::asObject(parsed, "columns");
    // Each plain value is given the shared stamp again: columns {"qty":3} with stamp S become qty
    // = 3 stamped S, the same state as {"qty":[3,S]} without one.
    ColumnValues values;
    values.reserve(qsizetype(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = json::fromUtf8(it.key());
        auto value = syncValueFromJson(it.value());
        if (!value)
            throw ArgumentError(QStringLiteral("Column values are null, bool, int or String"), name,
                                json::excerpt(it.value()));
        values.set(name, ColumnValue{std::move(*value), shared});
    }
    return RowState(std::move(values), std::move(tombstone));
}

// How a state's columns are stored: their one stamp apart when they share one.
struct StoredColumns {
    QString columns;
    std::optional<QString> stamp;
};

// Chooses the layout stateFrom will read. If qty = 3 and name = "x" both carry stamp S, the result
// is {"qty":3,"name":"x"} with S apart; if name carries T instead, both columns are written as
// pairs of value and stamp and no stamp is returned.
StoredColumns storedColumns(const ColumnValues& columns)
{
    const Hlc* shared = nullptr;
    for (const auto& [name, column] : columns) {
        // Comparing each column with the one before it is enough, because equality carries along
        // the chain. The first difference settles the layout.
        if (shared && !(column.hlc == *shared))
            return {QString::fromUtf8(json::dump(columnsToJson(columns))), std::nullopt};
        shared = &column.hlc;
    }
    // A state with no columns has no stamp to share, so it takes the layout without one.
    if (!shared)
        return {QString::fromUtf8(json::dump(columnsToJson(columns))), std::nullopt};
    Json values = Json::object();
    for (const auto& [name, column] : columns)
        values[name.toStdString()] = syncValueToJson(column.value);
    return {QString::fromUtf8(json::dump(values)), shared->toString()};
}

} // namespace

// Keeps a pointer to the database, which must therefore outlive the store. Manifest tables with
// the reserved prefix are refused before anything is created, since application rows would
// otherwise be written into the engine's own tables. The script doesn't alter tables that exist,
// so an older file also needs addRowStamps and upgradeSnapshotTable before rows or snapshots are
// used through the store.
SqliteSyncStore::SqliteSyncStore(SqliteDatabase& database, SyncManifest manifest)
    : m_db(&database), m_manifest(std::move(manifest)), m_statements(database)
{
    for (const auto& [table, spec] : m_manifest.tables()) {
        if (table.startsWith(QStringLiteral("_sync_")))
            throw ArgumentError(QStringLiteral("Reserved table name"), QStringLiteral("manifest"), table);
    }
    m_db->execute(schema());
}

// Joined once, on the first call, and kept for the life of the program, so the returned reference
// stays valid.
const QString& SqliteSyncStore::schema()
{
    static const QString script = engineScript + systemTableScript;
    return script;
}

// Registers the function on this one connection, as SQLite functions belong to a connection and
// not to the file: each connection whose queries name sync_batch_json needs its own call.
// SQLITE_DIRECTONLY keeps it out of triggers and views, and SQLITE_DETERMINISTIC tells SQLite that
// equal input gives equal output.
void SqliteSyncStore::addBatchJsonFunction(SqliteDatabase& database)
{
    const int code = sqlite3_create_function_v2(database.handle(), "sync_batch_json", 1,
                                                SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                                batchJsonFunction, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        throw StateError(QStringLiteral("The batch text function could not be added: ")
                         + QString::fromUtf8(sqlite3_errstr(code)));
}

// Adds the shared stamp column to an older row table and may be called again, since a table that
// has the column is left alone.
void SqliteSyncStore::addRowStamps(SqliteDatabase& database)
{
    QStringList columns;
    {
        // The inner block ends the query before the table is altered, so no read of the schema is
        // still open then.
        SqliteStatement query = database.prepare(rowColumnsSql);
        while (query.step())
            columns << query.columnText(0);
    }
    // No table yet (the engine's script makes it in today's form), or already there.
    if (columns.isEmpty() || columns.contains(QStringLiteral("stamp")))
        return;
    // Rows already there get a null stamp, which stateFrom reads as the layout with a stamp on
    // each column. They stay readable without being rewritten, and each moves to the shared form
    // when it is next written with equal stamps.
    database.execute(addRowStampSql);
}

// Brings an older snapshot table to the layout the engine's script creates. Two things make a
// table old: it was made without row ids, or its mark is absent or comes after the snapshot text.
void SqliteSyncStore::upgradeSnapshotTable(SqliteDatabase& database)
{
    // The columns in their order; none when the file has no snapshot table yet.
    QStringList columns;
    {
        SqliteStatement query = database.prepare(snapshotColumnsSql);
        while (query.step())
            columns << query.columnText(0);
    }
    if (columns.isEmpty())
        return;
    const bool hasMark = columns.contains(QStringLiteral("mark"));
    QString created;
    {
        // The column list doesn't show whether a table has row ids, so the CREATE statement that
        // SQLite keeps in sqlite_master is searched for it.
        SqliteStatement table = database.prepare(snapshotTableSql);
        if (table.step())
            created = table.columnText(0);
    }
    const bool withoutRowIds = created.contains(QStringLiteral("WITHOUT ROWID"), Qt::CaseInsensitive);
    const bool markFirst = hasMark && columns.indexOf(QStringLiteral("mark")) < columns.indexOf(QStringLiteral("snapshot"));
    // A rebuilt table meets both conditions, so a later call ends here and copies nothing.
    if (markFirst && !withoutRowIds)
        return;
    // An older form: the table is made again in today's form (row ids, small columns first) and
    // each snapshot's missing mark is filled from the snapshot itself.
    database.execute(upgradeSnapshotsSql.arg(hasMark ? QStringLiteral("mark") : QStringLiteral("NULL")));
    // The marks are collected first and written once the query is gone, so the updates don't
    // change the table while it is being walked.
    QList<std::pair<QString, QString>> marks;
    {
        SqliteStatement unmarked = database.prepare(unmarkedSnapshotsSql);
        while (unmarked.step())
            marks.append({unmarked.columnText(0), markText(markOf(unmarked.columnText(1)))});
    }
    SqliteStatement fill = database.prepare(fillMarkSql);
    for (const auto& [scope, mark] : marks) {
        // A statement that has been stepped must be reset before it takes new bindings. The first
        // pass resets one that has not run yet, which does nothing.
        fill.reset();
        fill.bind(1, mark);
        fill.bind(2, scope);
        fill.run();
    }
}

SqliteSyncStore::~SqliteSyncStore() = default;

// Table and column names can't be bound as parameters, so they enter the SQL as text. Nothing is
// escaped here, which makes the identifier check the one gate a name passes: build SQL from names
// through this method.
QString SqliteSyncStore::quote(const QString& name)
{
    if (!isSyncIdentifier(name))
        throw ArgumentError(QStringLiteral("Not a sync identifier"), QStringLiteral("identifier"), name);
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Hands out a shared statement, the same one for the same text. Two overlapping uses of one text
// would rebind and reset each other, so finish with a statement, usually by ending its InUse,
// before calling anything that runs the same SQL.
SqliteStatement& SqliteSyncStore::statement(const QString& sql)
{
    return m_statements.statement(sql);
}

// Reads a table's columns on first use and answers from the cache afterwards, so a column added to
// the table later is not seen by a store that has already asked.
const SqliteSyncStore::TableColumns& SqliteSyncStore::columnsOf(const QString& table)
{
    const auto cached = m_columns.constFind(table);
    if (cached != m_columns.constEnd())
        return *cached;
    SqliteStatement info = m_db->prepare(QStringLiteral("PRAGMA table_info(") + quote(table) + QLatin1Char(')'));
    int nameColumn = -1, notNullColumn = -1, defaultColumn = -1;
    for (int i = 0; i < info.columnCount(); ++i) {
        const QString name = info.columnName(i);
        if (name == QStringLiteral("name"))
            nameColumn = i;
        else if (name == QStringLiteral("notnull"))
            notNullColumn = i;
        else if (name == QStringLiteral("dflt_value"))
            defaultColumn = i;
    }
    if (nameColumn < 0 || notNullColumn < 0 || defaultColumn < 0)
        throw StateError(QStringLiteral("The table information of ") + table + QStringLiteral(" is incomplete"));
    TableColumns columns;
    while (info.step()) {
        const QString name = info.columnText(nameColumn);
        columns.names.insert(name);
        // Required means NOT NULL with no default, as an insert that leaves such a column out
        // fails. `qty INTEGER NOT NULL` is required and `qty INTEGER NOT NULL DEFAULT 0` is not.
        // The id is left out because each write supplies it separately.
        if (name != idColumnName && info.columnInt(notNullColumn) != 0 && info.isNull(defaultColumn))
            columns.required.insert(name);
    }
    if (!columns.names.contains(idColumnName))
        throw StateError(QStringLiteral("Synced table ") + table + QStringLiteral(" needs an id primary key column"));
    return *m_columns.insert(table, columns);
}

void SqliteSyncStore::raiseVersion(const QString& scope, const QString& author, qint64 seq)
{
    SqliteStatement& raise = statement(raiseVersionSql);
    InUse use{raise};
    raise.bind(1, scope);
    raise.bind(2, author);
    raise.bind(3, seq);
    raise.run();
}

void SqliteSyncStore::recordStamp(const Hlc& stamp)
{
    SqliteStatement& record = statement(recordStampSql);
    InUse use{record};
    record.bind(1, stamp.toString());
    record.run();
}

// Sorts a state into one of three writes: a delete when it isn't live, an upsert when it carries
// every required column, and a partial write otherwise. The plan holds pointers to the key and to
// the state's values, so both must outlive it, as they do in writeRows.
SqliteSyncStore::RowWrite SqliteSyncStore::planRow(const RowKey& key, const RowState& state)
{
    RowWrite plan{&key, state.isLive(), true, {}, {}};
    if (!plan.live)
        return plan;
    // Only columns the application table has; the row id travels apart from the columns and is
    // never overwritten. Values of other columns stay in _sync_rows.
    const TableColumns& tableColumns = columnsOf(key.first);
    // Column names are unique in a state, so the count reaches the size of the required set only
    // when each required column is present. With name and qty required and only name carried, 1 is
    // not 2 and the plan is partial; with none required, 0 equals 0 and it is full.
    qsizetype requiredCarried = 0;
    for (const auto& [name, column] : state.columns()) {
        if (name != idColumnName && tableColumns.names.contains(name)) {
            plan.names << quote(name);
            plan.values << &column.value;
            if (tableColumns.required.contains(name)) {
                // An explicit null in a required column is refused here with the row and column
                // named, before SQLite would fail the whole statement on its constraint.
                if (std::holds_alternative<std::nullptr_t>(column.value))
                    throw BatchRejected(key.first + QStringLiteral(" row ") + key.second
                                        + QStringLiteral(" has no value for the required column ") + name);
                ++requiredCarried;
            }
        }
    }
    plan.full = requiredCarried == tableColumns.required.size();
    return plan;
}

// Rows go to SQLite several to a statement: every run of a statement allocates its cursors and
// record buffers afresh, and with the cipher's memory security each allocation locks and wipes
// memory, which costs far more than the row itself (this SQLCipher is built without lookaside,
// so SQLite has no cheaper place for them). Up to 128 rows share a run; the statements are
// cached by their text, so only a few row counts are used (1 to 8, then powers of two).
qsizetype SqliteSyncStore::rowsPerStatement(qsizetype remaining, qsizetype parametersPerRow) const
{
    // Passing -1 reads the limit without changing it. With a limit of 999 and 5 parameters per
    // row, at most 199 rows fit. The outer max keeps the result at 1 or more, so the callers'
    // loops move forward.
    const qsizetype most = std::max<qsizetype>(1, sqlite3_limit(m_db->handle(), SQLITE_LIMIT_VARIABLE_NUMBER, -1)
                                                      / std::max<qsizetype>(1, parametersPerRow));
    const qsizetype n = std::min(remaining, most);
    if (n <= 8)
        return n;
    // Doubles while the next size still fits. For 300 rows and a high enough limit, the successive
    // calls give 128, 128, 32, 8 and 4.
    qsizetype size = 8;
    while (size * 2 <= std::min<qsizetype>(n, 128))
        size *= 2;
    return size;
}

void SqliteSyncStore::writeStates(const QList<std::pair<const RowKey*, const RowState*>>& rows)
{
    for (qsizetype at = 0; at < rows.size();) {
        const qsizetype count = rowsPerStatement(rows.size() - at, 5);
        QString sql = writeStatesHead;
        for (qsizetype i = 0; i < count; ++i)
            sql += i ? QStringLiteral(", (?, ?, ?, ?, ?)") : QStringLiteral("(?, ?, ?, ?, ?)");
        sql += writeStatesTail;
        // The statement and its InUse live for one pass of the loop, so it is already reset when
        // the next pass asks for the same text.
        SqliteStatement& write = statement(sql);
        InUse use{write};
        for (qsizetype i = 0; i < count; ++i) {
            const auto& [key, state] = rows[at + i];
            // Parameters are numbered across the whole statement, five to a row: the row with i =
            // 2 uses 11 to 15.
            const int base = int(i * 5);
            const StoredColumns stored = storedColumns(state->columns());
            write.bind(base + 1, key->first);
            write.bind(base + 2, key->second);
            write.bind(base + 3, stored.columns);
            if (state->deletedAt())
                write.bind(base + 4, state->deletedAt()->toString());
            else
                write.bindNull(base + 4);
            if (stored.stamp)
                write.bind(base + 5, *stored.stamp);
            else
                write.bindNull(base + 5);
        }
        write.run();
        at += count;
    }
}

// Expects names already quoted, as planRow leaves them, and quotes the table itself. The id comes
// first, so values are bound from the second parameter of each group. For table item, the column
// "qty" and two rows it gives INSERT INTO "item" ("id", "qty") VALUES (?, ?), (?, ?).
QString SqliteSyncStore::insertSql(const QString& table, const QStringList& names, qsizetype rows)
{
    QString columnList = QStringLiteral("\"id\"");
    QString marks = QStringLiteral("(?");
    for (const QString& name : names) {
        columnList += QStringLiteral(", ") + name;
        marks += QStringLiteral(", ?");
    }
    marks += QLatin1Char(')');
    QString sql = QStringLiteral("INSERT INTO ") + quote(table) + QStringLiteral(" (") + columnList
        + QStringLiteral(") VALUES ") + marks;
    for (qsizetype i = 1; i < rows; ++i)
        sql += QStringLiteral(", ") + marks;
    return sql;
}

// Writes the plans from `from` up to but not including `to`. The SQL is built from the first plan
// alone, so the range must not be empty and its plans must all have the same table and the same
// names in the same order; writeRows groups them that way.
void SqliteSyncStore::upsertRows(const QList<RowWrite>& plans, qsizetype from, qsizetype to)
{
    const QString& table = plans[from].key->first;
    const QStringList& names = plans[from].names;
    const qsizetype perRow = names.size() + 1;
    for (qsizetype at = from; at < to;) {
        const qsizetype count = rowsPerStatement(to - at, perRow);
        QString sql = insertSql(table, names, count) + QStringLiteral(" ON CONFLICT (id) DO ");
        // A state may carry none of the table's columns besides the id. UPDATE SET needs at least
        // one assignment, so an existing row is then left alone and a missing one is made from its
        // id.
        if (names.isEmpty()) {
            sql += QStringLiteral("NOTHING");
        } else {
            sql += QStringLiteral("UPDATE SET ");
            // Only the carried columns are assigned, so the other columns of an existing row keep
            // their values.
            for (qsizetype i = 0; i < names.size(); ++i)
                sql += (i ? QStringLiteral(", ") : QString()) + names[i] + QStringLiteral(" = excluded.") + names[i];
        }
        SqliteStatement& upsert = statement(sql);
        InUse use{upsert};
        for (qsizetype r = 0; r < count; ++r) {
            const RowWrite& plan = plans[at + r];
            // With two columns a row takes three parameters, so the second row (r = 1) has its id
            // at 4 and its values at 5 and 6.
            const int base = int(r * perRow);
            upsert.bind(base + 1, plan.key->second);
            for (qsizetype i = 0; i < plan.values.size(); ++i)
                bindValue(upsert, int(base + i + 2), *plan.values[i]);
        }
        upsert.run();
        at += count;
    }
}

// A state that lacks some NOT NULL column. SQLite checks NOT NULL on the proposed row before it
// sees a conflict, so such a state would fail an upsert even for a row that exists: it updates
// the carried columns of an existing row and is inserted only when the row is missing.
void SqliteSyncStore::writePartialRow(const RowWrite& plan)
{
    const auto& [table, rowId] = *plan.key;
    const QString quoted = quote(table);
    if (!plan.names.isEmpty()) {
        QString sql = QStringLiteral("UPDATE ") + quoted + QStringLiteral(" SET ");
        for (qsizetype i = 0; i < plan.names.size(); ++i)
            sql += (i ? QStringLiteral(", ") : QString()) + plan.names[i] + QStringLiteral(" = ?");
        sql += QStringLiteral(" WHERE id = ?");
        SqliteStatement& update = statement(sql);
        InUse use{update};
        for (qsizetype i = 0; i < plan.values.size(); ++i)
            bindValue(update, int(i + 1), *plan.values[i]);
        // The id's parameter stands in the WHERE clause after the assignments, so it takes the
        // index after the last value.
        update.bind(int(plan.values.size() + 1), rowId);
        update.run();
        // SQLite counts a matched row as changed even if its new values equal the old ones, so
        // zero means that the row doesn't exist.
        if (m_db->changes() > 0)
            return;
    } else {
        // With no column to set there is nothing to update, so it only remains to ask whether the
        // row is there.
        SqliteStatement& exists = statement(QStringLiteral("SELECT 1 FROM ") + quoted + QStringLiteral(" WHERE id = ?"));
        InUse use{exists};
        exists.bind(1, rowId);
        if (exists.step())
            return;
    }
    // A row that is not there yet can't be made without its required columns: what brought it
    // is refused, and nothing of it is kept.
    QStringList missing;
    for (const QString& name : columnsOf(table).required) {
        // The plan's names are quoted and the required ones are not, so each is quoted before the
        // comparison.
        if (!plan.names.contains(quote(name)))
            missing << name;
    }
    if (!missing.isEmpty()) {
        // Sorting makes the message the same each time, whatever order the set yields its names
        // in.
        missing.sort();
        throw BatchRejected(table + QStringLiteral(" row ") + rowId + QStringLiteral(" lacks the required column ")
                            + missing.join(QStringLiteral(", ")));
    }
    SqliteStatement& insert = statement(insertSql(table, plan.names, 1));
    InUse use{insert};
    insert.bind(1, rowId);
    for (qsizetype i = 0; i < plan.values.size(); ++i)
        bindValue(insert, int(i + 2), *plan.values[i]);
    insert.run();
}

// Removes only the application's copy and leaves the merged state alone, so a tombstone written by
// writeStates stays. Deleting a row that isn't there changes nothing and is no error.
void SqliteSyncStore::deleteAppRow(const RowKey& key)
{
    SqliteStatement& remove = statement(QStringLiteral("DELETE FROM ") + quote(key.first) + QStringLiteral(" WHERE id = ?"));
    InUse use{remove};
    remove.bind(1, key.second);
    remove.run();
}

// The merged states first, then the application rows in the order given; a run of rows of one
// table that carry the same columns goes in together.
void SqliteSyncStore::writeRows(const QList<std::pair<const RowKey*, const RowState*>>& rows)
{
    if (rows.isEmpty())
        return;
    writeStates(rows);
    // All plans are made before the first application row is written, so a null in a required
    // column stops the call while those tables are still untouched.
    QList<RowWrite> plans;
    plans.reserve(rows.size());
    for (const auto& [key, state] : rows)
        plans << planRow(*key, *state);
    for (qsizetype i = 0; i < plans.size();) {
        const RowWrite& plan = plans[i];
        if (!plan.live) {
            deleteAppRow(*plan.key);
            ++i;
        } else if (!plan.full) {
            writePartialRow(plan);
            ++i;
        } else {
            // Only neighbours are joined, which keeps the given order. Two rows of table A, one of
            // B and another of A, all with the same columns, go in as runs of 2, 1 and 1.
            qsizetype end = i + 1;
            while (end < plans.size() && plans[end].live && plans[end].full
                   && plans[end].key->first == plan.key->first && plans[end].names == plan.names)
                ++end;
            upsertRows(plans, i, end);
            i = end;
        }
    }
}

// Forgets the row altogether, merged state included. A deletion that must be remembered goes
// through writeRows instead, as a state that isn't live and keeps its tombstone.
void SqliteSyncStore::deleteRow(const RowKey& key)
{
    {
        SqliteStatement& remove = statement(deleteStateSql);
        InUse use{remove};
        remove.bind(1, key.first);
        remove.bind(2, key.second);
        remove.run();
    }
    deleteAppRow(key);
}

// Stores a batch with the merged states it led to, in one transaction: the batch, its author's
// version, the rows and the newest stamp are kept together or not at all. An exception on the way,
// such as BatchRejected, leaves before the commit at the end.
void SqliteSyncStore::commit(const ChangeBatch& batch, const RowStates& rows)
{
    SqliteTransaction transaction(*m_db);
    const QString scope = batch.scope().toString();
    {
        SqliteStatement& insert = statement(insertBatchSql);
        InUse use{insert};
        insert.bind(1, scope);
        insert.bind(2, batch.author());
        insert.bind(3, batch.seqFrom());
        insert.bind(4, batch.seqTo());
        insert.bind(5, packBatch(batch.toJsonText()));
        insert.run();
    }
    raiseVersion(scope, batch.author(), batch.seqTo());
    QList<std::pair<const RowKey*, const RowState*>> written;
    // The list holds pointers into `rows`, so no state is copied. The map must stay unchanged
    // until writeRows returns.
    written.reserve(rows.size());
    for (auto it = rows.cbegin(); it != rows.cend(); ++it)
        written.append({&it.key(), &it.value()});
    writeRows(written);
    // Looks at every change because no stamp order is assumed within the batch, which must hold at
    // least one change. recordStamp then keeps the stored stamp if that is newer still.
    const Hlc* newest = nullptr;
    for (const Change& change : batch.changes()) {
        if (!newest || change.hlc() > *newest)
            newest = &change.hlc();
    }
    recordStamp(*newest);
    transaction.commit();
}

// Puts a snapshot in place of the history it covers. For each author in the cut, the batches that
// end at or before the author's sequence are dropped, then the snapshot replaces the one held for
// the scope and the rows are written. One transaction spans it all, so batches don't go without
// the snapshot that stands for them.
void SqliteSyncStore::rebase(const Snapshot& snapshot, bool published, const RowChanges& rows)
{
    SqliteTransaction transaction(*m_db);
    const QString scope = snapshot.scope().toString();
    for (auto it = snapshot.cut().cbegin(); it != snapshot.cut().cend(); ++it) {
        {
            SqliteStatement& drop = statement(dropBatchesSql);
            InUse use{drop};
            drop.bind(1, scope);
            drop.bind(2, it.key());
            drop.bind(3, it.value());
            drop.run();
        }
        // The version rises even when no batch of that author was held, because the snapshot
        // already contains those changes. A version beyond the cut stays as it is.
        raiseVersion(scope, it.key(), it.value());
    }
    {
        SqliteStatement& store = statement(storeSnapshotSql);
        InUse use{store};
        store.bind(1, scope);
        store.bind(2, QString::fromUtf8(json::dump(snapshot.toJson())));
        store.bind(3, qint64(published ? 1 : 0));
        store.bind(4, markText(snapshot.mark()));
        store.run();
    }
    // Deletions keep their place among the writes.
    QList<std::pair<const RowKey*, const RowState*>> written;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // A key without a state means the row is to be deleted. For write A, write B, delete C,
        // write D, the calls are writeRows(A, B), deleteRow(C) and writeRows(D).
        if (it.value()) {
            written.append({&it.key(), &*it.value()});
        } else {
            // The writes gathered so far must go out before the deletion to keep that order.
            // Between two deletions in a row the list is empty and writeRows returns at once.
            writeRows(written);
            written.clear();
            deleteRow(it.key());
        }
    }
    writeRows(written);
    // A snapshot may have no newest stamp, and the recorded one is then left alone.
    if (snapshot.newest())
        recordStamp(*snapshot.newest());
    transaction.commit();
}

// Fetches many states with few statements. A key that has no state is simply absent from the
// result, so callers must look for it and not count on one entry per key.
RowStates SqliteSyncStore::rowsAt(const QList<RowKey>& keys)
{
    RowStates states;
    for (qsizetype at = 0; at < keys.size();) {
        const qsizetype count = rowsPerStatement(keys.size() - at, 2);
        QString sql = QStringLiteral("SELECT r.tbl, r.row_id, r.columns, r.deleted_at, r.stamp FROM (VALUES ");
        for (qsizetype i = 0; i < count; ++i)
            sql += i ? QStringLiteral(", (?, ?)") : QStringLiteral("(?, ?)");
        // SQLite names the columns of a VALUES list column1 and column2. It also keeps the table
        // order of a CROSS JOIN, so the keys form the outer loop and each is looked up by primary
        // key instead of the row table being scanned.
        sql += QStringLiteral(") AS k CROSS JOIN _sync_rows AS r ON r.tbl = k.column1 AND r.row_id = k.column2");
        SqliteStatement& query = statement(sql);
        InUse use{query};
        for (qsizetype i = 0; i < count; ++i) {
            query.bind(int(2 * i + 1), keys[at + i].first);
            query.bind(int(2 * i + 2), keys[at + i].second);
        }
        while (query.step())
            states.insert({query.columnText(0), query.columnText(1)},
                          stateFrom(query.columnBytes(2), query.columnOptText(3), query.columnOptText(4)));
        at += count;
    }
    return states;
}

// Returns every state held for the tables, deleted rows included; liveRows filters those out.
RowStates SqliteSyncStore::rowsIn(const QStringList& tables)
{
    RowStates states;
    for (const QString& table : tables) {
        SqliteStatement& query = statement(readRowsSql);
        InUse use{query};
        query.bind(1, table);
        while (query.step())
            states.insert({table, query.columnText(0)},
                          stateFrom(query.columnBytes(1), query.columnOptText(2), query.columnOptText(3)));
    }
    return states;
}

// Needs the batch in the query's first column and its parameters already bound. Resetting is left
// to the caller, whose InUse outlasts this call.
QList<ChangeBatch> SqliteSyncStore::readBatches(SqliteStatement& query)
{
    QList<ChangeBatch> batches;
    while (query.step())
        batches << ChangeBatch::fromJson(json::parse(batchJsonAt(query, 0)));
    return batches;
}

// A deleted row still yields a state, with its tombstone. Nothing is returned only when no state
// is held for the row.
std::optional<RowState> SqliteSyncStore::row(const QString& table, const QString& rowId)
{
    SqliteStatement& query = statement(readRowSql);
    InUse use{query};
    query.bind(1, table);
    query.bind(2, rowId);
    if (!query.step())
        return std::nullopt;
    return stateFrom(query.columnBytes(0), query.columnOptText(1), query.columnOptText(2));
}

// Takes its values from the merged states, so columns that the application table doesn't have are
// included too. The result is ordered by row id.
QMap<QString, SyncValues> SqliteSyncStore::liveRows(const QString& table)
{
    QMap<QString, SyncValues> live;
    const RowStates states = rowsIn({table});
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        if (it.value().isLive())
            live.insert(it.key().second, it.value().values());
    }
    return live;
}

QList<ChangeBatch> SqliteSyncStore::batchesIn(const SyncScope& scope)
{
    SqliteStatement& query = statement(batchesInSql);
    InUse use{query};
    query.bind(1, scope.toString());
    return readBatches(query);
}

QList<ChangeBatch> SqliteSyncStore::batchesAfter(const SyncScope& scope, const QString& author, qint64 seq)
{
    SqliteStatement& query = statement(batchesAfterSql);
    InUse use{query};
    query.bind(1, scope.toString());
    query.bind(2, author);
    query.bind(3, seq);
    return readBatches(query);
}

std::optional<StoredSnapshot> SqliteSyncStore::snapshot(const SyncScope& scope)
{
    SqliteStatement& query = statement(snapshotSql);
    InUse use{query};
    query.bind(1, scope.toString());
    if (!query.step())
        return std::nullopt;
    return StoredSnapshot{query.columnInt(1) == 1, Snapshot::fromJson(json::parse(query.columnText(0).toUtf8()))};
}

std::optional<SnapshotMark> SqliteSyncStore::snapshotMark(const SyncScope& scope)
{
    const std::optional<HeldSnapshotMark> held = heldSnapshotMark(scope);
    if (!held)
        return std::nullopt;
    return held->mark;
}

// Answers from the small columns where it can. If the mark is null, the whole snapshot is parsed,
// and the result isn't written back, so each later call for that scope pays the same cost until a
// mark is stored.
std::optional<HeldSnapshotMark> SqliteSyncStore::heldSnapshotMark(const SyncScope& scope)
{
    SqliteStatement& query = statement(snapshotMarkSql);
    InUse use{query};
    query.bind(1, scope.toString());
    if (!query.step())
        return std::nullopt;
    const std::optional<QString> mark = query.columnOptText(0);
    if (mark)
        return HeldSnapshotMark{query.columnInt(1) == 1, SnapshotMark::fromJson(json::parse(mark->toUtf8()))};
    // Not filled: read it from the snapshot itself.
    query.reset();
    // Runs a different SQL text and so a different cached statement from the one this method's
    // InUse still holds.
    const std::optional<StoredSnapshot> stored = snapshot(scope);
    if (!stored)
        return std::nullopt;
    return HeldSnapshotMark{stored->published, stored->snapshot.mark()};
}

// Built from the versions table and not from the batches, so it still counts changes whose batches
// rebase has dropped.
VersionVector SqliteSyncStore::versionVector()
{
    SqliteStatement& query = statement(versionsSql);
    InUse use{query};
    VersionVector vector;
    while (query.step())
        vector.advance(SyncScope::parse(query.columnText(0)), query.columnText(1), query.columnInt(2));
    return vector;
}

// Empty until a commit, or a rebase whose snapshot has a newest stamp, has recorded one.
std::optional<Hlc> SqliteSyncStore::newestHlc()
{
    SqliteStatement& query = statement(newestSql);
    InUse use{query};
    if (!query.step())
        return std::nullopt;
    return Hlc::parse(query.columnText(0));
}

} // namespace tarvo::sync

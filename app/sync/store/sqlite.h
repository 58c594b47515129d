#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvo::sync {

// A failure reported by SQLite, with SQLite's own message and its (extended) result code.
class SqliteError : public Error {
public:
    SqliteError(QString message, int code) : Error(std::move(message)), m_code(code) {}
    int code() const noexcept { return m_code; }
    QString typeName() const override { return QStringLiteral("SqliteError"); }

private:
    int m_code;
};

class SqliteStatement;

// Memory SQLite takes without going through the cipher's locking, wiping allocator: a page cache
// for the process, given to SQLite before its first use and locked in memory where the system
// allows it; it is wiped whenever the last connection has closed. (SQLCipher as packaged here
// is built without lookaside, so there is no per-connection buffer to give it.)
struct SqliteMemory {
    // Bytes of the process's page cache buffer; 0 when SQLite was already in use and refused it.
    qsizetype pageCacheBytes = 0;
    // Pages currently taken from that buffer.
    qsizetype pageCacheSlotsUsed = 0;
    static SqliteMemory now();
    // Whether the page cache buffer holds these bytes anywhere (for tests of the wipe).
    static bool pageCacheHolds(const QByteArray& bytes);
};

// One connection to a database file. Every call checks SQLite's result code and raises
// SqliteError with SQLite's message on failure. Closed when destroyed.
// Told, on the thread that writes, of each row a statement of one connection inserts, updates
// or deletes in an ordinary table (SQLite's update hook: not in a WITHOUT ROWID table, and not
// the rows of a table emptied whole by a DELETE without WHERE and without triggers), and of each
// commit and roll-back of that connection. It must not use the connection from these calls.
class RowChangeListener {
public:
    enum class Change { Insert, Update, Delete };

    virtual ~RowChangeListener() = default;
    virtual void rowChanged(Change change, std::string_view table, qint64 rowid) = 0;
    // The changes told since the last commit or roll-back are kept now.
    virtual void committed() = 0;
    // The changes told since the last commit or roll-back are undone.
    virtual void rolledBack() = 0;
};

class SqliteDatabase {
public:
    // Opens (creating when missing) the file at `path` for reading and writing.
    static SqliteDatabase open(const QString& path);

    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;
    ~SqliteDatabase();

    // Runs one or more statements that take no parameters, discarding any rows.
    void execute(const QString& sql);
    // A prepared statement with positional "?" parameters.
    SqliteStatement prepare(const QString& sql);
    // Rows changed by the last INSERT, UPDATE or DELETE.
    qint64 changes() const;
    // Sets an integer connection option (sqlite3_db_config).
    void setConfig(int option, int value);
    bool inTransaction() const;
    // Tells `listener` of the changes of the main database's tables from now on, until the
    // connection closes or another listener (or none) is set; the listener must outlive that.
    void setRowChangeListener(RowChangeListener* listener);
    void close();

    sqlite3* handle() const { return m_db; }
    // SQLite's message for the last failure on this connection.
    QString lastMessage() const;

    // The files that hold a database at `path`: the file itself and its rollback journal.
    // The database runs in SQLite's default rollback-journal mode (never WAL), so there are no
    // "-wal" or "-shm" files; whoever deletes a database deletes every file listed here.
    static QStringList fileSet(const QString& path);
    // Deletes every file of the database at `path` that exists (the connection must be closed);
    // StateError "Can't delete <file>" for the first one that stays.
    static void removeFiles(const QString& path);

private:
    friend class SqliteTransaction;
    explicit SqliteDatabase(sqlite3* db) : m_db(db) {}
    [[noreturn]] void fail(int code) const;
    // Runs one of the transaction statements, prepared once and kept in `slot`: parsing them
    // anew for every transaction costs allocations, each locked and wiped by the cipher.
    void runKept(sqlite3_stmt*& slot, const char* sql);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_begin = nullptr;
    sqlite3_stmt* m_commit = nullptr;
    sqlite3_stmt* m_rollback = nullptr;
};

// A prepared statement. Parameters are numbered from 1 in the order of the "?" marks.
class SqliteStatement {
public:
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    ~SqliteStatement();

    void bindNull(int index);
    void bind(int index, qint64 value);
    void bind(int index, const QString& value);
    void bind(int index, const QByteArray& blob);

    // Runs the statement to its next row: true when a row is ready, false when it is done.
    bool step();
    // Runs a statement that gives no rows (or whose rows are of no interest) to its end.
    void run();
    // Ready to run again, with every parameter unbound.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int column) const;
    // Whether the column holds a blob (not text, a number or NULL).
    bool isBlob(int column) const;
    qint64 columnInt(int column) const;
    // The column's bytes as stored: a text's UTF-8, a blob's bytes (empty for NULL).
    QByteArray columnBytes(int column) const;
    QString columnText(int column) const;
    // NULL gives nothing.
    std::optional<QString> columnOptText(int column) const;

private:
    friend class SqliteDatabase;
    SqliteStatement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    void check(int code) const;

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    // Bound texts and blobs, kept until the next reset so SQLite need not copy them.
    std::vector<QByteArray> m_bound;
};

// BEGIN IMMEDIATE on construction; COMMIT by commit(); ROLLBACK when destroyed uncommitted, so
// a failure anywhere in between leaves nothing half-written.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    ~SqliteTransaction();

    void commit();

private:
    SqliteDatabase* m_db;
    bool m_open = true;
};

// Opens an encrypted database with its 32-byte key and hardens the connection: the raw key,
// a check that the cipher is linked, memory security, a check that the key opens the file,
// defensive mode on, trusted schema off and secure delete. Run right after opening, before
// anything else touches the database; the caller closes the database when this fails.
// ArgumentError "The database key is 32 bytes"; StateError "SQLCipher is not linked;
// refusing a plaintext database" or "The database key does not open this database".
void hardenDatabase(SqliteDatabase& database, const QByteArray& key);

} // namespace tarvo::sync

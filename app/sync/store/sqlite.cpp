/*
 * Wraps SQLite, linked with SQLCipher, in types that own its handles and throw when a statement
 * fails. The first open offers SQLite one page buffer for the whole process; open connections are
 * counted, and the buffer is wiped once the count is zero and no page is in use. A statement
 * carries a raw pointer to its connection and the bytes bound to it, while a transaction borrows
 * the begin, commit and rollback statements its database keeps. A new connection goes through
 * hardenDatabase before other use, because the key must be set before the first page is read.
 */
#include "sync/store/sqlite.h"

#include "core/json.h"
#include "sync/sync_log.h"

#include <sqlcipher/sqlite3.h>

#include <QDebug>
#include <QFile>

#include <sys/mman.h>

#include <cstring>
#include <mutex>

namespace tarvo::sync {

namespace {

QString messageOf(sqlite3* db, int code)
{
    // The connection's message names the actual table or constraint; the generic text for the code
    // serves when there is no connection to ask, as when an open gives no handle.
    if (db)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(code));
}

// Overwrites a buffer that held key material before it is freed.
void wipe(QByteArray& bytes)
{
    // The writes go through volatile so they are not dropped as dead stores. data() detaches a
    // shared array and would leave the other owner's bytes untouched, so pass only an array that
    // shares its buffer with nobody.
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        p[i] = 0;
}

// Zeroes memory in a way the compiler keeps.
void wipeMemory(void* memory, std::size_t size)
{
    volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = 0;
}

// Page-aligned memory, locked when the system allows it (a buffer that is not locked still
// works; it may then be swapped out like any other memory).
void* lockedBuffer(std::size_t size)
{
    // A mapping of its own shares no page with other data. Locks work on whole pages, so unlocking
    // some neighbouring allocation can't unlock this one.
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    if (::mlock(memory, size) != 0)
        qCDebug(lcSync) << "SQLite buffer of" << size << "bytes is not locked in memory";
    return memory;
}

void releaseBuffer(void* memory, std::size_t size)
{
    // Wiped while still locked: once unlocked, the pages could be swapped out with their contents.
    // The size must be the one given to lockedBuffer.
    wipeMemory(memory, size);
    ::munlock(memory, size);
    ::munmap(memory, size);
}

// The page cache buffer: pages of every connection of the process come from here. Once it is
// nearly used up SQLite counts itself short of memory and keeps every connection's cache from
// growing (it reuses pages rather than allocating more), so a later connection works with a
// small cache. Sized for SQLite's default cache of one connection (2 MB), the till's one
// database, which also leaves most of a default 8 MB lock limit to the cipher's own locked
// allocations.
constexpr int pageSize = 4096;
constexpr int pageCacheSlots = 512;

// All zeros means that SQLite allocates its pages itself. `memory` is set only after SQLite has
// accepted the buffer.
struct PageCache {
    unsigned char* memory = nullptr;
    std::size_t slotSize = 0;
    std::size_t bytes = 0;
    int connections = 0;
};

PageCache& pageCache()
{
    // Nothing frees the buffer after SQLite has accepted it, because SQLite goes on using it for
    // the life of the process.
    static PageCache cache;
    return cache;
}

// Gives SQLite the page cache buffer, once, before SQLite's first use; SQLite refuses it when
// the process already used SQLite, and then keeps allocating pages itself.
void configurePageCache()
{
    static std::once_flag once;
    std::call_once(once, [] {
        int header = 0;
        if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK)
            return;
        PageCache& cache = pageCache();
        // A slot holds a page and SQLite's own header, rounded up to a multiple of 8. With a
        // header of 100 bytes, 4096 + 100 + 7 = 4203 is cut down to 4200, and 512 slots take
        // 2,150,400 bytes.
        cache.slotSize = (std::size_t(pageSize + header) + 7) & ~std::size_t(7);
        cache.bytes = cache.slotSize * pageCacheSlots;
        void* memory = lockedBuffer(cache.bytes);
        if (!memory || sqlite3_config(SQLITE_CONFIG_PAGECACHE, memory, int(cache.slotSize), pageCacheSlots) != SQLITE_OK) {
            qCDebug(lcSync) << "SQLite was already in use; it keeps its own page cache";
            if (memory)
                releaseBuffer(memory, cache.bytes);
            // Back to zeros, so the wipe and the memory report treat the buffer as absent. No
            // connection count is lost: open() comes through here before it counts its first one.
            cache = PageCache();
            return;
        }
        cache.memory = static_cast<unsigned char*>(memory);
    });
}

// Once no page is taken from the buffer, every slot is wiped but for its first pointer, which
// links the free slots together.
void wipePageCacheIfIdle()
{
    PageCache& cache = pageCache();
    if (!cache.memory || cache.connections > 0)
        return;
    int used = 0;
    int highest = 0;
    sqlite3_status(SQLITE_STATUS_PAGECACHE_USED, &used, &highest, 0);
    // The count alone is not enough: a connection whose close was deferred is no longer counted
    // but may still hold pages, and wiping a slot in use would destroy a live page.
    if (used != 0)
        return;
    // With 4200-byte slots and 8-byte pointers, slot 2 starts at 8400 and is wiped from 8408 up to
    // 12600. Overwriting the pointer too would break the free list SQLite takes its next slots
    // from.
    for (std::size_t slot = 0; slot < std::size_t(pageCacheSlots); ++slot)
        wipeMemory(cache.memory + slot * cache.slotSize + sizeof(void*), cache.slotSize - sizeof(void*));
}

void rowChanged(void* listener, int operation, const char* database, const char* table, sqlite3_int64 rowid)
{
    // The hook also reports temporary and attached databases; their rows are left out here. The
    // commit and rollback hooks carry no database name, so those calls are not filtered.
    if (std::strcmp(database, "main") != 0)
        return;
    const auto change = operation == SQLITE_INSERT   ? RowChangeListener::Change::Insert
                        : operation == SQLITE_UPDATE ? RowChangeListener::Change::Update
                                                     : RowChangeListener::Change::Delete;
    static_cast<RowChangeListener*>(listener)->rowChanged(change, table, qint64(rowid));
}

int committed(void* listener)
{
    static_cast<RowChangeListener*>(listener)->committed();
    // Any other value would make SQLite turn the commit into a rollback.
    return 0; // the commit goes ahead
}

// Also reached when SQLite rolls back by itself after an error, not just on an explicit ROLLBACK.
void rolledBack(void* listener)
{
    static_cast<RowChangeListener*>(listener)->rolledBack();
}

} // namespace

SqliteMemory SqliteMemory::now()
{
    SqliteMemory memory;
    memory.pageCacheBytes = qsizetype(pageCache().bytes);
    int used = 0;
    int highest = 0;
    // The final 0 leaves SQLite's high-water mark as it is, so asking changes nothing.
    sqlite3_status(SQLITE_STATUS_PAGECACHE_USED, &used, &highest, 0);
    memory.pageCacheSlotsUsed = used;
    return memory;
}

bool SqliteMemory::pageCacheHolds(const QByteArray& bytes)
{
    const PageCache& cache = pageCache();
    if (!cache.memory || bytes.isEmpty())
        return false;
    // Searches the buffer as one run of bytes, free slots included, so remains of a page already
    // given back are found too.
    const QByteArrayView all(reinterpret_cast<const char*>(cache.memory), qsizetype(cache.bytes));
    return all.indexOf(bytes) >= 0;
}

SqliteDatabase SqliteDatabase::open(const QString& path)
{
    // Must come before the open, which initializes SQLite; after that it refuses a page cache.
    configurePageCache();
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    const int code = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (code != SQLITE_OK) {
        const QString message = messageOf(db, code);
        // A failed open can still give a handle, which has to be closed. The message is copied
        // first because it belongs to that handle.
        sqlite3_close_v2(db);
        throw SqliteError(message, code);
    }
    sqlite3_extended_result_codes(db, 1);
    // Counted only on success; close() takes one off for each handle it lets go, so the two stay
    // paired.
    ++pageCache().connections;
    return SqliteDatabase(db);
}

// The kept statements belong to the connection and move with it. The source is left with a null
// handle, so its close() neither closes nor counts anything. Prepared statements stay usable, as
// they point to the connection and not to this object.
SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_begin(std::exchange(other.m_begin, nullptr))
    , m_commit(std::exchange(other.m_commit, nullptr))
    , m_rollback(std::exchange(other.m_rollback, nullptr))
{
}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_begin = std::exchange(other.m_begin, nullptr);
        m_commit = std::exchange(other.m_commit, nullptr);
        m_rollback = std::exchange(other.m_rollback, nullptr);
    }
    return *this;
}

SqliteDatabase::~SqliteDatabase()
{
    close();
}

// May be called again: every handle is null after the first time. The kept statements go first,
// since one left unfinalized would defer the real close and keep pages in use.
void SqliteDatabase::close()
{
    for (sqlite3_stmt** kept : {&m_begin, &m_commit, &m_rollback})
        sqlite3_finalize(std::exchange(*kept, nullptr));
    if (!m_db)
        return;
    // close_v2 defers the close until every statement is finalized, so no handle is leaked
    // even when a statement outlives its database (its pages then stay in use, unwiped).
    if (sqlite3_close_v2(m_db) != SQLITE_OK)
        qCDebug(lcSync) << "Closing a database failed:" << lastMessage();
    m_db = nullptr;
    --pageCache().connections;
    wipePageCacheIfIdle();
}

void SqliteDatabase::fail(int code) const
{
    throw SqliteError(messageOf(m_db, code), code);
}

void SqliteDatabase::execute(const QString& sql)
{
    if (!m_db)
        throw StateError(QStringLiteral("The database is closed"));
    const QByteArray text = sql.toUtf8();
    // Stops at the first statement that fails. Outside a transaction, those before it stay
    // committed.
    const int code = sqlite3_exec(m_db, text.constData(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        fail(code);
}

void SqliteDatabase::runKept(sqlite3_stmt*& slot, const char* sql)
{
    if (!m_db)
        throw StateError(QStringLiteral("The database is closed"));
    if (!slot) {
        const int code = sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &slot, nullptr);
        if (code != SQLITE_OK) {
            // The slot is null again, so the next call prepares afresh.
            sqlite3_finalize(std::exchange(slot, nullptr));
            fail(code);
        }
    }
    const int code = sqlite3_step(slot);
    if (code == SQLITE_DONE || code == SQLITE_ROW) {
        // Without the reset the statement would not be ready for its next use. The failing path
        // resets as well, after copying the message, which later calls on the connection can
        // replace.
        sqlite3_reset(slot);
        return;
    }
    const QString message = messageOf(m_db, code);
    sqlite3_reset(slot);
    throw SqliteError(message, code);
}

SqliteStatement SqliteDatabase::prepare(const QString& sql)
{
    if (!m_db)
        throw StateError(QStringLiteral("The database is closed"));
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                        &statement, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(statement);
        fail(code);
    }
    // Empty text or a lone comment compiles without an error but gives no statement. Of several
    // statements in the text, only the first is compiled.
    if (!statement)
        throw ArgumentError(QStringLiteral("No statement in the SQL text"), QStringLiteral("sql"));
    return SqliteStatement(m_db, statement);
}

qint64 SqliteDatabase::changes() const
{
    return sqlite3_changes64(m_db);
}

void SqliteDatabase::setConfig(int option, int value)
{
    // SQLite writes back the value in force. Starting from -1, an option that reports nothing
    // differs from 0 and 1 and counts as refused.
    int applied = -1;
    const int code = sqlite3_db_config(m_db, option, value, &applied);
    if (code != SQLITE_OK)
        fail(code);
    if (applied != value)
        throw StateError(QStringLiteral("The database refused connection option %1").arg(option));
}

void SqliteDatabase::setRowChangeListener(RowChangeListener* listener)
{
    if (!m_db)
        throw StateError(QStringLiteral("The database is closed"));
    // All three hooks get the same listener and are set or cleared together, so a listener that
    // hears of changes also hears how they ended.
    sqlite3_update_hook(m_db, listener ? rowChanged : nullptr, listener);
    sqlite3_commit_hook(m_db, listener ? committed : nullptr, listener);
    sqlite3_rollback_hook(m_db, listener ? rolledBack : nullptr, listener);
}

bool SqliteDatabase::inTransaction() const
{
    return m_db && !sqlite3_get_autocommit(m_db);
}

QString SqliteDatabase::lastMessage() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

QStringList SqliteDatabase::fileSet(const QString& path)
{
    // A journal left behind could be taken for an unfinished transaction and played back into a
    // new database at the same path.
    return {path, path + QStringLiteral("-journal")};
}

void SqliteDatabase::removeFiles(const QString& path)
{
    for (const QString& file : fileSet(path)) {
        // Missing files are passed over, so after a failure the call can be repeated for what is
        // left.
        if (QFile::exists(file) && !QFile::remove(file))
            throw StateError(QStringLiteral("Can't delete %1").arg(file));
    }
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : m_db(other.m_db), m_statement(std::exchange(other.m_statement, nullptr)), m_bound(std::move(other.m_bound))
{
}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept
{
    if (this != &other) {
        // Finalized before m_bound is replaced, because the old statement may still point into
        // those buffers. Moving the vector leaves the bound bytes where they are, so the pointers
        // SQLite holds stay valid.
        sqlite3_finalize(m_statement);
        m_db = other.m_db;
        m_statement = std::exchange(other.m_statement, nullptr);
        m_bound = std::move(other.m_bound);
    }
    return *this;
}

SqliteStatement::~SqliteStatement()
{
    // Runs before the members are destroyed, so the bound bytes outlive the statement that uses
    // them.
    sqlite3_finalize(m_statement);
}

void SqliteStatement::check(int code) const
{
    // Reached by an index outside 1 to the number of parameters, and by binding to a statement
    // that has been stepped but not reset.
    if (code != SQLITE_OK)
        throw SqliteError(messageOf(m_db, code), code);
}

void SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_statement, index));
}

void SqliteStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_statement, index, value));
}

// The bytes stay in m_bound (a moved QByteArray keeps its buffer) until reset(), so SQLite
// uses them in place.
void SqliteStatement::bind(int index, const QString& value)
{
    // A null QString is bound as an empty text, not as NULL; use bindNull for that.
    m_bound.push_back(value.toUtf8());
    const QByteArray& text = m_bound.back();
    check(sqlite3_bind_text64(m_statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_STATIC,
                              SQLITE_UTF8));
}

void SqliteStatement::bind(int index, const QByteArray& blob)
{
    // Shares the caller's buffer instead of copying it. If the caller changes its array later,
    // that array detaches and the bound bytes stay as they were.
    m_bound.push_back(blob);
    const QByteArray& bytes = m_bound.back();
    check(sqlite3_bind_blob64(m_statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_STATIC));
}

bool SqliteStatement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    const QString message = messageOf(m_db, code);
    // Ends the failed run and frees what it held; the parameters stay bound until reset().
    sqlite3_reset(m_statement);
    throw SqliteError(message, code);
}

void SqliteStatement::run()
{
    while (step()) {
    }
}

void SqliteStatement::reset()
{
    // The result is ignored because it only repeats a failure step() has already thrown. The
    // bindings are cleared before m_bound, so SQLite never holds pointers to freed bytes.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_bound.clear();
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_statement);
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_statement, column));
}

bool SqliteStatement::isNull(int column) const
{
    // Ask for the type before reading the value: columnText can convert the value in place, after
    // which its type is no longer reliable.
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

bool SqliteStatement::isBlob(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_BLOB;
}

qint64 SqliteStatement::columnInt(int column) const
{
    // NULL reads as 0, so use isNull where the difference matters.
    return sqlite3_column_int64(m_statement, column);
}

QByteArray SqliteStatement::columnBytes(int column) const
{
    // Asked as a blob, SQLite gives a text's bytes unconverted.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    // Asked after the pointer, so the size fits the form just fetched. A zero-length blob gives a
    // null pointer and so the same empty result as NULL.
    const int size = sqlite3_column_bytes(m_statement, column);
    return bytes ? QByteArray(bytes, size) : QByteArray();
}

QString SqliteStatement::columnText(int column) const
{
    // A number is converted to text here, and the size below counts the converted bytes. The
    // explicit length keeps any zero bytes inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return text ? json::fromUtf8(std::string_view(text, std::size_t(size))) : QString();
}

std::optional<QString> SqliteStatement::columnOptText(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return columnText(column);
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : m_db(&db)
{
    // Takes the write lock at once, so a competing writer shows up here and not halfway through
    // the work. If this throws, as it does inside another transaction, the destructor never runs
    // and the outer transaction is not rolled back. The database object must not be moved
    // meanwhile, as its address is kept.
    m_db->runKept(m_db->m_begin, "BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_open)
        return;
    try {
        m_db->runKept(m_db->m_rollback, "ROLLBACK");
    } catch (const std::exception& e) {
        // SQLite may already have rolled back on its own after some failures.
        if (m_db->inTransaction())
            qCDebug(lcSync) << "Rolling back a transaction failed:" << e.what();
    }
}

void SqliteTransaction::commit()
{
    m_db->runKept(m_db->m_commit, "COMMIT");
    // Reached only when COMMIT succeeded; after a failed one the destructor still rolls back.
    m_open = false;
}

void hardenDatabase(SqliteDatabase& database, const QByteArray& key)
{
    if (key.size() != 32)
        throw ArgumentError(QStringLiteral("The database key is 32 bytes"), QStringLiteral("key"),
                            QString::number(key.size()));
    {
        // The raw-key form: no key derivation; the key never appears in any message.
        QByteArray hex = key.toHex();
        // The 32 bytes become 64 hex digits between x' and '.
        QByteArray pragma = QByteArrayLiteral("PRAGMA key = \"x'") + hex + QByteArrayLiteral("'\"");
        // Called directly because execute() takes a QString and would make further copies of the
        // key. Both buffers are wiped before the code is checked, so a failure wipes them too.
        const int code = sqlite3_exec(database.handle(), pragma.constData(), nullptr, nullptr, nullptr);
        wipe(pragma);
        wipe(hex);
        if (code != SQLITE_OK)
            throw SqliteError(database.lastMessage(), code);
    }
    {
        SqliteStatement version = database.prepare(QStringLiteral("PRAGMA cipher_version"));
        if (!version.step() || version.isNull(0))
            throw StateError(QStringLiteral("SQLCipher is not linked; refusing a plaintext database"));
    }
    database.execute(QStringLiteral("PRAGMA cipher_memory_security = ON"));
    try {
        // Setting the key checks nothing; this first read has to decrypt a page and fails on a
        // wrong key. A new, empty file has nothing to decrypt and passes.
        SqliteStatement count = database.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        count.run();
    } catch (const SqliteError&) {
        throw StateError(QStringLiteral("The database key does not open this database"));
    }
    // Defensive mode stops SQL from writing to the schema table directly; an untrusted schema
    // can't call functions with side effects from its views and triggers.
    database.setConfig(SQLITE_DBCONFIG_DEFENSIVE, 1);
    database.setConfig(SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0);
    database.execute(QStringLiteral("PRAGMA secure_delete = ON"));
}

} // namespace tarvo::sync

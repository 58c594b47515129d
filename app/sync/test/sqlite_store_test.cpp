/*
 * Exercises an encrypted SQLite store of sync data against real database files in temporary
 * folders. Most tests build change batches and merged row states with the small helpers below,
 * hand them to commit or rebase, and then check the outcome twice: through the store's own readers
 * and through plain SQL on the same connection. The fixture owns the database and the store built
 * over it, so the store must be released before the database and built again after each reopen.
 * Upgrade tests replace a table with an older form, reopen or rebuild the store, and expect the
 * same values back. The key and memory tests stand outside the fixture and open databases of their
 * own.
 */
#include "sync/store/sqlite_store.h"

#include "testing/run_task.h"

#include <sqlcipher/sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace tarvo::sync {
namespace {

using tarvo::testing::runTask;

// Exactly 32 bytes, the length hardenDatabase demands. Tests derive their refused keys from it:
// left(31) is one byte short, and a copy with another first byte has the right length but the
// wrong content.
const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const SyncScope sqliteStoreB1 = SyncScope::branch(QStringLiteral("b1"));

// The names must match the tables that SetUp creates, because a commit writes each row state to
// the application table named in its key.
const SyncManifest manifest{
    {QStringLiteral("things"), TableSpec{MergeKind::Record, ScopeLevel::Branch, {}, std::nullopt, {}}},
    {QStringLiteral("sales"), TableSpec{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}}},
};

// Stamps differ only by n and node, so tests can speak of small numbers: storeHlc(12) is later
// than storeHlc(10). The node defaults to "a", which is why a stamp from another author needs it
// spelled out.
Hlc storeHlc(qint64 n, const QString& node = QStringLiteral("a"))
{
    return Hlc(1735689600000 + n, 0, node);
}

// Each change takes one sequence number, so the batch ends at from + count - 1. For example,
// batch("a", 5, 3, 10) covers 5 to 7, touches r5, r6 and r7 with qty 0, 1 and 2, and stamps them
// 10, 11 and 12. The changes only fill the batch: the rows that a commit applies are passed
// separately.
ChangeBatch batch(const QString& author, qint64 from, int count, qint64 at = 1)
{
    QList<Change> changes;
    for (int i = 0; i < count; ++i)
        changes << Change(storeHlc(at + i, author), QStringLiteral("things"), QStringLiteral("r%1").arg(from + i),
                          ChangeOp::Update, Json{{"qty", i}});
    return ChangeBatch(QStringLiteral("acme"), sqliteStoreB1, author, from, changes, QStringLiteral("1.2.0"));
}

// Gives every column the same stamp, which matters where the stored form depends on shared stamps.
// An empty list yields a bare state: no columns and no deletion stamp, so the row counts as live
// but carries nothing.
RowState live(std::initializer_list<std::pair<const char*, SyncValue>> values, qint64 at = 1)
{
    ColumnValues columns;
    for (const auto& [name, value] : values)
        columns.set(QString::fromLatin1(name), ColumnValue{value, storeHlc(at)});
    return RowState(columns, std::nullopt);
}

// One encrypted database file in a temporary folder, opened and hardened, with two
// application tables: "things" has NOT NULL columns, "sales" does not.
class SyncStoreTest : public ::testing::Test {
protected:
    // The store is built last because it works on the open, already keyed connection. Tests
    // therefore start with both application tables present and empty.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("till.db"));
        reopen();
        db->execute(QStringLiteral(
            "CREATE TABLE things (id TEXT PRIMARY KEY, name TEXT NOT NULL, qty INTEGER NOT NULL, flag INTEGER);"
            "CREATE TABLE sales (id TEXT PRIMARY KEY, total INTEGER)"));
        store = std::make_unique<SqliteSyncStore>(*db, manifest);
    }

    // Closes the file and opens it again with the same key, so whatever is read next comes from
    // disk. The store goes first because it was built over the old database object. It stays null
    // afterwards, and the caller must build a new one before using it.
    void reopen()
    {
        store.reset();
        db.reset();
        db = std::make_unique<SqliteDatabase>(SqliteDatabase::open(path));
        hardenDatabase(*db, key);
    }

    // The application table's rows as "id|col|col..." texts, in id order.
    QStringList tableRows(const QString& table)
    {
        // A table name cannot be bound as a parameter, so it is joined into the SQL. SELECT *
        // returns columns in the order of CREATE TABLE, giving id, name, qty and flag for
        // "things".
        SqliteStatement query = db->prepare(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY id"));
        QStringList rows;
        while (query.step()) {
            QStringList cells;
            // NULL is written out as a word so that it can be told from an empty text.
            for (int i = 0; i < query.columnCount(); ++i)
                cells << (query.isNull(i) ? QStringLiteral("NULL") : query.columnText(i));
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // Returns the first column of the first row, so it serves for any single integer, such as a
    // page size or a column position, and not just for counts. It uses EXPECT because a gtest
    // ASSERT may only stand in a function that returns void.
    qint64 count(const QString& sql)
    {
        SqliteStatement query = db->prepare(sql);
        EXPECT_TRUE(query.step());
        return query.columnInt(0);
    }

    // Declared first and so destroyed last: the store and the database are gone before the folder
    // is removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<SqliteDatabase> db;
    std::unique_ptr<SqliteSyncStore> store;
};

// Each block closes its connection at the closing brace, so the next one opens the file afresh and
// has to present its key again.
TEST(HardenDatabase, RefusesShortKeysWrongKeysAndPlaintextFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.db"));
    {
        SqliteDatabase db = SqliteDatabase::open(path);
        try {
            // The message is compared as well as the type, so a failure for some other reason
            // cannot pass as the length check. ADD_FAILURE marks the case where nothing was
            // thrown.
            hardenDatabase(db, key.left(31));
            ADD_FAILURE() << "hardened";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The database key is 32 bytes"));
        }
    }
    {
        SqliteDatabase db = SqliteDatabase::open(path);
        hardenDatabase(db, key);
        db.execute(QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY)"));
        // Defensive mode on, trusted schema off, secure delete on.
        int value = -1;
        // Passing -1 asks SQLite for the current setting without changing it. The answer lands in
        // value, whose starting -1 is neither of the two expected answers and so shows whether the
        // call wrote anything.
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_DEFENSIVE, -1, &value);
        EXPECT_EQ(value, 1);
        sqlite3_db_config(db.handle(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &value);
        EXPECT_EQ(value, 0);
        SqliteStatement secure = db.prepare(QStringLiteral("PRAGMA secure_delete"));
        ASSERT_TRUE(secure.step());
        EXPECT_EQ(secure.columnInt(0), 1);
        // Defensive mode refuses writes that could corrupt the file.
        EXPECT_THROW(db.execute(QStringLiteral("PRAGMA writable_schema = ON; DELETE FROM sqlite_master")), SqliteError);
    }
    QByteArray otherKey = key;
    // One changed byte is enough: the key keeps its length, passes the length check and has to
    // fail against the file itself.
    otherKey[0] = 'x';
    const QString plainPath = dir.filePath(QStringLiteral("plain.db"));
    {
        // Never hardened, so this file is written without encryption.
        SqliteDatabase plain = SqliteDatabase::open(plainPath);
        plain.execute(QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY); INSERT INTO t VALUES ('visible')"));
    }
    // Two different mismatches must end in the same error: a wrong key on an encrypted file, and
    // the right key on a file that was never encrypted.
    for (const auto& [file, k] : {std::pair{path, otherKey}, std::pair{plainPath, key}}) {
        SCOPED_TRACE(file.toStdString());
        SqliteDatabase db = SqliteDatabase::open(file);
        try {
            hardenDatabase(db, k);
            ADD_FAILURE() << "opened";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("The database key does not open this database"));
        }
    }
    // The right key still opens the file afterwards.
    SqliteDatabase again = SqliteDatabase::open(path);
    // Shows that the refused attempt with the other key did not alter the file. Selecting from the
    // table made earlier proves that the content can be read, beyond the key being accepted.
    EXPECT_NO_THROW(hardenDatabase(again, key));
    EXPECT_NO_THROW(again.execute(QStringLiteral("SELECT * FROM t")));
}

TEST_F(SyncStoreTest, RefusesReservedTableNamesAndIsSafeToCreateAgain)
{
    // The name begins with the prefix of the store's own tables, such as _sync_batches and
    // _sync_rows, where application rows would collide with the store's records.
    const SyncManifest reserved{{QStringLiteral("_sync_rows"), TableSpec{}}};
    try {
        SqliteSyncStore other(*db, reserved);
        ADD_FAILURE() << "built";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Reserved table name"));
        EXPECT_EQ(e.name(), QStringLiteral("manifest"));
        EXPECT_EQ(e.invalidValue(), QStringLiteral("_sync_rows"));
    }
    store->commit(batch(QStringLiteral("a"), 1, 1), {});
    // A second store over the same database must accept the tables already there and keep their
    // content, which the sequence number read back through it shows. Its manifest also marks the
    // edge of the reserved names: "sync_things", without the leading underscore, is allowed.
    SqliteSyncStore again(*db, SyncManifest{{QStringLiteral("sync_things"), TableSpec{}}});
    EXPECT_EQ(again.versionVector().seqOf(sqliteStoreB1, QStringLiteral("a")), 1);
    // SetUp creates only "things" and "sales", so these tables do not come from the fixture. A
    // count of exactly 1 also shows that building the second store left them in place.
    for (const char* table : {"sync_revocations", "sync_secrets", "sync_moves", "sync_hq"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '%1'").arg(QLatin1String(table))), 1);
    }
}

TEST_F(SyncStoreTest, CommitStoresBatchesAndRaisesTheVectorOnlyUpwards)
{
    // Three changes from 5 give the range 5 to 7, and the vector takes the upper end. Nothing was
    // committed for 1 to 4, so a gap below does not hold it back.
    store->commit(batch(QStringLiteral("a"), 5, 3, 10), {});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_batches WHERE seq_from = 5 AND seq_to = 7")), 1);
    EXPECT_EQ(store->versionVector().seqOf(sqliteStoreB1, QStringLiteral("a")), 7);
    // Covers 3 and 4, below the 7 already reached: the batch is kept, but the vector must not fall
    // back to 4.
    store->commit(batch(QStringLiteral("a"), 3, 2, 1), {});
    store->commit(batch(QStringLiteral("b"), 1, 1, 5), {});
    const VersionVector vv = store->versionVector();
    EXPECT_EQ(vv.seqOf(sqliteStoreB1, QStringLiteral("a")), 7);
    EXPECT_EQ(vv.seqOf(sqliteStoreB1, QStringLiteral("b")), 1);

    QList<qint64> order;
    for (const ChangeBatch& held : store->batchesIn(sqliteStoreB1))
        order << held.seqFrom();
    // The order is by author and then by first sequence number. Neither commit order, which would
    // give 5, 3, 1, nor stamps, which would put b between a's two batches, decides it.
    EXPECT_EQ(order, QList<qint64>({3, 5, 1}));
    // Only the batch 5 to 7 reaches past 4, since the other one ends exactly there.
    const QList<ChangeBatch> after = store->batchesAfter(sqliteStoreB1, QStringLiteral("a"), 4);
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0], batch(QStringLiteral("a"), 5, 3, 10));
    // With 3 as the limit, the batch 3 to 4 counts as well. Batches are returned whole, so a
    // caller can receive changes it already holds, here number 3.
    EXPECT_EQ(store->batchesAfter(sqliteStoreB1, QStringLiteral("a"), 3).size(), 2);
    EXPECT_TRUE(store->batchesIn(SyncScope::company()).isEmpty());
    // The newest stamp is the latest of all changes committed, whatever the order.
    EXPECT_EQ(store->newestHlc(), storeHlc(12, QStringLiteral("a")));
}

// Batches are kept packed, and read back as they were signed; a batch an earlier version kept
// as text is read as it is; tools that read the file with SQL get either as JSON text through
// sync_batch_json; a packed batch that no longer unpacks fails the read.
TEST_F(SyncStoreTest, BatchesAreKeptPackedAndBatchesKeptAsTextStayReadable)
{
    // Forty similar changes give the packer enough repetition for the size check below, which
    // wants less than half of the plain JSON.
    const ChangeBatch packed = batch(QStringLiteral("a"), 1, 40, 1).withSignature(QByteArray(64, 's'));
    const ChangeBatch asText = batch(QStringLiteral("b"), 1, 3, 50).withSignature(QByteArray(64, 't'));
    store->commit(packed, {});
    {
        // Written with SQL because commit would pack it. The batch is bound as a string, so SQLite
        // keeps it as text, and that storage type tells the two forms apart in the count of blobs
        // below.
        SqliteStatement insert = db->prepare(QStringLiteral(
            "INSERT INTO _sync_batches (scope, author, seq_from, seq_to, batch) VALUES (?, 'b', 1, 3, ?)"));
        insert.bind(1, sqliteStoreB1.toString());
        insert.bind(2, QString::fromUtf8(json::dump(asText.toJson())));
        insert.run();
    }
    EXPECT_EQ(store->batchesIn(sqliteStoreB1), (QList<ChangeBatch>{packed, asText}));
    EXPECT_EQ(store->batchesAfter(sqliteStoreB1, QStringLiteral("a"), 0), QList<ChangeBatch>{packed});
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_batches WHERE typeof(batch) = 'blob'")), 1);
    EXPECT_LT(count(QStringLiteral("SELECT length(batch) FROM _sync_batches WHERE author = 'a'")),
              json::dump(packed.toJson()).size() / 2);

    // The SQL function belongs to this connection and must be registered before a statement that
    // uses it is prepared.
    SqliteSyncStore::addBatchJsonFunction(*db);
    for (const ChangeBatch& kept : {packed, asText}) {
        SCOPED_TRACE(kept.author().toStdString());
        SqliteStatement text =
            db->prepare(QStringLiteral("SELECT sync_batch_json(batch) FROM _sync_batches WHERE author = ?"));
        text.bind(1, kept.author());
        ASSERT_TRUE(text.step());
        // Compared byte for byte with the dumped JSON, so neither form may gain or lose spacing or
        // change its key order on the way out.
        EXPECT_EQ(text.columnBytes(0), json::dump(kept.toJson()));
    }
    // json_each yields one row for each entry under changes: 40 from the packed batch and 3 from
    // the text one.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_batches b, json_each(sync_batch_json(b.batch), "
                                   "'$.changes')")),
              43);

    // Only the row of author a is damaged, yet the whole read of the scope fails rather than
    // leaving that batch out. The same damage surfaces as an SqliteError when the SQL function
    // meets it inside a statement.
    db->execute(QStringLiteral("UPDATE _sync_batches SET batch = x'00000010789c' WHERE author = 'a'"));
    EXPECT_THROW(store->batchesIn(sqliteStoreB1), FormatError);
    EXPECT_THROW(db->execute(QStringLiteral("SELECT sync_batch_json(batch) FROM _sync_batches")), SqliteError);
}

// Batches packed one after another (the packer is reused between them), small and large, each
// read back as it was signed and kept in the form qUncompress reads.
TEST_F(SyncStoreTest, BatchesPackedOneAfterAnotherEachReadBack)
{
    // The ranges follow on without gaps: 1, 2 to 901, 902 to 903, 904 to 3903 and 3904 to 3910.
    // The sizes jump up and down so that anything left over from a large batch would show in the
    // small one after it.
    QList<ChangeBatch> kept;
    qint64 from = 1;
    for (int changes : {1, 900, 2, 3000, 7}) {
        // The signature byte comes from the number of batches held so far, 'a' for the first and
        // 'e' for the fifth, so swapped batches would not compare equal.
        kept << batch(QStringLiteral("a"), from, changes, from).withSignature(QByteArray(64, char('a' + kept.size())));
        from += changes;
        store->commit(kept.last(), {});
    }
    EXPECT_EQ(store->batchesIn(sqliteStoreB1), kept);
    // Ordering by seq_from gives the order of kept, because the ranges only rise. Reading the raw
    // column checks the stored bytes without going through the store's own reader.
    SqliteStatement blobs = db->prepare(QStringLiteral("SELECT batch FROM _sync_batches ORDER BY seq_from"));
    for (const ChangeBatch& one : kept) {
        ASSERT_TRUE(blobs.step());
        EXPECT_EQ(qUncompress(blobs.columnBytes(0)), json::dump(one.toJson())) << one.changes().size();
    }
}

TEST_F(SyncStoreTest, CommitAppliesMergedRowsToTheApplicationTables)
{
    RowStates rows;
    // Covers three things at once: a boolean that the table shows as 1, a column that "things"
    // does not have, and ordinary values.
    rows.insert({QStringLiteral("things"), QStringLiteral("r1")},
                live({{"name", QStringLiteral("Kopi")}, {"qty", qint64(3)}, {"flag", true}, {"colour", QStringLiteral("red")}}));
    rows.insert({QStringLiteral("things"), QStringLiteral("r2")}, live({{"name", QStringLiteral("Teh")}, {"qty", qint64(1)}}));
    // A bare state of a new row still inserts it, with nothing but its id. That works in "sales"
    // because total may be NULL; "things" would refuse it.
    rows.insert({QStringLiteral("sales"), QStringLiteral("s1")}, live({}));
    store->commit(batch(QStringLiteral("a"), 1, 1), rows);
    EXPECT_EQ(tableRows(QStringLiteral("things")), QStringList({"r1|Kopi|3|1", "r2|Teh|1|NULL"}));
    EXPECT_EQ(tableRows(QStringLiteral("sales")), QStringList({"s1|NULL"}));
    // The column the table lacks stays in the merged state; the boolean stays a boolean there.
    const auto r1 = store->row(QStringLiteral("things"), QStringLiteral("r1"));
    ASSERT_TRUE(r1);
    EXPECT_EQ(*r1, rows.value({QStringLiteral("things"), QStringLiteral("r1")}));
    EXPECT_EQ(*r1->columns().find(u"flag"), (ColumnValue{true, storeHlc(1)}));
    EXPECT_EQ(*r1->values().find(u"colour"), SyncValue(QStringLiteral("red")));

    // A partial state of a row that exists updates only what it carries, even though the
    // table has NOT NULL columns; a bare state of an existing row changes nothing.
    RowStates second;
    // Carries qty alone. An insert would break NOT NULL on name, so the existing row has to be
    // updated: r2 keeps "Teh" and goes from 1 to 9.
    second.insert({QStringLiteral("things"), QStringLiteral("r2")}, live({{"qty", qint64(9)}}, 2));
    second.insert({QStringLiteral("sales"), QStringLiteral("s1")}, live({}, 2));
    second.insert({QStringLiteral("sales"), QStringLiteral("s2")}, live({{"total", qint64(500)}}, 2));
    second.insert({QStringLiteral("things"), QStringLiteral("r1")}, live({}, 2));
    // The columns are given as qty and then name, the reverse of the table. The expected "Air|0"
    // shows that values are matched by column name and not by position.
    second.insert({QStringLiteral("things"), QStringLiteral("r3")}, live({{"qty", qint64(0)}, {"name", QStringLiteral("Air")}}, 2));
    store->commit(batch(QStringLiteral("a"), 2, 1), second);
    EXPECT_EQ(tableRows(QStringLiteral("things")), QStringList({"r1|Kopi|3|1", "r2|Teh|9|NULL", "r3|Air|0|NULL"}));
    EXPECT_EQ(tableRows(QStringLiteral("sales")), QStringList({"s1|NULL", "s2|500"}));

    // A row that is no longer live leaves the table and keeps its tombstone in the store.
    RowStates third;
    // No columns, only a deletion stamp: this is what makes a row no longer live, in contrast to a
    // bare state, which has neither.
    const RowState dead({}, storeHlc(5));
    third.insert({QStringLiteral("things"), QStringLiteral("r1")}, dead);
    store->commit(batch(QStringLiteral("a"), 3, 1), third);
    EXPECT_EQ(tableRows(QStringLiteral("things")), QStringList({"r2|Teh|9|NULL", "r3|Air|0|NULL"}));
    EXPECT_EQ(store->row(QStringLiteral("things"), QStringLiteral("r1")), dead);
    const auto liveThings = store->liveRows(QStringLiteral("things"));
    EXPECT_EQ(liveThings.keys(), QStringList({"r2", "r3"}));
    // Five because rowsIn also returns the tombstone: r1, r2 and r3 from "things", s1 and s2 from
    // "sales". liveRows above leaves r1 out.
    EXPECT_EQ(store->rowsIn({QStringLiteral("things"), QStringLiteral("sales")}).size(), 5);
    EXPECT_FALSE(store->row(QStringLiteral("things"), QStringLiteral("r9")).has_value());
}

TEST_F(SyncStoreTest, AFailedCommitLeavesNothingBehind)
{
    // A baseline of one batch, sequence 1 and stamp 1. Each failed commit below must leave exactly
    // these values.
    store->commit(batch(QStringLiteral("a"), 1, 1), {});
    struct Case {
        const char* what;
        RowKey third;
        RowState state;
    };
    // Three reasons for a commit to fail: a broken constraint, a quote character inside a table
    // name, and a table that is not in the database.
    const QList<Case> cases = {
        // A new row without its NOT NULL name: SQLite refuses the insert.
        {"constraint", {QStringLiteral("things"), QStringLiteral("r3")}, live({{"qty", qint64(1)}})},
        {"bad identifier", {QStringLiteral("x\"y"), QStringLiteral("r3")}, live({{"qty", qint64(1)}})},
        {"table without id", {QStringLiteral("sqlite_sequence_x"), QStringLiteral("r3")}, live({{"qty", qint64(1)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RowStates rows;
        // Two valid rows travel with the bad one. If they were written outside the same
        // transaction, they would be left in "things" or _sync_rows.
        rows.insert({QStringLiteral("things"), QStringLiteral("r1")}, live({{"name", QStringLiteral("A")}, {"qty", qint64(1)}}));
        rows.insert({QStringLiteral("things"), QStringLiteral("r2")}, live({{"name", QStringLiteral("B")}, {"qty", qint64(2)}}));
        rows.insert(c.third, c.state);
        // The batch covers 2 and 3 with stamps 100 and 101, so any part that survived would show
        // as a second batch, a vector at 3 or a newest stamp of 101. The kind of exception is left
        // open because the causes differ.
        EXPECT_ANY_THROW(store->commit(batch(QStringLiteral("a"), 2, 2, 100), rows));
        // A transaction left open would make the next case fail at its own start rather than for
        // the reason under test.
        EXPECT_FALSE(db->inTransaction());
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_batches")), 1);
        EXPECT_EQ(store->versionVector().seqOf(sqliteStoreB1, QStringLiteral("a")), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_rows")), 0);
        EXPECT_TRUE(tableRows(QStringLiteral("things")).isEmpty());
        EXPECT_EQ(store->newestHlc(), storeHlc(1, QStringLiteral("a")));
    }
    // The store works on after the failures.
    store->commit(batch(QStringLiteral("a"), 2, 1), {});
    // Sequence 2, which the failed commits had tried to use, can be committed now because none of
    // them left a trace of it.
    EXPECT_EQ(store->versionVector().seqOf(sqliteStoreB1, QStringLiteral("a")), 2);
}

TEST_F(SyncStoreTest, RebaseDropsCoveredBatchesAndPutsTheRowsInPlace)
{
    const SyncScope kiosk = SyncScope::kiosk(QStringLiteral("b1"));
    // Like batch, but in the kiosk scope and with every change on the one row "k". Stamps start at
    // the first sequence number, so the batches here reach at most stamp 9.
    const auto kioskBatch = [&](const QString& author, qint64 from, int n) {
        QList<Change> changes;
        for (int i = 0; i < n; ++i)
            changes << Change(storeHlc(from + i, author), QStringLiteral("things"), QStringLiteral("k"), ChangeOp::Update,
                              Json{{"qty", i}});
        return ChangeBatch(QStringLiteral("acme"), kiosk, author, from, changes, QStringLiteral("1.2.0"));
    };
    RowStates initial;
    initial.insert({QStringLiteral("things"), QStringLiteral("old")}, live({{"name", QStringLiteral("Old")}, {"qty", qint64(1)}}));
    // The held ranges become a 1 to 3, a 4 to 5, a 6 to 8 and c 1 to 9.
    store->commit(kioskBatch(QStringLiteral("a"), 1, 3), initial);
    store->commit(kioskBatch(QStringLiteral("a"), 4, 2), {});
    store->commit(kioskBatch(QStringLiteral("a"), 6, 3), {});
    store->commit(kioskBatch(QStringLiteral("c"), 1, 9), {});

    RowStates snapshotRows;
    snapshotRows.insert({QStringLiteral("things"), QStringLiteral("new")}, live({{"name", QStringLiteral("New")}, {"qty", qint64(2)}}, 50));
    // Covers a up to 5, b up to 4 and c up to 2. The limits are chosen to fall on the end of a
    // batch, on an author with no batch at all, and inside a batch.
    const Snapshot snapshot(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), kiosk, QStringLiteral("h"),
                            {{"a", 5}, {"b", 4}, {"c", 2}}, std::nullopt, 1735689700000, snapshotRows);
    // In row changes, nullopt takes the row away and a state puts it in place. They are passed
    // apart from the snapshot, which says nothing about rows to remove.
    RowChanges changes;
    changes.insert({QStringLiteral("things"), QStringLiteral("old")}, std::nullopt);
    changes.insert({QStringLiteral("things"), QStringLiteral("new")}, snapshotRows.first());
    store->rebase(snapshot, true, changes);

    QList<std::pair<QString, qint64>> held;
    for (const ChangeBatch& b : store->batchesIn(kiosk))
        held << std::pair{b.author(), b.seqFrom()};
    // A batch goes only when its last number is covered: 3 and 5 are within a's limit of 5, while
    // 8 is not. The batch of c reaches 9, past its limit of 2, and stays whole.
    EXPECT_EQ(held, (QList<std::pair<QString, qint64>>{{"a", 6}, {"c", 1}}));
    // Each author ends at the higher of the held and the covered number: a at 8 over 5, b at 4
    // from the snapshot alone, c at 9 over 2.
    const VersionVector vv = store->versionVector();
    EXPECT_EQ(vv.seqOf(kiosk, QStringLiteral("a")), 8);
    EXPECT_EQ(vv.seqOf(kiosk, QStringLiteral("b")), 4);
    EXPECT_EQ(vv.seqOf(kiosk, QStringLiteral("c")), 9);
    EXPECT_EQ(tableRows(QStringLiteral("things")), QStringList({"new|New|2|NULL"}));
    // Unlike a deletion stamp, a removal by rebase leaves no tombstone in the store.
    EXPECT_FALSE(store->row(QStringLiteral("things"), QStringLiteral("old")).has_value());

    const auto stored = store->snapshot(kiosk);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->published);
    EXPECT_EQ(stored->snapshot.id(), snapshot.id());
    EXPECT_EQ(stored->snapshot.rows(), snapshotRows);
    EXPECT_FALSE(store->snapshot(sqliteStoreB1).has_value());
    EXPECT_EQ(store->snapshotMark(kiosk), stored->snapshot.mark());
    EXPECT_TRUE(store->heldSnapshotMark(kiosk)->published);
    EXPECT_FALSE(store->snapshotMark(sqliteStoreB1).has_value());
    // The snapshot's newest stamp is recorded; a later rebase without rows leaves it.
    EXPECT_EQ(store->newestHlc(), storeHlc(50));

    // Names the first snapshot's id, covers a up to 8 and has no rows, so there is no stamp in it
    // that could raise the newest one.
    const Snapshot unpublished(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), kiosk, QStringLiteral("h"),
                               {{"a", 8}}, snapshot.id(), 1735689800000, {});
    store->rebase(unpublished, false, {});
    // One snapshot is held for a scope: the second takes the place of the first, and its published
    // flag goes with it.
    EXPECT_FALSE(store->snapshot(kiosk)->published);
    EXPECT_EQ(store->newestHlc(), storeHlc(50));
    // The mark kept beside the snapshot follows the one that replaced it.
    EXPECT_EQ(store->snapshotMark(kiosk), unpublished.mark());
    EXPECT_FALSE(store->heldSnapshotMark(kiosk)->published);
    // The mark can be had in two ways, from its own column and from the stored snapshot. Both must
    // agree after a replacement.
    EXPECT_EQ(store->snapshotMark(kiosk), store->snapshot(kiosk)->snapshot.mark());
}

TEST_F(SyncStoreTest, OlderSnapshotTablesAreMadeAgainWithTheirMarks)
{
    const SyncScope kiosk = SyncScope::kiosk(QStringLiteral("b1"));
    RowStates rows;
    rows.insert({QStringLiteral("things"), QStringLiteral("k")}, live({{"name", QStringLiteral("K")}, {"qty", qint64(3)}}, 40));
    const Snapshot kept(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), kiosk, QStringLiteral("h"), {{"a", 7}},
                        std::nullopt, 1735689700000, rows);
    // Snapshot and mark are dumped by today's code and stored as text, so only the layout of the
    // table is old in these cases.
    const QString keptText = QString::fromUtf8(json::dump(kept.toJson()));
    const QString keptMark = QString::fromUtf8(json::dump(kept.mark().toJson()));
    // The snapshot table as files made before held it, each with the one snapshot stored.
    struct OlderForm {
        const char* name;
        const char* create;
        const char* insert; // binds the scope, the snapshot's text and its mark
    };
    // The forms differ in whether there is a mark and where it stands. All three are WITHOUT
    // ROWID, which the upgrade has to undo.
    const OlderForm forms[] = {
        {"without marks",
         "CREATE TABLE _sync_snapshots (scope TEXT PRIMARY KEY, snapshot TEXT NOT NULL, published INTEGER NOT NULL) "
         "WITHOUT ROWID",
         "INSERT INTO _sync_snapshots (scope, snapshot, published) VALUES (?1, ?2, 1)"},
        {"marks added after the snapshot",
         "CREATE TABLE _sync_snapshots (scope TEXT PRIMARY KEY, snapshot TEXT NOT NULL, published INTEGER NOT NULL, "
         "mark TEXT) WITHOUT ROWID",
         "INSERT INTO _sync_snapshots (scope, snapshot, published, mark) VALUES (?1, ?2, 1, ?3)"},
        {"marks first, without row ids",
         "CREATE TABLE _sync_snapshots (scope TEXT PRIMARY KEY, published INTEGER NOT NULL, mark TEXT, "
         "snapshot TEXT NOT NULL) WITHOUT ROWID",
         "INSERT INTO _sync_snapshots (scope, published, mark, snapshot) VALUES (?1, 1, ?3, ?2)"},
    };
    for (const OlderForm& form : forms) {
        SCOPED_TRACE(form.name);
        // Released before its table is dropped and replaced, so that no store is in use over a
        // table that changes beneath it.
        store.reset();
        db->execute(QStringLiteral("DROP TABLE _sync_snapshots; ") + QString::fromLatin1(form.create));
        {
            SqliteStatement insert = db->prepare(QString::fromLatin1(form.insert));
            insert.bind(1, kiosk.toString());
            insert.bind(2, keptText);
            // The first form has no third parameter, and SQLite refuses to bind an index that the
            // statement does not contain.
            if (QByteArray(form.insert).contains("?3"))
                insert.bind(3, keptMark);
            insert.run();
        }
        reopen();
        {
            // The upgrade runs inside a transaction that the caller opens and commits, so
            // replacing the table takes effect as one step.
            SqliteTransaction upgrading(*db);
            SqliteSyncStore::upgradeSnapshotTable(*db);
            upgrading.commit();
        }
        // Built only after the upgrade, so it meets the table in its new form from the start.
        store = std::make_unique<SqliteSyncStore>(*db, manifest);

        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = '_sync_snapshots' AND "
                                       "sql LIKE '%WITHOUT ROWID%'")),
                  0);
        // cid is the position of a column. SQLite reaches a column by passing over those before
        // it, so a mark placed behind a large snapshot would cost reading the snapshot's pages.
        EXPECT_LT(count(QStringLiteral("SELECT cid FROM pragma_table_info('_sync_snapshots') WHERE name = 'mark'")),
                  count(QStringLiteral("SELECT cid FROM pragma_table_info('_sync_snapshots') WHERE name = 'snapshot'")));
        // The first form had no mark to copy, so the upgrade has to work it out from the snapshot.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_snapshots WHERE mark IS NOT NULL")), 1);
        EXPECT_EQ(store->snapshotMark(kiosk), kept.mark());
        EXPECT_TRUE(store->heldSnapshotMark(kiosk)->published);
        EXPECT_EQ(store->snapshot(kiosk)->snapshot.id(), kept.id());
        EXPECT_FALSE(store->snapshotMark(sqliteStoreB1).has_value());
        // Upgrading again finds today's form and leaves it as it is.
        SqliteSyncStore::upgradeSnapshotTable(*db);
        SqliteSyncStore again(*db, manifest);
        EXPECT_EQ(again.snapshotMark(kiosk), kept.mark());
    }

    // A mark left empty is read from the snapshot.
    db->execute(QStringLiteral("UPDATE _sync_snapshots SET mark = NULL"));
    // An empty mark is not taken for a missing snapshot, which would give no value, as it does for
    // the branch scope above.
    EXPECT_EQ(store->snapshotMark(kiosk), kept.mark());

    const Snapshot next(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), kiosk, QStringLiteral("h"), {{"a", 9}},
                        kept.id(), 1735689800000, {});
    // Replaces the row whose mark was just emptied. The mark read next is that of the new
    // snapshot, with a at 9.
    store->rebase(next, true, {});
    EXPECT_EQ(store->snapshotMark(kiosk), next.mark());
}

// A row whose columns share one stamp keeps it once, beside the plain values; a row whose
// columns carry stamps of their own, and every row of a table from before the shared stamp, keep
// a stamp per column. Each reads back as the state that was written, by every reader.
TEST_F(SyncStoreTest, RowStatesKeepASharedStampOnceAndOlderRowsStayReadable)
{
    // Two columns share stamp 1, while qty has stamp 2 from node b. One column that differs is
    // enough to make the whole row keep a stamp per column.
    ColumnValues mixed;
    mixed.set(QStringLiteral("name"), ColumnValue{QStringLiteral("Kopi"), storeHlc(1)});
    mixed.set(QStringLiteral("qty"), ColumnValue{qint64(4), storeHlc(2, QStringLiteral("b"))});
    mixed.set(QStringLiteral("flag"), ColumnValue{true, storeHlc(1)});
    // sharedStamp says whether the stamp column should be filled. The deletion stamp plays no part
    // in that: columns at 3 with a deletion at 9 still share one stamp, while a tombstone without
    // columns has none to share.
    const struct {
        const char* what;
        RowState state;
        bool sharedStamp;
    } cases[] = {
        {"one stamp", live({{"name", QStringLiteral("Teh")}, {"qty", qint64(2)}, {"flag", false}, {"note", nullptr}}, 3),
         true},
        {"a stamp per column", RowState(mixed, std::nullopt), false},
        {"a tombstone alone", RowState({}, storeHlc(4)), false},
        {"a tombstone after one stamp", RowState(live({{"name", QStringLiteral("Air")}, {"qty", qint64(1)}}, 3).columns(),
                                                 storeHlc(9)),
         true},
    };
    RowStates rows;
    // The description doubles as the row id, so every case gets a row of its own and can be looked
    // up by its name.
    for (const auto& c : cases)
        rows.insert({QStringLiteral("things"), QString::fromLatin1(c.what)}, c.state);
    store->commit(batch(QStringLiteral("a"), 1, 1), rows);
    const RowStates all = store->rowsIn({QStringLiteral("things")});
    QList<RowKey> keys;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RowKey key{QStringLiteral("things"), QString::fromLatin1(c.what)};
        keys << key;
        EXPECT_EQ(store->row(key.first, key.second), c.state);
        EXPECT_EQ(all.value(key), c.state);
        SqliteStatement stored = db->prepare(QStringLiteral("SELECT stamp, columns FROM _sync_rows WHERE row_id = ?"));
        stored.bind(1, key.second);
        ASSERT_TRUE(stored.step());
        // NULL in the stamp column marks a row that keeps its stamps inside the columns text.
        EXPECT_EQ(!stored.isNull(0), c.sharedStamp);
        if (c.sharedStamp) {
            // The shared stamp must not appear again in the columns text, or the short form would
            // save nothing.
            EXPECT_FALSE(stored.columnText(1).contains(stored.columnText(0)));
        }
    }
    EXPECT_EQ(store->rowsAt(keys), rows);

    // The table as files made before held it: its rows, in their form, are read as they were.
    store.reset();
    // This older form has no stamp column. The store is gone by now, and the application table
    // keeps its rows, since only the store's own table is made again.
    db->execute(QStringLiteral(
        "DROP TABLE _sync_rows; CREATE TABLE _sync_rows (tbl TEXT NOT NULL, row_id TEXT NOT NULL, columns TEXT "
        "NOT NULL, deleted_at TEXT, PRIMARY KEY (tbl, row_id)) WITHOUT ROWID"));
    {
        SqliteStatement insert = db->prepare(QStringLiteral("INSERT INTO _sync_rows VALUES ('things', ?, ?, ?)"));
        for (const auto& c : cases) {
            insert.reset();
            insert.bind(1, QString::fromLatin1(c.what));
            // columnsToJson writes a stamp beside every value, which is the form that older rows
            // have.
            insert.bind(2, QString::fromUtf8(json::dump(columnsToJson(c.state.columns()))));
            // A SQLite reset keeps the values bound before, so a row without a deletion stamp
            // binds NULL explicitly instead of relying on the parameter being empty.
            if (c.state.deletedAt())
                insert.bind(3, c.state.deletedAt()->toString());
            else
                insert.bindNull(3);
            insert.run();
        }
    }
    {
        SqliteTransaction upgrading(*db);
        SqliteSyncStore::addRowStamps(*db);
        upgrading.commit();
    }
    // A second call finds the column already there and must neither fail nor change the rows.
    SqliteSyncStore::addRowStamps(*db);
    store = std::make_unique<SqliteSyncStore>(*db, manifest);
    EXPECT_EQ(store->rowsIn({QStringLiteral("things")}), rows);
    EXPECT_EQ(store->rowsAt(keys), rows);
    // Adding the column does not rewrite the rows: all four keep a stamp per column until they are
    // next written.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_rows WHERE stamp IS NOT NULL")), 0);
    // Written again, a row takes the shorter form.
    RowStates again;
    again.insert(keys[0], live({{"name", QStringLiteral("Teh")}, {"qty", qint64(5)}}, 12));
    store->commit(batch(QStringLiteral("a"), 2, 1), again);
    EXPECT_EQ(store->row(keys[0].first, keys[0].second), again.value(keys[0]));
    // Only the row just committed has changed its form. The other three stay as they were, so both
    // forms live side by side in one table.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM _sync_rows WHERE stamp IS NOT NULL")), 1);
}

TEST_F(SyncStoreTest, AMarkIsReadWithoutReadingItsLargeSnapshot)
{
    const SyncScope kiosk = SyncScope::kiosk(QStringLiteral("b1"));
    RowStates rows;
    // Three thousand rows make the snapshot text far larger than a page, so it has to be spread
    // over many pages of the file.
    for (int n = 0; n < 3000; ++n) {
        rows.insert({QStringLiteral("things"), QStringLiteral("item-%1").arg(n)},
                    live({{"name", QStringLiteral("Item with a name of some length %1").arg(n)}, {"qty", qint64(n)}}, 40));
    }
    const Snapshot big(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), kiosk, QStringLiteral("h"), {{"a", 7}},
                       std::nullopt, 1735689700000, rows);
    // No row changes are passed, so the snapshot is stored while "things" stays empty.
    store->rebase(big, true, {});
    const qint64 snapshotPages =
        count(QStringLiteral("SELECT length(snapshot) FROM _sync_snapshots")) / count(QStringLiteral("PRAGMA page_size"));
    // Guards the meaning of the final check: with a snapshot of only a few pages, fewer than ten
    // misses would prove nothing.
    ASSERT_GT(snapshotPages, 50);

    // A fresh connection: every page it needs is read from the file.
    reopen();
    store = std::make_unique<SqliteSyncStore>(*db, manifest);
    int misses = 0;
    int highWater = 0;
    // The last argument 1 sets the counter back to zero after reading it, so pages read while
    // opening the file and building the store are not counted. The second call passes 0 and only
    // reads.
    sqlite3_db_status(db->handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highWater, 1);
    EXPECT_EQ(store->snapshotMark(kiosk), big.mark());
    sqlite3_db_status(db->handle(), SQLITE_DBSTATUS_CACHE_MISS, &misses, &highWater, 0);
    EXPECT_LT(misses, 10) << "pages read for one mark; the snapshot spans " << snapshotPages;
}

TEST_F(SyncStoreTest, StoredRecordsThatNoLongerParseFailTheRead)
{
    // Supplies one batch and one row to damage. Each step below spoils a different table, so
    // earlier damage does not affect the next check.
    store->commit(batch(QStringLiteral("a"), 1, 1), {{{QStringLiteral("things"), QStringLiteral("r")},
                                                              live({{"name", QStringLiteral("A")}, {"qty", qint64(1)}})}});
    // This is well-formed JSON without the fields of a batch, so the failure comes from its
    // content and is a TypeError, unlike text that cannot be parsed.
    db->execute(QStringLiteral("UPDATE _sync_batches SET batch = '{\"v\":1}'"));
    EXPECT_THROW(store->batchesIn(sqliteStoreB1), TypeError);
    db->execute(QStringLiteral("UPDATE _sync_rows SET deleted_at = 'soon'"));
    EXPECT_THROW(store->row(QStringLiteral("things"), QStringLiteral("r")), FormatError);
    // The scope is given as "branch" without saying which branch, so the text does not form a
    // complete scope.
    db->execute(QStringLiteral("INSERT INTO _sync_versions VALUES ('branch', 'a', 1)"));
    EXPECT_THROW(store->versionVector(), FormatError);
}

TEST_F(SyncStoreTest, TheFileHoldsNoRowValueInTheClearAndUsesARollbackJournal)
{
    // Long and unusual enough that finding it in the raw bytes could not be chance.
    const QString marker = QStringLiteral("KOPI-SUSU-GULA-AREN-7731");
    RowStates rows;
    rows.insert({QStringLiteral("things"), QStringLiteral("row-with-a-long-id-5521")},
                live({{"name", marker}, {"qty", qint64(3)}}));
    store->commit(batch(QStringLiteral("a"), 1, 1), rows);
    // Shows first that the values really are stored. Without this, their absence from the raw file
    // would say nothing.
    EXPECT_EQ(tableRows(QStringLiteral("things")), QStringList({"row-with-a-long-id-5521|" + marker + "|3|NULL"}));

    // While a transaction is open the companion file is the rollback journal.
    {
        // Leaves its block without a commit. The update inside makes SQLite create its journal,
        // which is looked for while the transaction is still open.
        SqliteTransaction transaction(*db);
        db->execute(QStringLiteral("UPDATE things SET qty = 4"));
        // The set lists the database itself and then its companion, so index 1 is the file that
        // must exist now. The files of write-ahead logging must not.
        const QStringList files = SqliteDatabase::fileSet(path);
        ASSERT_EQ(files.size(), 2);
        EXPECT_TRUE(QFile::exists(files[1])) << files[1].toStdString();
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-wal")));
        EXPECT_FALSE(QFile::exists(path + QStringLiteral("-shm")));
    }
    // The connection is closed before the raw bytes are read, so the file is in its final state.
    store.reset();
    db.reset();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_GT(bytes.size(), 0);
    // Beyond the row's values, a table name and SQLite's usual header text are searched for: the
    // schema and the start of the file have to be encrypted as well.
    for (const QString& clear : {marker, QStringLiteral("row-with-a-long-id-5521"), QStringLiteral("_sync_batches"),
                                 QStringLiteral("SQLite format 3")}) {
        SCOPED_TRACE(clear.toStdString());
        EXPECT_FALSE(bytes.contains(clear.toUtf8()));
    }
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));
}

} // namespace
} // namespace tarvo::sync

namespace tarvo::sync {
namespace {

// What the "things" table must hold: name, qty and flag ("NULL" when never written).
struct ModelRow {
    QString name;
    qint64 qty = 0;
    // The same word that tableRows prints for a NULL cell, so model and table can be compared as
    // text.
    QString flag = QStringLiteral("NULL");
};

} // namespace

// Commits of many rows at once go in several rows to a statement; mixing full rows (with and
// without the optional column), partial rows of existing ids, bare states and tombstones of
// both tables in one commit must still leave exactly what one row at a time would.
TEST_F(SyncStoreTest, LargeMixedCommitsMatchARowByRowModel)
{
    // QMap keeps its ids sorted, which matches the ORDER BY id in tableRows, so the expected rows
    // need no sorting of their own.
    QMap<QString, ModelRow> things;
    QMap<QString, QString> sales; // id -> total text
    // A fixed seed makes every run draw the same numbers, so a failure can be repeated.
    quint32 seed = 7;
    const auto next = [&seed](quint32 bound) {
        // Unsigned arithmetic wraps around by definition. The result is taken from the upper 16
        // bits because the low bits of such a generator repeat after short cycles.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % bound;
    };
    qint64 stamp = 10;
    for (int round = 0; round < 4; ++round) {
        RowStates rows;
        for (int i = 0; i < 150; ++i) {
            // Padded to three digits, so 7 becomes "r007". With 150 draws from 120 ids, repeats
            // within a round are certain.
            const QString id = QStringLiteral("r%1").arg(next(120), 3, 10, QLatin1Char('0'));
            const RowKey key{QStringLiteral("things"), id};
            // A commit holds one state for each key. A second insert would replace the first,
            // while the model would have applied both.
            if (rows.contains(key))
                continue;
            const bool exists = things.contains(id);
            const quint32 kind = next(10);
            ++stamp;
            // An id that is not in the table gets a full row whatever kind was drawn, because name
            // and qty may not be NULL.
            if (kind < 5 || !exists) { // a full row, with the optional column half of the time
                const QString name = QStringLiteral("n%1").arg(next(1000));
                const qint64 qty = next(50);
                if (kind % 2 == 0) {
                    const bool flag = next(2) == 1;
                    rows.insert(key, live({{"name", name}, {"qty", qty}, {"flag", flag}}, stamp));
                    things[id] = ModelRow{name, qty, flag ? QStringLiteral("1") : QStringLiteral("0")};
                } else {
                    rows.insert(key, live({{"name", name}, {"qty", qty}}, stamp));
                    // A full row that leaves flag out does not clear it: an existing row keeps the
                    // old value. A row that was removed and comes back starts at NULL, since the
                    // model forgot it.
                    const QString keptFlag = exists ? things[id].flag : QStringLiteral("NULL");
                    things[id] = ModelRow{name, qty, keptFlag};
                }
            } else if (kind < 7) { // a partial row of an existing id
                // From 100 to 149, apart from the 0 to 49 of full rows, so a partial update that
                // was lost or misplaced stands out.
                const qint64 qty = 100 + next(50);
                rows.insert(key, live({{"qty", qty}}, stamp));
                things[id].qty = qty;
            } else if (kind < 8) { // a bare state changes nothing
                rows.insert(key, live({}, stamp));
            } else { // no longer live
                rows.insert(key, RowState({}, storeHlc(stamp)));
                things.remove(id);
            }
        }
        for (int i = 0; i < 60; ++i) {
            const QString id = QStringLiteral("s%1").arg(next(80), 3, 10, QLatin1Char('0'));
            const RowKey key{QStringLiteral("sales"), id};
            if (rows.contains(key) || sales.contains(id))
                continue; // sales rows are written once
            ++stamp;
            if (next(3) == 0) {
                rows.insert(key, live({}, stamp));
                sales[id] = QStringLiteral("NULL");
            } else {
                const qint64 total = next(100000);
                rows.insert(key, live({{"total", total}}, stamp));
                sales[id] = QString::number(total);
            }
        }
        // One change per round, at sequence 1 to 4, so the batches follow on from one another
        // while the rows carry the load.
        store->commit(batch(QStringLiteral("a"), round + 1, 1), rows);

        QStringList expectedThings;
        for (auto it = things.cbegin(); it != things.cend(); ++it)
            expectedThings << QStringLiteral("%1|%2|%3|%4").arg(it.key(), it->name).arg(it->qty).arg(it->flag);
        QStringList expectedSales;
        for (auto it = sales.cbegin(); it != sales.cend(); ++it)
            expectedSales << it.key() + QLatin1Char('|') + it.value();
        // ASSERT stops at the first round that differs, because each later round builds on the
        // tables this one left.
        ASSERT_EQ(tableRows(QStringLiteral("things")), expectedThings) << "round " << round;
        ASSERT_EQ(tableRows(QStringLiteral("sales")), expectedSales) << "round " << round;
    }
}

} // namespace tarvo::sync

namespace tarvo::sync {
namespace {

// Pages come from the pre-allocated page cache instead of the cipher's allocator, and no
// plaintext stays in the page cache once the last database has closed.
TEST(SqliteMemory, BuffersCarryTheWorkAndAreWipedOnClose)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray needle = QByteArrayLiteral("needle-5f1c2a9e-in-plaintext");
    {
        SqliteDatabase db = SqliteDatabase::open(dir.filePath(QStringLiteral("memory.db")));
        hardenDatabase(db, key);
        db.execute(QStringLiteral("CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT)"));
        // Declared after db and so destroyed before it, which lets the database close fully at the
        // end of the block.
        SqliteStatement insert = db.prepare(QStringLiteral("INSERT INTO t (id, v) VALUES (?, ?)"));
        insert.bind(1, QStringLiteral("r1"));
        insert.bind(2, QString::fromLatin1(needle));
        insert.run();
        const SqliteMemory during = SqliteMemory::now();
        // SQLite takes a page cache buffer only before it is initialised. If it was already
        // running in this process, there is no buffer to examine and the test is skipped.
        if (during.pageCacheBytes == 0)
            GTEST_SKIP() << "SQLite was in use before the first database opened";
        EXPECT_GT(during.pageCacheSlotsUsed, 0);
        // Proves that the search can find the text while the page is in use. Otherwise not finding
        // it after the close would mean nothing.
        EXPECT_TRUE(SqliteMemory::pageCacheHolds(needle));
    }
    // The figures are asked for without naming a database, so one left open elsewhere in the
    // process could still hold slots.
    EXPECT_EQ(SqliteMemory::now().pageCacheSlotsUsed, 0);
    EXPECT_FALSE(SqliteMemory::pageCacheHolds(needle));

    // SQLite goes on using the wiped buffer.
    SqliteDatabase again = SqliteDatabase::open(dir.filePath(QStringLiteral("memory.db")));
    hardenDatabase(again, key);
    SqliteStatement read = again.prepare(QStringLiteral("SELECT v FROM t WHERE id = 'r1'"));
    ASSERT_TRUE(read.step());
    // The value comes from the file again, through the same buffer: the wipe cleared memory and
    // left the stored data intact.
    EXPECT_EQ(read.columnText(0), QString::fromLatin1(needle));
}

} // namespace
} // namespace tarvo::sync

#include "pos_till/till_database.h"
#include "pos_till/till_device.h"
#include "pos_till/till_migrations.h"
#include "pos_till/till_schema.h"
#include "pos_till/till_secrets.h"
#include "sync/data/snapshot.h"
#include "sync/store/sqlite_store.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/till/test_till.h"
#include "till_fixture.h"

#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::till {
namespace migration_test {

using namespace tarvo::sync;

qint64 countOf(SqliteDatabase& db, const QString& sql)
{
    SqliteStatement query = db.prepare(sql);
    query.step();
    return query.columnInt(0);
}

// What a database's tables look like, in a form that two ways of reaching the same tables give
// alike: each table with its columns in order (name, type, not null, default, key position) and
// whether it has row ids, each index with its columns, each trigger with its table. (The SQL
// text itself differs between a table made whole and one that grew by ALTER TABLE.)
QStringList shapeOf(SqliteDatabase& db)
{
    QStringList shape;
    SqliteStatement objects = db.prepare(QStringLiteral(
        "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"));
    while (objects.step()) {
        const QString type = objects.columnText(0);
        const QString name = objects.columnText(1);
        QString line = type + QLatin1Char(' ') + name + QStringLiteral(" on ") + objects.columnText(2);
        if (type == QStringLiteral("table")) {
            if (objects.columnText(3).contains(QStringLiteral("WITHOUT ROWID"), Qt::CaseInsensitive))
                line += QStringLiteral(" without rowid");
            SqliteStatement columns = db.prepare(
                QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"));
            columns.bind(1, name);
            while (columns.step())
                line += QStringLiteral(" | %1 %2 %3 %4 %5")
                            .arg(columns.columnText(0), columns.columnText(1), columns.columnText(2),
                                 columns.columnOptText(3).value_or(QStringLiteral("-")), columns.columnText(4));
        } else if (type == QStringLiteral("index")) {
            SqliteStatement columns = db.prepare(QStringLiteral("SELECT name FROM pragma_index_info(?)"));
            columns.bind(1, name);
            while (columns.step())
                line += QLatin1Char(' ') + columns.columnOptText(0).value_or(QStringLiteral("<expr>"));
        }
        shape << line;
    }
    return shape;
}

// A schema of one table for the mechanism's own tests: version 3 has columns a, b and c; each
// step records that it ran.
DatabaseSchema lettersSchema(QStringList* ran, int failAt = 0)
{
    auto step = [ran, failAt](int version, QString sql) {
        return MigrationStep{version, QStringLiteral("step %1").arg(version), [=](SqliteDatabase& db) {
                                 if (version == failAt) {
                                     db.execute(QStringLiteral("ALTER TABLE letters ADD COLUMN half"));
                                     throw StateError(QStringLiteral("step failed"));
                                 }
                                 db.execute(sql);
                                 ran->append(QString::number(version));
                             }};
    };
    return DatabaseSchema{
        [ran](SqliteDatabase& db) {
            db.execute(QStringLiteral("CREATE TABLE letters (a TEXT, b TEXT, c TEXT)"));
            ran->append(QStringLiteral("create"));
        },
        {step(1, QStringLiteral("CREATE TABLE letters (a TEXT)")),
         step(2, QStringLiteral("ALTER TABLE letters ADD COLUMN b TEXT")),
         step(3, QStringLiteral("ALTER TABLE letters ADD COLUMN c TEXT"))},
    };
}

class MigrationTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("till.db")); }
    SqliteDatabase open() { return openTillDatabase(path(), tarvo::testing::testTillKey()); }

    // A file at `version` of the letters schema, with one row, as the release of that version
    // made it.
    void writeAtVersion(int version)
    {
        QStringList ignored;
        DatabaseSchema upTo = lettersSchema(&ignored);
        upTo.steps = upTo.steps.mid(0, version);
        upTo.create = [steps = upTo.steps](SqliteDatabase& db) {
            for (const MigrationStep& step : steps)
                step.apply(db);
        };
        SqliteDatabase db = open();
        migrateDatabase(db, upTo);
        db.execute(QStringLiteral("INSERT INTO letters (a) VALUES ('kept')"));
    }

private:
    QTemporaryDir m_dir;
};

TEST_F(MigrationTest, ANewFileIsMadeAtTheLatestVersionAndAnOlderOneTakesTheStepsAfterItsOwn)
{
    struct Case {
        const char* name;
        int written; // -1: a new file
        QStringList ran;
    };
    const Case cases[] = {
        {"new file", -1, {"create"}},
        {"version 1", 1, {"2", "3"}},
        {"version 2", 2, {"3"}},
        {"latest", 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.written >= 0)
            writeAtVersion(c.written);
        QStringList ran;
        SqliteDatabase db = open();
        EXPECT_EQ(migrateDatabase(db, lettersSchema(&ran)), std::max(c.written, 0));
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(schemaVersion(db), 3);
        EXPECT_EQ(countOf(db, QStringLiteral("SELECT count(*) FROM pragma_table_info('letters')")), 3);
        EXPECT_EQ(countOf(db, QStringLiteral("SELECT count(*) FROM letters WHERE a = 'kept'")), c.written >= 0 ? 1 : 0);
    }
}

TEST_F(MigrationTest, AFailingStepLeavesTheFileAsItWas)
{
    writeAtVersion(1);
    QStringList ran;
    {
        SqliteDatabase db = open();
        try {
            migrateDatabase(db, lettersSchema(&ran, 3));
            ADD_FAILURE() << "a failing step went through";
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("step failed"));
        }
        EXPECT_FALSE(db.inTransaction());
    }
    SqliteDatabase db = open();
    EXPECT_EQ(schemaVersion(db), 1);
    // Step 2's column and the failing step's half-made one are both gone.
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT count(*) FROM pragma_table_info('letters')")), 1);
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT count(*) FROM letters")), 1);
    // The next opening takes the same steps again.
    ran.clear();
    EXPECT_EQ(migrateDatabase(db, lettersSchema(&ran)), 1);
    EXPECT_EQ(ran, (QStringList{"2", "3"}));
}

TEST_F(MigrationTest, AFileOfANewerVersionIsRefusedUntouched)
{
    writeAtVersion(3);
    {
        SqliteDatabase db = open();
        db.execute(QStringLiteral("PRAGMA user_version = 4"));
    }
    const QByteArray before = fileHash(path());
    ASSERT_FALSE(before.isEmpty());
    QStringList ran;
    {
        SqliteDatabase db = open();
        try {
            migrateDatabase(db, lettersSchema(&ran));
            ADD_FAILURE() << "a newer file was opened";
        } catch (const NewerDatabaseRefused& e) {
            EXPECT_EQ(e.found(), 4);
            EXPECT_EQ(e.known(), 3);
            EXPECT_EQ(e.message(), QStringLiteral("This till's data was written by a newer version of Tarvo Work (data "
                                                  "version 4; this version reads up to 3). Install the newer version "
                                                  "again to open it; the data was left as it is."));
        }
    }
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(fileHash(path()), before);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-journal")));
}

TEST_F(MigrationTest, StepsOutOfOrderAreAProgrammingError)
{
    QStringList ran;
    DatabaseSchema gap = lettersSchema(&ran);
    gap.steps.removeAt(1);
    SqliteDatabase db = open();
    EXPECT_THROW(migrateDatabase(db, gap), ArgumentError);
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT count(*) FROM sqlite_master")), 0);
}

// The till's own steps. A file from before versions in its oldest form: the first release's
// tables (without the indexes, the kiosk lockouts and the stock table that later releases
// added), the first form of the snapshot table and of the row states (every column with its own
// stamp), holding a snapshot, stock movements and the engine's state of one of them.
class TillMigrationTest : public MigrationTest {
protected:
    TillMigrationTest()
    {
        SqliteDatabase db = open();
        {
            SqliteDatabase fresh = openTillDatabase(m_newDir.filePath(QStringLiteral("new.db")),
                                                    tarvo::testing::testTillKey());
            migrateDatabase(fresh);
            m_newShape = shapeOf(fresh);
        }
        db.execute(tillSchema());
        db.execute(SqliteSyncStore::schema());
        db.execute(QStringLiteral(
            "DROP INDEX catalog_item_variants_item; DROP INDEX pos_sales_number; DROP INDEX pos_sales_number_length;"
            "DROP TABLE attendance_kiosk_lockouts; DROP TABLE _sync_snapshots; DROP TABLE _sync_rows;"
            "CREATE TABLE _sync_snapshots (scope TEXT PRIMARY KEY, snapshot TEXT NOT NULL, published INTEGER NOT "
            "NULL) WITHOUT ROWID;"
            "CREATE TABLE _sync_rows (tbl TEXT NOT NULL, row_id TEXT NOT NULL, columns TEXT NOT NULL, "
            "deleted_at TEXT, PRIMARY KEY (tbl, row_id)) WITHOUT ROWID;"
            "INSERT INTO catalog_stock_movements (id, branch_id, item_id, variant_id, delta) VALUES "
            "('m1', 'b1', 'teh', 'teh', 50), ('m2', 'b1', 'teh', 'teh', -3), ('m3', 'b1', 'kopi', 'kopi-l', 7)"));
        SqliteStatement insert =
            db.prepare(QStringLiteral("INSERT INTO _sync_snapshots (scope, snapshot, published) VALUES (?, ?, 1)"));
        insert.bind(1, kiosk.toString());
        insert.bind(2, QString::fromUtf8(json::dump(kept.toJson())));
        insert.run();
        SqliteStatement state = db.prepare(
            QStringLiteral("INSERT INTO _sync_rows (tbl, row_id, columns, deleted_at) VALUES ('catalog_stock_movements', "
                           "'m3', ?, NULL)"));
        state.bind(1, QString::fromUtf8(json::dump(columnsToJson(m3.columns()))));
        state.run();
    }

    // Runs the till's steps up to `version` only, as the release that wrote that version did.
    void migrateUpTo(int version)
    {
        DatabaseSchema upTo = tillDatabaseSchema();
        upTo.steps = upTo.steps.mid(0, version);
        SqliteDatabase db = open();
        migrateDatabase(db, upTo);
    }

    const SyncScope kiosk = SyncScope::kiosk(QStringLiteral("b1"));
    const Snapshot kept{1, QStringLiteral("1.2.0"), QStringLiteral("acme"), kiosk, QStringLiteral("h"), {{"a", 7}},
                        std::nullopt, 1735689700000, {}};
    // Stamped by two writes: the movement and a later change of its delta.
    static RowState movementState()
    {
        const Hlc made = Hlc::parse(QStringLiteral("001735689600000-00000-h"));
        const Hlc changed = Hlc::parse(QStringLiteral("001735689600500-00000-h"));
        ColumnValues columns;
        columns.set(QStringLiteral("branch_id"), ColumnValue{QStringLiteral("b1"), made});
        columns.set(QStringLiteral("item_id"), ColumnValue{QStringLiteral("kopi"), made});
        columns.set(QStringLiteral("variant_id"), ColumnValue{QStringLiteral("kopi-l"), made});
        columns.set(QStringLiteral("delta"), ColumnValue{qint64(7), changed});
        return RowState(std::move(columns), std::nullopt);
    }
    const RowState m3 = movementState();
    QStringList m_newShape;

private:
    QTemporaryDir m_newDir;
};

// From every earlier version, the file ends with the tables a new file has, keeping its stock
// (summed from the movements where the stock table was made), its snapshot (with its mark) and
// the row states in the form they were stored in, which the engine still reads and writes over.
TEST_F(TillMigrationTest, EachEarlierVersionReachesTheTablesOfANewFile)
{
    const int latest = tillDatabaseSchema().version();
    ASSERT_EQ(latest, 4);
    QTemporaryDir copies;
    const QString unversioned = copies.filePath(QStringLiteral("v0.db"));
    ASSERT_TRUE(QFile::copy(path(), unversioned));
    for (int from = 0; from < latest; ++from) {
        SCOPED_TRACE(from);
        QFile::remove(path());
        ASSERT_TRUE(QFile::copy(unversioned, path()));
        migrateUpTo(from);
        SqliteDatabase db = open();
        EXPECT_EQ(schemaVersion(db), from);
        EXPECT_EQ(migrateDatabase(db), from);
        EXPECT_EQ(schemaVersion(db), latest);
        EXPECT_EQ(shapeOf(db), m_newShape);
        EXPECT_EQ(countOf(db, QStringLiteral("SELECT qty FROM till_stock WHERE stock_key = 'teh'")), 47);
        EXPECT_EQ(countOf(db, QStringLiteral("SELECT qty FROM till_stock WHERE stock_key = 'kopi-l'")), 7);
        SqliteSyncStore store(db, tillManifest());
        EXPECT_EQ(store.snapshotMark(kiosk), kept.mark());
        EXPECT_EQ(store.snapshot(kiosk)->snapshot.id(), kept.id());
        EXPECT_EQ(store.row(QStringLiteral("catalog_stock_movements"), QStringLiteral("m3")), m3);
        const RowKey key{QStringLiteral("catalog_stock_movements"), QStringLiteral("m3")};
        EXPECT_EQ(store.rowsAt({key}).value(key), m3);
    }
}

TEST_F(TillMigrationTest, ATillFileOfANewerVersionIsNotOpened)
{
    migrateUpTo(tillDatabaseSchema().version());
    {
        SqliteDatabase db = open();
        db.execute(QStringLiteral("PRAGMA user_version = %1").arg(tillDatabaseSchema().version() + 1));
    }
    const QByteArray before = fileHash(path());
    auto signer = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("till-1")));
    EXPECT_THROW(tarvo::testing::runTask(TillStore::open(open(), QStringLiteral("b1"), QStringLiteral("acme"), signer)),
                 NewerDatabaseRefused);
    EXPECT_EQ(fileHash(path()), before);
    EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-journal")));
}

// The till file of the release before database versions (written by scripts/make-till-file: an
// enrolled till whose shift holds three cash sales of tea, all sent to its head), opened by this
// release as a till opens on the device: on a copy, with the secure-store entries it was kept
// with, and no head to reach.
class ReleasedTillFileTest : public ::testing::Test {
protected:
    ReleasedTillFileTest() : secrets(vault, std::make_shared<const device_keys::SoftwareDeviceKeys>())
    {
        const QDir kept(QStringLiteral(TARVO_TILL_TEST_DATA "/released-1"));
        QFile recordFile(kept.filePath(QStringLiteral("till-acme.db.json")));
        if (!recordFile.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("The kept till file's record is missing"));
        record = json::parse(recordFile.readAll());
        for (const auto& [key, value] : record.at("secrets").items())
            vault->values.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        // Its head is long gone, and another program may listen on the port it had: the till
        // finds no head at once.
        const QString enrolmentKey = TillSecrets::defaultPrefix + QStringLiteral(".enrolment");
        Json enrolment = json::parse(vault->values.value(enrolmentKey).toUtf8());
        enrolment["hosts"] = Json::array();
        vault->values.insert(enrolmentKey, QString::fromUtf8(json::dump(enrolment)));
        keptFile = kept.filePath(json::getString(record, "file"));
        keptHash = fileHash(keptFile);
        path = QDir(dir.path()).filePath(json::getString(record, "file"));
        if (!QFile::copy(keptFile, path))
            throw StateError(QStringLiteral("Can't copy the kept till file"));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        settings.folder = dir.path();
        settings.candidateTimeout = std::chrono::milliseconds(200);
    }

    ~ReleasedTillFileTest() override { close(); }

    void open()
    {
        till = tarvo::testing::runTask(openTillOnDevice(
            QStringLiteral("unused"), QStringLiteral("Pusat"), kDevice, &secrets, QStringLiteral("TRM-101"), kDevice,
            QStringLiteral("Kasir 101"), std::nullopt, settings));
    }

    void close()
    {
        if (!till)
            return;
        if (till->sync())
            tarvo::testing::runTask(till->sync()->stop());
        till->close();
        till.reset();
    }

    static inline const QString kDevice = QStringLiteral("pos-1a2b3c");
    QTemporaryDir dir;
    QTemporaryDir newDir;
    std::shared_ptr<tarvo::testing::InMemoryVault> vault = std::make_shared<tarvo::testing::InMemoryVault>();
    TillSecrets secrets;
    TillDeviceSettings settings;
    Json record;
    QString keptFile;
    QByteArray keptHash;
    QString path;
    std::unique_ptr<LocalTill> till;
};

TEST_F(ReleasedTillFileTest, OpensWithItsSalesAndStockAndSellsOn)
{
    {
        SqliteDatabase before = openTillDatabase(path, tarvo::testing::runTask(secrets.databaseKey()));
        ASSERT_EQ(schemaVersion(before), 0) << "the kept file is from before versions";
    }
    open();
    SqliteDatabase& db = till->store().database();
    EXPECT_EQ(schemaVersion(db), tillDatabaseSchema().version());
    {
        SqliteDatabase fresh = openTillDatabase(newDir.filePath(QStringLiteral("new.db")), tarvo::testing::testTillKey());
        migrateDatabase(fresh);
        EXPECT_EQ(shapeOf(db), shapeOf(fresh));
    }

    LocalPosRepository& repo = till->repository();
    const QString shiftId = json::getString(record, "shift");
    const pos::Shift shift = tarvo::testing::runTask(repo.getShift(shiftId));
    EXPECT_TRUE(shift.isOpen());
    EXPECT_EQ(shift.openingCash, 100000);
    EXPECT_EQ(shift.totalTransactions, 3);
    qint64 total = 0;
    for (const Json& sale : record.at("sales"))
        total += sale.at("total").get<qint64>();
    EXPECT_EQ(shift.totalSales, total);
    EXPECT_EQ(shift.cashSales, total);
    const qint64 stock = record.at("stock").get<qint64>();
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT qty FROM till_stock WHERE stock_key = 'item-tea'")), stock);
    const pos::Cashier ana = tarvo::testing::runTask(repo.verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("1111")));
    EXPECT_EQ(tarvo::testing::runTask(repo.findOpenShift(ana.id)), shift);

    // The next sale goes on from the kept numbers and takes its stock.
    const QList<pos::PosCartLine> lines{pos::PosCartLine{QStringLiteral("item-tea"), QStringLiteral("Teh"), 5000, 2,
                                                         pos::Discount::none(), std::nullopt}};
    const pos::CartTotals totals = pos::computeTotals(lines, pos::Discount::none(), 11);
    const pos::Sale sale = tarvo::testing::runTask(repo.createSale(pos::SaleDraft{
        shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines, totals,
        pos::PosPayment::settle(pos::PosPaymentMethod::cash, totals.total, totals.total), pos::Discount::none(),
        uuidV7()}));
    EXPECT_EQ(sale.number, QStringLiteral("TRM-101-000004"));
    EXPECT_EQ(countOf(db, QStringLiteral("SELECT qty FROM till_stock WHERE stock_key = 'item-tea'")), stock - 2);
    EXPECT_EQ(tarvo::testing::runTask(repo.getShift(shiftId)).totalTransactions, 4);

    // Opened again, the file is at this version already and keeps everything.
    close();
    open();
    EXPECT_EQ(tarvo::testing::runTask(till->repository().getShift(shiftId)).totalTransactions, 4);
    EXPECT_EQ(fileHash(keptFile), keptHash) << "the kept file itself is never opened";
}

} // namespace migration_test
} // namespace tarvo::till

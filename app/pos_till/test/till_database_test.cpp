/*
 * Checks the till's database from its file name and replicated tables up to the store that the
 * repository works on. The tests on TillTest share an already seeded till through repo() and
 * till(), and write with plain SQL where a row must bypass the repository. The others open a file
 * of their own in a temporary folder, or need no file. Asynchronous calls are run to their end
 * before the next step, so each check sees the finished result.
 */
#include "pos_till/till_database.h"
#include "pos_till/till_schema.h"
#include "sync/replication/replica.h"
#include "testing/till/test_till.h"
#include "till_fixture.h"

#include "core/random.h"

#include <QFile>

namespace tarvo::till {
namespace {

using namespace tarvo::sync;

TEST(TillDatabaseFile, IsNamedByTheCompanyOnceEnrolled)
{
    EXPECT_EQ(tillDatabaseFileName(std::nullopt), QStringLiteral("till.db"));
    // The company's id goes into the name, so two companies on one device would have different
    // files.
    EXPECT_EQ(tillDatabaseFileName(QStringLiteral("c-42")), QStringLiteral("till-c-42.db"));
    EXPECT_EQ(tillDatabasePath(QStringLiteral("/data/tarvo"), QStringLiteral("till.db")),
              QStringLiteral("/data/tarvo/till.db"));
}

TEST(TillManifest, MergesThePointOfSaleKioskAndTermsTablesInOrder)
{
    QStringList names;
    for (const auto& [name, spec] : tillManifest().tables())
        names << name;
    // The lists are compared element by element, so a table that is added, dropped or moved makes
    // this fail, even when the set of names is otherwise right.
    EXPECT_EQ(names, (QStringList{"catalog_items", "catalog_item_variants", "pos_cashiers", "pos_terminals",
                                  "pos_terminal_cashiers", "pos_shifts", "pos_sales", "pos_sale_lines",
                                  "catalog_stock_movements", "attendance_kiosk_roster", "attendance_kiosk_punches",
                                  "terms_people", "terms_till_accepted"}));
    // A till (staff) writes only its own terminal row, links and acceptances, and no cashier.
    const QString till = QStringLiteral("pos-1a2b3c");
    // The last argument is the row's id. A terminal row must bear the till's own id and a link
    // must start with it, as in pos-1a2b3c:c1, while a sale's id such as s1 needs no tie to the
    // till. For acceptances the role counts as well: an admin is refused even under the matching
    // prefix.
    EXPECT_TRUE(tillManifest()[QStringLiteral("pos_terminals")]->allows(DeviceRole::Staff, till, till));
    EXPECT_FALSE(tillManifest()[QStringLiteral("pos_terminals")]->allows(DeviceRole::Staff, till, QStringLiteral("pos-000000")));
    EXPECT_TRUE(tillManifest()[QStringLiteral("pos_terminal_cashiers")]->allows(DeviceRole::Staff, till, till + ":c1"));
    EXPECT_FALSE(tillManifest()[QStringLiteral("pos_cashiers")]->allows(DeviceRole::Staff, till, QStringLiteral("c1")));
    EXPECT_TRUE(tillManifest()[QStringLiteral("pos_sales")]->allows(DeviceRole::Staff, till, QStringLiteral("s1")));
    EXPECT_FALSE(tillManifest()[QStringLiteral("terms_till_accepted")]->allows(DeviceRole::Admin, till, till + ":x"));
    // The lockouts never leave the till.
    EXPECT_FALSE(tillManifest().contains(QStringLiteral("pos_pin_lockouts")));
    EXPECT_EQ(tillScopes(QStringLiteral("b7")),
              (QList<SyncScope>{SyncScope::company(), SyncScope::branch(QStringLiteral("b7")),
                                SyncScope::kiosk(QStringLiteral("b7"))}));
}

TEST_F(TillTest, OpeningAgainKeepsEveryRow)
{
    const pos::Shift shift = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 5000, QStringLiteral("till-1")));
    // Plain SQL, because this table is outside the manifest: the row lives in the till's file
    // alone, so finding the count of 2 after reopening shows that opening does not rebuild local
    // tables either.
    till().execute(QStringLiteral("INSERT INTO pos_pin_lockouts (cashier_id, failed_count) VALUES ('c-ana', 2)"));
    reopen();
    EXPECT_EQ(run(repo().getShift(shift.id)), shift);
    EXPECT_EQ(till().count(QStringLiteral("SELECT failed_count FROM pos_pin_lockouts")), 2);
    EXPECT_EQ(run(repo().terminalCashiers()).size(), 1);
    EXPECT_EQ(till().store().replica().scopes(), tillScopes(QStringLiteral("b1")));
}

TEST_F(TillTest, ATerminalRowWithoutALimitHoldsOneShift)
{
    // max_shifts is left out on purpose; the repository must read such a row as a limit of 1.
    till().execute(QStringLiteral("INSERT INTO pos_terminals (id, code, branch_id) VALUES ('till-2', 'K02', 'b1')"));
    EXPECT_EQ(run(repo().deviceTerminal(QStringLiteral("till-2"))).maxShifts, 1);
    run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-2")));
    const pos::Cashier budi{QStringLiteral("c-budi"), QStringLiteral("Budi"), pos::CashierRole::cashier};
    // Budi has no shift yet, so what stops him is the terminal's limit, already used up by ana's
    // shift, and the error is TerminalFull.
    EXPECT_TRUE(pos::testing::failureOf<pos::TerminalFull>(
        repo().openShift(QStringLiteral("b1"), budi, std::nullopt, 0, QStringLiteral("till-2"))));
}

TEST_F(TillTest, ReplicatedFieldsThatATableLacksStayInTheReplica)
{
    // The terminal row carries the version report and an update offer beside its columns.
    till().execute(QStringLiteral("DELETE FROM pos_terminals WHERE id = 'till-1'"));
    // With the old till-1 row gone, the row examined below is the one that registering writes,
    // both in the table and in the replica.
    run(repo().registerTerminal(QStringLiteral("Pusat"), QStringLiteral("K01"), QStringLiteral("Depan")));
    // An update that names just app and release, neither of them a column of the table. Applying
    // it must neither fail on the unknown names nor disturb the columns.
    run(till().store().replica().write(SyncScope::branch(QStringLiteral("b1")),
                               {LocalWrite{QStringLiteral("pos_terminals"), QStringLiteral("till-1"), ChangeOp::Update,
                                           Json{{"app", "{\"v\":\"1.2.0\"}"}, {"release", "{}"}}}}));
    // One matching row proves that code, branch and shift limit came through the update unchanged.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM pos_terminals WHERE id = 'till-1' AND code = 'K01' "
                                          "AND branch_id = 'b1' AND max_shifts = 1")),
              1);
    const auto row = run(repo().terminalRow());
    ASSERT_TRUE(row);
    // terminalRow() still finds the two extra fields, and as the same text that was written, not
    // as parsed JSON.
    EXPECT_EQ(*row->find(u"app"), SyncValue(QStringLiteral("{\"v\":\"1.2.0\"}")));
    EXPECT_EQ(*row->find(u"release"), SyncValue(QStringLiteral("{}")));
}

TEST(TillStore, HoldsTheTillsThreeScopesAndClosesAsOne)
{
    QTemporaryDir dir;
    auto signer = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("till-1")));
    // The store takes its device id from the signer: the key made for till-1 gives deviceId()
    // till-1 below.
    std::shared_ptr<TillStore> store = tarvo::testing::runTask(TillStore::open(
        openTillDatabase(dir.filePath(QStringLiteral("t.db")), tarvo::testing::testTillKey()), QStringLiteral("b1"),
        QStringLiteral("acme"), signer));
    // The repository, kiosk, terms and sync all work on these: the company, the branch and its kiosk.
    EXPECT_EQ(store->replica().scopes(), tillScopes(QStringLiteral("b1")));
    EXPECT_EQ(store->deviceId(), QStringLiteral("till-1"));
    LocalPosRepository repository(store, QStringLiteral("till-1"));
    EXPECT_EQ(repository.branchId(), QStringLiteral("b1"));

    // The replica handed out keeps the store alive; closing closes it for every holder.
    std::shared_ptr<Replica> replica = store->sharedReplica();
    // A weak pointer watches the store without owning it, so it can tell whether the store
    // outlives the reset of the local pointer.
    std::weak_ptr<TillStore> weak = store;
    store.reset();
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(weak.lock()->isOpen());
    weak.lock()->close();
    EXPECT_FALSE(weak.lock()->isOpen());
    // The repository was made while the store was open. A read through it after the close must end
    // in a StateError that names the cause.
    try {
        tarvo::testing::runTask(repository.terminalCashiers());
        ADD_FAILURE() << "read a closed till";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The database is closed"));
    }
    replica.reset();
}

TEST(TillDatabase, AWrongKeyIsRefusedAndLeavesTheFileUntouched)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("till.db"));
    {
        SqliteDatabase db = openTillDatabase(path, tarvo::testing::testTillKey());
        db.execute(tillSchema());
        db.execute(QStringLiteral("INSERT INTO pos_terminals (id, code) VALUES ('till-1', 'K01')"));
    }
    const QByteArray before = fileHash(path);
    // Without this, two empty hashes would compare equal further down and prove nothing.
    ASSERT_FALSE(before.isEmpty());

    QByteArray wrong = tarvo::testing::testTillKey();
    // Flipping one bit keeps the length right, so the refusal comes from trying the key on the
    // file. The 31 random bytes further down are one short and fail on length, with a different
    // error type.
    wrong[0] = char(wrong[0] ^ 0x01);
    try {
        openTillDatabase(path, wrong);
        ADD_FAILURE() << "a wrong key opened the database";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The database key does not open this database"));
    }
    try {
        openTillDatabase(path, secureRandomBytes(31));
        ADD_FAILURE() << "a short key was taken";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The database key is 32 bytes"));
    }
    // Equal hashes and no journal show that neither failed attempt wrote to the file or began a
    // write beside it.
    EXPECT_EQ(fileHash(path), before);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral("-journal")));

    // The right key must still open the file and find its row after both refusals.
    SqliteDatabase again = openTillDatabase(path, tarvo::testing::testTillKey());
    SqliteStatement q = again.prepare(QStringLiteral("SELECT code FROM pos_terminals"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.columnText(0), QStringLiteral("K01"));
}

} // namespace
} // namespace tarvo::till

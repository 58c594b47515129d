/*
 * Checks the till's repository on a real till database: the product list, sales, shifts, the
 * terminal's row and code, cashier PINs, and what is left when the process is killed. The tests
 * prepare rows through till() and act through repo(). They then look at the traces of a write: the
 * table rows, the batches that the replica offers, and the change signal that refreshes the
 * watches. Signals and watched lists need the event loop, so processEvents() runs before a test
 * looks at them.
 */
#include "till_fixture.h"

#include "pos/rules.h"
#include "pos_till/device_terminal.h"
#include "sync/replication/replica.h"

#include <QSignalSpy>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvo::till {
namespace {

using namespace tarvo::pos;
using pos::testing::failureOf;
using pos::testing::lineOf;
using sync::ChangeBatch;
using sync::SyncScope;

// Sets the fields that the tests need most often and leaves the others at their defaults. Without
// a variantId the product is an item sold by itself.
PosProduct productOf(const char* id, const char* name, qint64 price, qint64 stock,
                     std::optional<QString> variantId = std::nullopt)
{
    PosProduct p{QString::fromUtf8(id), QString::fromUtf8(name), price, stock};
    p.variantId = std::move(variantId);
    return p;
}

// Every batch the till has written, oldest first.
QList<ChangeBatch> batchesOf(TillStore& store)
{
    // An empty version vector stands for a peer that has nothing yet, so the offer covers every
    // batch in all of the store's scopes.
    const sync::Offer offer =
        tarvo::testing::runTask(store.replica().offerFor(sync::VersionVector(), store.replica().scopes(), {}));
    return offer.batches;
}

TEST_F(TillTest, ProductsAreItemsAndTheirActiveVariantsWithTheBranchStock)
{
    // Of these items Mug is listed by itself and Tee only through its two active variants. Cap is
    // left out because its one variant is inactive, and Old because it is inactive itself. That
    // makes the three products expected below.
    till().execute(QStringLiteral("INSERT INTO catalog_items (id, name, sku, price, category, unit, is_active) VALUES "
                                  "('tee', 'Tee', 'T', 90000, 'Baju', 'pcs', 1), ('cap', 'Cap', NULL, NULL, NULL, NULL, 1), "
                                  "('old', 'Old', NULL, 5, NULL, NULL, 0), ('mug', 'Mug', 'M', 30000, NULL, NULL, 1)"));
    // A value missing on a variant is taken from its item: Tee S gets Tee's price of 90000, while
    // Tee L has its own 95000 but gets Tee's sku.
    till().execute(QStringLiteral("INSERT INTO catalog_item_variants (id, item_id, name, sku, barcode, price, is_active) "
                                  "VALUES ('tee-s', 'tee', 'S', 'TS', '899', NULL, 1), ('tee-l', 'tee', 'L', NULL, NULL, "
                                  "95000, 1), ('tee-x', 'tee', 'XL', NULL, NULL, NULL, 0), ('cap-1', 'cap', 'Red', NULL, "
                                  "NULL, 1, 0)"));
    // Stock is the sum of the movements for one item, variant and branch. Tee S has 5 - 2 = 3, and
    // Tee L has 0 at b1 because its 7 units are at b2.
    till().addStock(QStringLiteral("tee"), QStringLiteral("tee-s"), 5, QStringLiteral("b1"));
    till().addStock(QStringLiteral("tee"), QStringLiteral("tee-s"), -2, QStringLiteral("b1"));
    till().addStock(QStringLiteral("tee"), QStringLiteral("tee-l"), 7, QStringLiteral("b2"));
    // An item without variants carries its own id as the variant key of its movements.
    till().addStock(QStringLiteral("mug"), QStringLiteral("mug"), 4, QStringLiteral("b1"));
    // A movement of the item under a variant's key does not count for the item itself.
    till().addStock(QStringLiteral("mug"), QStringLiteral("mug-x"), 9, QStringLiteral("b1"));

    auto watch = repo().watchProducts(QStringLiteral("b1"));
    tarvo::testing::processEvents();
    ASSERT_TRUE(watch->latest());
    const QList<PosProduct>& products = *watch->latest();
    ASSERT_EQ(products.size(), 3);
    // The expected order is Mug, Tee L, Tee S, although S was inserted before L. A variant's name
    // is put after its item's.
    PosProduct mug = productOf("mug", "Mug", 30000, 4);
    mug.sku = QStringLiteral("M");
    EXPECT_EQ(products[0], mug);
    PosProduct large = productOf("tee", "Tee L", 95000, 0, QStringLiteral("tee-l"));
    large.sku = QStringLiteral("T");
    large.category = QStringLiteral("Baju");
    large.unit = QStringLiteral("pcs");
    EXPECT_EQ(products[1], large);
    PosProduct small = productOf("tee", "Tee S", 90000, 3, QStringLiteral("tee-s"));
    small.sku = QStringLiteral("TS");
    small.barcode = QStringLiteral("899");
    small.category = QStringLiteral("Baju");
    small.unit = QStringLiteral("pcs");
    EXPECT_EQ(products[2], small);

    // A sale sells only what the list offers: not an inactive variant or item, not an item by
    // its own id while it has variants, not an item whose variants are all inactive.
    const Shift shift = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
    // An empty second string stands for a line without a variant.
    for (const auto& [item, variant] : {std::pair{"tee", "tee-x"}, std::pair{"old", ""}, std::pair{"tee", ""},
                                        std::pair{"cap", ""}, std::pair{"cap", "cap-1"}}) {
        PosCartLine line{QString::fromUtf8(item), QStringLiteral("x"), 1, 1, Discount::none(), std::nullopt};
        if (*variant)
            line.variantId = QString::fromUtf8(variant);
        auto refused = failureOf<PosNotFound>(repo().createSale(draftOf(shift, {line})));
        ASSERT_TRUE(refused) << item << " " << variant;
        EXPECT_EQ(refused->whatMissing(), QStringLiteral("product"));
    }
    // Tee S is on two lines of 2 each. Either would fit the stock of 3, but the check adds up the
    // lines of one product and finds 4.
    auto short_ = failureOf<InsufficientStock>(repo().createSale(draftOf(shift, {lineOf(small, 2), lineOf(mug, 1), lineOf(small, 2)})));
    ASSERT_TRUE(short_);
    EXPECT_EQ(short_->name(), QStringLiteral("Tee S"));
    EXPECT_EQ(short_->requested(), 4);
    // Selling exactly what is there, 3 and 4, is allowed. It also shows that the refused sales
    // before it took nothing from the stock.
    EXPECT_EQ(run(repo().createSale(draftOf(shift, {lineOf(small, 3), lineOf(mug, 4)}))).lines.size(), 2);
}

TEST_F(TillTest, ASaleIsOneBatchOfItsRowLinesAndMovements)
{
    till().addProduct(productOf("kopi", "Kopi", 10000, 5), QStringLiteral("b1"));
    till().addProduct(productOf("teh", "Teh Kecil", 5000, 2, QStringLiteral("teh-s")), QStringLiteral("b1"));
    auto watch = repo().watchProducts(QStringLiteral("b1"));
    QSignalSpy changed(&repo().changeSignal(), &TillChangeSignal::changed);
    tarvo::testing::processEvents();
    const Shift shift = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
    // Counted after the shift was opened, so that only the sale can add to it.
    const int before = int(batchesOf(till().store()).size());

    // A copy, so the list keeps the state from before the sale while the watch moves on.
    const QList<PosProduct> products = *watch->latest();
    const Sale sale = run(repo().createSale(draftOf(shift, {lineOf(products[0], 3), lineOf(products[1], 2)})));
    const QList<ChangeBatch> batches = batchesOf(till().store());
    ASSERT_EQ(batches.size(), before + 1);
    const ChangeBatch& batch = batches.last();
    EXPECT_EQ(batch.scope(), SyncScope::branch(QStringLiteral("b1")));
    // The sale comes first, then for each line its own row followed by its stock movement. Line
    // and movement share an id made of the sale's id and the line's position, starting at 1.
    QStringList order;
    for (const auto& change : batch.changes())
        order << change.table() + QLatin1Char(' ') + change.row();
    EXPECT_EQ(order, (QStringList{"pos_sales " + sale.id, "pos_sale_lines " + sale.id + "-1",
                                  "catalog_stock_movements " + sale.id + "-1", "pos_sale_lines " + sale.id + "-2",
                                  "catalog_stock_movements " + sale.id + "-2"}));
    // An item without variants: no variant on the line, the item's id on the movement.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM pos_sale_lines WHERE id = ? AND variant_id IS NULL"),
                           {sale.id + "-1"}),
              1);
    // Three sold units are a movement of -3 that refers back to the sale.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM catalog_stock_movements WHERE id = ? AND variant_id = "
                                          "'kopi' AND delta = -3 AND reason = 'pos_sale' AND reference_type = "
                                          "'pos_sale' AND reference_id = ? AND created_at = '2025-03-01T08:00:00.000Z'"),
                           {sale.id + "-1", sale.id}),
              1);

    // The new stock goes out to the watches after the write.
    tarvo::testing::processEvents();
    EXPECT_GE(changed.size(), 1);
    // Kopi has 5 - 3 = 2 left and Teh Kecil 2 - 2 = 0.
    EXPECT_EQ((*watch->latest())[0].stock, 2);
    EXPECT_EQ((*watch->latest())[1].stock, 0);
}

TEST_F(TillTest, TwoSalesStartedTogetherGetTwoNumbers)
{
    reopen(true);
    till().addProduct(productOf("kopi", "Kopi", 10000, 10), QStringLiteral("b1"));
    // This value keeps saying 10 through the whole test, so a refusal has to come from the stock
    // in the store.
    const PosProduct kopi = productOf("kopi", "Kopi", 10000, 10);
    const Shift shift = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
    auto first = repo().createSale(draftOf(shift, {lineOf(kopi, 1)}));
    // Started before the first sale is waited for. If both read the last number before either was
    // stored, they would get the same one.
    auto second = repo().createSale(draftOf(shift, {lineOf(kopi, 2)}));
    const Sale a = run(std::move(first));
    const Sale b = run(std::move(second));
    EXPECT_EQ(a.number, QStringLiteral("K01-000001"));
    EXPECT_EQ(b.number, QStringLiteral("K01-000002"));

    // Both against the last units: the second is checked after the first is stored.
    auto third = repo().createSale(draftOf(shift, {lineOf(kopi, 4)}));
    // Seven units are left after the first two sales (10 - 1 - 2), and these two ask for 4 each.
    // The third leaves 3, so the fourth has to be refused with 3 available.
    auto fourth = repo().createSale(draftOf(shift, {lineOf(kopi, 4)}));
    EXPECT_EQ(run(std::move(third)).number, QStringLiteral("K01-000003"));
    auto refused = failureOf<InsufficientStock>(std::move(fourth));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->available(), 3);
}

TEST_F(TillTest, TwoClosesOfOneShiftStartedTogetherCloseItOnce)
{
    reopen(true);
    const Shift shift = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
    auto first = repo().closeShift(shift.id, 100, QStringLiteral("first"));
    // The two closes carry different cash and notes, so it can be seen which one was stored.
    auto second = repo().closeShift(shift.id, 999, QStringLiteral("second"));
    const Shift closed = run(std::move(first));
    EXPECT_TRUE(failureOf<PosConflict>(std::move(second)));
    // The stored shift equals what the first close returned, so the second has changed nothing.
    EXPECT_EQ(run(repo().getShift(shift.id)), closed);
    EXPECT_EQ(closed.closingCash, 100);
}

TEST_F(TillTest, TheTerminalRowIsRegisteredOnceAndItsVersionReportedWhenItChanges)
{
    QSignalSpy changed(&repo().changeSignal(), &TillChangeSignal::changed);
    // The seeded row came from the head: nothing is written, no signal.
    const int start = int(batchesOf(till().store()).size());
    // A row for this terminal exists with the code K01, so the other values given here must be
    // ignored and not written over it.
    run(repo().registerTerminal(QStringLiteral("Other"), QStringLiteral("K99"), QStringLiteral("Other")));
    tarvo::testing::processEvents();
    EXPECT_EQ(batchesOf(till().store()).size(), start);
    EXPECT_EQ(changed.size(), 0);
    EXPECT_EQ(run(repo().deviceTerminal(QStringLiteral("till-1"))).code, QStringLiteral("K01"));
    // Without a replicated row there is nothing to report into.
    run(repo().reportVersion(QStringLiteral("{\"app\":\"1.0.0\"}")));
    EXPECT_EQ(batchesOf(till().store()).size(), start);

    // Plain SQL removes the row without writing a batch. The next registration finds no row and
    // writes exactly one, hence start + 1 below.
    till().execute(QStringLiteral("DELETE FROM pos_terminals"));
    run(repo().registerTerminal(QStringLiteral("Pusat"), QStringLiteral("TRM-123"), QStringLiteral("Kasir 123")));
    tarvo::testing::processEvents();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(run(repo().deviceTerminal(QStringLiteral("till-1"))),
              (Terminal{"till-1", "TRM-123", "Kasir 123", "b1", "Pusat", 1}));
    const int registered = int(batchesOf(till().store()).size());
    EXPECT_EQ(registered, start + 1);

    // Three reports make two batches, because the repeated 1.0.0 equals what the row already
    // holds.
    for (const char* version : {"{\"app\":\"1.0.0\"}", "{\"app\":\"1.0.0\"}", "{\"app\":\"1.1.0\"}"})
        run(repo().reportVersion(QString::fromUtf8(version)));
    EXPECT_EQ(batchesOf(till().store()).size(), registered + 2);
    const auto row = run(repo().terminalRow());
    ASSERT_TRUE(row);
    EXPECT_EQ(*row->find(u"app"), sync::SyncValue(QStringLiteral("{\"app\":\"1.1.0\"}")));
    tarvo::testing::processEvents();
    // Still the one signal from the registration: a version report is replicated but does not
    // refresh the watches.
    EXPECT_EQ(changed.size(), 1);
}

// A code that another terminal of the branch holds is drawn again when that terminal has recorded
// more sales under it (or as many, with the smaller id); the new code is one no terminal row of the
// branch holds (another branch's codes do not count), and the till's row and name take it.
TEST_F(TillTest, ATerminalCodeHeldByAnotherTerminalOfTheBranchIsDrawnAgain)
{
    const struct {
        const char* other;
        int otherSales;
        int ownSales;
        // True when this till has to give up its code. Sales decide first; with equal counts the
        // terminal with the smaller id keeps the code.
        bool draws;
    } cases[] = {
        {"till-2", 1, 0, true},  // the other has sold more under the code
        {"till-0", 0, 0, true},  // as many, and the other has the smaller id
        {"till-2", 0, 0, false}, // as many, and this till has the smaller id
        {"till-2", 1, 2, false}, // this till has sold more
    };
    for (const auto& c : cases) {
        const QString label = QStringLiteral("%1 with %2 sales, this till %3").arg(c.other).arg(c.otherSales).arg(c.ownSales);
        // The tables are emptied for each case, since the rule counts sales and rows left from the
        // case before would change the result.
        till().execute(QStringLiteral("DELETE FROM pos_terminals"));
        till().execute(QStringLiteral("DELETE FROM pos_sales"));
        till().execute(QStringLiteral("INSERT INTO pos_terminals (id, code, name, branch_id) VALUES "
                                      "('till-1', 'TRM-123', 'Kasir 123', 'b1'), ('%1', 'TRM-123', 'Kasir 123', 'b1'), "
                                      "('till-3', 'TRM-456', 'Kasir 456', 'b1'), ('till-9', 'TRM-789', 'Till 789', 'b2')")
                           .arg(QString::fromUtf8(c.other)));
        // The first otherSales rows go to the other terminal and the rest to till-1. With 1 and 2,
        // s0 belongs to the other terminal, s1 and s2 to this till.
        for (int i = 0; i < c.otherSales + c.ownSales; ++i)
            till().execute(QStringLiteral("INSERT INTO pos_sales (id, number, branch_id, terminal_id) VALUES "
                                          "('s%1', 'TRM-123-%1', 'b1', '%2')")
                               .arg(i)
                               .arg(i < c.otherSales ? QString::fromUtf8(c.other) : QStringLiteral("till-1")));
        // The draws: TRM-123 (this till's own), TRM-456 (held in the branch), then TRM-789 (another branch's).
        QList<quint32> draws{23, 356, 689};
        // A draw is added to 100 to make the number, so the bound of 900 covers 100 to 999. Here
        // 23 gives TRM-123, 356 gives TRM-456 and 689 gives TRM-789. The first two are taken in
        // the branch, so the third is the one to be kept.
        const DeviceTerminal::RandomSource random = [&draws](quint32 bound) {
            EXPECT_EQ(bound, 900u);
            return draws.isEmpty() ? 0u : draws.takeFirst();
        };
        const DeviceTerminal mine{QStringLiteral("till-1"), QStringLiteral("TRM-123"), QStringLiteral("Kasir 123")};
        const DeviceTerminal kept = run(settleTerminalCode(&repo(), mine, random));
        if (!c.draws) {
            EXPECT_EQ(kept, mine) << label.toStdString();
            // All three draws are still there, so the random source was not asked at all.
            EXPECT_EQ(draws.size(), 3) << label.toStdString();
            continue;
        }
        EXPECT_EQ(kept, (DeviceTerminal{QStringLiteral("till-1"), QStringLiteral("TRM-789"), QStringLiteral("Kasir 789")}))
            << label.toStdString();
        // The new code has to be in the stored row as well as in the returned value, or the two
        // would disagree about who this till is.
        const Terminal row = run(repo().deviceTerminal(QStringLiteral("till-1")));
        EXPECT_EQ(row.code, QStringLiteral("TRM-789")) << label.toStdString();
        EXPECT_EQ(row.name, QStringLiteral("Kasir 789")) << label.toStdString();
    }
}

TEST(DeviceTerminalCode, ANameTakesTheNewNumberOnlyWhenItEndsInTheOld)
{
    // The name ends in 123, the number of its code, so a new code changes it too. The name Depan
    // further down has no such ending and stays as it is.
    const DeviceTerminal made{QStringLiteral("pos-abc123"), QStringLiteral("TRM-123"), QStringLiteral("Kasir 123")};
    EXPECT_EQ(made.withCode(QStringLiteral("TRM-456")).name, QStringLiteral("Kasir 456"));
    const DeviceTerminal renamed{QStringLiteral("pos-abc123"), QStringLiteral("TRM-123"), QStringLiteral("Depan")};
    EXPECT_EQ(renamed.withCode(QStringLiteral("TRM-456")), (DeviceTerminal{renamed.id, QStringLiteral("TRM-456"), QStringLiteral("Depan")}));
    // Every code but one taken: the draws give up and the free one is found.
    QSet<QString> taken;
    // Takes 899 of the 900 possible codes and leaves out 555.
    for (int n = 100; n < 1000; ++n)
        if (n != 555)
            taken.insert(QStringLiteral("TRM-%1").arg(n));
    // This source gives 0 each time, which is TRM-100 and taken, so drawing alone would never end.
    // The free code has to come from a search.
    EXPECT_EQ(DeviceTerminal::drawCode(taken, [](quint32) { return 0u; }), QStringLiteral("TRM-555"));
    taken.insert(QStringLiteral("TRM-555"));
    // With all 900 codes taken there is nothing to give, and the answer is nullopt instead of an
    // endless search.
    EXPECT_EQ(DeviceTerminal::drawCode(taken, [](quint32) { return 0u; }), std::nullopt);
}

TEST_F(TillTest, AfterDisposeWatchesGetNoMoreLists)
{
    till().addProduct(productOf("kopi", "Kopi", 10000, 5), QStringLiteral("b1"));
    auto watch = repo().watchProducts(QStringLiteral("b1"));
    int lists = 0;
    QObject::connect(watch.get(), &ProductWatch::changed, [&] { ++lists; });
    tarvo::testing::processEvents();
    repo().notifyChanged();
    tarvo::testing::processEvents();
    // One list came when the watch started and one after notifyChanged().
    EXPECT_EQ(lists, 2);
    repo().dispose();
    // Notifying after dispose() is allowed and simply brings no new list.
    repo().notifyChanged();
    tarvo::testing::processEvents();
    EXPECT_EQ(lists, 2);
}

TEST_F(TillTest, ShiftOpenFollowsTheTerminalsOwnShifts)
{
    EXPECT_FALSE(repo().shiftOpen());
    // The second terminal belongs to the same branch, so a check that looked only at the branch
    // would take its shift for this till's.
    till().execute(QStringLiteral("INSERT INTO pos_terminals (id, code, branch_id, max_shifts) VALUES ('till-2', 'K02', 'b1', 1)"));
    const Shift elsewhere = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-2")));
    // The branch has an open shift now, but it is on till-2, and shiftOpen() answers for till-1.
    EXPECT_FALSE(repo().shiftOpen());
    run(repo().closeShift(elsewhere.id, 0, std::nullopt));
    const Shift own = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
    EXPECT_TRUE(repo().shiftOpen());
    run(repo().closeShift(own.id, 0, std::nullopt));
    EXPECT_FALSE(repo().shiftOpen());
}

TEST_F(TillTest, TheRosterRefreshLinksNewCashiersAndDropsLockoutsOfInactiveOnes)
{
    QSignalSpy changed(&repo().changeSignal(), &TillChangeSignal::changed);
    const Cashier budi{QStringLiteral("c-budi"), QStringLiteral("Budi"), CashierRole::manager};
    // The last argument is the terminal the cashier is linked to. Budi has none, so he belongs to
    // the branch but is missing from this terminal's list until the roster is refreshed.
    till().addCashier(budi, QStringLiteral("b1"), QStringLiteral("2222"), true, std::nullopt);
    till().addCashier(Cashier{QStringLiteral("c-eko"), QStringLiteral("Eko")}, QStringLiteral("b2"), QStringLiteral("5"),
                      true, std::nullopt);
    EXPECT_EQ(run(repo().terminalCashiers()), QList<Cashier>{ana});

    // Wrong PINs: Ana's count, and the terminal's for PINs given alone.
    EXPECT_TRUE(failureOf<InvalidPin>(repo().verifyPin(QStringLiteral("c-ana"), QStringLiteral("0"))));
    // A PIN given without a cashier is counted under the key terminal:till-1.
    EXPECT_TRUE(failureOf<InvalidPin>(repo().verifyTerminalPin(std::nullopt, QStringLiteral("0"))));
    // Changed by plain SQL, which raises no signal, so the one signal counted below comes from the
    // refresh.
    till().execute(QStringLiteral("UPDATE pos_cashiers SET is_active = 0 WHERE id = 'c-ana'"));

    run(repo().refreshRoster());
    tarvo::testing::processEvents();
    EXPECT_EQ(changed.size(), 1);
    // Budi was linked by the refresh and Ana is gone because she is inactive. Eko belongs to b2
    // and is not linked.
    EXPECT_EQ(run(repo().terminalCashiers()), QList<Cashier>{budi});
    // The id of the link joins terminal and cashier with a colon, so one pair can have only one
    // row.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM pos_terminal_cashiers WHERE id = 'till-1:c-budi' "
                                          "AND terminal_id = 'till-1' AND cashier_id = 'c-budi'")),
              1);
    // Ana's count is gone with her; the terminal keeps its own.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM pos_pin_lockouts WHERE cashier_id = 'c-ana'")), 0);
    EXPECT_EQ(till().count(QStringLiteral("SELECT failed_count FROM pos_pin_lockouts WHERE cashier_id = 'terminal:till-1'")), 1);

    // Nothing new: nothing written, no signal.
    const qsizetype batches = batchesOf(till().store()).size();
    run(repo().refreshRoster());
    tarvo::testing::processEvents();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(batchesOf(till().store()).size(), batches);
}

TEST_F(TillTest, RosterGuessingIsLimitedWithAndWithoutACashier)
{
    const Cashier budi{QStringLiteral("c-budi"), QStringLiteral("Budi"), CashierRole::manager};
    till().addCashier(budi, QStringLiteral("b1"), QStringLiteral("2222"), true, QStringLiteral("till-1"));
    // Guessing with a cashier chosen: five tries, then that cashier waits.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo().verifyTerminalPin(QStringLiteral("c-ana"), QString::number(9000 + i))));
    // The fifth wrong PIN already reports the lock and no longer a plain wrong PIN.
    EXPECT_TRUE(failureOf<PinLocked>(repo().verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("9004"))));
    // 1111 is Ana's right PIN, refused while the lock runs.
    EXPECT_TRUE(failureOf<PinLocked>(repo().verifyTerminalPin(QStringLiteral("c-ana"), QStringLiteral("1111"))));
    // Guessing with no cashier: five tries for the whole roster, then the PIN alone waits too.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(failureOf<InvalidPin>(repo().verifyTerminalPin(std::nullopt, QString::number(8000 + i))));
    auto locked = failureOf<PinLocked>(repo().verifyTerminalPin(std::nullopt, QStringLiteral("8004")));
    ASSERT_TRUE(locked);
    // The lock lasts 900 seconds from the fifth wrong PIN.
    EXPECT_EQ(locked->until(), clock().now().addSecs(900).toLocalTime());
    // 2222 is Budi's right PIN, but without a chosen cashier the terminal's lock applies to
    // everybody.
    EXPECT_TRUE(failureOf<PinLocked>(repo().verifyTerminalPin(std::nullopt, QStringLiteral("2222"))));
    // The counts survive a restart of the till.
    reopen();
    EXPECT_TRUE(failureOf<PinLocked>(repo().verifyTerminalPin(std::nullopt, QStringLiteral("2222"))));
    // Ana's lock was earned through verifyTerminalPin() and holds for verifyPin() too, so both use
    // one count for each cashier.
    EXPECT_TRUE(failureOf<PinLocked>(repo().verifyPin(QStringLiteral("c-ana"), QStringLiteral("1111"))));
    // 900'000 ms are exactly the 900 seconds of the lock, and at that moment it has already ended.
    clock().advanceMs(900'000);
    EXPECT_EQ(run(repo().verifyTerminalPin(std::nullopt, QStringLiteral("2222"))), budi);
    EXPECT_EQ(run(repo().verifyPin(QStringLiteral("c-ana"), QStringLiteral("1111"))), ana);
    // Each right PIN removed its own row: the terminal's and Ana's.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM pos_pin_lockouts")), 0);
}

// A writer process records 7-line sales one after another until it is killed; when the file
// opens again every sale is whole (its row, its lines, its movements and its batch) or absent.
TEST_F(TillTest, AKilledWriterLeavesWholeSalesOrNone)
{
    QList<PosProduct> products;
    for (int i = 0; i < 7; ++i) {
        // A million units of each item keep the writer from running out of stock before it is
        // killed. The temporary byte arrays live until the end of the statement, and productOf()
        // copies their text.
        products << productOf(QStringLiteral("item-%1").arg(i).toUtf8().constData(),
                              QStringLiteral("Item %1").arg(i).toUtf8().constData(), 1000 + i, 1'000'000);
        till().addProduct(products.last(), QStringLiteral("b1"));
    }
    const Shift shift = run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
    const qsizetype batchesBefore = batchesOf(till().store()).size();
    QList<PosCartLine> lines;
    for (const auto& p : products)
        lines << lineOf(p, 1);

    // The pipe carries the number of each finished sale from the child to the test.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The child opens a till of its own on the same file and leaves only through _exit() or
        // the kill. No exception may get out of this block, or the child would go on running the
        // test and the fixture's teardown as a second process.
        try {
            reopen();
            for (qint64 n = 1;; ++n) {
                run(repo().createSale(draftOf(shift, lines)));
                // Sent after createSale() has finished, so a number n read by the parent means
                // that at least n sales are stored.
                if (::write(fds[1], &n, sizeof n) != sizeof n)
                    ::_exit(3);
            }
        } catch (...) {
            // A value of -1 tells the parent that the writer broke down, and its check for a
            // positive number then fails.
            const qint64 failed = -1;
            [[maybe_unused]] auto ignored = ::write(fds[1], &failed, sizeof failed);
            ::_exit(2);
        }
    }
    ::close(fds[1]);
    qint64 reported = 0;
    // Twelve finished sales are awaited before the kill. The parent has closed its own writing
    // end, so if the child dies early, read() returns 0 instead of waiting for ever, and the test
    // fails.
    while (reported < 12) {
        qint64 value = 0;
        ASSERT_EQ(::read(fds[0], &value, sizeof value), ssize_t(sizeof value));
        ASSERT_GT(value, 0) << "the writer failed";
        reported = value;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    // True only when a signal ended the child. Had it left by itself with code 2 or 3, the test
    // would not have interrupted any work.
    ASSERT_TRUE(WIFSIGNALED(status));

    reopen();
    const qint64 sales = till().count(QStringLiteral("SELECT COUNT(*) FROM pos_sales"));
    // There can be more sales than reported, because the child kept writing between the last
    // number read and the kill.
    EXPECT_GE(sales, reported);
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM pos_sale_lines")), 7 * sales);
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM catalog_stock_movements WHERE reason = 'pos_sale'")),
              7 * sales);
    // The totals above could also match if one sale had 6 lines and another 8, so this looks at
    // each sale by itself.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(*) FROM pos_sales s WHERE (SELECT COUNT(*) FROM pos_sale_lines l "
                                          "WHERE l.sale_id = s.id) <> 7")),
              0);
    // One batch for each stored sale: none is missing, and none is left from a sale that was cut
    // off.
    EXPECT_EQ(batchesOf(till().store()).size(), batchesBefore + sales);
    // Numbering goes on from the sales that are there.
    EXPECT_EQ(till().count(QStringLiteral("SELECT COUNT(DISTINCT number) FROM pos_sales")), sales);
    const Sale next = run(repo().createSale(draftOf(shift, lines)));
    // saleNumber() takes the count of the sales already there, so after 12 of them the next is
    // K01-000013.
    EXPECT_EQ(next.number, saleNumber(QStringLiteral("K01"), sales));
}

} // namespace
} // namespace tarvo::till

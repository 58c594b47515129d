// The till's stock table against the movements it is derived from, whoever writes them, and the
// change signal that tells the product lists which products a write changed.
#include "pos_till/till_schema.h"
#include "pos_till/till_stock.h"
#include "sync/data/merge.h"
#include "testing/exchange/head_exchange.h"
#include "till_fixture.h"

#include <QMap>
#include <QSignalSpy>

#include <functional>
#include <random>

namespace tarvo::till {
namespace {

using namespace tarvo::pos;
using sync::ChangeOp;
using sync::LocalWrite;
using sync::SyncScope;

using StockMap = QMap<QString, qint64>;

QString stockKeyText(const std::optional<QString>& branch, const std::optional<QString>& item, const QString& key)
{
    return branch.value_or(QString()) + QLatin1Char('/') + item.value_or(QString()) + QLatin1Char('/') + key;
}

// The stock of every (branch, item, stock key) summed here from the movement rows themselves;
// sums of zero are left out.
StockMap summedFromMovements(sync::SqliteDatabase& db)
{
    StockMap sums;
    auto rows = db.prepare(QStringLiteral("SELECT branch_id, item_id, variant_id, delta FROM catalog_stock_movements"));
    while (rows.step()) {
        const auto branch = rows.columnOptText(0);
        const auto item = rows.columnOptText(1);
        const auto key = rows.columnOptText(2);
        if (!branch || !item || !key)
            continue; // such a movement reaches no product
        sums[stockKeyText(branch, item, *key)] += rows.isNull(3) ? 0 : rows.columnInt(3);
    }
    for (auto it = sums.begin(); it != sums.end();)
        it = it.value() == 0 ? sums.erase(it) : std::next(it);
    return sums;
}

StockMap keptInStockTable(sync::SqliteDatabase& db)
{
    StockMap kept;
    auto rows = db.prepare(QStringLiteral("SELECT branch_id, item_id, stock_key, qty FROM till_stock WHERE qty != 0"));
    while (rows.step())
        kept[stockKeyText(rows.columnOptText(0), rows.columnOptText(1), rows.columnText(2))] = rows.columnInt(3);
    return kept;
}

Json movement(const QString& item, const std::optional<QString>& key, std::optional<qint64> delta,
              const QString& branch = QStringLiteral("b1"))
{
    Json cols{{"branch_id", branch.toStdString()},
              {"item_id", item.toStdString()},
              {"reason", "adjustment"},
              {"created_at", "2025-03-01T08:00:00.000Z"}};
    cols["variant_id"] = key ? Json(key->toStdString()) : Json(nullptr);
    cols["delta"] = delta ? Json(*delta) : Json(nullptr);
    return cols;
}

// A till of branch "b1" that takes the batches of the branch's other till ("till-2") and the
// snapshots of its head ("head-1"), selling from a catalogue of two plain items and one item with
// two variants. `other` is the other till, over a file of its own.
class TillStockTest : public TillTest {
protected:
    TillStockTest()
    {
        reopenTrusting(std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("till-1"))),
                       {otherKey, headKey});
        till().addProduct(PosProduct{QStringLiteral("kopi"), QStringLiteral("Kopi"), 10000, 500}, QStringLiteral("b1"));
        till().addProduct(PosProduct{QStringLiteral("teh"), QStringLiteral("Teh"), 8000, 500}, QStringLiteral("b1"));
        PosProduct small{QStringLiteral("tee"), QStringLiteral("Tee S"), 90000, 500};
        small.variantId = QStringLiteral("tee-s");
        till().addProduct(small, QStringLiteral("b1"));
        PosProduct large{QStringLiteral("tee"), QStringLiteral("Tee L"), 95000, 500};
        large.variantId = QStringLiteral("tee-l");
        till().addProduct(large, QStringLiteral("b1"));
        tarvo::testing::TestTill::Options theirs{QStringLiteral("b1"), QStringLiteral("till-2"), QStringLiteral("acme"),
                                                 &clock()};
        theirs.key = otherKey;
        other = std::make_unique<tarvo::testing::TestTill>(path(QStringLiteral("other.db")), theirs);
        // What the seeding wrote is not part of the tests' changes.
        repo().notifyWrites();
        tarvo::testing::processEvents();
    }

    // The other till's batch of these rows, as the till receives it.
    sync::ChangeBatch otherBatch(QList<LocalWrite> rows)
    {
        return run(other->store().replica().write(SyncScope::branch(QStringLiteral("b1")), std::move(rows)));
    }

    // The head's first snapshot of the branch with these movements.
    sync::Snapshot headSnapshot(const QList<std::pair<QString, Json>>& movements)
    {
        const QString table = QStringLiteral("catalog_stock_movements");
        const sync::TableSpec& spec = *tillManifest()[table];
        const qint64 at = clock().now().toMSecsSinceEpoch() - 1000;
        sync::RowStates rows;
        for (const auto& [id, cols] : movements) {
            const sync::Change change(sync::Hlc(at, 0, headKey->deviceId()), table, id, ChangeOp::Insert, cols);
            rows.insert({table, id}, sync::mergeChange(spec, std::nullopt, change));
        }
        return tarvo::testing::makeSignedSnapshot(*headKey, QStringLiteral("acme"), SyncScope::branch(QStringLiteral("b1")),
                                                  {}, std::move(rows), at);
    }

    Shift openShift() { return run(repo().openShift(QStringLiteral("b1"), ana, std::nullopt, 0, QStringLiteral("till-1"))); }

    const std::shared_ptr<sync::P256SoftwareKey> otherKey =
        std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("till-2")));
    const std::shared_ptr<sync::P256SoftwareKey> headKey =
        std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("head-1")));
    std::unique_ptr<tarvo::testing::TestTill> other;
};

// Random runs of every kind of write: the kept stock equals the sum over the movements after
// each one.
TEST_F(TillStockTest, KeptStockEqualsTheSumOfTheMovementsAfterEveryKindOfWrite)
{
    const QList<std::pair<QString, std::optional<QString>>> keys{{QStringLiteral("kopi"), QStringLiteral("kopi")},
                                                                 {QStringLiteral("teh"), QStringLiteral("teh")},
                                                                 {QStringLiteral("tee"), QStringLiteral("tee-s")},
                                                                 {QStringLiteral("tee"), QStringLiteral("tee-l")},
                                                                 {QStringLiteral("tee"), std::nullopt}};
    const Shift shift = openShift();
    const auto wholeList = [&] {
        auto watch = repo().watchProducts(QStringLiteral("b1"));
        while (!watch->latest())
            tarvo::testing::processEvents(1);
        return *watch->latest();
    };
    const QList<PosProduct> products = wholeList();
    ASSERT_EQ(products.size(), 4);
    // A watch open all along takes each change by the keys it names: its list stays the list
    // read whole.
    auto open = repo().watchProducts(QStringLiteral("b1"));
    while (!open->latest())
        tarvo::testing::processEvents(1);

    // The branch takes one first snapshot: whichever run draws it first.
    bool snapshotHeld = false;
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        int n = 0;
        for (int step = 0; step < 30; ++step) {
            const int kind = pick(7);
            SCOPED_TRACE(kind);
            const QString id = QStringLiteral("m-%1-%2").arg(seed).arg(++n);
            const auto& [item, key] = keys[pick(int(keys.size()))];
            const std::optional<qint64> delta = pick(8) == 0 ? std::nullopt : std::optional<qint64>(pick(41) - 20);
            switch (kind) {
            case 0: { // a sale of the till
                QList<PosCartLine> lines;
                for (int l = 0, count = 1 + pick(3); l < count; ++l) {
                    const PosProduct& p = products[pick(int(products.size()))];
                    lines << PosCartLine{p.id, p.name, p.price, 1 + pick(3), Discount::none(), p.variantId};
                }
                try {
                    run(repo().createSale(draftOf(shift, lines)));
                } catch (const InsufficientStock&) {
                    // the drawn deltas may leave too little: nothing is written
                }
                break;
            }
            case 1: // a movement the till writes itself, now and then at another branch
                run(till().store().replica().write(
                    SyncScope::branch(QStringLiteral("b1")),
                    {LocalWrite{QStringLiteral("catalog_stock_movements"), id, ChangeOp::Insert,
                                movement(item, key, delta, pick(4) == 0 ? QStringLiteral("b2") : QStringLiteral("b1"))}}));
                break;
            case 2: { // a batch of the other till: a sale's rows and movements
                QList<LocalWrite> rows;
                for (int r = 0, count = 1 + pick(4); r < count; ++r) {
                    const auto& [i, k] = keys[pick(int(keys.size()))];
                    rows << LocalWrite{QStringLiteral("catalog_stock_movements"), id + QLatin1Char('-') + QString::number(r),
                                       ChangeOp::Insert, movement(i, k, -1 - pick(3))};
                }
                run(till().store().replica().receive(otherBatch(rows)));
                break;
            }
            case 3: { // the same movement written here and by the other till: the first one stays
                run(till().store().replica().write(SyncScope::branch(QStringLiteral("b1")),
                                                   {LocalWrite{QStringLiteral("catalog_stock_movements"), id, ChangeOp::Insert,
                                                               movement(item, key, delta)}}));
                const auto& [otherItem, otherKey] = keys[pick(int(keys.size()))];
                run(till().store().replica().receive(
                    otherBatch({LocalWrite{QStringLiteral("catalog_stock_movements"), id, ChangeOp::Insert,
                                           movement(otherItem, otherKey, pick(41) - 20)}})));
                break;
            }
            case 4: { // the head's snapshot of the branch, once: rows of its own and rows the till
                      // holds with other values
                if (snapshotHeld)
                    continue;
                QList<std::pair<QString, Json>> rows{{id, movement(item, key, delta)}};
                auto existing = till().database().prepare(QStringLiteral(
                    "SELECT row_id FROM _sync_rows WHERE tbl = 'catalog_stock_movements' ORDER BY row_id LIMIT 3"));
                while (existing.step())
                    rows << std::pair{existing.columnText(0), movement(QStringLiteral("teh"), QStringLiteral("teh"), 7)};
                EXPECT_EQ(run(till().store().replica().installSnapshot(headSnapshot(rows))),
                          sync::SnapshotResult::Installed);
                snapshotHeld = true;
                break;
            }
            case 5: { // another writer of the table changes a movement's stock key and delta
                auto edit = till().database().prepare(QStringLiteral(
                    "UPDATE catalog_stock_movements SET variant_id = ?, item_id = ?, delta = ? WHERE id = "
                    "(SELECT id FROM catalog_stock_movements ORDER BY id LIMIT 1 OFFSET "
                    "? % (SELECT COUNT(*) FROM catalog_stock_movements))"));
                key ? edit.bind(1, *key) : edit.bindNull(1);
                edit.bind(2, item);
                delta ? edit.bind(3, *delta) : edit.bindNull(3);
                edit.bind(4, qint64(pick(1000)));
                edit.run();
                break;
            }
            default: { // or removes one
                auto remove = till().database().prepare(QStringLiteral(
                    "DELETE FROM catalog_stock_movements WHERE id = (SELECT id FROM catalog_stock_movements ORDER BY "
                    "id LIMIT 1 OFFSET ? % (SELECT COUNT(*) FROM catalog_stock_movements))"));
                remove.bind(1, qint64(pick(1000)));
                remove.run();
                break;
            }
            }
            ASSERT_EQ(keptInStockTable(till().database()), summedFromMovements(till().database()));
            repo().notifyWrites();
            tarvo::testing::processEvents();
            ASSERT_TRUE(open->latest());
            ASSERT_EQ(*open->latest(), wholeList());
        }
    }
    // What the products show is the kept stock.
    auto watch = repo().watchProducts(QStringLiteral("b1"));
    while (!watch->latest())
        tarvo::testing::processEvents(1);
    const StockMap sums = summedFromMovements(till().database());
    for (const PosProduct& p : *watch->latest())
        EXPECT_EQ(p.stock, sums.value(stockKeyText(QStringLiteral("b1"), p.id, p.stockKey()))) << p.stockKey().toStdString();
}

// A file from before the stock table gets it, filled from the movements, when the till opens it;
// a till that keeps the table keeps its rows.
TEST_F(TillStockTest, OpeningAFileWithoutTheStockTableFillsItFromTheMovements)
{
    const Shift shift = openShift();
    run(repo().createSale(draftOf(shift, {PosCartLine{QStringLiteral("kopi"), QStringLiteral("Kopi"), 10000, 3,
                                                      Discount::none(), std::nullopt}})));
    // A file from before the stock table: neither the table nor its triggers, at the version before.
    till().database().execute(QStringLiteral("DROP TRIGGER till_stock_insert; DROP TRIGGER till_stock_delete; "
                                             "DROP TRIGGER till_stock_update; DROP TABLE till_stock; "
                                             "PRAGMA user_version = 1"));
    till().addStock(QStringLiteral("teh"), QStringLiteral("teh"), -12, QStringLiteral("b1"));
    till().addStock(QStringLiteral("tee"), QStringLiteral("tee-l"), 4, QStringLiteral("b2"));
    reopen();
    const StockMap kept = keptInStockTable(till().database());
    EXPECT_EQ(kept, summedFromMovements(till().database()));
    EXPECT_EQ(kept.value(QStringLiteral("b1/kopi/kopi")), 497);
    EXPECT_EQ(kept.value(QStringLiteral("b1/teh/teh")), 488);
    EXPECT_EQ(kept.value(QStringLiteral("b2/tee/tee-l")), 4);

    // Opened again with the table there: nothing is summed anew, the rows stay as kept.
    till().database().execute(QStringLiteral("UPDATE till_stock SET qty = 1 WHERE stock_key = 'kopi'"));
    reopen();
    EXPECT_EQ(keptInStockTable(till().database()).value(QStringLiteral("b1/kopi/kopi")), 1);
}

// The change signal names the stock keys a write changed, whoever wrote them; catalogue rows
// change every product; a write that touched no product names nothing.
TEST_F(TillStockTest, TheChangeSignalNamesWhatTheWritesChanged)
{
    QSignalSpy changed(&repo().changeSignal(), &TillChangeSignal::changed);
    const auto lastChange = [&] {
        tarvo::testing::processEvents();
        EXPECT_FALSE(changed.isEmpty());
        return changed.isEmpty() ? ProductChanges{} : changed.takeLast().at(0).value<ProductChanges>();
    };
    const Shift shift = openShift();
    run(repo().createSale(draftOf(
        shift, {PosCartLine{QStringLiteral("kopi"), QStringLiteral("Kopi"), 10000, 1, Discount::none(), std::nullopt},
                PosCartLine{QStringLiteral("tee"), QStringLiteral("Tee S"), 90000, 2, Discount::none(), QStringLiteral("tee-s")}})));
    EXPECT_EQ(lastChange(), (ProductChanges{false, {QStringLiteral("kopi"), QStringLiteral("tee-s")}}));

    // Received batches are named once the round announces them; rows of other tables are not.
    run(till().store().replica().receive(otherBatch(
        {LocalWrite{QStringLiteral("pos_sales"), QStringLiteral("s-2"), ChangeOp::Insert, Json{{"number", "K02-000001"}}},
         LocalWrite{QStringLiteral("catalog_stock_movements"), QStringLiteral("s-2-1"), ChangeOp::Insert,
                    movement(QStringLiteral("tee"), QStringLiteral("tee-l"), -1)}})));
    repo().notifyWrites();
    EXPECT_EQ(lastChange(), (ProductChanges{false, {QStringLiteral("tee-l")}}));

    run(repo().registerTerminal(QStringLiteral("Pusat"), QStringLiteral("K09"), QStringLiteral("Belakang")));
    repo().notifyWrites();
    EXPECT_EQ(lastChange(), ProductChanges{});

    // A price from the head changes the catalogue: every product.
    till().execute(QStringLiteral("UPDATE catalog_items SET price = 12000 WHERE id = 'kopi'"));
    till().addStock(QStringLiteral("teh"), QStringLiteral("teh"), 5, QStringLiteral("b1"));
    repo().notifyWrites();
    EXPECT_EQ(lastChange(), (ProductChanges{true, {QStringLiteral("teh")}}));

    // The head's snapshot names the movements it put in place.
    EXPECT_EQ(run(till().store().replica().installSnapshot(headSnapshot(
                  {{QStringLiteral("h-1"), movement(QStringLiteral("teh"), QStringLiteral("teh"), 30)}}))),
              sync::SnapshotResult::Installed);
    repo().notifyWrites();
    EXPECT_EQ(lastChange(), (ProductChanges{false, {QStringLiteral("teh")}}));

    // A change of unknown extent: every product, and what was noted is part of it.
    till().addStock(QStringLiteral("kopi"), QStringLiteral("kopi"), 1, QStringLiteral("b1"));
    repo().notifyChanged();
    EXPECT_EQ(lastChange(), (ProductChanges{true, {}}));
    repo().notifyWrites();
    EXPECT_EQ(lastChange(), ProductChanges{});

    // What changed can't be read (the database is gone): every product, and no failure.
    till().store().close();
    EXPECT_NO_THROW(repo().notifyWrites());
    EXPECT_EQ(lastChange(), (ProductChanges{true, {}}));
}

// Writes that were rolled back name nothing; a movement changed or deleted (the engine only adds
// them) may have moved any product's stock, and so does one that was written and deleted again
// before the changes were taken.
TEST_F(TillStockTest, RolledBackWritesNameNothingAndAChangedOrDeletedMovementNamesEveryProduct)
{
    QSignalSpy changed(&repo().changeSignal(), &TillChangeSignal::changed);
    const auto changesAfter = [&](const std::function<void()>& write) {
        write();
        repo().notifyWrites();
        tarvo::testing::processEvents();
        return changed.isEmpty() ? std::optional<ProductChanges>() : changed.takeLast().at(0).value<ProductChanges>();
    };
    const QString insertKopi = QStringLiteral(
        "INSERT INTO catalog_stock_movements (id, branch_id, item_id, variant_id, delta) VALUES ('m-1', 'b1', 'kopi', "
        "'kopi', 3)");
    sync::SqliteDatabase& db = till().database();

    EXPECT_EQ(changesAfter([&] {
                  sync::SqliteTransaction abandoned(db);
                  db.execute(insertKopi);
                  db.execute(QStringLiteral("UPDATE catalog_items SET price = 1 WHERE id = 'teh'"));
              }),
              ProductChanges{});
    EXPECT_EQ(changesAfter([&] { db.execute(insertKopi); }), (ProductChanges{false, {QStringLiteral("kopi")}}));
    EXPECT_EQ(changesAfter([&] {
                  db.execute(QStringLiteral("UPDATE catalog_stock_movements SET variant_id = 'teh' WHERE id = 'm-1'"));
              }),
              (ProductChanges{true, {}}));
    EXPECT_EQ(changesAfter([&] { db.execute(QStringLiteral("DELETE FROM catalog_stock_movements WHERE id = 'm-1'")); }),
              (ProductChanges{true, {}}));
    EXPECT_EQ(changesAfter([&] {
                  db.execute(insertKopi);
                  db.execute(QStringLiteral("DELETE FROM catalog_stock_movements WHERE id = 'm-1'"));
              }),
              (ProductChanges{true, {}}));
    // A rolled-back write leaves what was committed before it to be named.
    EXPECT_EQ(changesAfter([&] {
                  till().addStock(QStringLiteral("teh"), QStringLiteral("teh"), 2, QStringLiteral("b1"));
                  sync::SqliteTransaction abandoned(db);
                  db.execute(insertKopi);
              }),
              (ProductChanges{false, {QStringLiteral("teh")}}));
}

// After a sale the watch reads again only the products sold: the list it gives names them and
// equals the whole list read anew. Catalogue changes and unknown changes read the whole list.
TEST_F(TillStockTest, WatchesReadAgainOnlyTheProductsAChangeNames)
{
    auto watch = repo().watchProducts(QStringLiteral("b1"));
    int lists = 0;
    QObject::connect(watch.get(), &ProductWatch::changed, [&] { ++lists; });
    tarvo::testing::processEvents();
    ASSERT_EQ(lists, 1);
    EXPECT_EQ(watch->changedKeys(), std::nullopt);
    const auto wholeList = [&] {
        auto fresh = repo().watchProducts(QStringLiteral("b1"));
        while (!fresh->latest())
            tarvo::testing::processEvents(1);
        return *fresh->latest();
    };

    const Shift shift = openShift();
    run(repo().createSale(draftOf(
        shift, {PosCartLine{QStringLiteral("tee"), QStringLiteral("Tee L"), 95000, 3, Discount::none(), QStringLiteral("tee-l")}})));
    tarvo::testing::processEvents();
    EXPECT_EQ(lists, 2);
    EXPECT_EQ(watch->changedKeys(), (QSet<QString>{QStringLiteral("tee-l")}));
    ASSERT_TRUE(watch->latest());
    EXPECT_EQ(*watch->latest(), wholeList());
    const auto teeL = std::find_if(watch->latest()->begin(), watch->latest()->end(),
                                   [](const PosProduct& p) { return p.stockKey() == QStringLiteral("tee-l"); });
    ASSERT_NE(teeL, watch->latest()->end());
    EXPECT_EQ(teeL->stock, 497);

    // Nothing of the products changed: no list at all.
    run(repo().registerTerminal(QStringLiteral("Pusat"), QStringLiteral("K09"), QStringLiteral("Belakang")));
    tarvo::testing::processEvents();
    EXPECT_EQ(lists, 2);

    // A variant no longer sold leaves the list: read whole.
    till().execute(QStringLiteral("UPDATE catalog_item_variants SET is_active = 0 WHERE id = 'tee-s'"));
    repo().notifyWrites();
    tarvo::testing::processEvents();
    EXPECT_EQ(lists, 3);
    EXPECT_EQ(watch->changedKeys(), std::nullopt);
    EXPECT_EQ(*watch->latest(), wholeList());
    EXPECT_EQ(watch->latest()->size(), 3);

    // Stock of a product that is not sold names its key, and the list stays as it was.
    till().addStock(QStringLiteral("tee"), QStringLiteral("tee-s"), 2, QStringLiteral("b1"));
    repo().notifyWrites();
    tarvo::testing::processEvents();
    EXPECT_EQ(lists, 4);
    EXPECT_EQ(*watch->latest(), wholeList());
}

} // namespace
} // namespace tarvo::till

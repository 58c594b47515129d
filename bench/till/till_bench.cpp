// The till's hot paths, each beside its floors in the same run:
// - recording a 7-line sale through the repository (idempotency, shift, stock and terminal
//   checks, numbering, one replica write, reading the sale back) beside the replica's write of
//   the same 15 rows and beside a bare SQLCipher transaction inserting those rows with
//   statements prepared once;
// - the product stream's first list for a 5,000-item catalogue with stock beside one bare run
//   of the products query reading the same rows and stock.
// Every database is a hardened SQLCipher file of its own in a temporary folder.

#include "pos/money.h"
#include "bench/common/sale_floor.h"
#include "pos_till/sale_rows.h"
#include "pos_till/till_database.h"
#include "pos_till/till_schema.h"
#include "sync/replication/replica.h"
#include "testing/run_task.h"
#include "testing/till/test_till.h"

#include "core/iso_time.h"
#include "core/random.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::pos;
using tarvo::testing::runTask;
using tarvo::testing::TestTill;

constexpr int kSaleLines = 7;
constexpr int kCatalogue = 5000;

// A till with an open shift, selling from a catalogue of `items` products (every fifth one
// with two variants), each with stock at the branch.
struct BenchTill {
    QTemporaryDir dir;
    std::unique_ptr<TestTill> till;
    Shift shift;
    QList<PosProduct> sellable;

    explicit BenchTill(int items)
    {
        till = std::make_unique<TestTill>(dir.filePath(QStringLiteral("till.db")), TestTill::Options{});
        auto& db = till->database();
        db.execute(QStringLiteral("BEGIN"));
        till->addTerminal(Terminal{QStringLiteral("till-1"), QStringLiteral("K01"), QStringLiteral("Depan"),
                                   QStringLiteral("branch-1"), QStringLiteral("Pusat"), 1});
        auto item = db.prepare(QStringLiteral(
            "INSERT INTO catalog_items (id, name, sku, price, category, unit, is_active) VALUES (?, ?, ?, ?, ?, 'pcs', 1)"));
        auto variant = db.prepare(QStringLiteral(
            "INSERT INTO catalog_item_variants (id, item_id, name, sku, barcode, price, is_active) VALUES (?, ?, ?, ?, ?, ?, 1)"));
        auto stock = db.prepare(QStringLiteral(
            "INSERT INTO catalog_stock_movements (id, branch_id, item_id, variant_id, delta, reason, created_at) "
            "VALUES (?, 'branch-1', ?, ?, 1000000, 'opening', '2025-01-01T00:00:00.000Z')"));
        auto addStock = [&](const QString& itemId, const QString& key) {
            stock.bind(1, QStringLiteral("open-") + key);
            stock.bind(2, itemId);
            stock.bind(3, key);
            stock.run();
            stock.reset();
        };
        for (int i = 0; i < items; ++i) {
            const QString id = QStringLiteral("item-%1").arg(i, 5, 10, QLatin1Char('0'));
            item.bind(1, id);
            item.bind(2, QStringLiteral("Produk %1").arg(i));
            item.bind(3, QStringLiteral("SKU-%1").arg(i));
            item.bind(4, qint64(1000 + i));
            item.bind(5, QStringLiteral("Kategori %1").arg(i % 12));
            item.run();
            item.reset();
            if (i % 5 == 0) {
                for (const char* size : {"S", "L"}) {
                    const QString v = id + QLatin1Char('-') + QLatin1String(size);
                    variant.bind(1, v);
                    variant.bind(2, id);
                    variant.bind(3, QString::fromLatin1(size));
                    variant.bind(4, v);
                    variant.bind(5, QStringLiteral("899%1").arg(i));
                    variant.bind(6, qint64(2000 + i));
                    variant.run();
                    variant.reset();
                    addStock(id, v);
                }
            } else {
                addStock(id, id);
            }
        }
        db.execute(QStringLiteral("COMMIT"));
        auto& repo = till->repository();
        const Cashier ana{QStringLiteral("c-ana"), QStringLiteral("Ana")};
        shift = runTask(repo.openShift(QStringLiteral("branch-1"), ana, std::nullopt, 0, QStringLiteral("till-1")));
        auto watch = repo.watchProducts(QStringLiteral("branch-1"));
        while (!watch->latest())
            QCoreApplication::processEvents();
        sellable = *watch->latest();
    }

    SaleDraft draft() const
    {
        QList<PosCartLine> lines;
        for (int i = 0; i < kSaleLines; ++i) {
            const PosProduct& p = sellable[(i * 7) % sellable.size()];
            lines << PosCartLine{p.id, p.name, p.price, 1 + i % 3, Discount::none(), p.variantId};
        }
        const CartTotals totals = computeTotals(lines, Discount::none(), 11);
        return SaleDraft{shift.branchId, shift.terminalId, shift.id, shift.cashierId, shift.cashierName, lines, totals,
                         PosPayment::settle(PosPaymentMethod::cash, totals.total + 5000, totals.total),
                         Discount::none(), uuidV7()};
    }
};

void BM_CreateSale(benchmark::State& state)
{
    BenchTill bench(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        SaleDraft draft = bench.draft();
        state.ResumeTiming();
        benchmark::DoNotOptimize(runTask(bench.till->repository().createSale(std::move(draft))));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateSale)->Arg(kSaleLines)->Arg(kCatalogue)->ArgName("catalogue")->Unit(benchmark::kMicrosecond);

// The same 15 rows handed straight to the replica.
void BM_ReplicaWriteSaleRows(benchmark::State& state)
{
    BenchTill bench(kSaleLines);
    sync::Replica& replica = bench.till->store().replica();
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<sync::LocalWrite> rows = till::saleWrites(bench.draft(), QStringLiteral("K01-%1").arg(++n),
                                                        toIsoUtc(QDateTime::currentDateTimeUtc()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(runTask(replica.write(sync::SyncScope::branch(QStringLiteral("branch-1")), std::move(rows))));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReplicaWriteSaleRows)->Unit(benchmark::kMicrosecond);

// The same 15 rows inserted in one bare SQLCipher transaction.
void BM_BareTransactionSaleRows(benchmark::State& state)
{
    BenchTill bench(kSaleLines);
    QTemporaryDir dir;
    sync::SqliteDatabase db = till::openTillDatabase(dir.filePath(QStringLiteral("bare.db")), tarvo::testing::testTillKey());
    db.execute(till::tillSchema());
    tarvo::bench::BareInserts inserts(db);
    qint64 n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<sync::LocalWrite> rows = till::saleWrites(bench.draft(), QStringLiteral("K01-%1").arg(++n),
                                                              toIsoUtc(QDateTime::currentDateTimeUtc()));
        state.ResumeTiming();
        inserts.commit(rows);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareTransactionSaleRows)->Unit(benchmark::kMicrosecond);

// A new watch of the 5,000-item catalogue until its first list has arrived.
void BM_ProductsFirstList(benchmark::State& state)
{
    BenchTill bench(kCatalogue);
    qsizetype products = 0;
    for (auto _ : state) {
        auto watch = bench.till->repository().watchProducts(QStringLiteral("branch-1"));
        while (!watch->latest())
            QCoreApplication::processEvents();
        products = watch->latest()->size();
    }
    state.counters["products"] = double(products);
}
BENCHMARK(BM_ProductsFirstList)->Unit(benchmark::kMillisecond);

// The products query run once by hand, every column of every row read.
void BM_BareProductsQuery(benchmark::State& state)
{
    BenchTill bench(kCatalogue);
    sync::SqliteStatement query = bench.till->database().prepare(QStringLiteral(
        "SELECT i.id, i.name, i.sku, i.price, i.category, i.unit, i.image_url, i.is_active, v.id AS variant_id, "
        "v.name AS variant_name, v.sku AS variant_sku, v.barcode, v.price AS variant_price, "
        "v.is_active AS variant_active, (SELECT COALESCE(SUM(m.delta), 0) FROM catalog_stock_movements m "
        "WHERE m.branch_id = ? AND m.item_id = i.id AND m.variant_id IS COALESCE(v.id, i.id)) AS stock "
        "FROM catalog_items i LEFT JOIN catalog_item_variants v ON v.item_id = i.id "
        "WHERE i.is_active = 1 AND COALESCE(v.is_active, 1) = 1 ORDER BY i.name, v.name"));
    qsizetype rows = 0;
    for (auto _ : state) {
        query.bind(1, QStringLiteral("branch-1"));
        rows = 0;
        qint64 sum = 0;
        while (query.step()) {
            for (int c = 0; c < query.columnCount(); ++c) {
                if (!query.isNull(c))
                    benchmark::DoNotOptimize(query.columnText(c));
            }
            sum += query.columnInt(14);
            ++rows;
        }
        benchmark::DoNotOptimize(sum);
        query.reset();
    }
    state.counters["products"] = double(rows);
}
BENCHMARK(BM_BareProductsQuery)->Unit(benchmark::kMillisecond);

} // namespace

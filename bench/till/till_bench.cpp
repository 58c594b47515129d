// The till's hot paths, each beside its floors in the same run:
// - recording a 7-line sale through the repository (idempotency, shift, stock and terminal
//   checks, numbering, one replica write, reading the sale back) beside the replica's write of
//   the same 15 rows and beside a bare SQLCipher transaction inserting those rows with
//   statements prepared once;
// - the product stream's first list for a 5,000-item catalogue with stock beside one bare run
//   of the products query reading the same rows and stock.
// Every database is a hardened SQLCipher file of its own in a temporary folder.

#include "pos/money.h"
#include "bench/common/bench_till.h"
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
using tarvo::bench::BenchTill;

constexpr int kSaleLines = BenchTill::kSaleLines;
constexpr int kCatalogue = 5000;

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

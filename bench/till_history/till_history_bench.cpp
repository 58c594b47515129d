// The till after a year of selling, each case beside its baseline in the same run:
// - recording a 7-line sale on a 50-item catalogue with no sales stored and with 40,000;
// - a sale on a 5,000-item catalogue with the selling page's product feed and grid open
//   (until the grid shows the new stock) and with nothing watching;
// - one keystroke of the grid's search on the till holding 40,000 sales;
// - taking in another till's batch of 1,000 changes into a store with no sales and with 40,000.
// The stored sales go in through the replica's write, as the repository writes them, once per
// run; each till is a hardened SQLCipher file of its own in a temporary folder, and the till a
// case measures has SQLite's page cache to itself, as in the program.

#include "bench/common/bench_till.h"
#include "core/container.h"
#include "pos/filtered_products.h"
#include "pos/ports.h"
#include "pos/product_filter.h"
#include "pos/products_feed.h"
#include "pos/cart_controller.h"
#include "pos/providers.h"
#include "pos/screens/product_grid.h"
#include "sync/crypto/signing.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/app_field.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>

namespace {

using namespace tarvo;
using namespace tarvo::pos;
using tarvo::bench::BenchTill;
using tarvo::testing::runTask;
using tarvo::testing::TestTill;

constexpr int kSmallCatalogue = 50;
constexpr int kLargeCatalogue = 5000;
constexpr int kHistory = 40000;
constexpr int kBatchChanges = 1000;

const QString kOtherTill = QStringLiteral("till-2");

const std::shared_ptr<sync::P256SoftwareKey>& otherKey()
{
    static const auto key = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(kOtherTill));
    return key;
}

// A bench till that also takes the batches of the branch's other till, and that other till.
struct HistoryTill {
    HistoryTill(int items, int sales)
    {
        auto own = std::make_shared<sync::P256SoftwareKey>(sync::P256SoftwareKey::generate(QStringLiteral("till-1")));
        TestTill::Options options;
        options.key = own;
        options.keys = std::make_shared<sync::MapKeyDirectory>(
            QHash<QString, QByteArray>{{own->deviceId(), own->publicKey()}, {kOtherTill, otherKey()->publicKey()}});
        bench = std::make_unique<BenchTill>(items, options);
        bench->pileUpSales(sales);
        TestTill::Options theirs;
        theirs.terminalId = kOtherTill;
        theirs.key = otherKey();
        other = std::make_unique<TestTill>(bench->dir.filePath(QStringLiteral("other.db")), theirs);
    }

    // The other till's next batch: sales of its terminal over the same catalogue, cut at
    // kBatchChanges rows.
    sync::ChangeBatch otherBatch()
    {
        QList<sync::LocalWrite> rows;
        while (rows.size() < kBatchChanges) {
            SaleDraft sale = bench->draft(int(++otherSales));
            sale.terminalId = kOtherTill;
            sale.shiftId = QStringLiteral("other-shift");
            rows << till::saleWrites(sale, QStringLiteral("K02-%1").arg(otherSales, 6, 10, QLatin1Char('0')),
                                     QStringLiteral("2025-03-01T08:00:00.000Z"));
        }
        rows.resize(kBatchChanges);
        return runTask(other->store().replica().write(sync::SyncScope::branch(QStringLiteral("branch-1")), rows));
    }

    std::unique_ptr<BenchTill> bench;
    std::unique_ptr<TestTill> other;
    qint64 otherSales = 0;
};

// Seeding 40,000 sales takes a while: each till is made once per run and dropped as the
// application goes, while it is still there.
std::map<std::pair<int, int>, std::unique_ptr<HistoryTill>>& tills()
{
    static std::map<std::pair<int, int>, std::unique_ptr<HistoryTill>> made;
    static const bool dropped = [] {
        qAddPostRoutine([] { made.clear(); });
        return true;
    }();
    Q_UNUSED(dropped);
    return made;
}

// SQLite takes the pages of every connection of a process from one page cache buffer, and once
// that is nearly used up it keeps every connection's cache small. In the program a till's file is
// the only database of its process; here several tills live side by side, so the till a case
// measures is given the buffer to itself: the others give back the pages they hold.
void releasePages(const TestTill& till)
{
    sqlite3_db_release_memory(till.database().handle());
}

HistoryTill& tillWith(int items, int sales)
{
    auto& slot = tills()[{items, sales}];
    if (!slot)
        slot = std::make_unique<HistoryTill>(items, sales);
    for (const auto& [key, till] : tills()) {
        if (till && till != slot) {
            releasePages(*till->bench->till);
            releasePages(*till->other);
        }
    }
    return *slot;
}

// The selling page's product side over the till's repository: the feed, the filter and the grid,
// shown on the offscreen platform.
struct OpenGrid {
    explicit OpenGrid(BenchTill& bench)
        : container({posRepositoryProvider.overrideWithValue(
                         std::shared_ptr<PosRepository>(std::shared_ptr<void>(), &bench.till->repository())),
                     posConfigProvider.overrideWithValue(config())})
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::light());
        window->resize(900, 720);
        feed = &container.read(posProductsProvider);
        grid = new ProductGrid(ProductGrid::Deps{*feed, container.read(filteredProductsProvider),
                                                 container.read(productFilterProvider), container.read(posCartProvider),
                                                 container.read(posImageLoaderProvider), 10, {}});
        layout->addWidget(grid);
        window->show();
        QObject::connect(feed, &PosProductsFeed::changed, [this] { ++deliveries; });
        while (feed->isLoading())
            QCoreApplication::processEvents();
        // The grid lays its tiles out in batches from the event loop, repainting the page after
        // each: that is the page opening, not a sale, so it ends before the sales are timed.
        QAbstractItemModel* tiles = grid->model();
        while (tiles->rowCount() > 0 && !grid->view()->visualRect(tiles->index(tiles->rowCount() - 1, 0)).isValid())
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    static std::shared_ptr<PosConfig> config()
    {
        auto c = std::make_shared<PosConfig>();
        c->branchId = QStringLiteral("branch-1");
        return c;
    }

    // Until the feed has delivered once more and the grid has taken it.
    void awaitDelivery(qint64 before)
    {
        while (deliveries == before)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    Container container;
    std::unique_ptr<QWidget> window;
    PosProductsFeed* feed = nullptr;
    ProductGrid* grid = nullptr;
    qint64 deliveries = 0;
};

void recordSale(BenchTill& bench, benchmark::State& state, int& seed)
{
    state.PauseTiming();
    SaleDraft draft = bench.draft(++seed);
    state.ResumeTiming();
    benchmark::DoNotOptimize(runTask(bench.till->repository().createSale(std::move(draft))));
}

// createSale on the 50-item catalogue after `sales` stored sales.
void BM_CreateSaleAfter(benchmark::State& state)
{
    BenchTill& bench = *tillWith(kSmallCatalogue, int(state.range(0))).bench;
    int seed = 0;
    for (auto _ : state) {
        recordSale(bench, state, seed);
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateSaleAfter)->Arg(0)->Arg(kHistory)->ArgName("sales")->Unit(benchmark::kMillisecond);

// A sale on the 5,000-item catalogue: `grid` 0 with nothing watching the products, 1 with the
// feed and the grid open, until the grid holds the stock after the sale.
void BM_SaleWithGrid(benchmark::State& state)
{
    BenchTill& bench = *tillWith(kLargeCatalogue, 0).bench;
    std::unique_ptr<OpenGrid> open;
    if (state.range(0) != 0)
        open = std::make_unique<OpenGrid>(bench);
    int seed = 0;
    for (auto _ : state) {
        const qint64 before = open ? open->deliveries : 0;
        recordSale(bench, state, seed);
        if (open)
            open->awaitDelivery(before);
        else
            QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SaleWithGrid)->Arg(0)->Arg(1)->ArgName("grid")->Unit(benchmark::kMillisecond);

// One keystroke of the grid's search (typing "produk 1" and taking it back) on the till that
// holds `sales` sales, the grid repainted.
void BM_GridKeystroke(benchmark::State& state)
{
    BenchTill& bench = *tillWith(kSmallCatalogue, int(state.range(0))).bench;
    OpenGrid open(bench);
    const QString word = QStringLiteral("produk 1");
    QStringList typing;
    for (qsizetype n = 0; n <= word.size(); ++n)
        typing << word.left(n);
    for (qsizetype n = word.size() - 1; n > 0; --n)
        typing << word.left(n);
    QLineEdit* search = open.grid->searchField()->lineEdit();
    qsizetype key = 0;
    for (auto _ : state) {
        search->setText(typing[key++ % typing.size()]);
        open.grid->view()->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = open.grid->model()->rowCount();
}
BENCHMARK(BM_GridKeystroke)->Arg(0)->Arg(kHistory)->ArgName("sales")->Unit(benchmark::kMicrosecond);

// Another till's batch of 1,000 changes taken in by the replica of a till holding `sales` sales.
void BM_Receive1000(benchmark::State& state)
{
    HistoryTill& till = tillWith(kSmallCatalogue, int(state.range(0)));
    sync::Replica& replica = till.bench->till->store().replica();
    for (auto _ : state) {
        state.PauseTiming();
        sync::ChangeBatch batch = till.otherBatch();
        releasePages(*till.other);
        state.ResumeTiming();
        benchmark::DoNotOptimize(runTask(replica.receive(std::move(batch)), std::chrono::minutes(1)));
        QCoreApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * kBatchChanges);
}
BENCHMARK(BM_Receive1000)->Arg(0)->Arg(kHistory)->ArgName("sales")->Unit(benchmark::kMillisecond);

} // namespace

// What 1,000 sales cost on disk: the till's file (and its journal) grown by 1,000 sales written as
// the repository writes them, beside the bytes of the sales' own values (each row's columns as
// compact JSON: the sale, its lines and its stock movements).
void BM_DiskPer1000Sales(benchmark::State& state)
{
    constexpr int kSales = 1000;
    for (auto _ : state) {
        BenchTill bench(kSmallCatalogue);
        const QString file = bench.dir.filePath(QStringLiteral("till.db"));
        auto fileBytes = [&] {
            bench.till->database().execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            qint64 bytes = 0;
            for (const char* suffix : {"", "-wal", "-journal"})
                bytes += QFileInfo(file + QLatin1String(suffix)).size();
            return bytes;
        };
        const qint64 before = fileBytes();
        bench.pileUpSales(kSales);
        const qint64 grown = fileBytes() - before;
        qint64 values = 0;
        for (int n = 1; n <= kSales; ++n) {
            for (const sync::LocalWrite& row : till::saleWrites(bench.draft(n), QStringLiteral("K01-%1").arg(n, 6, 10, QLatin1Char('0')),
                                                                QStringLiteral("2025-02-01T08:00:00.000Z")))
                values += json::dump(row.cols).size();
        }
        state.counters["disk_MB"] = double(grown) / 1e6;
        state.counters["values_MB"] = double(values) / 1e6;
        state.counters["ratio"] = double(grown) / double(values);
    }
}
BENCHMARK(BM_DiskPer1000Sales)->Iterations(1)->Unit(benchmark::kMillisecond);

// The product grid as the cashier types: every keystroke filters a 5,000-item catalogue and
// repaints the grid. Beside it, a bare QListView over the same model, filtered the same way,
// with Qt's default delegate; both run in the same process on the offscreen platform.
#include "core/container.h"
#include "pos/cart_controller.h"
#include "pos/ports.h"
#include "pos/product_filter.h"
#include "pos/providers.h"
#include "pos/screens/product_grid.h"
#include "testing/pos/in_memory_pos_repository.h"
#include "theme/app_theme.h"
#include "theme/theme_access.h"
#include "ui/app_field.h"
#include "ui/paint.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tarvo;
using namespace tarvo::pos;

namespace {

constexpr int kItems = 5000;
const char* const kWords[] = {"Kopi", "Teh", "Susu", "Roti", "Gula", "Mie", "Beras", "Sabun", "Air", "Keju"};
// Typing "kopi s" and deleting it again, one key at a time.
const QStringList kTyping = {QString(),          QStringLiteral("k"),     QStringLiteral("ko"),
                             QStringLiteral("kop"), QStringLiteral("kopi"), QStringLiteral("kopi "),
                             QStringLiteral("kopi s"), QStringLiteral("kopi "), QStringLiteral("kopi"),
                             QStringLiteral("kop"),  QStringLiteral("ko"),    QStringLiteral("k")};

QList<PosProduct> catalogue()
{
    QList<PosProduct> products;
    for (int i = 0; i < kItems; ++i) {
        PosProduct p{QStringLiteral("item-%1").arg(i),
                     QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[i % 10]), QLatin1String(kWords[(i / 10) % 10])).arg(i),
                     1000 + (i % 97) * 500, i % 23};
        p.sku = QStringLiteral("SKU-%1").arg(i, 5, 10, QLatin1Char('0'));
        p.barcode = QStringLiteral("899%1").arg(i, 10, 10, QLatin1Char('0'));
        p.category = QLatin1String(kWords[i % 7]);
        products << p;
    }
    return products;
}

std::unique_ptr<QWidget> themedWindow()
{
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    theme::applyAppTheme(window.get(), theme::BrandThemeMaterialX::light());
    window->resize(900, 720);
    return window;
}

void BM_ProductGrid(benchmark::State& state)
{
    FakeClock clock(QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC));
    auto repo = std::make_shared<pos::testing::InMemoryPosRepository>(QStringLiteral("branch-1"), QStringLiteral("till-1"), clock);
    for (const auto& p : catalogue())
        repo->addProduct(p);
    PosConfig config;
    config.branchId = QStringLiteral("branch-1");
    Container container({posRepositoryProvider.overrideWithValue(repo),
                         posConfigProvider.overrideWithValue(std::make_shared<PosConfig>(config))});
    auto window = themedWindow();
    auto* grid = new ProductGrid(ProductGrid::Deps{container.read(posProductsProvider),
                                                   container.read(filteredProductsProvider),
                                                   container.read(productFilterProvider), container.read(posCartProvider),
                                                   container.read(posImageLoaderProvider), config.lowStockThreshold, {}});
    window->layout()->addWidget(grid);
    window->show();
    QCoreApplication::processEvents();
    QLineEdit* search = grid->searchField()->lineEdit();
    int key = 0;
    for (auto _ : state) {
        search->setText(kTyping[key++ % kTyping.size()]);
        grid->view()->viewport()->repaint();
        // Work the view put off (batched layout) is counted too.
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = grid->model()->rowCount();
}

// `uniform`: the bare view is told its rows are all the same size (as the grid is), so it does
// not measure every row after each filter.
void BM_BareListView(benchmark::State& state)
{
    const QList<PosProduct> products = catalogue();
    auto window = themedWindow();
    ProductListModel model(10);
    auto* view = new QListView;
    view->setUniformItemSizes(state.range(0) != 0);
    view->setModel(&model);
    window->layout()->addWidget(view);
    window->show();
    QCoreApplication::processEvents();
    ProductFilter filter;
    int key = 0;
    for (auto _ : state) {
        filter.query = kTyping[key++ % kTyping.size()];
        model.setProducts(filterProducts(products, filter));
        view->viewport()->repaint();
        QCoreApplication::processEvents();
    }
    state.counters["rows"] = model.rowCount();
}

} // namespace

BENCHMARK(BM_ProductGrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareListView)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::Animations::setInstant(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/*
 * Draws the catalogue's pages and dialogs offscreen and reports controls that are cut, overlap or
 * have too little contrast. Each test hands check() a function that builds a page and, where a
 * dialog or a scroll position is wanted, one that acts on it once it has settled. check() runs
 * them for each size and look against a new fake catalogue from fill(), so what a test changes in
 * the catalogue must be changed inside its build function. The fixture's catalog and container are
 * replaced in each round, before the page is built.
 */
#include "catalog/catalog_opening.h"
#include "catalog/screens/cashier_dialog.h"
#include "catalog/screens/catalog_page.h"
#include "catalog/screens/person_cashier.h"
#include "catalog/screens/product_dialogs.h"
#include "catalog/screens/products_tab.h"
#include "catalog/screens/sales_page.h"
#include "catalog_fixture.h"

#include "testing/screens/screenshot.h"
#include "ui/extended_fab.h"
#include "ui/section_navigator.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTimeZone>

#include <functional>

using namespace tarvo;
using namespace tarvo::catalog;
using namespace tarvo::catalog::testing;
using tarvo::testing::kPersonSizes;
using tarvo::testing::kTillLooks;
using tarvo::testing::layoutProblems;
using tarvo::testing::OffscreenPage;

namespace {

// The long names press on the row widths, and the products differ in what a row can show: p1 has a
// barcode and SKU, p3 is inactive and p4 has no stock entry.
void fill(FakeCatalog& catalog)
{
    catalog.branchList = {{QStringLiteral("b1"), QStringLiteral("Toko Pusat Jalan Merdeka")},
                          {QStringLiteral("b2"), QStringLiteral("Cabang Pasar Baru")}};
    AdminProduct coffee = product("p1", "Es Kopi Susu Gula Aren Ukuran Besar", 18000, {{"b1", 40}});
    coffee.barcode = QStringLiteral("8991002101234");
    coffee.sku = QStringLiteral("DRK-001");
    catalog.productList = {coffee, product("p2", "Teh Melati", 12000, {{"b1", 30}}),
                           product("p3", "Roti Pisang", 22000, {{"b1", 12}}, false), product("p4", "Air Mineral", 5000)};
    catalog.cashierList = {AdminCashier{QStringLiteral("c1"), QStringLiteral("Sari"), pos::CashierRole::senior,
                                        QStringLiteral("b1"), QStringLiteral("p1"), true}};
    // The report is made when asked for, on the day passed in. Its four sales of 312500 make the
    // total of 1250000, and so do the amounts by method, 650000 + 400000 + 200000.
    catalog.report = [](const QString&, const QDate& day) {
        SalesReport report;
        report.saleCount = 4;
        report.total = 1250000;
        report.byMethod = {{"cash", 650000}, {"card", 400000}, {"qris", 200000}};
        for (int i = 0; i < 6; ++i)
            report.topProducts.append(TopProduct{QStringLiteral("Es Kopi Susu Gula Aren %1").arg(i + 1), 24 - 3 * i});
        // The sales run from 8:15 to 11:15 UTC and are turned into local time, so the hour drawn
        // depends on the machine's time zone.
        for (int i = 0; i < 4; ++i)
            report.sales.append(SaleSummary{QStringLiteral("PST-20260301-00%1").arg(i + 1),
                                            QDateTime(day, QTime(8 + i, 15), QTimeZone::utc()).toLocalTime(),
                                            QStringLiteral("Sari Wulandari"), i % 2 ? QStringLiteral("qris") : QStringLiteral("cash"),
                                            312500});
        return report;
    };
}

// Every page and dialog draws inside the window at person mode's sizes, without clipped or
// overlapping controls, in both themes and both languages. With TARVO_SCREENSHOT_DIR set, each
// picture is also written there.
class CatalogLayoutTest : public CatalogScreenTest {
protected:
    // build must return a new page on each call, since it is called once per size and look. open
    // gets that page back from the navigator, so it may cast it to the type that build made. A
    // failed ASSERT inside open leaves only open: the picture is still taken and the later rounds
    // still run.
    void check(const QString& name, const std::function<QWidget*()>& build, const std::function<void(QWidget* page)>& open = {})
    {
        for (const auto& size : kPersonSizes) {
            for (const auto& look : kTillLooks) {
                setLanguage(look.language);
                // A new fake for each round keeps one round's changes out of the next. The
                // container hands out this same object, so a build function can alter it through
                // the fixture's pointer before its page reads it.
                catalog = std::make_shared<FakeCatalog>();
                fill(*catalog);
                container = std::make_unique<Container>(std::vector<Override>{catalogRepositoryProvider.overrideWithValue(
                    std::static_pointer_cast<CatalogRepository>(catalog))});
                OffscreenPage shown(new ui::SectionNavigator(build()), size.size, look.brightness);
                shown.settle();
                tarvo::testing::processEvents(10);
                if (open) {
                    open(static_cast<ui::SectionNavigator*>(shown.page())->current());
                    shown.settle();
                    tarvo::testing::processEvents(10);
                    shown.settle();
                }
                const QString label = name + QLatin1Char('-') + QString::fromLatin1(size.name) + QString::fromLatin1(look.suffix);
                shown.render();
                // filter() keeps the entries the pattern matches, and each lookahead rules one
                // kind out: the form dialog's scroll area being cut, a name ending in -dialog
                // being cut, and anything overlapping the new product button. So "#product-dialog
                // is cut" is dropped, while a cut label stays. The overlap with the button is
                // checked in the scrolled-to-the-end test instead.
                const QStringList problems = layoutProblems(shown.window()).filter(QRegularExpression(
                    QStringLiteral("^(?!tarvo::ui::FitScrollArea#form-dialog-scroll is cut)(?!.*-dialog is cut)"
                                   "(?!.* overlaps tarvo::ui::ExtendedFab#products-new)")));
                EXPECT_TRUE(problems.isEmpty()) << label.toStdString() << ":\n" << problems.join(QLatin1Char('\n')).toStdString();
                const QStringList unreadable = tarvo::testing::contrastProblems(shown.window(), shown.render());
                EXPECT_TRUE(unreadable.isEmpty()) << label.toStdString() << ":\n" << unreadable.join(QLatin1Char('\n')).toStdString();
                shown.saveIfAsked(QStringLiteral("catalog-") + label);
                ui::dismissSnackbar();
            }
        }
        // The language is global to the program, so it goes back to English for what follows.
        setLanguage(Language::English);
    }
    // A file picker that answers as a cancelled dialog does; these tests start no import.
    PickFile noFile() const
    {
        return []() -> QCoro::Task<std::optional<QByteArray>> { return nothing(); };
    }
    static QCoro::Task<std::optional<QByteArray>> nothing() { co_return std::nullopt; }
    // A fixed day keeps the date in the sales pictures the same on each run; it is also the day
    // written in the receipt numbers, 20260301.
    QDate fixedDay() const { return QDate(2026, 3, 1); }
};

TEST_F(CatalogLayoutTest, CatalogPage)
{
    check(QStringLiteral("page"), [this] { return new CatalogPage(*container, noFile()); });
}

TEST_F(CatalogLayoutTest, EmptyCatalogue)
{
    // Emptied inside the build function, since fill() puts the products back at the start of each
    // round.
    check(QStringLiteral("empty"), [this] {
        catalog->productList.clear();
        return new CatalogPage(*container, noFile());
    });
}

TEST_F(CatalogLayoutTest, ProductDialog)
{
    check(QStringLiteral("product"), [this] { return new CatalogPage(*container, noFile()); },
          [](QWidget* page) { static_cast<CatalogPage*>(page)->productsTab()->edit(std::nullopt); });
}

TEST_F(CatalogLayoutTest, CountDialog)
{
    check(QStringLiteral("count"), [this] { return new CatalogPage(*container, noFile()); },
          [](QWidget* page) { static_cast<CatalogPage*>(page)->productsTab()->run(ProductAction::count, QStringLiteral("p1")); });
}

TEST_F(CatalogLayoutTest, SalesPage)
{
    check(QStringLiteral("sales"), [this] { return new SalesPage(*container, [this] { return fixedDay(); }); });
}

TEST_F(CatalogLayoutTest, ProductsAndSalesWithNoneOneAndAThousandRows)
{
    // Each build starts from fill()'s catalogue; the rows are put in place of its lists.
    for (const int count : {0, 1, 1000}) {
        // Prices run from 1000 to 50000 and stock from 0 to 29, both repeating. Each seventh
        // product is inactive, starting with i = 0, so the one-row list holds a single inactive
        // product at 1000 with no stock.
        const auto products = [count] {
            QList<AdminProduct> list;
            for (int i = 0; i < count; ++i)
                list.append(product(QStringLiteral("p%1").arg(i), QStringLiteral("Produk nomor %1").arg(i), 1000 * (i % 50 + 1),
                                    {{QStringLiteral("b1"), i % 30}}, i % 7 != 0));
            return list;
        };
        // With no sales the cash line is still there, at 0. Receipt numbers are padded to five
        // digits, 00001 to 01000, and the sales are 30 seconds apart: the thousandth falls at
        // 16:19:30 UTC, still on the same UTC day.
        const auto report = [count](const QString&, const QDate& day) {
            SalesReport report;
            report.saleCount = count;
            report.total = 15000LL * count;
            report.byMethod = {{"cash", 15000LL * count}};
            for (int i = 0; i < std::min(count, 8); ++i)
                report.topProducts.append(TopProduct{QStringLiteral("Produk nomor %1").arg(i), 50 - i});
            for (int i = 0; i < count; ++i)
                report.sales.append(SaleSummary{QStringLiteral("PST-20260301-%1").arg(i + 1, 5, 10, QLatin1Char('0')),
                                                QDateTime(day, QTime(8, 0), QTimeZone::utc()).addSecs(30 * i).toLocalTime(),
                                                QStringLiteral("Sari Wulandari"), QStringLiteral("cash"), 15000});
            return report;
        };
        const QString rows = QStringLiteral("-rows-%1").arg(count);
        check(QStringLiteral("page") + rows, [this, products] {
            catalog->productList = products();
            return new CatalogPage(*container, noFile());
        });
        check(QStringLiteral("sales") + rows, [this, report] {
            catalog->report = report;
            return new SalesPage(*container, [this] { return fixedDay(); });
        });
    }
}

TEST_F(CatalogLayoutTest, ScrolledToItsEndTheLastProductsMenuStandsClearOfTheNewProductButton)
{
    // Enough products to scroll at either size; the page is pictured scrolled to its end.
    check(QStringLiteral("page-end"),
          [this] {
              catalog->productList.clear();
              for (int i = 0; i < 40; ++i)
                  catalog->productList.append(product(QStringLiteral("p%1").arg(i), QStringLiteral("Produk nomor %1").arg(i),
                                                      1000 * (i + 1), {{QStringLiteral("b1"), i}}));
              return new CatalogPage(*container, noFile());
          },
          [](QWidget* page) {
              ProductsTab* tab = static_cast<CatalogPage*>(page)->productsTab();
              ProductListView* list = tab->list();
              // Without a scroll range the checks below would say nothing about the end of the
              // list, so a list that fits is a failure.
              ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
              list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
              tarvo::testing::processEvents();
              const int last = list->tiles().last().row();
              // visualRect() is relative to the viewport, so it has to be taken after the scroll;
              // menuRect() then works out the menu's place from that row.
              const QRect row = list->visualRect(list->model()->index(last, 0));
              const QRect menu = ProductDelegate::menuRect(row);
              // The button's geometry() is in its parent's coordinates, so the row and its menu
              // are moved from the viewport into the tab before they are compared with it.
              const QRect menuInTab(list->viewport()->mapTo(tab, menu.topLeft()), menu.size());
              const QRect rowInTab(list->viewport()->mapTo(tab, row.topLeft()), row.size());
              EXPECT_TRUE(list->viewport()->rect().contains(menu));
              EXPECT_FALSE(menuInTab.intersects(tab->newButton()->geometry()));
              // bottom() is the last pixel line inside the rectangle: a row ending at 499 passes
              // with the button's top at 500 and fails with it at 499.
              EXPECT_LT(rowInTab.bottom(), tab->newButton()->geometry().top());
          });
}

TEST_F(CatalogLayoutTest, CashierDialogAndTile)
{
    check(QStringLiteral("cashier"),
          [this] {
              auto* page = new QWidget;
              auto* column = new QVBoxLayout(page);
              // p1 is an id held by the cashier that fill() adds, while p9 is in no cashier
              // record, so the page has one tile of each kind. Both tiles work on the same fake.
              column->addWidget(new PersonCashier(std::make_shared<CatalogOpening>(std::static_pointer_cast<CatalogRepository>(catalog)),
                                                  QStringLiteral("p1"), QStringLiteral("Sari Wulandari"), QStringLiteral("b1"), true));
              column->addWidget(new PersonCashier(std::make_shared<CatalogOpening>(std::static_pointer_cast<CatalogRepository>(catalog)),
                                                  QStringLiteral("p9"), QStringLiteral("Budi"), std::nullopt, true));
              column->addStretch(1);
              return page;
          },
          [](QWidget* page) { page->findChild<PersonCashier*>()->edit(); });
}

} // namespace

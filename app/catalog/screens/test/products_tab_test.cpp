/*
 * Runs the products tab and its dialogs against a fake repository: the list with its search, the
 * stock and product forms, the row menu and the keyboard. A test fills the fake, opens the tab on
 * branch b1 and acts through fields, keys or run(), then reads the writes the fake recorded and
 * the snackbar. Dialogs come up as overlays, so dialog() finds the open one from the top route.
 * The tab fetches its list when it opens and again when the fake's stream gives notice, so a later
 * change to the fake stays out of the list until then.
 */
#include "catalog/screens/catalog_page.h"
#include "catalog/screens/product_dialogs.h"
#include "catalog/screens/products_tab.h"
#include "catalog_fixture.h"
#include "sync/transport/frame_channel.h"

#include "ui/app_button.h"
#include "ui/app_empty_state.h"
#include "ui/app_field.h"
#include "ui/app_text.h"
#include "ui/extended_fab.h"
#include "ui/row_menu.h"

#include <QApplication>
#include <QLineEdit>
#include <QStackedLayout>

using namespace tarvo;
using namespace tarvo::catalog;
using namespace tarvo::catalog::testing;

namespace {

// The tab's branch: its id picks the stock shown and goes into the writes, its name goes into the
// dialogs' labels.
const AdminBranch kPusat{QStringLiteral("b1"), QStringLiteral("Toko Pusat")};

class ProductsTabTest : public CatalogScreenTest {
protected:
    ProductsTab* openTab()
    {
        tab = show(new ProductsTab(*container, kPusat, [this] { ++imports; }));
        return tab;
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (const ui::TileRowRef& row : tab->list()->tiles())
            titles << row.title();
        return titles;
    }
    // The tab keeps its list, its empty state and its failure page in one stacked layout, and this
    // is the one on show.
    QWidget* shownPage() const { return tab->findChild<QStackedLayout*>()->currentWidget(); }
    // Null when nothing is open or the top panel is of another type, so asking for the wrong
    // dialog gives null rather than a bad cast.
    template <typename D>
    D* dialog() const
    {
        ui::OverlayRoute* route = topRoute();
        return route ? qobject_cast<D*>(route->panel()) : nullptr;
    }
    // Sends key presses, so the field's own handling of input takes part. The old text is cleared
    // first; an empty text leaves the field blank, as keyClicks() then sends nothing.
    void type(ui::AppField* field, const QString& text)
    {
        field->lineEdit()->clear();
        QTest::keyClicks(field->lineEdit(), text);
    }

    ProductsTab* tab = nullptr;
    int imports = 0;
};

TEST_F(ProductsTabTest, ListsProductsWithPriceStockAtTheBranchAndState)
{
    AdminProduct tea = product("p1", "Teh Botol", 5000, {{"b1", 12}, {"b2", 3}});
    tea.barcode = QStringLiteral("8991002");
    catalog->productList = {tea, product("p2", "Kopi Susu", 18000, {{"b2", 4}}, false)};
    openTab();
    EXPECT_EQ(shownPage(), tab->list());
    EXPECT_EQ(rowTitles(), (QStringList{"Teh Botol", "Kopi Susu"}));
    EXPECT_EQ(tab->subtitleOf(catalog->productList[0]), QStringLiteral("Rp5.000 \u00B7 Stock: 12 \u00B7 8991002"));
    EXPECT_EQ(tab->subtitleOf(catalog->productList[1]), QStringLiteral("Rp18.000 \u00B7 Stock: 0 \u00B7 Inactive"));
    // subtitleOf() makes its text when called, so the new language shows at once, with no need to
    // open the tab again.
    setLanguage(Language::Indonesian);
    EXPECT_EQ(tab->subtitleOf(catalog->productList[1]), QStringLiteral("Rp18.000 \u00B7 Stok 0 \u00B7 Nonaktif"));
    setLanguage(Language::English);

    // Another branch: the same list, that branch's stock.
    tab->setBranch(AdminBranch{QStringLiteral("b2"), QStringLiteral("Cabang Timur")});
    EXPECT_EQ(tab->subtitleOf(catalog->productList[1]), QStringLiteral("Rp18.000 \u00B7 Stock: 4 \u00B7 Inactive"));
    // The stock of both branches comes with the products, so changing the branch costs no second
    // fetch.
    EXPECT_EQ(catalog->productFetches, 1);
}

TEST_F(ProductsTabTest, SearchFindsNameSkuOrBarcodeInAnyCaseButNotTheCategory)
{
    // Three products match, each through one field: p1 by name, p2 by SKU, p3 by barcode. p4 has
    // the word only in its category and stays out.
    AdminProduct a = product("p1", "Teh Botol", 5000);
    AdminProduct b = product("p2", "Kopi", 8000);
    b.sku = QStringLiteral("drk-teh-2");
    AdminProduct c = product("p3", "Roti", 9000);
    c.barcode = QStringLiteral("TEH999");
    AdminProduct d = product("p4", "Air", 3000);
    d.category = QStringLiteral("Teh");
    catalog->productList = {a, b, c, d};
    openTab();
    type(tab->searchField(), QStringLiteral("  TEH  "));
    EXPECT_EQ(rowTitles(), (QStringList{"Teh Botol", "Kopi", "Roti"}));
    type(tab->searchField(), QStringLiteral("zzz"));
    EXPECT_TRUE(rowTitles().isEmpty());
    EXPECT_EQ(shownPage(), tab->list()) << "no text for a search without matches";
}

TEST_F(ProductsTabTest, AnEmptyCatalogueOffersTheImportWhateverTheSearch)
{
    openTab();
    // The search must not turn an empty catalogue into a search without matches, which would show
    // the bare list.
    type(tab->searchField(), QStringLiteral("teh"));
    EXPECT_EQ(shownPage(), tab->emptyState());
    EXPECT_EQ(tab->emptyState()->message(),
              QStringLiteral("The catalog is empty. Add products one at a time, or import them all at once from a catalog file (JSON)."));
    tab->emptyState()->actionButton()->activate();
    EXPECT_EQ(imports, 1);
}

TEST_F(ProductsTabTest, AFailedFetchShowsTheHeadOutOfReachUntilANoticeFetchesAgain)
{
    catalog->failFetches = true;
    openTab();
    EXPECT_EQ(shownPage(), tab->failureText()->parentWidget());
    EXPECT_EQ(tab->failureText()->text(), QStringLiteral("Can't reach the head. Trying again\u2026"));
    catalog->failFetches = false;
    catalog->productList = {product("p1", "Teh", 5000)};
    // Changing the fake alone does nothing; the notice is what makes the tab fetch again.
    catalog->stream.notify();
    settle();
    EXPECT_EQ(shownPage(), tab->list());
}

// One entry in the stock dialog for a product with 7 at b1. With sent and error both empty, the
// dialog closes and nothing is written. error must not be null, as its first character is read to
// tell a refusal from the rest.
struct StockCase {
    bool receive;
    const char* typed;
    std::optional<qint64> sent; // the change sent; none when nothing is
    const char* error;          // the field's message when refused
};

class StockDialogCases : public ProductsTabTest, public ::testing::WithParamInterface<StockCase> {};

TEST_P(StockDialogCases, SendTheDifferenceOrRefuse)
{
    const StockCase& c = GetParam();
    catalog->productList = {product("p1", "Teh", 5000, {{"b1", 7}})};
    openTab();
    tab->run(c.receive ? ProductAction::receive : ProductAction::count, QStringLiteral("p1"));
    settle();
    auto* stock = dialog<StockDialog>();
    ASSERT_NE(stock, nullptr);
    EXPECT_TRUE(stock->quantityField()->lineEdit()->hasFocus());
    EXPECT_EQ(stock->currentText()->text(), QStringLiteral("Current stock at Toko Pusat: 7"));
    type(stock->quantityField(), QString::fromUtf8(c.typed));
    QTest::keyClick(stock->quantityField()->lineEdit(), Qt::Key_Return);
    settle();
    if (*c.error) {
        EXPECT_EQ(stock->quantityField()->errorText(), QString::fromUtf8(c.error));
        EXPECT_NE(topRoute(), nullptr);
        EXPECT_TRUE(catalog->writes.isEmpty());
        return;
    }
    EXPECT_EQ(topRoute(), nullptr);
    // A count equal to the stock is no change, so the dialog closes without a write.
    if (!c.sent) {
        EXPECT_TRUE(catalog->writes.isEmpty());
        return;
    }
    ASSERT_EQ(catalog->writes.size(), 1);
    // For a count the change is the typed number less the stock: 10 - 7 = 3 and 0 - 7 = -7. For
    // received stock it is the typed number itself, so 5 stays 5.
    EXPECT_EQ(catalog->writes[0].args.at("delta"), *c.sent);
    EXPECT_EQ(catalog->writes[0].args.at("reason"), c.receive ? "receiving" : "adjustment");
    EXPECT_EQ(catalog->writes[0].args.at("branchId"), "b1");
}

// 0 is a valid count but not a valid receipt, and an empty field is refused rather than taken as
// 0, which would write off all 7.
INSTANTIATE_TEST_SUITE_P(Stock, StockDialogCases,
                         ::testing::Values(StockCase{false, "7", std::nullopt, ""}, StockCase{false, "0", -7, ""},
                                           StockCase{false, "10", 3, ""}, StockCase{true, "5", 5, ""},
                                           StockCase{true, "0", std::nullopt, "Enter a number greater than 0"},
                                           StockCase{false, "", std::nullopt, "Enter a number of 0 or more"},
                                           StockCase{true, "999999999999", std::nullopt, "The number is too large"}));

TEST_F(ProductsTabTest, ACountIsMadeAgainstTheStockTheHeadHoldsWhenTheDialogOpens)
{
    catalog->productList = {product("p1", "Teh", 5000, {{"b1", 7}})};
    openTab();
    // A sale on a till took two since the list was fetched; no notice has come yet.
    catalog->productList = {product("p1", "Teh", 5000, {{"b1", 5}})};
    // The dialog reads the product anew, so the count of 4 is set against 5 and gives -1. Against
    // the 7 in the list it would give -3 and take off once more the two already sold.
    tab->run(ProductAction::count, QStringLiteral("p1"));
    settle();
    auto* stock = dialog<StockDialog>();
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->currentText()->text(), QStringLiteral("Current stock at Toko Pusat: 5"));
    type(stock->quantityField(), QStringLiteral("4"));
    stock->saveButton()->activate();
    settle();
    ASSERT_EQ(catalog->writes.size(), 1);
    EXPECT_EQ(catalog->writes[0].args.at("delta"), -1);
    // The write carries the product as the dialog read it, not the tab's older copy.
    EXPECT_EQ(catalog->writes[0].args.at("product").at("stock"), Json({{"b1", 5}}));
}

TEST_F(ProductsTabTest, ANewProductCarriesItsOpeningStockOnlyAboveZero)
{
    openTab();
    for (const auto& [typed, opening] : std::vector<std::pair<QString, Json>>{
             {QString(), Json(nullptr)}, {QStringLiteral("0"), Json(nullptr)},
             {QStringLiteral("12"), Json{{"branchId", "b1"}, {"qty", 12}}}}) {
        // One fake serves all three rounds, so its writes are cleared to let each round check for
        // exactly one.
        catalog->writes.clear();
        tab->newButton()->activate();
        settle();
        auto* form = dialog<ProductDialog>();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->title(), QStringLiteral("New product"));
        EXPECT_EQ(form->openingField()->label(), QStringLiteral("Opening stock at Toko Pusat"));
        type(form->nameField(), QStringLiteral("  Teh Botol "));
        // The dot groups thousands: 12.500 is sent as 12500.
        type(form->priceField(), QStringLiteral("12.500"));
        type(form->openingField(), typed);
        form->saveButton()->activate();
        settle();
        ASSERT_EQ(catalog->writes.size(), 1);
        // The whole set of arguments is compared: the name is trimmed, fields left blank go as
        // null rather than as empty text, and a new product goes with a null id.
        EXPECT_EQ(catalog->writes[0].args,
                  Json({{"id", nullptr}, {"name", "Teh Botol"}, {"price", 12500}, {"sku", nullptr}, {"barcode", nullptr},
                        {"category", nullptr}, {"unit", nullptr}, {"opening", opening}}));
    }
}

TEST_F(ProductsTabTest, EditingSendsNoOpeningAndAClearedBarcodeAsNull)
{
    AdminProduct tea = product("p1", "Teh", 5000, {{"b1", 7}});
    tea.barcode = QStringLiteral("899");
    tea.unit = QStringLiteral("botol");
    catalog->productList = {tea};
    openTab();
    tab->list()->setFocus();
    // Return opens the form for the current row, so a row is made current first.
    tab->list()->setCurrentIndex(tab->list()->model()->index(0, 0));
    QTest::keyClick(tab->list(), Qt::Key_Return);
    settle();
    auto* form = dialog<ProductDialog>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->title(), QStringLiteral("Edit product"));
    // The form has no opening stock for an existing product; receiving and counting are the
    // actions that change its stock.
    EXPECT_EQ(form->openingField(), nullptr);
    EXPECT_EQ(form->priceField()->text(), QStringLiteral("5.000"));
    form->barcodeField()->setText(QString());
    form->saveButton()->activate();
    settle();
    ASSERT_EQ(catalog->writes.size(), 1);
    EXPECT_EQ(catalog->writes[0].args.at("id"), "p1");
    EXPECT_EQ(catalog->writes[0].args.at("barcode"), nullptr);
    // The unit wasn't touched but is sent all the same: an edit sends the product's other fields
    // too, not just the changed ones.
    EXPECT_EQ(catalog->writes[0].args.at("unit"), "botol");
    EXPECT_EQ(catalog->writes[0].args.at("opening"), nullptr);
}

TEST_F(ProductsTabTest, PriceFieldRules)
{
    openTab();
    tab->edit(std::nullopt);
    settle();
    auto* form = dialog<ProductDialog>();
    ASSERT_NE(form, nullptr);
    // Both required fields empty.
    form->saveButton()->activate();
    // One press marks both fields, and the errors are there as soon as activate() returns, so no
    // settle() is needed.
    EXPECT_EQ(form->nameField()->errorText(), QStringLiteral("Required"));
    EXPECT_EQ(form->priceField()->errorText(), QStringLiteral("Required"));
    type(form->nameField(), QStringLiteral("Teh"));
    // More than the system takes is refused with the most it takes.
    type(form->priceField(), QStringLiteral("100.000.000.001"));
    form->saveButton()->activate();
    EXPECT_EQ(form->priceField()->errorText(), QStringLiteral("The amount is too large: Rp100.000.000.000 at most."));
    EXPECT_TRUE(catalog->writes.isEmpty());
    // Letters alone pass the required check and make a price of 0.
    type(form->priceField(), QStringLiteral("gratis"));
    form->saveButton()->activate();
    settle();
    ASSERT_EQ(catalog->writes.size(), 1);
    EXPECT_EQ(catalog->writes[0].args.at("price"), 0);
}

TEST_F(ProductsTabTest, TheRowMenuSwitchesAProductOffAndAPendingChangeSaysSo)
{
    catalog->productList = {product("p1", "Teh", 5000), product("p2", "Kopi", 8000, {}, false)};
    openTab();
    EXPECT_EQ(tab->menuOf(catalog->productList[0]).last().label, QStringLiteral("Deactivate"));
    EXPECT_EQ(tab->menuOf(catalog->productList[1]).last().label, QStringLiteral("Activate"));
    // A change waiting for approval comes back as an exception, though it isn't a failure: the
    // write was made and the message says it was sent.
    catalog->writeAnswer = [](const Write&) { throw ApprovalPending(QStringLiteral("req-1")); };
    tab->list()->setFocus();
    tab->list()->setCurrentIndex(tab->list()->model()->index(0, 0));
    // Shift+F10 is the usual key for a context menu; here it opens the menu of the current row.
    QTest::keyClick(tab->list(), Qt::Key_F10, Qt::ShiftModifier);
    settle();
    auto* menu = dialog<ui::RowMenu>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->entries().size(), 4);
    EXPECT_EQ(menu->entries()[0]->item().label, QStringLiteral("Edit"));
    EXPECT_EQ(menu->entries()[1]->item().label, QStringLiteral("Receive stock"));
    EXPECT_EQ(menu->entries()[2]->item().label, QStringLiteral("Count stock"));
    menu->entries()[3]->activate();
    settle();
    ASSERT_EQ(catalog->writes.size(), 1);
    EXPECT_EQ(catalog->writes[0].name, QStringLiteral("setProductActive"));
    EXPECT_EQ(catalog->writes[0].args.at("active"), false);
    EXPECT_EQ(snackbarText(), QStringLiteral("Sent for approval. The change takes effect once it's approved."));
    // The list stays as the head last said.
    EXPECT_TRUE(catalog->productList[0].active);

    // A refusal is told in the head's own words, never as a raw failure text.
    catalog->writeAnswer = [](const Write&) {
        throw sync::CallFailed(QStringLiteral("invalid"), QStringLiteral("Received stock must be more than 0"));
    };
    // run() takes the same action without the menu. The failure's code decides the message:
    // "invalid" passes the head's text on, while "closed" below gets the tab's own words.
    tab->run(ProductAction::toggle, QStringLiteral("p2"));
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("Received stock must be more than 0"));

    // Nothing sends a failed change again, so a head out of reach is told without a promise to
    // retry, and the change is not sent again.
    for (const std::function<void(const Write&)>& failing : std::vector<std::function<void(const Write&)>>{
             [](const Write&) { throw sync::SocketError(QStringLiteral("No head found")); },
             [](const Write&) { throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended")); }}) {
        catalog->writeAnswer = failing;
        // The writes add up over the test, so the count is taken first; one more, and no second,
        // shows there was no retry.
        const qsizetype sent = catalog->writes.size();
        tab->run(ProductAction::toggle, QStringLiteral("p2"));
        settle();
        EXPECT_EQ(snackbarText(), QStringLiteral("Can't reach the head. Try again once it's connected."));
        EXPECT_EQ(catalog->writes.size(), sent + 1);
    }
}

} // namespace

namespace {

TEST_F(ProductsTabTest, TheTabWorksByKeyboardAlone)
{
    catalog->productList = {product("p1", "Teh", 5000, {{"b1", 7}}), product("p2", "Kopi", 8000)};
    openTab();
    // focusWidget() is null unless a window of the program is active, and the test follows the
    // focus by it.
    window()->activateWindow();
    tab->searchField()->lineEdit()->setFocus();
    QTest::keyClicks(tab->searchField()->lineEdit(), QStringLiteral("kopi"));
    EXPECT_EQ(rowTitles(), QStringList{"Kopi"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tab->list());
    QTest::keyClick(tab->list(), Qt::Key_Down);
    QTest::keyClick(tab->list(), Qt::Key_Return);
    settle();
    auto* form = dialog<ProductDialog>();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->nameField()->text(), QStringLiteral("Kopi"));
    // Goes to whichever widget of the dialog has the focus; closing this way must leave nothing
    // written.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(topRoute(), nullptr);
    EXPECT_TRUE(catalog->writes.isEmpty());
    // The floating button is next in the order, and Enter on it opens a new product.
    tab->list()->setFocus();
    // Tab leaves the list instead of moving from row to row within it.
    QTest::keyClick(tab->list(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), tab->newButton());
    QTest::keyClick(tab->newButton(), Qt::Key_Return);
    settle();
    ASSERT_NE(dialog<ProductDialog>(), nullptr);
    EXPECT_EQ(dialog<ProductDialog>()->title(), QStringLiteral("New product"));
}

} // namespace

/*
 * Opens the catalogue page on a fake repository and follows the import from the picked file to the
 * message at the bottom. The page calls the fixture's picker, parses the bytes, asks for
 * confirmation in an overlay, then writes to the repository; the tests read the result from the
 * overlay, the snackbar and the fake's list of writes. These steps are asynchronous, so settle()
 * has to come between an action and the check on it. The file, the picker's failure and the fake's
 * answer must be set before startImport().
 */
#include "catalog/catalog_file.h"
#include "catalog/screens/branch_picker.h"
#include "catalog/screens/catalog_failures.h"
#include "catalog/screens/catalog_page.h"
#include "catalog/screens/products_tab.h"
#include "catalog_fixture.h"

#include "ui/app_bar.h"
#include "ui/app_button.h"
#include "ui/app_dialog.h"
#include "ui/app_empty_state.h"
#include "ui/app_text.h"

#include <QComboBox>

using namespace tarvo;
using namespace tarvo::catalog;
using namespace tarvo::catalog::testing;

namespace {

// The page's file picker reads file and pickFails from the fixture when it is called, so a test
// may set them before or after openPage().
class CatalogPageTest : public CatalogScreenTest {
protected:
    CatalogPage* openPage()
    {
        // The lambda is no coroutine itself: it only starts picked(), a static one that takes the
        // fixture as an argument. A capturing coroutine lambda would read its capture from the
        // lambda object, which may be gone by the time the coroutine resumes.
        PickFile pick = [this]() -> QCoro::Task<std::optional<QByteArray>> { return picked(this); };
        page = show(new CatalogPage(*container, pick));
        return page;
    }
    static QCoro::Task<std::optional<QByteArray>> picked(CatalogPageTest* self)
    {
        ++self->picks;
        // Inside a coroutine the exception is held in the task and reaches the page when it awaits
        // the result.
        if (self->pickFails)
            throw StateError(QStringLiteral("Permission denied"));
        co_return self->file;
    }
    // Null when no overlay is open, or when the one on top isn't an AppDialog.
    ui::AppDialog* question() const
    {
        ui::OverlayRoute* route = topRoute();
        return route ? qobject_cast<ui::AppDialog*>(route->panel()) : nullptr;
    }
    // Joins the dialog's texts with a bar, title first, as in "Import catalog?|Products going...".
    // It needs an open question, so the tests assert that before they call it.
    QString questionText() const
    {
        QStringList texts;
        for (auto* text : question()->findChildren<ui::AppText*>())
            texts << text->text();
        return texts.join(QLatin1Char('|'));
    }

    CatalogPage* page = nullptr;
    std::optional<QByteArray> file;
    bool pickFails = false;
    int picks = 0;
};

TEST_F(CatalogPageTest, TheBranchPickerChangesTheStockShownAndTheImportsBranch)
{
    catalog->productList = {product("p1", "Teh", 5000, {{"b1", 3}, {"b2", 9}})};
    openPage();
    EXPECT_EQ(page->appBar()->title(), QStringLiteral("Catalog"));
    QComboBox* select = page->branchPicker()->dropDown();
    ASSERT_NE(select, nullptr);
    EXPECT_EQ(select->count(), 2);
    EXPECT_EQ(select->currentText(), QStringLiteral("Toko Pusat"));
    EXPECT_EQ(page->productsTab()->subtitleOf(catalog->productList[0]), QStringLiteral("Rp5.000 \u00B7 Stock: 3"));
    select->setCurrentIndex(1);
    // Setting the index from code doesn't emit activated, which Qt keeps for a choice made by the
    // person, so the test emits it.
    Q_EMIT select->activated(1);
    settle();
    EXPECT_EQ(page->shownBranch()->id, QStringLiteral("b2"));
    EXPECT_EQ(page->productsTab()->subtitleOf(catalog->productList[0]), QStringLiteral("Rp5.000 \u00B7 Stock: 9"));

    file = QByteArray(R"({"v":1,"products":[{"id":"a","name":"A","price":1}]})");
    // Called directly, the import asks even though the catalogue already has a product. The write
    // must carry the branch picked last, not the one the page opened with.
    page->startImport();
    settle();
    ASSERT_NE(question(), nullptr);
    question()->confirmButton()->activate();
    settle();
    ASSERT_EQ(catalog->writes.size(), 1);
    EXPECT_EQ(catalog->writes[0].args.at("branchId"), "b2");
}

TEST_F(CatalogPageTest, ASingleBranchShowsItsNameAndNoDropDown)
{
    catalog->branchList = {{QStringLiteral("b1"), QStringLiteral("Toko Pusat")}};
    openPage();
    EXPECT_EQ(page->branchPicker()->dropDown(), nullptr);
    EXPECT_EQ(page->branchPicker()->nameText()->text(), QStringLiteral("Toko Pusat"));
}

TEST_F(CatalogPageTest, ACompanyWithoutBranchesShowsWhyAndNothingElse)
{
    catalog->branchList.clear();
    openPage();
    ASSERT_NE(page->noBranches(), nullptr);
    EXPECT_EQ(page->productsTab(), nullptr);
    EXPECT_EQ(page->noBranches()->message(),
              QStringLiteral("This company has no branches yet. Add a branch on the head first."));
    // There is no branch to import into, so the import has to stop before the file picker opens:
    // picks stays 0.
    page->startImport();
    settle();
    EXPECT_EQ(picks, 0);
}

// One run of the import. Which fields count depends on how far it gets: yes only matters when
// confirm is set, and answer only when something is sent.
struct ImportCase {
    const char* file;       // null: the dialog was cancelled
    const char* confirm;    // the confirmation's text; null when none is asked
    bool yes;
    // Called with the write in place of the head's answer; it throws to make the write fail, and
    // empty means success.
    std::function<void(const Write&)> answer;
    const char* message;    // the message at the bottom; empty for none
    // Counts what was sent, not what was accepted: the fake records a write even when answer fails
    // it, so the failing cases expect 3 as well.
    int sentProducts;       // -1: nothing sent
};

class ImportFlow : public CatalogPageTest, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(ImportFlow, EndsAsItShould)
{
    const ImportCase& c = GetParam();
    catalog->branchList = {{QStringLiteral("b1"), QStringLiteral("Toko Pusat")}};
    // A null file leaves the fixture's file without a value, which the page takes as a cancelled
    // picker.
    if (c.file)
        file = QByteArray(c.file);
    catalog->writeAnswer = c.answer;
    openPage();
    page->startImport();
    settle();
    if (c.confirm) {
        ASSERT_NE(question(), nullptr);
        EXPECT_EQ(questionText(), QString::fromUtf8(c.confirm));
        (c.yes ? question()->confirmButton() : question()->cancelButton())->activate();
        settle();
    } else {
        EXPECT_EQ(question(), nullptr);
    }
    EXPECT_EQ(snackbarText(), QString::fromUtf8(c.message));
    if (c.sentProducts < 0) {
        EXPECT_TRUE(catalog->writes.isEmpty());
    } else {
        ASSERT_EQ(catalog->writes.size(), 1);
        EXPECT_EQ(int(catalog->writes[0].args.at("products").size()), c.sentProducts);
    }
}

const char* const kThree = R"({"v":1,"products":[{"id":"a","name":"A","price":1},{"id":"b","name":"B","price":2},{"id":"c","name":"C","price":3}]})";
const char* const kThreeConfirm =
    "Import catalog?|Products going into the catalog: 3, with their opening stock at the Toko Pusat branch. You can "
    "import only once, into an empty catalog.";

// In order: a cancelled picker, three files that can't be read, a question answered with no, three
// imports that succeed and three whose write fails. A file without "products" counts as an empty
// list and is still sent, with 0 products. Cashiers are only counted, here 2, and left out. Of the
// failed calls, "unknown" is told as a head that needs an update and "closed" as one out of reach.
// The byte \xff never occurs in UTF-8, so it makes the text invalid.
INSTANTIATE_TEST_SUITE_P(
    Import, ImportFlow,
    ::testing::Values(
        ImportCase{nullptr, nullptr, false, {}, "", -1},
        ImportCase{"not json", nullptr, false, {}, "Can't read the catalog file: Not JSON", -1},
        ImportCase{"{\"v\":1,\"products\":[{\"id\":\"\xff\"}]}", nullptr, false, {}, "Can't read the catalog file: Not UTF-8 text", -1},
        ImportCase{R"({"v":1,"products":[5]})", nullptr, false, {}, "Can't read the catalog file: Product 1 is not an object", -1},
        ImportCase{kThree, kThreeConfirm, false, {}, "", -1},
        ImportCase{kThree, kThreeConfirm, true, {}, "Products imported: 3.", 3},
        ImportCase{R"({"v":1,"products":[{"id":"a","name":"A","price":1},{"id":"b","name":"B","price":2},{"id":"c","name":"C","price":3}],"cashiers":[{},{}]})",
                   "Import catalog?|Products going into the catalog: 3, with their opening stock at the Toko Pusat branch. You "
                   "can import only once, into an empty catalog.\n\nCashiers in the file not imported: 2. A cashier is a "
                   "staff member with a PIN, set up in People.",
                   true, {}, "Products imported: 3.", 3},
        ImportCase{R"({"v":1})",
                   "Import catalog?|Products going into the catalog: 0, with their opening stock at the Toko Pusat branch. You "
                   "can import only once, into an empty catalog.",
                   true, {}, "Products imported: 0.", 0},
        ImportCase{kThree, kThreeConfirm, true, [](const Write&) { throw CatalogAlreadyImported(); },
                   "The catalog already has products. Import only works on an empty catalog.", 3},
        ImportCase{kThree, kThreeConfirm, true,
                   [](const Write&) { throw sync::CallFailed(QStringLiteral("unknown"), QStringLiteral("No such method")); },
                   "This head can't take imports yet. Update the head first.", 3},
        ImportCase{kThree, kThreeConfirm, true,
                   [](const Write&) { throw sync::CallFailed(QStringLiteral("closed"), QStringLiteral("The session has ended")); },
                   "Can't reach the head. Try again once it's connected.", 3}));

TEST_F(CatalogPageTest, AFileThatCannotBeReadIsSaid)
{
    // The picker throws, so the page has no bytes to parse; the exception's own text follows the
    // page's words.
    pickFails = true;
    openPage();
    page->startImport();
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("Can't open the file: Permission denied"));
}

TEST_F(CatalogPageTest, TheImportTextsInIndonesian)
{
    setLanguage(Language::Indonesian);
    catalog->branchList = {{QStringLiteral("b1"), QStringLiteral("Toko Pusat")}};
    // The cashier here is a bare number and is still counted as 1: such an entry isn't refused, as
    // it would be among the products.
    file = QByteArray(R"({"v":1,"products":[{"id":"a","name":"A","price":1}],"cashiers":[1]})");
    openPage();
    page->startImport();
    settle();
    ASSERT_NE(question(), nullptr);
    EXPECT_EQ(questionText(),
              QStringLiteral("Impor katalog?|1 produk akan masuk katalog, dengan stok awalnya di cabang Toko Pusat. Impor hanya "
                             "sekali, untuk katalog yang masih kosong.\n\n1 kasir di file tidak diimpor: kasir adalah "
                             "karyawan dengan PIN, diatur di Orang."));
    question()->confirmButton()->activate();
    settle();
    EXPECT_EQ(snackbarText(), QStringLiteral("1 produk diimpor."));
}

TEST_F(CatalogPageTest, WhatIsWrongWithAFileIsSaidInThePersonsLanguage)
{
    struct Case {
        const char* file;
        const char* english;
        const char* indonesian;
    };
    // Each file has one fault. A product at fault is named by its place counted from 1, so the 7
    // after one good product is product 2.
    const Case cases[] = {
        {"{", "Not JSON", "Bukan JSON"},
        {"{\"v\":1,\"products\":[{\"id\":\"\xff\"}]}", "Not UTF-8 text", "Bukan teks UTF-8"},
        {R"({"v":2})", "Not a version 1 catalog file", "Bukan file katalog versi 1"},
        {R"({"v":1,"products":{}})", "\"products\" is not a list", "\"products\" bukan daftar"},
        {R"({"v":1,"products":[{"id":"a","name":"A","price":1},7]})", "Product 2 is not an object", "Produk 2 bukan objek"},
        {R"({"v":1,"products":[{"id":"a","price":1}]})", "Product 1: \"name\" is missing", "Produk 1: \"name\" tidak ada"},
        {R"({"v":1,"products":[{"id":"a","name":"A","price":1,"unit":5}]})", "Product 1: \"unit\" is not text",
         "Produk 1: \"unit\" bukan teks"},
        {R"({"v":1,"products":[{"id":"a","name":"A","price":1,"stock":"3"}]})", "Product 1: \"stock\" is not an integer",
         "Produk 1: \"stock\" bukan bilangan bulat"},
        {R"({"v":1,"products":[{"id":"a","name":"A","price":1,"active":1}]})", "Product 1: \"active\" is not true or false",
         "Produk 1: \"active\" bukan true atau false"},
        {R"({"v":1,"products":[{"id":"a","name":"A","price":1},{"id":"a","name":"B","price":2}]})", "\"a\" appears twice",
         "\"a\" muncul dua kali"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Only a CatalogFileError is caught, so an exception of another kind fails the test, and
        // so does a file that parses.
        std::optional<CatalogFileError> refused;
        try {
            CatalogFile::parseBytes(QByteArray(c.file));
        } catch (const CatalogFileError& e) {
            refused = e;
        }
        ASSERT_TRUE(refused.has_value());
        // The reader's own message stays English; what the person reads follows the language.
        EXPECT_EQ(refused->message(), QString::fromUtf8(c.english));
        setLanguage(Language::English);
        EXPECT_EQ(catalogFileFaultText(*refused), QString::fromUtf8(c.english));
        // The language stays Indonesian when the loop ends, and the page check below relies on it.
        setLanguage(Language::Indonesian);
        EXPECT_EQ(catalogFileFaultText(*refused), QString::fromUtf8(c.indonesian));
    }

    // On the page, after its own words.
    file = QByteArray(R"({"v":1,"products":[{"id":"a","price":1}]})");
    openPage();
    page->startImport();
    settle();
    EXPECT_EQ(question(), nullptr);
    EXPECT_EQ(snackbarText(), QStringLiteral("File katalog tidak bisa dibaca: Produk 1: \"name\" tidak ada"));
    EXPECT_TRUE(catalog->writes.isEmpty());
}

TEST_F(CatalogPageTest, TheImportIsOfferedOnlyWhileTheCatalogueIsEmpty)
{
    catalog->branchList = {{QStringLiteral("b1"), QStringLiteral("Toko Pusat")}};
    openPage();
    EXPECT_TRUE(page->menuButton()->isVisibleTo(page));
    catalog->productList = {product("p1", "Teh", 5000, {{"b1", 3}})};
    // The page doesn't see a change in the fake's list until the stream gives notice and the tab
    // has caught up.
    catalog->stream.notify();
    settle();
    EXPECT_FALSE(page->menuButton()->isVisibleTo(page));
    catalog->productList.clear();
    catalog->stream.notify();
    settle();
    EXPECT_TRUE(page->menuButton()->isVisibleTo(page));
}

TEST_F(CatalogPageTest, ABranchWhoseNameSaysBranchIsNotCalledABranchTwice)
{
    catalog->branchList = {{QStringLiteral("b1"), QStringLiteral("Main branch")}};
    file = QByteArray(R"({"v":1})");
    openPage();
    page->startImport();
    settle();
    ASSERT_NE(question(), nullptr);
    // Other names get the word added, as in "the Toko Pusat branch"; here that would read "the
    // Main branch branch".
    EXPECT_TRUE(questionText().contains(QStringLiteral("at the Main branch. You can"))) << questionText().toStdString();
}

} // namespace

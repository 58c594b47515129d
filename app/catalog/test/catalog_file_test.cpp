/*
 * Checks the reader of catalog files: what it refuses and with which message, what it fills in by
 * itself, and how a product is written back for an import. Refusals run as a table of text and
 * expected message through one parameterised test. The rest mainly parse a good file and compare
 * fields, with parse() taking text and parseBytes() taking raw bytes that must also be valid
 * UTF-8.
 */
#include "catalog/catalog_file.h"
#include "catalog/catalog_records.h"

#include "core/error.h"
#include "core/json.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::catalog;

namespace {

// `text` is the whole file and `message` the full error text, compared for equality, so rewording
// an error means changing it here too.
struct BadFile {
    const char* text;
    const char* message;
};

class CatalogFileFaults : public ::testing::TestWithParam<BadFile> {};

TEST_P(CatalogFileFaults, RefusedWithItsMessage)
{
    try {
        CatalogFile::parse(QString::fromUtf8(GetParam().text));
        FAIL() << "parsed: " << GetParam().text;
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message)) << GetParam().text;
    }
}

// Three rules show in the messages. Products are counted from 1, so the bad second entry is
// "Product 2". A required field of the wrong type is reported as missing, while an optional one
// gets a message about its type. A price must be written as an integer: 12.0 is refused although
// it is whole.
INSTANTIATE_TEST_SUITE_P(
    Files, CatalogFileFaults,
    ::testing::Values(
        BadFile{"", "Not JSON"}, BadFile{"{\"v\": 1", "Not JSON"}, BadFile{"products: []", "Not JSON"},
        BadFile{"[]", "Not a version 1 catalog file"}, BadFile{"{}", "Not a version 1 catalog file"},
        BadFile{"{\"v\": 2}", "Not a version 1 catalog file"}, BadFile{"{\"v\": \"1\"}", "Not a version 1 catalog file"},
        BadFile{"{\"v\": null}", "Not a version 1 catalog file"}, BadFile{"1", "Not a version 1 catalog file"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":1}, 7]})", "Product 2 is not an object"},
        BadFile{R"({"v":1,"products":[{"id":"a","price":1}]})", "Product 1: \"name\" is missing"},
        BadFile{R"({"v":1,"products":[{"name":"A"}]})", "Product 1: \"id\" is missing"},
        BadFile{R"({"v":1,"products":[{"id":5,"name":"A","price":1}]})", "Product 1: \"id\" is missing"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":"1000"}]})", "Product 1: \"price\" is missing"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":12.0}]})", "Product 1: \"price\" is missing"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":12.5}]})", "Product 1: \"price\" is missing"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":1},{"id":"b","name":"B","price":1},{"id":"b","name":"C","price":1}]})",
                "\"b\" appears twice"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":1,"stock":2.5}]})", "Product 1: \"stock\" is not an integer"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":1,"sku":7}]})", "Product 1: \"sku\" is not text"},
        BadFile{R"({"v":1,"products":[{"id":"a","name":"A","price":1,"active":"no"}]})",
                "Product 1: \"active\" is not true or false"},
        BadFile{R"({"v":1,"products":{}})", "\"products\" is not a list"},
        BadFile{R"({"v":1,"cashiers":3})", "\"cashiers\" is not a list"}));

TEST(CatalogFile, ReadsProductsWithTheirDefaultsAndCountsCashiers)
{
    // p1 leaves out the optional fields, p2 sets them, and p3 gives null for three of them, which
    // has to read like leaving them out. Unknown keys such as "extra" and "stock_note" are passed
    // over.
    const CatalogFile file = CatalogFile::parse(QStringLiteral(R"({
        "v": 1, "extra": true,
        "products": [
            {"id": "p1", "name": "Teh", "price": 5000},
            {"id": "p2", "name": "Kopi", "price": 8000, "stock": 12, "sku": "K-1", "barcode": "899",
             "category": "Minum", "unit": "gelas", "variantId": "v2", "imageUrl": "https://x/y.png", "active": false,
             "stock_note": "ignored"},
            {"id": "p3", "name": "Roti", "price": 0, "stock": null, "active": null, "sku": null}
        ],
        "cashiers": [{"name": "Sari"}, 1, null, "x"]
    })"));
    ASSERT_EQ(file.products.size(), 3);
    pos::PosProduct plain;
    plain.id = QStringLiteral("p1");
    plain.name = QStringLiteral("Teh");
    plain.price = 5000;
    // Compared as a whole, so an optional field that parse() filled with something other than the
    // default of PosProduct would show up.
    EXPECT_EQ(file.products[0], plain);
    const pos::PosProduct& full = file.products[1];
    EXPECT_EQ(full.stock, 12);
    EXPECT_EQ(full.sku, QStringLiteral("K-1"));
    EXPECT_EQ(full.barcode, QStringLiteral("899"));
    EXPECT_EQ(full.category, QStringLiteral("Minum"));
    EXPECT_EQ(full.unit, QStringLiteral("gelas"));
    EXPECT_EQ(full.variantId, QStringLiteral("v2"));
    EXPECT_EQ(full.imageUrl, QStringLiteral("https://x/y.png"));
    EXPECT_FALSE(full.active);
    EXPECT_EQ(file.products[2].stock, 0);
    EXPECT_TRUE(file.products[2].active);
    EXPECT_FALSE(file.products[2].sku);
    // Entries are counted and not checked: an object, a number, null and a string make 4.
    EXPECT_EQ(file.cashiers, 4);
}

TEST(CatalogFile, AnEmptyFileHasNothing)
{
    // 1.0 passes as the version here, though a price of 12.0 is refused. Null lists count as
    // empty.
    for (const char* text : {R"({"v": 1})", R"({"v": 1, "products": null, "cashiers": null})", R"({"v": 1.0, "products": []})"}) {
        const CatalogFile file = CatalogFile::parse(QString::fromUtf8(text));
        EXPECT_TRUE(file.products.isEmpty()) << text;
        EXPECT_EQ(file.cashiers, 0) << text;
    }
}

TEST(CatalogFile, BytesMustBeUtf8)
{
    // The byte 0xff can't occur in valid UTF-8. It sits inside an id, in JSON that is otherwise
    // well formed, so the encoding is the only fault.
    EXPECT_THROW(CatalogFile::parseBytes(QByteArray("{\"v\":1,\"products\":[{\"id\":\"\xff\",\"name\":\"A\",\"price\":1}]}")),
                 FormatError);
    // A byte-order mark at the start is no fault.
    EXPECT_EQ(CatalogFile::parseBytes(QByteArray("\xef\xbb\xbf{\"v\":1,\"cashiers\":[1]}")).cashiers, 1);
}

TEST(CatalogFile, ImportMapsCarryOnlyWhatAProductHas)
{
    const CatalogFile file = CatalogFile::parse(QStringLiteral(R"({"v":1,"products":[
        {"id":"p1","name":"Teh","price":5000},
        {"id":"p2","name":"Kopi","price":8000,"stock":3,"unit":"gelas","imageUrl":"u","active":false}]})"));
    // Stock is written even when the file gave none, as 0, whereas active appears only when false.
    // The dumps are compared as text, so the order of keys counts as well.
    EXPECT_EQ(json::dump(catalogProductToJson(file.products[0])),
              QByteArray(R"({"id":"p1","name":"Teh","price":5000,"stock":0})"));
    EXPECT_EQ(json::dump(catalogProductToJson(file.products[1])),
              QByteArray(R"({"id":"p2","name":"Kopi","price":8000,"stock":3,"unit":"gelas","imageUrl":"u","active":false})"));
}

TEST(CatalogFile, ReadsAFileOfFiveThousandProducts)
{
    Json products = Json::array();
    for (int i = 0; i < 5000; ++i)
        products.push_back(Json{{"id", QStringLiteral("p%1").arg(i)}, {"name", QStringLiteral("Item %1").arg(i)},
                                {"price", 1000 + i}, {"stock", i % 7}});
    const QByteArray bytes = json::dump(Json{{"v", 1}, {"products", products}});
    const CatalogFile file = CatalogFile::parseBytes(bytes);
    ASSERT_EQ(file.products.size(), 5000);
    EXPECT_EQ(file.products.last().id, QStringLiteral("p4999"));
    // Indexes run from 0 to 4999, so the last price is 1000 + 4999 = 5999.
    EXPECT_EQ(file.products.last().price, 5999);
}

} // namespace

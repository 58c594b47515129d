/*
 * Puts catalogue, cashier and sales report requests to the head's services in-process and checks
 * both the answers and the replica behind them. A request is built by `ask`, run to its end, and
 * returned as JSON; `refusal` sends the same request but turns a failed call into its code, so a
 * test can compare codes as plain text. Changes made by one call are seen by reading the list
 * again or by looking at the replica's rows. The steps inside a test build on each other, so their
 * order matters: a product read before a stock change is deliberately used after it.
 */
#include "core/iso_time.h"
#include "pos_till/till_schema.h"
#include "sync/crypto/pin_hasher.h"
#include "sync/data/changes.h"
#include "sync/data/scope.h"
#include "sync/replication/replica.h"
#include "sync/transport/call_client.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"
#include "testing/head_program/test/till_tables_head.h"
#include "testing/replica/test_replica.h"
#include "testing/run_task.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace tarvo;
using namespace tarvo::testing;
using sync::DeviceRole;

const QString kBranch = SeededCompany::kBranch;

// The pos area of a head whose replica holds the tills' tables, asked by an owner's phone.
class CatalogServicesTest : public TillTablesHeadTest {
protected:
    // Any method outside the list of reads is sent as a command with a valid signature, so
    // `people.list` goes as one too. A new read method has to be added to the list, or it will be
    // tested as a signed command. The role defaults to owner; tests about permission pass another
    // one.
    Json ask(const QString& method, Json arguments = Json::object(), DeviceRole role = DeviceRole::Owner)
    {
        HeadRequest request;
        request.call.method = method;
        request.call.arguments = std::move(arguments);
        request.call.isCommand = !QStringList{"pos.branches", "pos.products", "pos.cashiers", "pos.salesReport"}.contains(method);
        request.call.signatureValid = request.call.isCommand;
        request.caller.role = role;
        request.caller.device = QStringLiteral("phone-1");
        return runTask(services->answer(std::move(request)));
    }
    // Gives the code of a `CallFailed`, or the text "(answered)" when the call went through, so an
    // unexpected success shows up as a readable mismatch. Other exceptions pass on and fail the
    // test.
    QString refusal(const QString& method, Json arguments = Json::object(), DeviceRole role = DeviceRole::Owner)
    {
        try {
            ask(method, std::move(arguments), role);
        } catch (const sync::CallFailed& e) {
            return e.code();
        }
        return QStringLiteral("(answered)");
    }
    // Fetches the whole list anew on each call, so the result is the state at that moment and does
    // not follow later changes. A name that is not listed gives a null value, on which `at`
    // throws; the first test therefore asserts an object before it reads fields.
    Json productNamed(const char* name)
    {
        for (const Json& product : ask(QStringLiteral("pos.products"))) {
            if (product.at("name") == name)
                return product;
        }
        return nullptr;
    }
    // A draft carries every field, with null for what is not set. The null id marks a new product;
    // an edit puts the existing id in its place.
    static Json draft(const char* name, qint64 price, Json opening = nullptr, Json barcode = nullptr)
    {
        return Json{{"id", nullptr}, {"name", name},         {"price", price},        {"sku", nullptr},
                    {"barcode", barcode}, {"category", nullptr}, {"unit", nullptr}, {"opening", opening}};
    }

};

TEST_F(CatalogServicesTest, ProductsAreAddedEditedStockedAndSwitchedOffInTheReplica)
{
    EXPECT_EQ(ask(QStringLiteral("pos.branches")), Json::array({Json{{"id", kBranch}, {"name", SeededCompany::kBranchName}}}));
    EXPECT_EQ(ask(QStringLiteral("pos.products")), Json::array());

    // The opening stock of 12 comes back as a map from branch to quantity, not as a bare number.
    // The draft's price and barcode are read back through the list, not from the answer to the
    // save.
    ask(QStringLiteral("pos.saveProduct"), Json{{"draft", draft("Teh", 5000, Json{{"branchId", kBranch}, {"qty", 12}}, "899")}});
    Json tea = productNamed("Teh");
    ASSERT_TRUE(tea.is_object());
    EXPECT_EQ(tea.at("price"), 5000);
    EXPECT_EQ(tea.at("barcode"), "899");
    EXPECT_EQ(tea.at("variantId"), nullptr);
    EXPECT_EQ(tea.at("stock"), Json({{kBranch, 12}}));
    // The till reads the barcode from the item's variant row.
    EXPECT_EQ(replica->tableRows(QStringLiteral("catalog_item_variants")).size(), 1);

    // An edit replaces the product's fields as a whole. This draft has no barcode, so the "899"
    // saved before is cleared rather than kept; a caller that wants to keep a value has to send it
    // again.
    Json edit = draft("Teh manis", 6000);
    edit["id"] = tea.at("id");
    ask(QStringLiteral("pos.saveProduct"), Json{{"draft", edit}});
    tea = productNamed("Teh manis");
    EXPECT_EQ(tea.at("price"), 6000);
    EXPECT_EQ(tea.at("barcode"), nullptr);

    // Receiving adds to the stock: 12 + 5 = 17. The local `tea` is not refreshed here and still
    // says 12, which the next check relies on.
    ask(QStringLiteral("pos.moveStock"), Json{{"branchId", kBranch}, {"product", tea}, {"delta", 5}, {"reason", "receiving"}});
    EXPECT_EQ(productNamed("Teh manis").at("stock"), Json({{kBranch, 17}}));
    // A count made against stock that has changed since is refused; one against the current stock goes.
    EXPECT_EQ(refusal(QStringLiteral("pos.moveStock"),
                      Json{{"branchId", kBranch}, {"product", tea}, {"delta", -2}, {"reason", "adjustment"}}),
              QStringLiteral("conflict"));
    // Read again so that the product carries the current stock of 17. With the earlier copy, the
    // adjustment below would be refused like the one above.
    tea = productNamed("Teh manis");
    // Taking away 17 leaves an entry of 0 for the branch; the branch does not drop out of the map
    // once it has had movements.
    ask(QStringLiteral("pos.moveStock"), Json{{"branchId", kBranch}, {"product", tea}, {"delta", -17}, {"reason", "adjustment"}});
    EXPECT_EQ(productNamed("Teh manis").at("stock"), Json({{kBranch, 0}}));
    // A movement of nothing is refused as invalid. The product passed here still says 17 while the
    // stock is 0, yet the code is not "conflict".
    EXPECT_EQ(refusal(QStringLiteral("pos.moveStock"),
                      Json{{"branchId", kBranch}, {"product", tea}, {"delta", 0}, {"reason", "receiving"}}),
              QStringLiteral("invalid"));

    // Switching off keeps the product in the list with `active` false, so it can still be found by
    // name.
    ask(QStringLiteral("pos.setProductActive"), Json{{"product", tea}, {"active", false}});
    EXPECT_EQ(productNamed("Teh manis").at("active"), false);
}

TEST_F(CatalogServicesTest, OnlyManagersAndSignedCommandsChangeTheCatalogue)
{
    // A member may not even read the list, so the refusal covers reads as well as changes. The
    // save below carries a valid signature, which leaves the role as the reason for its refusal.
    EXPECT_EQ(refusal(QStringLiteral("pos.products"), Json::object(), DeviceRole::Member), QStringLiteral("forbidden"));
    EXPECT_EQ(refusal(QStringLiteral("pos.saveProduct"), Json{{"draft", draft("Teh", 1)}}, DeviceRole::Member),
              QStringLiteral("forbidden"));
    // Sent as an owner with a valid signature, so the draft itself is what gets refused: first for
    // an empty name, then for a price below zero.
    EXPECT_EQ(refusal(QStringLiteral("pos.saveProduct"), Json{{"draft", draft("", 1)}}), QStringLiteral("invalid"));
    EXPECT_EQ(refusal(QStringLiteral("pos.saveProduct"), Json{{"draft", draft("Teh", -1)}}), QStringLiteral("invalid"));
}

TEST_F(CatalogServicesTest, FiveThousandProductsImportOnceIntoAnEmptyCatalogue)
{
    Json products = Json::array();
    // Numbers are padded to four digits, as in "p0004" and "Item 0004", so that text order equals
    // number order and the list can be checked by index whether it is sorted by id or by name. The
    // stock runs 0, 1, 2, 0, 1 and so on.
    for (int i = 0; i < 5000; ++i)
        products.push_back(Json{{"id", QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0'))},
                                {"name", QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'))},
                                {"price", 1000 + i},
                                {"stock", i % 3}});
    const Json answer = ask(QStringLiteral("pos.importCatalog"), Json{{"branchId", kBranch}, {"products", products}});
    EXPECT_EQ(answer, Json({{"imported", 5000}}));
    const Json listed = ask(QStringLiteral("pos.products"));
    ASSERT_EQ(listed.size(), 5000u);
    // Item 4 was given 4 % 3 = 1 and has an entry for the branch. Item 3 was given 0 and has an
    // empty map: importing no stock leaves no entry, unlike a stock that was counted down to 0.
    EXPECT_EQ(listed.at(4).at("stock"), Json({{kBranch, 1}}));
    EXPECT_EQ(listed.at(3).at("stock"), Json::object());
    // The catalogue now holds products, and that alone refuses a second import, even one with an
    // empty product list.
    EXPECT_EQ(refusal(QStringLiteral("pos.importCatalog"), Json{{"branchId", kBranch}, {"products", Json::array()}}),
              QStringLiteral("conflict"));
}

TEST_F(CatalogServicesTest, CashiersAreMadeForAPersonAtTheirBranchWithAHashedPin)
{
    ask(QStringLiteral("people.list")); // the seeded people: the owner and the cashier at the main branch
    // The PIN is hashed on the asking side, and the draft carries the hash in its place.
    const QString hash = runTask(sync::PinHasher().hash(QStringLiteral("4321")));
    const Json fresh{{"id", nullptr}, {"personId", SeededCompany::kCashierPerson}, {"role", "senior"}, {"active", true},
                     {"pinHash", hash}};
    // The draft has a null id, so the head makes one and returns it; the edit below needs it.
    const QString id = json::getString(ask(QStringLiteral("pos.saveCashier"), Json{{"draft", fresh}}), "id");
    Json listed = ask(QStringLiteral("pos.cashiers"));
    ASSERT_EQ(listed.size(), 1u);
    // Name and branch are not in the draft; the head takes them from the person. The comparison
    // covers the whole object, so it also shows that the PIN hash is not handed out with the list.
    EXPECT_EQ(listed.at(0), Json({{"id", id}, {"personId", SeededCompany::kCashierPerson}, {"name", SeededCompany::kCashierName},
                                   {"role", "senior"}, {"branchId", kBranch}, {"active", true}}));

    // With an id given, null for the person and the PIN hash is accepted, while role and active
    // state take the new values.
    ask(QStringLiteral("pos.saveCashier"),
        Json{{"draft", Json{{"id", id}, {"personId", nullptr}, {"role", "manager"}, {"active", false}, {"pinHash", nullptr}}}});
    listed = ask(QStringLiteral("pos.cashiers"));
    EXPECT_EQ(listed.at(0).at("role"), "manager");
    EXPECT_EQ(listed.at(0).at("active"), false);
    // The PIN stays what it was.
    EXPECT_TRUE(replica->tableRows(QStringLiteral("pos_cashiers")).first().contains(hash));

    // Each refused draft is a copy of `fresh`, which was accepted above, with one field changed,
    // so the refusal can only come from that field. Here the PIN is sent as plain digits where a
    // hash is expected.
    Json clear = fresh;
    clear["pinHash"] = "4321";
    EXPECT_EQ(refusal(QStringLiteral("pos.saveCashier"), Json{{"draft", clear}}), QStringLiteral("invalid"));
    Json nobody = fresh;
    nobody["personId"] = "person-nobody";
    EXPECT_EQ(refusal(QStringLiteral("pos.saveCashier"), Json{{"draft", nobody}}), QStringLiteral("invalid"));
    // A missing PIN hash is fine in an edit, as shown above, but a new cashier has to come with
    // one.
    Json noPin = fresh;
    noPin["pinHash"] = nullptr;
    EXPECT_EQ(refusal(QStringLiteral("pos.saveCashier"), Json{{"draft", noPin}}), QStringLiteral("invalid"));
}

TEST_F(CatalogServicesTest, TheReportSumsTheLocalDaysSales)
{
    const QDate day(2026, 3, 1);
    // Hours are meant in the machine's own time zone and stored as UTC, so the expected sums hold
    // wherever the test runs.
    const auto at = [&](int hour) { return toIsoUtc(QDateTime(day, QTime(hour, 0), Qt::LocalTime)); };
    // The third sale is half an hour into the next local day. In a zone seven hours ahead of UTC
    // its stamp reads 17:30 on 1 March, so a report that went by the UTC date would count it. Its
    // total of 1 would then show as 17001.
    const QList<sync::LocalWrite> sales{
        {QStringLiteral("pos_sales"), QStringLiteral("s1"), sync::ChangeOp::Insert,
         Json{{"number", "S-1"}, {"branch_id", kBranch}, {"payment_method", "cash"}, {"total", 10000}, {"created_at", at(9)}}},
        {QStringLiteral("pos_sales"), QStringLiteral("s2"), sync::ChangeOp::Insert,
         Json{{"number", "S-2"}, {"branch_id", kBranch}, {"payment_method", "qris"}, {"total", 7000}, {"created_at", at(23)}}},
        {QStringLiteral("pos_sales"), QStringLiteral("s3"), sync::ChangeOp::Insert,
         Json{{"number", "S-3"}, {"branch_id", kBranch}, {"payment_method", "cash"}, {"total", 1}, {"created_at",
              toIsoUtc(QDateTime(day.addDays(1), QTime(0, 30), Qt::LocalTime))}}},
        {QStringLiteral("pos_sale_lines"), QStringLiteral("l1"), sync::ChangeOp::Insert,
         Json{{"sale_id", "s1"}, {"name", "Teh"}, {"qty", 2}}},
        {QStringLiteral("pos_sale_lines"), QStringLiteral("l2"), sync::ChangeOp::Insert,
         Json{{"sale_id", "s2"}, {"name", "Kopi"}, {"qty", 1}}},
        {QStringLiteral("pos_sale_lines"), QStringLiteral("l3"), sync::ChangeOp::Insert,
         Json{{"sale_id", "s2"}, {"name", "Teh"}, {"qty", 1}}},
    };
    runTask(replica->replica().write(sync::SyncScope::branch(kBranch), sales));
    const Json report = ask(QStringLiteral("pos.salesReport"), Json{{"branchId", kBranch}, {"day", "2026-03-01"}});
    EXPECT_EQ(report.at("saleCount"), 2);
    EXPECT_EQ(report.at("total"), 17000);
    EXPECT_EQ(report.at("byMethod"), Json({{"cash", 10000}, {"qris", 7000}}));
    // Quantities are summed by product name across sales, Teh 2 + 1 = 3, and the largest comes
    // first. The lines have no date of their own; they belong to the day through their `sale_id`.
    EXPECT_EQ(report.at("topProducts"), Json::array({Json{{"name", "Teh"}, {"qty", 3}}, Json{{"name", "Kopi"}, {"qty", 1}}}));
    EXPECT_EQ(report.at("sales").at(0).at("number"), "S-1");
    EXPECT_EQ(refusal(QStringLiteral("pos.salesReport"), Json{{"branchId", kBranch}, {"day", "yesterday"}}),
              QStringLiteral("invalid"));
}

} // namespace

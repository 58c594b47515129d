/*
 * Serves the owner's or manager's view of products, stock, cashiers and sales, reading straight
 * from the replica's SQLite tables and changing them through queued replica writes. Read handlers
 * answer at once, while the changing ones are coroutines that check the whole request first, then
 * build a list of row writes, wait for the replica to take them and publish a notice. Stock is not
 * stored as a figure: it is the sum of signed movement rows, so a change of stock is a new row.
 * Each write goes out in a scope, the company's for items, a branch's for movements and a branch's
 * kiosk scope for cashiers, and the scope has to fit the rows it carries.
 */
#include "core/iso_time.h"
#include "core/json.h"
#include "core/random.h"
#include "sync/data/changes.h"
#include "sync/data/scope.h"
#include "sync/replication/replica.h"
#include "sync/store/sqlite.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

namespace tarvo::testing {

// The "pos" area of the test head: the owner's catalogue, stock, cashiers and the daily sales
// report. Everything is read from and written to the head's replica (the tills' tables), so what
// the owner changes reaches the tills on their next sync and what the tills sell shows here.
namespace {

using sync::ChangeOp;
using sync::LocalWrite;
using sync::SyncScope;

const QString kTopic = QStringLiteral("pos");

// The branches this head keeps a replica of.
Json branchList(const HeadServices& services)
{
    Json list = Json::array();
    for (const HeadBranch& branch : services.branches())
        list.push_back(Json{{"id", branch.id}, {"name", branch.name}});
    return list;
}

// Reads the branch from "branchId" and lets it through only when this head has that branch. A
// missing field becomes an empty name and goes through the same lookup, so callers can use the
// result as a scope without checking again.
QString branchOf(const HeadServices& services, const Json& arguments)
{
    const QString branch = json::optString(arguments, "branchId").value_or(QString());
    if (!services.branch(branch))
        refuse(QStringLiteral("invalid"), QStringLiteral("No branch %1").arg(branch));
    return branch;
}

// One catalogue item as the owner sees it. The head keeps a barcode, or the variant the product
// stands for, in the item's one variant row (the till finds products by a variant's barcode); a
// variant with the item's own id is no variant of its own, and its stock counts under the item.
struct Item {
    QString id;
    std::optional<QString> variant; // the variant row's id
    QString name;
    qint64 price = 0;
    std::optional<QString> sku, barcode, category, unit;
    bool active = true;

    // The id that stock movements carry as variant_id. With item "a" and variant row "v" it is
    // "v"; with no variant row, or one whose id is also "a", it is "a". Because of this, giving an
    // item its own variant row later leaves its earlier movements counted.
    QString stockKey() const { return variant.value_or(id); }
    // Hides the item's own variant row from the device: only a variant whose id differs from the
    // item's is reported.
    std::optional<QString> variantId() const { return variant && *variant != id ? variant : std::nullopt; }
};

// The column order is tied to the indexes in itemAt, so change both together. The LEFT JOIN keeps
// items without a variant row, whose variant and barcode are then null. The trailing space
// matters, since callers append ORDER BY or WHERE directly.
const char* const kItemsSql =
    "SELECT i.id, v.id, i.name, i.price, i.sku, v.barcode, i.category, i.unit, i.is_active "
    "FROM catalog_items i LEFT JOIN catalog_item_variants v ON v.item_id = i.id ";

Item itemAt(sync::SqliteStatement& row)
{
    Item item;
    item.id = row.columnText(0);
    item.variant = row.columnOptText(1);
    item.name = row.columnText(2);
    item.price = row.columnInt(3);
    item.sku = row.columnOptText(4);
    item.barcode = row.columnOptText(5);
    item.category = row.columnOptText(6);
    item.unit = row.columnOptText(7);
    // A null flag counts as active; only a stored 0 makes the item inactive.
    item.active = row.isNull(8) || row.columnInt(8) != 0;
    return item;
}

// Inactive items are included, which importCatalog relies on when it asks whether the catalogue is
// empty.
QList<Item> allItems(sync::SqliteDatabase& db)
{
    auto rows = db.prepare(QString::fromLatin1(kItemsSql) + QStringLiteral("ORDER BY i.name COLLATE NOCASE, i.id"));
    QList<Item> items;
    while (rows.step())
        items.append(itemAt(rows));
    return items;
}

// Takes the first joined row, and gives nullopt when the id is unknown, including the empty id
// that callers pass for a missing one.
std::optional<Item> itemById(sync::SqliteDatabase& db, const QString& id)
{
    auto rows = db.prepare(QString::fromLatin1(kItemsSql) + QStringLiteral("WHERE i.id = ?"));
    rows.bind(1, id);
    if (!rows.step())
        return std::nullopt;
    return itemAt(rows);
}

// Sums the movements per branch: +10 received and -3 adjusted give 7. A branch without movements
// for this item has no key at all in the result, so readers must take a missing key as 0.
Json stockOf(sync::SqliteDatabase& db, const Item& item)
{
    auto rows = db.prepare(QStringLiteral("SELECT branch_id, COALESCE(SUM(delta), 0) FROM catalog_stock_movements "
                                          "WHERE item_id = ? AND variant_id IS ? GROUP BY branch_id ORDER BY branch_id"));
    rows.bind(1, item.id);
    rows.bind(2, item.stockKey());
    Json stock = Json::object();
    while (rows.step())
        stock[json::toUtf8Strict(rows.columnText(0))] = rows.columnInt(1);
    return stock;
}

// Runs one stock query for the item, so listing n products costs n queries on top of the listing
// itself.
Json productJson(sync::SqliteDatabase& db, const Item& item)
{
    return Json{{"id", item.id},           {"variantId", textOrNull(item.variantId())}, {"name", item.name},
                {"price", item.price},     {"sku", textOrNull(item.sku)},             {"barcode", textOrNull(item.barcode)},
                {"category", textOrNull(item.category)}, {"unit", textOrNull(item.unit)}, {"active", item.active},
                {"stock", stockOf(db, item)}};
}

// Takes only the id from the product the device sent and loads the rest from the database. A
// device with an old copy therefore cannot write its outdated name or price back through the
// handlers that use this.
Item itemOfProduct(sync::SqliteDatabase& db, const Json& arguments)
{
    const Json* product = json::optObject(arguments, "product");
    if (!product)
        refuse(QStringLiteral("invalid"), QStringLiteral("A product is needed"));
    const QString id = json::optString(*product, "id").value_or(QString());
    const std::optional<Item> item = itemById(db, id);
    if (!item)
        refuse(QStringLiteral("invalid"), QStringLiteral("No product %1").arg(id));
    return *item;
}

// Reads a required whole number and refuses it when it is missing or outside the range; both ends
// are allowed. Prices pass 0 as the least, opening stock passes 1.
qint64 amountOf(const Json& object, const char* key, qint64 least)
{
    const std::optional<qint64> value = json::optInt(object, key);
    if (!value || *value < least || *value > 100000000000)
        refuse(QStringLiteral("invalid"), QStringLiteral("\"%1\" is out of range").arg(QLatin1String(key)));
    return *value;
}

// The item's rows as the till reads them: the item, and its variant row when it has one.
QList<LocalWrite> itemWrites(const Item& item, ChangeOp op)
{
    // Both rows get the same op, and the item's row comes first. saveProduct depends on this order
    // when it changes the op of the last entry.
    QList<LocalWrite> writes{{QStringLiteral("catalog_items"), item.id, op,
                              Json{{"name", item.name},
                                   {"sku", textOrNull(item.sku)},
                                   {"price", item.price},
                                   {"category", textOrNull(item.category)},
                                   {"unit", textOrNull(item.unit)},
                                   {"is_active", item.active ? 1 : 0}}}};
    if (item.variant)
        writes.append(LocalWrite{QStringLiteral("catalog_item_variants"), *item.variant, op,
                                 Json{{"item_id", item.id},
                                      {"name", item.name},
                                      {"sku", textOrNull(item.sku)},
                                      {"barcode", textOrNull(item.barcode)},
                                      {"price", item.price},
                                      {"is_active", item.active ? 1 : 0}}});
    return writes;
}

// Builds a new ledger row with its own id, so two equal moves remain two rows and both count. The
// delta is signed, and variant_id takes stockKey, the same key stockOf filters by.
LocalWrite movement(const QString& branch, const Item& item, qint64 delta, const QString& reason)
{
    return LocalWrite{QStringLiteral("catalog_stock_movements"), uuidV4(), ChangeOp::Insert,
                      Json{{"branch_id", branch},
                           {"item_id", item.id},
                           {"variant_id", item.stockKey()},
                           {"delta", delta},
                           {"reason", reason},
                           {"created_at", toIsoUtc(QDateTime::currentDateTimeUtc())}}};
}

// The scope and rows are taken by value so that the coroutine owns them while it is suspended;
// references to a caller's temporaries could dangle by then.
QCoro::Task<void> writeRows(HeadServices* services, SyncScope scope, QList<LocalWrite> writes)
{
    // Nothing to write is not an error, which lets writeCatalogue pass an empty stock list.
    if (writes.isEmpty())
        co_return;
    auto writing = services->replica().write(std::move(scope), std::move(writes));
    co_await std::move(writing);
}

// Call this only after the write has been awaited, so that a device reading again on the notice
// finds the new rows.
void catalogChanged(HeadServices& services)
{
    services.publish({kTopic});
}

// Items (the company's) and their stock moves (the branch's), then the notice.
QCoro::Task<void> writeCatalogue(HeadServices* services, QList<LocalWrite> catalogue, QString branch, QList<LocalWrite> stock)
{
    // The items go first, so a movement is not written ahead of the item it names. They are two
    // separate writes because the scopes differ. If the first one throws, neither the stock nor
    // the notice follows.
    auto writingCatalogue = writeRows(services, SyncScope::company(), std::move(catalogue));
    co_await std::move(writingCatalogue);
    auto writingStock = writeRows(services, SyncScope::branch(branch), std::move(stock));
    co_await std::move(writingStock);
    catalogChanged(*services);
}

Json branches(const HeadRequest& request)
{
    requireManager(request);
    return branchList(*request.services);
}

Json products(const HeadRequest& request)
{
    requireManager(request);
    sync::SqliteDatabase& db = request.services->database();
    Json list = Json::array();
    for (const Item& item : allItems(db))
        list.push_back(productJson(db, item));
    return list;
}

// Expects the column order of the query in cashiers. A null role reads as "cashier" and a null
// flag as active.
Json cashierJson(sync::SqliteStatement& row)
{
    return Json{{"id", row.columnText(0)},
                {"personId", textOrNull(row.columnOptText(1))},
                {"name", row.columnText(2)},
                {"role", row.columnOptText(3).value_or(QStringLiteral("cashier"))},
                {"branchId", row.columnText(4)},
                {"active", row.isNull(5) || row.columnInt(5) != 0}};
}

Json cashiers(const HeadRequest& request)
{
    requireManager(request);
    // pin_hash is left out of the query on purpose of the reply: the PIN's hash does not go to the
    // device with the list.
    auto rows = request.services->database().prepare(
        QStringLiteral("SELECT id, person_id, name, role, branch_id, is_active FROM pos_cashiers ORDER BY name, id"));
    Json list = Json::array();
    while (rows.step())
        list.push_back(cashierJson(rows));
    return list;
}

// Builds one day's report for one branch with two queries over the same time range: the first
// gives the sales and their totals, the second the quantities sold by name.
Json salesReport(const HeadRequest& request)
{
    requireManager(request);
    const QString branch = branchOf(*request.services, request.arguments());
    const QString dayText = json::optString(request.arguments(), "day").value_or(QString());
    const QDate day = QDate::fromString(dayText, Qt::ISODate);
    if (!day.isValid())
        refuse(QStringLiteral("invalid"), QStringLiteral("No day %1").arg(dayText));
    // The day as this head's clock knows it; sales are kept by their UTC time.
    const QString from = toIsoUtc(QDateTime(day, QTime(0, 0), Qt::LocalTime));
    // The end is the next local midnight and is itself excluded, so a sale at midnight falls in
    // one day only. Going through addDays rather than adding 24 hours keeps days right when the
    // clocks change and a day has 23 or 25 hours. On a head two hours ahead of UTC, the 10th runs
    // from 22:00 UTC on the 9th to 22:00 UTC on the 10th.
    const QString to = toIsoUtc(QDateTime(day.addDays(1), QTime(0, 0), Qt::LocalTime));
    sync::SqliteDatabase& db = request.services->database();

    // The LEFT JOIN keeps a sale whose cashier row is missing, with an empty name; an inner join
    // would drop it from the list and the totals.
    auto sales = db.prepare(QStringLiteral(
        "SELECT s.number, s.created_at, COALESCE(c.name, ''), s.payment_method, s.total FROM pos_sales s "
        "LEFT JOIN pos_cashiers c ON c.id = s.cashier_id "
        "WHERE s.branch_id = ? AND s.created_at >= ? AND s.created_at < ? ORDER BY s.created_at, s.number"));
    sales.bind(1, branch);
    sales.bind(2, from);
    sales.bind(3, to);
    Json list = Json::array();
    Json byMethod = Json::object();
    qint64 total = 0;
    while (sales.step()) {
        const QString method = sales.columnText(3);
        const qint64 amount = sales.columnInt(4);
        list.push_back(Json{{"number", sales.columnText(0)},
                            {"at", sales.columnText(1)},
                            {"cashierName", sales.columnText(2)},
                            {"method", method},
                            {"total", amount}});
        total += amount;
        const std::string key = json::toUtf8Strict(method);
        // A method seen for the first time starts from 0, so cash sales of 500 and 300 end as 800
        // under one key. The default is a qint64 because its type decides the type value returns;
        // a plain 0 would narrow the running sum to int.
        byMethod[key] = byMethod.value(key, qint64(0)) + amount;
    }

    // Groups by the name kept on the sale line, not by item, so a product sold under two names
    // that day appears twice. Equal quantities are ordered by name to keep the order stable, and
    // the list is not cut off at a fixed length.
    auto top = db.prepare(QStringLiteral(
        "SELECT l.name, SUM(l.qty) AS sold FROM pos_sale_lines l JOIN pos_sales s ON s.id = l.sale_id "
        "WHERE s.branch_id = ? AND s.created_at >= ? AND s.created_at < ? GROUP BY l.name ORDER BY sold DESC, l.name"));
    top.bind(1, branch);
    top.bind(2, from);
    top.bind(3, to);
    Json topProducts = Json::array();
    while (top.step())
        topProducts.push_back(Json{{"name", top.columnText(0)}, {"qty", top.columnInt(1)}});

    // Braced initialisers are evaluated from left to right, so saleCount reads the list's size
    // before the last entry moves the list away. Keep "sales" after it.
    return Json{{"branchId", branch},
                {"day", dayText},
                {"saleCount", qint64(list.size())},
                {"total", total},
                {"byMethod", std::move(byMethod)},
                {"topProducts", std::move(topProducts)},
                {"sales", std::move(list)}};
}

// Creates a product when the draft has no id and edits the kept one when it has. The request is
// taken by value so that it lives in the coroutine's frame across the awaits.
QCoro::Task<Json> saveProduct(HeadRequest request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices* services = request.services;
    const Json* draft = json::optObject(request.arguments(), "draft");
    if (!draft)
        refuse(QStringLiteral("invalid"), QStringLiteral("pos.saveProduct needs a draft"));
    Item item;
    ChangeOp op = ChangeOp::Insert;
    if (const std::optional<QString> id = json::optString(*draft, "id")) {
        const std::optional<Item> kept = itemById(services->database(), *id);
        if (!kept)
            refuse(QStringLiteral("invalid"), QStringLiteral("No product %1").arg(*id));
        // Starting from the kept row preserves what the draft does not set here: the active flag
        // and the variant row's id.
        item = *kept;
        op = ChangeOp::Update;
    } else {
        item.id = QStringLiteral("item-") + uuidV4().left(8);
    }
    item.name = trimmedText(*draft, "name").value_or(QString());
    if (item.name.isEmpty())
        refuse(QStringLiteral("invalid"), QStringLiteral("A product needs a name"));
    item.price = amountOf(*draft, "price", 0);
    // These four texts replace the kept ones and are not merged with them, so an edit has to send
    // the full set, not just the field that changed.
    item.sku = trimmedText(*draft, "sku");
    item.barcode = trimmedText(*draft, "barcode");
    item.category = trimmedText(*draft, "category");
    item.unit = trimmedText(*draft, "unit");
    QList<LocalWrite> catalogue;
    // Only an item without a variant row needs one created for its barcode; an item that has one
    // gets the barcode written into the existing row.
    if (item.barcode && !item.variant) {
        // A first barcode: the item's own variant row carries it.
        item.variant = item.id;
        catalogue = itemWrites(item, op);
        // On an edit the item's row exists but its variant row does not, so the two need different
        // ops: for "item-1" an update in catalog_items and an insert in catalog_item_variants. The
        // last entry is surely the variant's, since item.variant was set just above.
        catalogue.last().op = ChangeOp::Insert;
    } else {
        catalogue = itemWrites(item, op);
    }
    QList<LocalWrite> stock;
    // The opening stock goes in the scope of the branch that holds it.
    QString stockBranch = SeededCompany::kBranch;
    // Opening stock counts only for a new product; on an edit it is ignored, and stock changes go
    // through moveStock.
    if (const Json* opening = json::optObject(*draft, "opening"); opening && op == ChangeOp::Insert) {
        const qint64 qty = amountOf(*opening, "qty", 1);
        stockBranch = branchOf(*services, *opening);
        stock.append(movement(stockBranch, item, qty, QStringLiteral("opening_stock")));
    }
    // Without opening stock the list is empty and nothing is written to stockBranch, so its
    // default value has no effect.
    auto writing = writeCatalogue(services, std::move(catalogue), stockBranch, std::move(stock));
    co_await std::move(writing);
    co_return Json{{"id", item.id}};
}

// Adds one movement for a branch. The reason decides the checks: received goods are added whatever
// the present stock is, while an adjustment must match the stock it was counted against.
QCoro::Task<Json> moveStock(HeadRequest request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices* services = request.services;
    const QString branch = branchOf(*request.services, request.arguments());
    const Item item = itemOfProduct(services->database(), request.arguments());
    // A missing delta becomes 0, which neither reason accepts.
    const qint64 delta = json::optInt(request.arguments(), "delta").value_or(0);
    const QString reason = json::optString(request.arguments(), "reason").value_or(QString());
    if (reason == QLatin1String("receiving")) {
        if (delta < 1 || delta > 100000000000)
            refuse(QStringLiteral("invalid"), QStringLiteral("Received stock must be more than 0"));
    } else if (reason == QLatin1String("adjustment")) {
        // A count is made against the stock the device last saw; when a sale or another move came
        // in since, the difference no longer fits and the count must be made again.
        const Json& sent = json::getObject(request.arguments(), "product");
        const Json* seen = json::optObject(sent, "stock");
        // A missing stock object or branch key reads as 0, matching stockOf, which leaves out
        // branches without movements.
        const qint64 seenStock = seen ? json::optInt(*seen, json::toUtf8Strict(branch)).value_or(0) : 0;
        const Json current = stockOf(services->database(), item);
        const qint64 currentStock = current.value(json::toUtf8Strict(branch), qint64(0));
        // Say the device saw 7, the owner counted 5 and the device sends -2. If a sale has
        // meanwhile brought the stock to 6, applying -2 would give 4 instead of the counted 5, so
        // the request is refused with the present figure.
        if (seenStock != currentStock)
            refuse(QStringLiteral("conflict"),
                   QStringLiteral("The stock changed since it was counted (now %1); count again").arg(currentStock));
        // With 3 in stock, -3 is accepted and leaves 0, while -4 is refused. A delta of 0 would
        // add a movement that changes nothing.
        if (delta == 0 || currentStock + delta < 0)
            refuse(QStringLiteral("invalid"), QStringLiteral("A count cannot leave the stock below 0"));
    } else {
        refuse(QStringLiteral("invalid"), QStringLiteral("No reason %1").arg(reason));
    }
    auto writing = writeRows(services, SyncScope::branch(branch), {movement(branch, item, delta, reason)});
    co_await std::move(writing);
    catalogChanged(*services);
    co_return Json::object();
}

QCoro::Task<Json> setProductActive(HeadRequest request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices* services = request.services;
    Item item = itemOfProduct(services->database(), request.arguments());
    item.active = json::getBool(request.arguments(), "active");
    // Rewrites the full item from the database with only the flag changed. itemWrites also covers
    // the variant row when there is one, so both rows carry the same flag.
    auto writing = writeRows(services, SyncScope::company(), itemWrites(item, ChangeOp::Update));
    co_await std::move(writing);
    catalogChanged(*services);
    co_return Json::object();
}

// Fills an empty catalogue in one go. The whole list is checked before the first write, so a
// refusal at any product leaves the catalogue as it was.
QCoro::Task<Json> importCatalog(HeadRequest request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices* services = request.services;
    const QString branch = branchOf(*request.services, request.arguments());
    // Inactive products count too, so switching everything off does not make room for another
    // import.
    if (!allItems(services->database()).isEmpty())
        refuse(QStringLiteral("conflict"), QStringLiteral("The catalog already has products"));
    QList<LocalWrite> catalogue;
    QList<LocalWrite> stock;
    QSet<QString> seen;
    for (const Json& product : json::getArray(request.arguments(), "products")) {
        json::asObject(product, "product");
        Item item;
        item.id = json::getString(product, "id");
        // Ids come from the request and become row ids, so a repeated one would ask for two
        // inserts of the same row.
        if (seen.contains(item.id))
            refuse(QStringLiteral("invalid"), QStringLiteral("\"%1\" appears twice").arg(item.id));
        seen.insert(item.id);
        item.name = json::getString(product, "name");
        item.price = amountOf(product, "price", 0);
        item.sku = trimmedText(product, "sku");
        item.barcode = trimmedText(product, "barcode");
        item.category = trimmedText(product, "category");
        item.unit = trimmedText(product, "unit");
        item.active = json::optBool(product, "active").value_or(true);
        item.variant = trimmedText(product, "variantId");
        // The same rule as in saveProduct: a barcode needs a variant row, and without a variant of
        // its own the item's id serves for it. This must come before movement, which takes its key
        // from item.variant.
        if (!item.variant && item.barcode)
            item.variant = item.id;
        catalogue.append(itemWrites(item, ChangeOp::Insert));
        const qint64 opening = json::optInt(product, "stock").value_or(0);
        // A missing or zero figure adds no movement, and the product then shows no stock entry for
        // the branch.
        if (opening != 0)
            stock.append(movement(branch, item, opening, QStringLiteral("opening_stock")));
    }
    const qint64 imported = seen.size();
    auto writing = writeCatalogue(services, std::move(catalogue), branch, std::move(stock));
    co_await std::move(writing);
    co_return Json{{"imported", imported}};
}

// Looks a person up by id and returns a pointer into the "people" state, or null. The pointer
// holds only while that state is unchanged, so use it before any co_await, as saveCashier does.
const Json* personNamed(HeadServices& services, const QString& id)
{
    const Json& people = services.state(QStringLiteral("people"));
    if (!people.contains("people"))
        return nullptr;
    for (const Json& person : people.at("people")) {
        if (json::optString(person, "id") == id)
            return &person;
    }
    return nullptr;
}

// Edits the cashier whose id the draft gives, or makes one from a person of the company. The role
// is required in both cases.
QCoro::Task<Json> saveCashier(HeadRequest request)
{
    requireCommand(request);
    requireManager(request);
    HeadServices* services = request.services;
    const Json* draft = json::optObject(request.arguments(), "draft");
    if (!draft)
        refuse(QStringLiteral("invalid"), QStringLiteral("pos.saveCashier needs a draft"));
    const QString role = json::optString(*draft, "role").value_or(QString());
    if (!QStringList{"cashier", "senior", "manager", "admin"}.contains(role))
        refuse(QStringLiteral("invalid"), QStringLiteral("No role %1").arg(role));
    const std::optional<QString> pinHash = json::optString(*draft, "pinHash");
    // Only an encoded PIN is kept; a clear one is never taken.
    static const QRegularExpression encoded(QStringLiteral("^\\$argon2id\\$v=19\\$m=\\d+,t=\\d+,p=1\\$[A-Za-z0-9+/]+\\$[A-Za-z0-9+/]+$"));
    // The pattern is anchored at both ends and wants the full encoded form with version 19,
    // parallelism 1, a salt and a hash. Plain digits such as "1234" do not match, nor does a hash
    // made with p=2.
    if (pinHash && !encoded.match(*pinHash).hasMatch())
        refuse(QStringLiteral("invalid"), QStringLiteral("A PIN is kept only as its Argon2id hash"));
    // A draft without "active" means active, so an edit that leaves it out switches an inactive
    // cashier back on.
    const bool active = json::optBool(*draft, "active").value_or(true);

    LocalWrite write;
    write.table = QStringLiteral("pos_cashiers");
    // The cashier lives in the kiosk scope of its branch.
    QString cashierBranch;
    if (const std::optional<QString> id = json::optString(*draft, "id")) {
        auto rows = services->database().prepare(QStringLiteral("SELECT branch_id FROM pos_cashiers WHERE id = ?"));
        rows.bind(1, *id);
        if (!rows.step())
            refuse(QStringLiteral("invalid"), QStringLiteral("No cashier %1").arg(*id));
        // The branch comes from the stored row and not from the draft, so the update goes to the
        // kiosk scope the cashier already belongs to.
        cashierBranch = rows.columnOptText(0).value_or(SeededCompany::kBranch);
        write.row = *id;
        write.op = ChangeOp::Update;
        // An edit sends only these columns, plus the PIN hash when there is one; name, person and
        // branch are not part of it.
        write.cols = Json{{"role", role}, {"is_active", active ? 1 : 0}};
    } else {
        const QString personId = json::optString(*draft, "personId").value_or(QString());
        const Json* person = personNamed(*services, personId);
        if (!person)
            refuse(QStringLiteral("invalid"), QStringLiteral("No person %1").arg(personId));
        const std::optional<QString> branch = json::optString(*person, "branch");
        // The branch also names the scope of the write, so a person without one, or with one this
        // head does not have, cannot become a cashier.
        if (!branch || !services->branch(*branch))
            refuse(QStringLiteral("invalid"), QStringLiteral("A cashier works at the person's branch; set it first"));
        if (!pinHash)
            refuse(QStringLiteral("invalid"), QStringLiteral("A new cashier needs a PIN"));
        cashierBranch = *branch;
        write.row = QStringLiteral("cashier-") + uuidV4().left(8);
        write.op = ChangeOp::Insert;
        // The name is copied from the person when the cashier is made, and the edit path above
        // does not refresh it.
        write.cols = Json{{"person_id", personId},
                          {"branch_id", *branch},
                          {"name", json::getString(*person, "name")},
                          {"role", role},
                          {"is_active", active ? 1 : 0}};
    }
    // An edit without a new PIN leaves the column out altogether; writing null here would ask for
    // the kept hash to be cleared.
    if (pinHash)
        write.cols["pin_hash"] = *pinHash;
    // The braces copy the write into the list, so write.row is still intact for the reply below.
    auto writing = writeRows(services, SyncScope::kiosk(cashierBranch), {write});
    co_await std::move(writing);
    catalogChanged(*services);
    co_return Json{{"id", write.row}};
}

} // namespace

// Handlers that only read are registered with on and return their answer directly; those that
// await a replica write are coroutines and need onAsync.
void addCatalogServices(HeadServices& services)
{
    services.on(QStringLiteral("pos.branches"), branches);
    services.on(QStringLiteral("pos.products"), products);
    services.on(QStringLiteral("pos.cashiers"), cashiers);
    services.on(QStringLiteral("pos.salesReport"), salesReport);
    services.onAsync(QStringLiteral("pos.saveProduct"), saveProduct);
    services.onAsync(QStringLiteral("pos.moveStock"), moveStock);
    services.onAsync(QStringLiteral("pos.setProductActive"), setProductActive);
    services.onAsync(QStringLiteral("pos.importCatalog"), importCatalog);
    services.onAsync(QStringLiteral("pos.saveCashier"), saveCashier);
}

} // namespace tarvo::testing

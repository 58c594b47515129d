/*
 * Converts the back office's records to and from JSON. The fromJson() methods first insist on an
 * object and then take its keys, so a record is returned only when its checks have passed. The
 * toJson() methods write absent texts as null, while catalogProductToJson() leaves them out. A
 * CashierDraft holding a clear PIN has to go through hashedWith() before toJson(), which refuses
 * it otherwise.
 */
#include "catalog/catalog_records.h"

#include "core/iso_time.h"

#include <array>

namespace tarvo::catalog {

namespace {

// An empty text stays "" and does not become null, so the receiver can tell it from an absent one.
Json textOrNull(const std::optional<QString>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

// Searches by pos::cashierRoleName(), so reading and writing share one spelling of each role. A
// role not listed in the array is refused even if it has a name, so a new one has to be added
// here.
pos::CashierRole roleFromName(const QString& name)
{
    constexpr std::array roles{pos::CashierRole::cashier, pos::CashierRole::senior, pos::CashierRole::manager,
                               pos::CashierRole::admin};
    for (pos::CashierRole role : roles) {
        if (pos::cashierRoleName(role) == name)
            return role;
    }
    throw TypeError(QStringLiteral("Unknown cashier role \"%1\"").arg(name));
}

} // namespace

AdminBranch AdminBranch::fromJson(const Json& json)
{
    json::asObject(json, "branch");
    return AdminBranch{json::getString(json, "id"), json::getString(json, "name")};
}

AdminProduct AdminProduct::fromJson(const Json& json)
{
    json::asObject(json, "product");
    AdminProduct product;
    product.id = json::getString(json, "id");
    product.variantId = json::optString(json, "variantId");
    product.name = json::getString(json, "name");
    product.price = json::getInt(json, "price");
    product.sku = json::optString(json, "sku");
    product.barcode = json::optString(json, "barcode");
    product.category = json::optString(json, "category");
    product.unit = json::optString(json, "unit");
    product.active = json::getBool(json, "active");
    // An empty object is accepted and leaves the map empty; stockIn() then gives 0 for every
    // branch.
    const Json& stock = json::getObject(json, "stock");
    for (auto it = stock.begin(); it != stock.end(); ++it)
        product.stock.insert(json::fromUtf8(it.key()), json::asInt(it.value(), "stock"));
    return product;
}

Json AdminProduct::toJson() const
{
    // Starting from an explicit object makes a product without stock come out as {}; a default
    // Json would be null.
    Json stockJson = Json::object();
    for (auto it = stock.cbegin(); it != stock.cend(); ++it)
        stockJson[json::toUtf8Strict(it.key())] = it.value();
    return Json{{"id", id},
                {"variantId", textOrNull(variantId)},
                {"name", name},
                {"price", price},
                {"sku", textOrNull(sku)},
                {"barcode", textOrNull(barcode)},
                {"category", textOrNull(category)},
                {"unit", textOrNull(unit)},
                {"active", active},
                {"stock", std::move(stockJson)}};
}

// For a new product with 5 pieces at branch "b1", id is null and opening is {"branchId": "b1",
// "qty": 5}.
Json ProductDraft::toJson() const
{
    return Json{{"id", textOrNull(id)},
                {"name", name},
                {"price", price},
                {"sku", textOrNull(sku)},
                {"barcode", textOrNull(barcode)},
                {"category", textOrNull(category)},
                {"unit", textOrNull(unit)},
                {"opening", opening ? Json{{"branchId", opening->branchId}, {"qty", opening->qty}} : Json(nullptr)}};
}

AdminCashier AdminCashier::fromJson(const Json& json)
{
    json::asObject(json, "cashier");
    AdminCashier cashier;
    cashier.id = json::getString(json, "id");
    cashier.personId = json::optString(json, "personId");
    cashier.name = json::getString(json, "name");
    cashier.role = roleFromName(json::getString(json, "role"));
    cashier.branchId = json::getString(json, "branchId");
    cashier.active = json::getBool(json, "active");
    return cashier;
}

const QRegularExpression& CashierDraft::pinPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4,8}$"));
    return pattern;
}

bool CashierDraft::isPin(const QString& text)
{
    // \d in a QRegularExpression is any Unicode digit; a PIN is ASCII digits alone.
    if (!pinPattern().match(text).hasMatch())
        return false;
    // The pattern's $ also matches just before a final line break, so "1234\n" gets through the
    // match; this loop refuses it at the line break.
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QCoro::Task<CashierDraft> CashierDraft::hashedWith(PinEncoder encoder) const
{
    // Without a PIN this copy goes back as it is, with any pinHash it already held.
    CashierDraft hashed = *this;
    if (!pin)
        co_return hashed;
    if (!isPin(*pin))
        throw ArgumentError(QStringLiteral("A PIN is 4 to 8 digits"), QStringLiteral("pin"));
    // The draft itself is read only up to here; after the wait the code uses the copy alone, so
    // the caller's draft need not outlive the encoding. An exception from the encoder passes on to
    // whoever awaits the result.
    auto encoding = encoder(*pin);
    hashed.pinHash = co_await std::move(encoding);
    // Clearing the PIN is what lets toJson() accept the draft.
    hashed.pin.reset();
    co_return hashed;
}

Json CashierDraft::toJson() const
{
    if (pin)
        throw StateError(QStringLiteral("Hash the PIN before sending it"));
    return Json{{"id", textOrNull(id)},
                {"personId", textOrNull(personId)},
                {"role", pos::cashierRoleName(role)},
                {"active", active},
                {"pinHash", textOrNull(pinHash)}};
}

QString stockReasonName(StockReason reason)
{
    return reason == StockReason::receiving ? QStringLiteral("receiving") : QStringLiteral("adjustment");
}

SalesReport SalesReport::fromJson(const Json& json)
{
    json::asObject(json, "report");
    // Read for the check alone: the branch id, like the day below, has to be there but is not kept
    // in the report.
    json::getString(json, "branchId");
    const QString day = json::getString(json, "day");
    // A text of the right shape can still fail: "2026-02-30" is refused because there is no such
    // day.
    if (!QDate::fromString(day, Qt::ISODate).isValid())
        throw TypeError(QStringLiteral("Key \"day\" is no date: %1").arg(day));
    SalesReport report;
    report.saleCount = json::getInt(json, "saleCount");
    report.total = json::getInt(json, "total");
    const Json& methods = json::getObject(json, "byMethod");
    // The map sorts the payment methods by name, whatever order they came in; the two lists below
    // keep the order of the JSON.
    for (auto it = methods.begin(); it != methods.end(); ++it)
        report.byMethod.insert(json::fromUtf8(it.key()), json::asInt(it.value(), "byMethod"));
    for (const Json& top : json::getArray(json, "topProducts")) {
        json::asObject(top, "topProducts");
        report.topProducts.append(TopProduct{json::getString(top, "name"), json::getInt(top, "qty")});
    }
    for (const Json& sale : json::getArray(json, "sales")) {
        json::asObject(sale, "sales");
        const QString at = json::getString(sale, "at");
        const std::optional<QDateTime> instant = tryParseIso(at);
        if (!instant)
            throw TypeError(QStringLiteral("Key \"at\" is no date-time: %1").arg(at));
        // The local time can fall on another date than the one sent: 20:00 UTC on 5 January
        // becomes 03:00 on 6 January on a device at UTC+7.
        report.sales.append(SaleSummary{json::getString(sale, "number"), instant->toLocalTime(),
                                        json::getString(sale, "cashierName"), json::getString(sale, "method"),
                                        json::getInt(sale, "total")});
    }
    return report;
}

QString dayToJson(const QDate& day)
{
    // Zero padding keeps the text at ten characters for years 0 to 9999. An invalid date has 0 for
    // each part and gives "0000-00-00".
    return QStringLiteral("%1-%2-%3")
        .arg(day.year(), 4, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

Json catalogProductToJson(const pos::PosProduct& product)
{
    Json out{{"id", product.id}, {"name", product.name}, {"price", product.price}, {"stock", product.stock}};
    const std::pair<const char*, const std::optional<QString>*> optional[] = {
        {"sku", &product.sku},         {"barcode", &product.barcode},     {"category", &product.category},
        {"unit", &product.unit},       {"variantId", &product.variantId}, {"imageUrl", &product.imageUrl},
    };
    for (const auto& [key, value] : optional) {
        // The test is on the optional, not on its text, so a present but empty text is still sent.
        if (*value)
            out[key] = **value;
    }
    if (!product.active)
        out["active"] = false;
    return out;
}

ApprovalPending::ApprovalPending(QString pending)
    : Error(QStringLiteral("The change waits for approval %1").arg(pending)), m_pending(std::move(pending))
{
}

CatalogAlreadyImported::CatalogAlreadyImported()
    : Error(QStringLiteral("The catalog already holds products"))
{
}

} // namespace tarvo::catalog

#pragma once

#include "core/error.h"
#include "core/json.h"
#include "pos/records.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tarvo::catalog {

// One branch of the company.
struct AdminBranch {
    QString id;
    QString name;

    static AdminBranch fromJson(const Json& json);
    bool operator==(const AdminBranch&) const = default;
};

// A product as the owner's catalogue shows it: its stock at every branch.
struct AdminProduct {
    QString id;
    std::optional<QString> variantId; // the variant the product stands for
    QString name;
    qint64 price = 0;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    std::optional<QString> category;
    std::optional<QString> unit;
    bool active = true;
    QMap<QString, qint64> stock; // branch id to quantity

    // The quantity at a branch; 0 when the product has no entry for it.
    qint64 stockIn(const QString& branchId) const { return stock.value(branchId, 0); }

    // Reads a product map; a missing or ill-typed required value raises TypeError.
    static AdminProduct fromJson(const Json& json);
    // All ten keys in order, a missing value as null, the stock as read.
    Json toJson() const;
    bool operator==(const AdminProduct&) const = default;
};

// The opening stock of a new product at one branch.
struct OpeningStock {
    QString branchId;
    qint64 qty = 0;
    bool operator==(const OpeningStock&) const = default;
};

// What the product dialog gives: a new product (no id) or the changed fields of one.
struct ProductDraft {
    std::optional<QString> id;
    QString name;
    qint64 price = 0;
    std::optional<QString> sku;
    std::optional<QString> barcode;
    std::optional<QString> category;
    std::optional<QString> unit;
    std::optional<OpeningStock> opening;

    // Always the eight keys, an absent value as null.
    Json toJson() const;
    bool operator==(const ProductDraft&) const = default;
};

// One cashier row; a person may have rows at several branches.
struct AdminCashier {
    QString id;
    QString name;
    pos::CashierRole role = pos::CashierRole::cashier;
    QString branchId;
    std::optional<QString> personId;
    bool active = true;

    // Reads a cashier map; a role other than the four raises TypeError.
    static AdminCashier fromJson(const Json& json);
    bool operator==(const AdminCashier&) const = default;
};

// The person a new cashier is made for.
struct AdminPerson {
    QString id;
    QString name;
    std::optional<QString> branchId;
    bool operator==(const AdminPerson&) const = default;
};

// Turns a clear PIN into the text the head keeps.
using PinEncoder = std::function<QCoro::Task<QString>(QString pin)>;

// What the cashier dialog gives: a new cashier for a person, or the changes to a row. The clear
// PIN never leaves the device: hashedWith() replaces it by its hash before anything is sent.
struct CashierDraft {
    std::optional<QString> id;
    std::optional<QString> personId;
    pos::CashierRole role = pos::CashierRole::cashier;
    bool active = true;
    std::optional<QString> pin;
    std::optional<QString> pinHash;

    // A PIN is 4 to 8 decimal digits and nothing else.
    static const QRegularExpression& pinPattern();
    static bool isPin(const QString& text);

    // The draft with its clear PIN replaced by the encoder's text; unchanged without a PIN.
    // ArgumentError "A PIN is 4 to 8 digits" for a PIN of another form.
    [[nodiscard]] QCoro::Task<CashierDraft> hashedWith(PinEncoder encoder) const;
    // The five keys; StateError "Hash the PIN before sending it" while a clear PIN is held.
    Json toJson() const;
    bool operator==(const CashierDraft&) const = default;
};

enum class StockReason { receiving, adjustment };
QString stockReasonName(StockReason reason);

// One sale of a day's report.
struct SaleSummary {
    QString number;
    QDateTime at; // local time
    QString cashierName;
    QString method;
    qint64 total = 0;
    bool operator==(const SaleSummary&) const = default;
};

struct TopProduct {
    QString name;
    qint64 qty = 0;
    bool operator==(const TopProduct&) const = default;
};

// One branch's sales of one day, as the head sums them.
struct SalesReport {
    qint64 saleCount = 0;
    qint64 total = 0;
    QMap<QString, qint64> byMethod;
    QList<TopProduct> topProducts;
    QList<SaleSummary> sales;

    static SalesReport fromJson(const Json& json);
    bool operator==(const SalesReport&) const = default;
};

// A local calendar date as the head reads it: "2026-01-05".
QString dayToJson(const QDate& day);

// A product of a catalogue file as the import sends it: id, name, price and stock always, the
// optional texts only when present, "active": false only for an inactive product.
Json catalogProductToJson(const pos::PosProduct& product);

// A write the head queued for the owner's approval instead of applying it.
class ApprovalPending : public Error {
public:
    explicit ApprovalPending(QString pending);
    const QString& pending() const { return m_pending; }
    QString typeName() const override { return QStringLiteral("ApprovalPending"); }
    QString toString() const override { return QStringLiteral("ApprovalPending(%1)").arg(m_pending); }

private:
    QString m_pending;
};

// The head refused an import because the catalogue already holds products.
class CatalogAlreadyImported : public Error {
public:
    CatalogAlreadyImported();
    QString typeName() const override { return QStringLiteral("CatalogAlreadyImported"); }
    QString toString() const override { return typeName(); }
};

} // namespace tarvo::catalog

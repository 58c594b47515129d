/*
 * Turns one finished sale draft into the list of inserts that records it: the sale, its lines and
 * the stock it takes. The function only builds values and writes nothing itself, so the caller
 * decides when and how the list is stored. Amounts are copied from the draft's totals and payment,
 * never worked out again here.
 */
#include "pos_till/sale_rows.h"

namespace tarvo::till {

using namespace tarvo::pos;
using sync::ChangeOp;
using sync::LocalWrite;

QList<LocalWrite> saleWrites(const SaleDraft& draft, const QString& number, const QString& createdAt)
{
    const QString& saleId = draft.clientSaleId;
    // Takes its arguments by value and moves them on, so a Json passed with std::move is spent and
    // must not be filled further afterwards.
    auto insertOf = [](QString table, QString row, Json cols) {
        return LocalWrite{std::move(table), std::move(row), ChangeOp::Insert, std::move(cols)};
    };
    auto textOrNull = [](const std::optional<QString>& text) { return text ? Json(*text) : Json(nullptr); };
    QList<LocalWrite> writes;
    // One sale plus two rows for each line: a draft of three lines gives 1 + 2 * 3 = 7 writes.
    writes.reserve(1 + 2 * draft.lines.size());
    Json sale = Json::object();
    sale["number"] = number;
    sale["branch_id"] = draft.branchId;
    sale["terminal_id"] = draft.terminalId;
    sale["shift_id"] = draft.shiftId;
    sale["cashier_id"] = draft.cashierId;
    sale["payment_method"] = paymentMethodName(draft.payment.method);
    sale["amount_paid"] = draft.payment.amountPaid;
    sale["change"] = draft.payment.change;
    sale["subtotal"] = draft.totals.subtotal;
    sale["discount_total"] = draft.totals.discountAmount;
    sale["taxable"] = draft.totals.taxable;
    sale["tax"] = draft.totals.tax;
    sale["total"] = draft.totals.total;
    sale["item_count"] = draft.totals.itemCount;
    sale["order_discount_type"] = discountTypeName(draft.orderDiscount.type);
    sale["order_discount_value"] = draft.orderDiscount.value;
    sale["created_at"] = createdAt;
    writes << insertOf(QStringLiteral("pos_sales"), saleId, std::move(sale));
    for (qsizetype i = 0; i < draft.lines.size(); ++i) {
        const PosCartLine& line = draft.lines[i];
        // Counts from 1, as "position" does: the first line of sale "s9" gets "s9-1". Building the
        // same draft again gives the same ids.
        const QString id = saleId + QLatin1Char('-') + QString::number(i + 1);
        Json row = Json::object();
        row["sale_id"] = saleId;
        row["position"] = qint64(i + 1);
        row["item_id"] = line.productId;
        row["variant_id"] = textOrNull(line.variantId);
        row["name"] = line.name;
        row["unit_price"] = line.unitPrice;
        row["qty"] = qint64(line.qty);
        row["discount_type"] = discountTypeName(line.discount.type);
        row["discount_value"] = line.discount.value;
        writes << insertOf(QStringLiteral("pos_sale_lines"), id, std::move(row));
        Json movement = Json::object();
        movement["branch_id"] = draft.branchId;
        movement["item_id"] = line.productId;
        // The movement takes its variant from stockKey(), whereas the line row above keeps a
        // missing variant as null.
        movement["variant_id"] = line.stockKey();
        // A sale takes stock away: a quantity of 3 gives a delta of -3.
        movement["delta"] = -qint64(line.qty);
        movement["reason"] = QStringLiteral("pos_sale");
        movement["reference_type"] = QStringLiteral("pos_sale");
        movement["reference_id"] = saleId;
        movement["created_at"] = createdAt;
        writes << insertOf(QStringLiteral("catalog_stock_movements"), id, std::move(movement));
    }
    return writes;
}

} // namespace tarvo::till

#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace tarvo::pos {

// Money is whole rupiah in signed 64-bit integers; there are no fractions of a rupiah.

// "Rp", then "-" for a negative amount, then the digits with "." before every group of
// three counted from the right: Rp0, Rp1.500, Rp-1.500.
QString rupiah(qint64 amount);
// rupiah() without its "Rp": 1.500, -1.500, 0. Fills amount fields.
QString groupThousands(qint64 amount);
// Keeps only the decimal digits (a "-" goes too) and reads them; nothing left, or a number
// too large for 64 bits, reads 0. "Rp1.500" and "1,500" both read 1500.
qint64 parseRupiah(const QString& text);

// Rounds numerator / denominator to the nearest whole number, halves away from zero.
qint64 divideRounded(qint64 numerator, qint64 denominator);

enum class DiscountType { percent, fixed };
QString discountTypeName(DiscountType type);
std::optional<DiscountType> discountTypeFromName(const QString& name);

// A discount on one cart line or on the whole order.
struct Discount {
    DiscountType type = DiscountType::percent;
    qint64 value = 0; // a percentage for percent, rupiah for fixed

    // The empty discount: percent, 0.
    static Discount none() { return {}; }
    static Discount percent(qint64 value) { return {DiscountType::percent, value}; }
    static Discount fixed(qint64 value) { return {DiscountType::fixed, value}; }

    bool isEmpty() const { return value <= 0; }
    // The discount on `base`: never below 0 and never more than `base`.
    qint64 amountOf(qint64 base) const;

    bool operator==(const Discount&) const = default;
};

// One line of the cart, and later of a sale.
struct PosCartLine {
    QString productId;
    QString name;
    qint64 unitPrice = 0;
    int qty = 0;
    Discount discount;
    std::optional<QString> variantId;

    // The key stock is counted and checked under: the variant id when there is one, else the
    // product id. Two variants of one item are two different stock keys.
    QString stockKey() const { return variantId.value_or(productId); }
    qint64 gross() const { return unitPrice * qty; }
    qint64 discountAmount() const { return discount.amountOf(gross()); }
    qint64 net() const { return gross() - discountAmount(); }

    PosCartLine withQty(int newQty) const
    {
        PosCartLine copy = *this;
        copy.qty = newQty;
        return copy;
    }
    PosCartLine withDiscount(Discount newDiscount) const
    {
        PosCartLine copy = *this;
        copy.discount = newDiscount;
        return copy;
    }

    bool operator==(const PosCartLine&) const = default;
};

// The totals of a cart, kept unchanged in the sale.
struct CartTotals {
    qint64 subtotal = 0;
    qint64 discountAmount = 0;
    qint64 taxable = 0;
    qint64 tax = 0;
    qint64 total = 0;
    qint64 itemCount = 0;

    bool operator==(const CartTotals&) const = default;
};

// Line discounts first (each capped at its line), then the order discount on the subtotal,
// then tax once on the order.
CartTotals computeTotals(const QList<PosCartLine>& lines, const Discount& orderDiscount, int taxPercent);

enum class PosPaymentMethod { cash, card, qris };
QString paymentMethodName(PosPaymentMethod method);
std::optional<PosPaymentMethod> paymentMethodFromName(const QString& name);

// How a sale was paid.
struct PosPayment {
    PosPaymentMethod method = PosPaymentMethod::cash;
    qint64 amountPaid = 0; // cash handed over, or the total for card and QRIS
    qint64 change = 0;     // cash given back; 0 for card and QRIS

    // Cash: what was tendered, with change when it exceeds the total (a short amount is not
    // refused here). Card and QRIS: the total, no change, whatever was tendered.
    static PosPayment settle(PosPaymentMethod method, qint64 tendered, qint64 total);

    bool operator==(const PosPayment&) const = default;
};

// Up to four amounts a customer is likely to hand over for `total`, ascending, `total` first.
QList<qint64> suggestCashAmounts(qint64 total);

} // namespace tarvo::pos

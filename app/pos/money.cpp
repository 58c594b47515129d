/*
 * Does the till's arithmetic in whole rupiah, from writing and reading amounts to discounts, tax,
 * totals and payment. Percentages for discounts and tax both go through percentOf, so they round
 * alike. computeTotals adds up line nets that already carry their own discounts, and each later
 * total is derived from the ones before it.
 */
#include "pos/money.h"

#include <algorithm>
#include <limits>
#include <set>

namespace tarvo::pos {

namespace {
// Wide enough for any product of two 64-bit amounts.
__extension__ typedef __int128 Wide;
} // namespace

QString rupiah(qint64 amount)
{
    // Through unsigned so the smallest 64-bit value has an absolute value too.
    const quint64 magnitude = amount < 0 ? quint64(0) - quint64(amount) : quint64(amount);
    const QString digits = QString::number(magnitude);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A dot goes in where the digits still to come are a multiple of three, but not before the
        // first digit. 1234567 has six left at i = 1 and three at i = 4, which gives 1.234.567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += QLatin1Char('.');
        grouped += digits[i];
    }
    return QStringLiteral("Rp") + (amount < 0 ? QStringLiteral("-") : QString()) + grouped;
}

QString groupThousands(qint64 amount)
{
    return rupiah(amount).mid(2);
}

qint64 parseRupiah(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        // Compares with ASCII digits because QChar::isDigit would also accept those of other
        // scripts.
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    if (digits.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok, 10);
    return ok ? value : 0;
}

qint64 divideRounded(qint64 numerator, qint64 denominator)
{
    // Exact in 128 bits; halves go away from zero.
    Wide n = numerator;
    // The denominator must not be 0. A negative one is turned positive along with the numerator,
    // so the sign of n alone picks the branch below.
    Wide d = denominator;
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // Division drops the fraction, so half the divisor is added first; doubling both sides keeps
    // that half whole for odd divisors. 5 / 2 becomes (10 + 2) / 4 = 3, and the mirrored branch
    // turns -5 / 2 into -3.
    const Wide q = n >= 0 ? (n * 2 + d) / (d * 2) : -((-n * 2 + d) / (d * 2));
    return qint64(q);
}

namespace {
qint64 percentOf(qint64 base, qint64 percent)
{
    const Wide product = Wide(base) * percent;
    const Wide limit = std::numeric_limits<qint64>::max();
    // divideRounded takes 64-bit values, so a larger product is divided by 100 before the cast,
    // dropping the fraction instead of rounding it.
    if (product > limit || product < -limit) {
        // Beyond any real till amount; divide first so nothing overflows.
        return divideRounded(qint64(product / 100), 1);
    }
    // 11 percent of 12345 is 135795 / 100, rounded to 1358.
    return divideRounded(qint64(product), 100);
}
} // namespace

QString discountTypeName(DiscountType type)
{
    return type == DiscountType::percent ? QStringLiteral("percent") : QStringLiteral("fixed");
}

std::optional<DiscountType> discountTypeFromName(const QString& name)
{
    if (name == QLatin1String("percent"))
        return DiscountType::percent;
    if (name == QLatin1String("fixed"))
        return DiscountType::fixed;
    return std::nullopt;
}

qint64 Discount::amountOf(qint64 base) const
{
    if (value <= 0 || base <= 0)
        return 0;
    qint64 amount = 0;
    // A percentage above 100 counts as 100.
    if (type == DiscountType::percent)
        amount = percentOf(base, std::clamp<qint64>(value, 0, 100));
    else
        amount = value;
    // A fixed 20000 on a base of 15000 gives 15000, so what remains is 0 and not negative.
    return std::min(amount, base);
}

CartTotals computeTotals(const QList<PosCartLine>& lines, const Discount& orderDiscount, int taxPercent)
{
    CartTotals totals;
    for (const auto& line : lines) {
        totals.subtotal += line.net();
        totals.itemCount += line.qty;
    }
    // The order matters, as each step reads the one before. A subtotal of 15000 with 10 percent
    // off and 11 percent tax gives a discount of 1500, taxable 13500, tax 1485 and total 14985.
    totals.discountAmount = orderDiscount.amountOf(totals.subtotal);
    totals.taxable = totals.subtotal - totals.discountAmount;
    totals.tax = percentOf(totals.taxable, taxPercent);
    totals.total = totals.taxable + totals.tax;
    return totals;
}

QString paymentMethodName(PosPaymentMethod method)
{
    switch (method) {
    case PosPaymentMethod::cash:
        return QStringLiteral("cash");
    case PosPaymentMethod::card:
        return QStringLiteral("card");
    case PosPaymentMethod::qris:
        return QStringLiteral("qris");
    }
    return {};
}

std::optional<PosPaymentMethod> paymentMethodFromName(const QString& name)
{
    // Compares with the names paymentMethodName writes, so both directions agree. A new method
    // must be added to this list as well as to that switch.
    for (auto m : {PosPaymentMethod::cash, PosPaymentMethod::card, PosPaymentMethod::qris}) {
        if (paymentMethodName(m) == name)
            return m;
    }
    return std::nullopt;
}

PosPayment PosPayment::settle(PosPaymentMethod method, qint64 tendered, qint64 total)
{
    if (method == PosPaymentMethod::cash)
        return PosPayment{method, tendered, tendered > total ? tendered - total : 0};
    return PosPayment{method, total, 0};
}

QList<qint64> suggestCashAmounts(qint64 total)
{
    if (total <= 0)
        return {};
    // The set keeps the amounts ascending and drops repeats.
    std::set<qint64> amounts{total};
    for (qint64 size : {1000, 5000, 10000, 50000, 100000}) {
        // Rounds up to the next multiple of `size`; a total that is already a multiple adds
        // nothing, and the check below skips a sum beyond 64 bits. 37500 gives 38000, 40000, 40000
        // again and 50000, which makes four amounts with the total.
        const qint64 rest = total % size;
        if (rest != 0 && total <= std::numeric_limits<qint64>::max() - (size - rest))
            amounts.insert(total + (size - rest));
        if (amounts.size() >= 4)
            break;
    }
    QList<qint64> out;
    for (qint64 a : amounts) {
        if (out.size() == 4)
            break;
        out << a;
    }
    return out;
}

} // namespace tarvo::pos

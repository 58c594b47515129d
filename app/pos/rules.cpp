/*
 * Numbers sales, sums a cart per stock key, compares those sums with the stock and counts wrong
 * PINs, from the arguments alone and with no state kept between calls.
 */
#include "pos/rules.h"

#include <algorithm>

namespace tarvo::pos {

QString saleNumber(const QString& terminalCode, qint64 highestSoFar)
{
    return terminalCode + QLatin1Char('-') + QStringLiteral("%1").arg(highestSoFar + 1, 6, 10, QLatin1Char('0'));
}

std::optional<qint64> saleCountOf(const QString& number, const QString& terminalCode)
{
    const qsizetype start = terminalCode.size() + 1;
    if (number.size() <= start || !number.startsWith(terminalCode) || number.at(start - 1) != QLatin1Char('-'))
        return std::nullopt;
    const QStringView digits = QStringView(number).mid(start);
    // The characters are checked one by one because toLongLong would also take a sign: under
    // "K01", "K01--5" leaves "-5", which is no count.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // Digits too large for qint64 leave ok false and give none.
    const qint64 count = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(count) : std::nullopt;
}

std::vector<std::pair<QString, qint64>> quantitiesByStockKey(const QList<PosCartLine>& lines)
{
    std::vector<std::pair<QString, qint64>> wanted;
    for (const auto& line : lines) {
        const QString key = line.stockKey();
        auto it = std::find_if(wanted.begin(), wanted.end(), [&](const auto& w) { return w.first == key; });
        if (it == wanted.end())
            wanted.emplace_back(key, line.qty);
        else
            it->second += line.qty;
    }
    return wanted;
}

void checkStock(const QList<PosCartLine>& lines, const QList<PosProduct>& sellable)
{
    // Lines that share a key count together: 3 and 4 of a product with stock 5 ask for 7 and fail,
    // though each line alone would pass.
    for (const auto& [key, qty] : quantitiesByStockKey(lines)) {
        const auto product = std::find_if(sellable.begin(), sellable.end(),
                                          [&](const PosProduct& p) { return p.stockKey() == key; });
        if (product == sellable.end())
            throw PosNotFound(QStringLiteral("product"));
        if (product->stock < qty)
            throw InsufficientStock(product->name, product->stock, qty);
    }
}

PinLockout afterWrongPin(const PinLockout& lockout, const QDateTime& now)
{
    const int count = lockout.failedCount + 1;
    // With four failures stored, the next makes 5 and locks.
    if (count >= kPinAttempts)
        return PinLockout{0, now.toUTC().addSecs(kPinLockTime.count())};
    return PinLockout{count, std::nullopt};
}

} // namespace tarvo::pos

#pragma once

#include "core/texts.h"

#include <QString>

namespace tarvo::pos {

// The till's text table: every user text of the point of sale in Indonesian and English,
// looked up by "group.name". Parameters are positional (%1, %2); each language keeps its own
// word order. Amounts are inserted as rupiah() writes them.
class PosStrings : public TextTable {
public:
    static const PosStrings& instance();

    // Texts that take values. The current language is read at each call.
    QString todayAt(const QString& time) const;
    QString forceCloseBody(const QString& cashier, const QString& terminal, const QString& opened) const;
    QString forceClosed(const QString& cashier) const;
    QString pinLocked(const QString& time) const;
    QString pinOf(const QString& name) const;
    QString pinSubtitle(const QString& terminal, const QString& branch) const;
    QString closeElsewhereBody(const QString& branch) const;
    QString sessionDifference(qint64 amount) const;
    QString stillOpenHere(const QString& cashier) const;
    QString transactionCount(int count) const;
    QString headerOrders(int count) const;
    QString headerRunning(const QString& duration) const;
    QString reminderTitle(const QString& duration) const;
    QString codeNotFound(const QString& code) const;
    QString stockLimit(const QString& name, qint64 stock) const;
    QString outOfStockNamed(const QString& name) const;
    QString productAdded(const QString& name) const;
    QString stockLeft(qint64 stock) const;
    QString discountOf(const QString& value) const;
    // The tax caption with the configured percentage (PosConfig::taxPercent).
    QString tax(int percent) const;
    QString payAmount(qint64 amount) const;
    // "At most Rp…": an amount field refused a larger amount.
    QString amountTooLarge(qint64 max) const;
    QString paymentShort(qint64 missing) const;
    QString processMethod(const QString& methodLabel) const;
    QString insufficientStock(const QString& name, qint64 available, qint64 requested) const;
    QString receiptCashier(const QString& cashier) const;
    QString receiptPaid(const QString& methodLabel) const;
    QString receiptNumber(const QString& number) const;

private:
    PosStrings();
};

// The point-of-sale text of `key` in the current language.
QString tPos(const QString& key, const QStringList& args = {});

// The same for a key written in the code, as the point-of-sale screens look their texts up.
inline QString t(const char* key, const QStringList& args = {})
{
    return tPos(QString::fromLatin1(key), args);
}

} // namespace tarvo::pos

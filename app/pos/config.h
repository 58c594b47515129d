#pragma once

#include "pos/records.h"

#include <QList>
#include <QString>

#include <chrono>

namespace tarvo::pos {

// The till's configuration, built once at start and never changed. The defaults are the till's
// rules: 11 % tax; cash, card and QRIS; 4-digit PINs; a shift goes stale after 12 hours, its
// reminder comes after 9 and snoozes for 1; low stock at 10 or fewer; amounts up to 100 billion.
struct PosConfig {
    QString branchId;
    QString branchName;
    QString terminalId;
    QString terminalName;
    int taxPercent = 11;
    QList<PosPaymentMethod> paymentMethods{PosPaymentMethod::cash, PosPaymentMethod::card, PosPaymentMethod::qris};
    int pinLength = 4;
    std::chrono::milliseconds staleShiftAfter = std::chrono::hours(12);
    std::chrono::milliseconds shiftReminderAfter = std::chrono::hours(9);
    std::chrono::milliseconds reminderSnooze = std::chrono::hours(1);
    qint64 lowStockThreshold = 10;
    qint64 maxAmount = 100000000000;
    QString companyName;
    QString receiptFooter;

    bool operator==(const PosConfig&) const = default;
};

} // namespace tarvo::pos

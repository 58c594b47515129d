#pragma once

#include "pos/money.h"
#include "pos/records.h"

#include <QString>

// The text form of the point-of-sale records, for debugging only: the type's name and, in
// parentheses, each field as "name: value" in declaration order; an enumeration value as
// "Type.name"; an absent value as "null".

namespace tarvo::pos {

QString toString(DiscountType value);
QString toString(PosPaymentMethod value);
QString toString(CashierRole value);
QString toString(PosDeviceState value);
QString toString(ShiftStatus value);
QString toString(const Discount& value);
QString toString(const PosCartLine& value);
QString toString(const CartTotals& value);
QString toString(const PosPayment& value);
QString toString(const PosProduct& value);
QString toString(const Cashier& value);
QString toString(const ScheduledCashier& value);
QString toString(const Terminal& value);
QString toString(const TerminalOpenShift& value);
QString toString(const TerminalAvailability& value);
QString toString(const PosDeviceRegistration& value);
QString toString(const Shift& value);
QString toString(const Sale& value);
QString toString(const SaleDraft& value);

} // namespace tarvo::pos

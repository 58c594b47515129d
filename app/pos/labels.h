#pragma once

#include "pos/records.h"

#include <QDateTime>
#include <QString>

#include <exception>

// The texts a cashier reads for failures, clock times, shift starts, roles and payment methods,
// in the app's current language (read at each call).
namespace tarvo::pos {

// Any failure as the text shown to the cashier; never fails. Point-of-sale failures get their
// own wording; anything else (storage, state, a lost head link) the generic one.
QString posFailureMessage(const std::exception_ptr& error);
QString posFailureMessage(const std::exception& error);

// A moment as the local clock time, "HH.mm".
QString formatClockTime(const QDateTime& time);
// A shift's start (a local time) as "Today, HH.mm" on the day of `now`, else "d MMM, HH.mm" with
// the month in the app's language.
QString formatShiftStart(const QDateTime& start, const QDateTime& now);

QString roleLabel(CashierRole role);
QString paymentMethodLabel(PosPaymentMethod method);

} // namespace tarvo::pos

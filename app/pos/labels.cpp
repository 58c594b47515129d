/*
 * Turns failures, times, roles and payment methods into the cashier's words, mostly by looking up
 * a key in the PosStrings table. A stored exception is rethrown to reach its object, which is then
 * matched by type. Whatever matches no known type ends at the generic text.
 */
#include "pos/labels.h"

#include "core/local_dates.h"
#include "core/texts.h"
#include "pos/pos_strings.h"

namespace tarvo::pos {

QString posFailureMessage(const std::exception& error)
{
    const auto& t = PosStrings::instance();
    // The first matching cast wins, so a type derived from another one tested here has to come
    // before its base.
    if (dynamic_cast<const PosForbidden*>(&error))
        return t.text(QStringLiteral("terminal.forceCloseForbidden"));
    if (const auto* stock = dynamic_cast<const InsufficientStock*>(&error))
        return t.insufficientStock(stock->name(), stock->available(), stock->requested());
    if (dynamic_cast<const TerminalFull*>(&error))
        return t.text(QStringLiteral("session.terminalFull"));
    if (dynamic_cast<const SignInDeclined*>(&error))
        return t.text(QStringLiteral("pin.declined"));
    if (const auto* locked = dynamic_cast<const PinLocked*>(&error))
        return t.pinLocked(formatClockTime(locked->until()));
    if (dynamic_cast<const InvalidPin*>(&error))
        return t.text(QStringLiteral("pin.wrong"));
    return t.text(QStringLiteral("common.genericError"));
}

QString posFailureMessage(const std::exception_ptr& error)
{
    try {
        // Rethrowing a null pointer is undefined, so null skips to the generic text at the end, as
        // does a thrown object that isn't a std::exception.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return posFailureMessage(e);
    } catch (...) {
    }
    return PosStrings::instance().text(QStringLiteral("common.genericError"));
}

QString formatClockTime(const QDateTime& time)
{
    return time.toLocalTime().toString(QStringLiteral("HH.mm"));
}

QString formatShiftStart(const QDateTime& start, const QDateTime& now)
{
    const QString time = start.toString(QStringLiteral("HH.mm"));
    // The calendar day decides, not the hours passed: a shift begun at 23.50 gets the dated form
    // at 00.10. Neither time is converted, so both must already be local.
    if (start.date() == now.date())
        return PosStrings::instance().todayAt(time);
    return languageLocale().toString(start.date(), QStringLiteral("d MMM")) + QStringLiteral(", ") + time;
}

QString roleLabel(CashierRole role)
{
    return tPos(QStringLiteral("role.") + cashierRoleName(role));
}

QString paymentMethodLabel(PosPaymentMethod method)
{
    // The key is built from the method's name, so qris looks up "payment.qris"; a new method needs
    // a text under its own name.
    return tPos(QStringLiteral("payment.") + paymentMethodName(method));
}

} // namespace tarvo::pos

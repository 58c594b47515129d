/*
 * Holds the rules behind the point-of-sale records: product search, names for enumerations and
 * their reading back, stale terminals, cash differences, shift totals and durations. The functions
 * work on the values they are given and change none of them; the current time is passed in by the
 * caller. Reading a name back runs through the same function that writes it, so the two directions
 * cannot drift apart in spelling. The failure constructors build their message once and keep the
 * details for callers that need them.
 */
#include "pos/records.h"

#include <array>

namespace tarvo::pos {

namespace {

// Only the field is lowered here, so the query must arrive in lower case already. An absent field
// does not match.
bool containsLower(const std::optional<QString>& field, const QString& lowerQuery)
{
    return field && field->toLower().contains(lowerQuery);
}

// Compares with the written name of each listed value, case included. A new enumerator must be
// added to the caller's array as well, or its own name will not read back.
template <typename E, std::size_t N>
std::optional<E> enumFromName(const QString& name, const std::array<E, N>& values, QString (*nameOf)(E))
{
    for (E v : values) {
        if (nameOf(v) == name)
            return v;
    }
    return std::nullopt;
}

} // namespace

bool PosProduct::hasImage() const
{
    // A URL made only of spaces counts as no image.
    return imageUrl && !imageUrl->trimmed().isEmpty();
}

bool PosProduct::matches(const QString& query) const
{
    // Trimming comes before the empty check, so a query of spaces matches everything; "  TeH "
    // becomes "teh" and finds "Es Teh".
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return true;
    return name.toLower().contains(q) || containsLower(sku, q) || containsLower(barcode, q);
}

QString cashierRoleName(CashierRole role)
{
    switch (role) {
    case CashierRole::cashier:
        return QStringLiteral("cashier");
    case CashierRole::senior:
        return QStringLiteral("senior");
    case CashierRole::manager:
        return QStringLiteral("manager");
    case CashierRole::admin:
        return QStringLiteral("admin");
    }
    // Reached only by a value outside the enumerators. Without a default case, compilers can warn
    // about an enumerator that has no name yet.
    return {};
}

CashierRole cashierRoleFromName(const std::optional<QString>& name)
{
    if (!name)
        return CashierRole::cashier;
    constexpr std::array roles{CashierRole::cashier, CashierRole::senior, CashierRole::manager, CashierRole::admin};
    // The comparison is exact, so a stored "Admin" falls back to cashier, a role without
    // supervisor rights.
    return enumFromName(*name, roles, &cashierRoleName).value_or(CashierRole::cashier);
}

bool TerminalAvailability::isStaleAt(const QDateTime& now, std::chrono::milliseconds staleAfter) const
{
    // Checked first: a terminal without open shifts is not stale, even if it has never been
    // active.
    if (openShifts.isEmpty())
        return false;
    if (!lastActiveAt)
        return true;
    // With a limit of 30 minutes (1800000 ms), 1800000 ms of silence is still fine and 1800001 is
    // stale. A last activity later than `now` gives a negative span, which is not stale for a
    // limit of zero or more.
    return lastActiveAt->msecsTo(now) > staleAfter.count();
}

QString deviceStateName(PosDeviceState state)
{
    switch (state) {
    case PosDeviceState::unknown:
        return QStringLiteral("unknown");
    case PosDeviceState::provisioning:
        return QStringLiteral("provisioning");
    case PosDeviceState::active:
        return QStringLiteral("active");
    case PosDeviceState::inactive:
        return QStringLiteral("inactive");
    case PosDeviceState::retired:
        return QStringLiteral("retired");
    case PosDeviceState::unbound:
        return QStringLiteral("unbound");
    }
    return {};
}

// An unrecognised name gives nothing, which differs from the name "unknown", a state of its own.
std::optional<PosDeviceState> deviceStateFromName(const QString& name)
{
    constexpr std::array states{PosDeviceState::unknown,  PosDeviceState::provisioning, PosDeviceState::active,
                                PosDeviceState::inactive, PosDeviceState::retired,      PosDeviceState::unbound};
    return enumFromName(name, states, &deviceStateName);
}

QString shiftStatusName(ShiftStatus status)
{
    return status == ShiftStatus::open ? QStringLiteral("open") : QStringLiteral("closed");
}

std::optional<ShiftStatus> shiftStatusFromName(const QString& name)
{
    constexpr std::array statuses{ShiftStatus::open, ShiftStatus::closed};
    return enumFromName(name, statuses, &shiftStatusName);
}

CashDifferenceStatus cashDifferenceStatus(qint64 counted, qint64 expected)
{
    // There is no tolerance: 99999 counted against 100000 expected is already short.
    if (counted == expected)
        return CashDifferenceStatus::balanced;
    return counted > expected ? CashDifferenceStatus::over : CashDifferenceStatus::short_;
}

std::chrono::milliseconds Shift::durationAt(const QDateTime& now) const
{
    // A closed shift that carries no closing time is measured up to `now`, like an open one.
    const QDateTime end = (status == ShiftStatus::closed && closedAt) ? *closedAt : now;
    return std::chrono::milliseconds(openedAt.msecsTo(end));
}

// The shift itself stays as it was, so the caller must keep the returned copy. The amount goes
// into the overall total and one method's total; only cash raises expectedCash(), so a card sale
// of 25000 leaves the drawer's expectation unchanged.
Shift Shift::recordSale(PosPaymentMethod method, qint64 amount) const
{
    Shift copy = *this;
    copy.totalTransactions += 1;
    copy.totalSales += amount;
    switch (method) {
    case PosPaymentMethod::cash:
        copy.cashSales += amount;
        break;
    case PosPaymentMethod::card:
        copy.cardSales += amount;
        break;
    case PosPaymentMethod::qris:
        copy.qrisSales += amount;
        break;
    }
    return copy;
}

QString formatShiftDuration(std::chrono::milliseconds duration)
{
    // Partial minutes are cut off, not rounded: 59999 ms gives "0m". 545 minutes split into 9
    // hours and 5 minutes, giving "9j 5m", and 120 minutes give "2j".
    const qint64 minutes = duration.count() < 0 ? 0 : duration.count() / 60000;
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (hours == 0)
        return QStringLiteral("%1m").arg(rest);
    if (rest == 0)
        return QStringLiteral("%1j").arg(hours);
    return QStringLiteral("%1j %2m").arg(hours).arg(rest);
}

PosForbidden::PosForbidden()
    : PosFailure(QStringLiteral("Only a manager, an admin or the shift's own cashier may force-close a shift"))
{
}

// The base class is initialised before the members, so the message is built from `what` before it
// is moved away. The other constructors that move an argument rely on the same order.
PosConflict::PosConflict(QString what)
    : PosFailure(QStringLiteral("The %1 is no longer open").arg(what)), m_what(std::move(what))
{
}

PosNotFound::PosNotFound(QString what)
    : PosFailure(QStringLiteral("No such %1").arg(what)), m_what(std::move(what))
{
}

InsufficientStock::InsufficientStock(QString name, qint64 available, qint64 requested)
    : PosFailure(QStringLiteral("Not enough stock of \"%1\": %2 available, %3 requested").arg(name).arg(available).arg(requested)),
      m_name(std::move(name)), m_available(available), m_requested(requested)
{
}

ShiftOpenElsewhere::ShiftOpenElsewhere() : PosFailure(QStringLiteral("The cashier already has an open shift")) {}

TerminalFull::TerminalFull() : PosFailure(QStringLiteral("The terminal already holds its maximum of open shifts")) {}

SignInDeclined::SignInDeclined() : PosFailure(QStringLiteral("The sign-in was declined")) {}

// The message shows the time to the second, while until() returns the full value.
PinLocked::PinLocked(QDateTime until)
    : PosFailure(QStringLiteral("Too many wrong PINs; locked until %1").arg(until.toString(Qt::ISODate))),
      m_until(std::move(until))
{
}

InvalidPin::InvalidPin() : PosFailure(QStringLiteral("Wrong PIN")) {}

} // namespace tarvo::pos

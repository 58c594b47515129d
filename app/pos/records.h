#pragma once

#include "core/error.h"
#include "pos/money.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvo::pos {

// The value records of the point of sale. Each is immutable in use: callers copy and replace
// whole values. Money is whole rupiah; times are local date-times.

// One sellable product (or one variant of a product) of the branch.
struct PosProduct {
    QString id; // catalogue item id; every variant of an item shares it
    QString name;
    qint64 price = 0;
    qint64 stock = 0; // units on hand at the till's branch, under stockKey()
    std::optional<QString> sku;
    std::optional<QString> barcode;
    std::optional<QString> category;
    std::optional<QString> unit;
    bool active = true;
    std::optional<QString> imageUrl;
    std::optional<QString> variantId; // the variant this product stands for

    bool hasImage() const;
    // Trimmed, case-insensitive: name, else sku, else barcode contains the query. An empty
    // query matches every product.
    bool matches(const QString& query) const;
    // Stock is counted and checked per stock key: the variant id when present, else the id.
    QString stockKey() const { return variantId.value_or(id); }

    PosProduct withStock(qint64 newStock) const
    {
        PosProduct copy = *this;
        copy.stock = newStock;
        return copy;
    }

    bool operator==(const PosProduct&) const = default;
};

enum class CashierRole { cashier, senior, manager, admin };
QString cashierRoleName(CashierRole role);
// A stored role that is absent or unknown counts as cashier.
CashierRole cashierRoleFromName(const std::optional<QString>& name);

struct Cashier {
    QString id;
    QString name;
    CashierRole role = CashierRole::cashier;

    // manager and admin may force-close another cashier's shift.
    bool isSupervisor() const { return role == CashierRole::manager || role == CashierRole::admin; }

    bool operator==(const Cashier&) const = default;
};

// A cashier planned to work today; times are "HH:mm".
struct ScheduledCashier {
    Cashier cashier;
    QString shiftName;
    QString startTime;
    QString endTime;

    bool operator==(const ScheduledCashier&) const = default;
};

struct Terminal {
    QString id;
    QString code; // shown to people and prefixed to sale numbers
    QString name;
    QString branchId;
    QString branchName;
    int maxShifts = 1; // 1 when the terminal row names no limit

    bool operator==(const Terminal&) const = default;
};

struct TerminalOpenShift {
    QString shiftId;
    QString cashierId;
    QString cashierName;
    QDateTime openedAt;

    bool operator==(const TerminalOpenShift&) const = default;
};

struct TerminalAvailability {
    Terminal terminal;
    QList<TerminalOpenShift> openShifts; // oldest first
    std::optional<QDateTime> lastActiveAt;

    // Open shifts with no activity at all, or none for longer than `staleAfter`, are abandoned.
    // Exactly `staleAfter` is not stale yet.
    bool isStaleAt(const QDateTime& now, std::chrono::milliseconds staleAfter) const;

    bool operator==(const TerminalAvailability&) const = default;
};

enum class PosDeviceState { unknown, provisioning, active, inactive, retired, unbound };
QString deviceStateName(PosDeviceState state);
std::optional<PosDeviceState> deviceStateFromName(const QString& name);

struct PosDeviceRegistration {
    PosDeviceState state = PosDeviceState::unknown;
    QString terminalId;
    QString terminalCode;
    QString terminalName;

    // The device may sell only while its registration is active.
    bool isReady() const { return state == PosDeviceState::active; }

    bool operator==(const PosDeviceRegistration&) const = default;
};

enum class ShiftStatus { open, closed };
QString shiftStatusName(ShiftStatus status);
std::optional<ShiftStatus> shiftStatusFromName(const QString& name);

// Counted cash against expected cash.
// `short` is a keyword, hence the trailing underscore.
enum class CashDifferenceStatus { balanced, over, short_ };
CashDifferenceStatus cashDifferenceStatus(qint64 counted, qint64 expected);

// One cashier's shift on one terminal, with its running sale totals.
struct Shift {
    QString id;
    QString branchId;
    QString terminalId;
    QString cashierId;
    QString cashierName;
    QDateTime openedAt;
    qint64 openingCash = 0;
    ShiftStatus status = ShiftStatus::open;
    std::optional<QString> branchName;
    std::optional<QString> openingNotes;
    std::optional<QDateTime> closedAt;
    std::optional<qint64> closingCash;
    std::optional<QString> closingNotes;
    int totalTransactions = 0;
    qint64 totalSales = 0;
    qint64 cashSales = 0;
    qint64 cardSales = 0;
    qint64 qrisSales = 0;

    bool isOpen() const { return status == ShiftStatus::open; }
    // Closed: closing minus opening; open: now minus opening.
    std::chrono::milliseconds durationAt(const QDateTime& now) const;
    // Cash that should be in the drawer: opening cash plus cash sales.
    qint64 expectedCash() const { return openingCash + cashSales; }
    // A copy with one more sale of `amount` paid by `method`.
    Shift recordSale(PosPaymentMethod method, qint64 amount) const;

    bool operator==(const Shift&) const = default;
};

// A shift's running time: "45m", "2j", "9j 5m" (the same in both languages). Whole minutes;
// a negative duration counts as 0.
QString formatShiftDuration(std::chrono::milliseconds duration);

// A recorded sale.
struct Sale {
    QString id; // the draft's clientSaleId
    QString number; // terminal code, "-", the terminal's sale count padded to 6 digits
    QString branchId;
    QString terminalId;
    QString shiftId;
    QString cashierId;
    QString cashierName;
    QList<PosCartLine> lines;
    CartTotals totals;
    PosPayment payment;
    QDateTime createdAt;

    bool operator==(const Sale&) const = default;
};

// A sale as the checkout hands it to the repository.
struct SaleDraft {
    QString branchId;
    QString terminalId;
    QString shiftId;
    QString cashierId;
    QString cashierName;
    QList<PosCartLine> lines;
    CartTotals totals;
    PosPayment payment;
    Discount orderDiscount;
    QString clientSaleId; // idempotency key and id of the sale to be

    bool operator==(const SaleDraft&) const = default;
};

// The typed failures of the point-of-sale operations. The screens turn them into texts.
class PosFailure : public Error {
public:
    using Error::Error;
    QString typeName() const override = 0;
};

class PosForbidden : public PosFailure {
public:
    PosForbidden();
    QString typeName() const override { return QStringLiteral("PosForbidden"); }
};

class PosNotFound : public PosFailure {
public:
    // what: "shift", "product", "terminal" or "cashier".
    explicit PosNotFound(QString what);
    const QString& whatMissing() const { return m_what; }
    QString typeName() const override { return QStringLiteral("PosNotFound"); }

private:
    QString m_what;
};

// The row is no longer in the state the operation needs (a shift that is already closed);
// nothing was written.
class PosConflict : public PosFailure {
public:
    // what: "shift".
    explicit PosConflict(QString what);
    const QString& whatConflicts() const { return m_what; }
    QString typeName() const override { return QStringLiteral("PosConflict"); }

private:
    QString m_what;
};

class InsufficientStock : public PosFailure {
public:
    InsufficientStock(QString name, qint64 available, qint64 requested);
    const QString& name() const { return m_name; }
    qint64 available() const { return m_available; }
    qint64 requested() const { return m_requested; }
    QString typeName() const override { return QStringLiteral("InsufficientStock"); }

private:
    QString m_name;
    qint64 m_available;
    qint64 m_requested;
};

class ShiftOpenElsewhere : public PosFailure {
public:
    ShiftOpenElsewhere();
    QString typeName() const override { return QStringLiteral("ShiftOpenElsewhere"); }
};

class TerminalFull : public PosFailure {
public:
    TerminalFull();
    QString typeName() const override { return QStringLiteral("TerminalFull"); }
};

class SignInDeclined : public PosFailure {
public:
    SignInDeclined();
    QString typeName() const override { return QStringLiteral("SignInDeclined"); }
};

class PinLocked : public PosFailure {
public:
    // until: the local time the lock ends.
    explicit PinLocked(QDateTime until);
    const QDateTime& until() const { return m_until; }
    QString typeName() const override { return QStringLiteral("PinLocked"); }

private:
    QDateTime m_until;
};

class InvalidPin : public PosFailure {
public:
    InvalidPin();
    QString typeName() const override { return QStringLiteral("InvalidPin"); }
};

} // namespace tarvo::pos

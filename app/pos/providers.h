#pragma once

#include "core/container.h"
#include "pos/ports.h"
#include "pos/records.h"
#include "pos/session_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

// What the till screens watch: the product list and its filter, the terminal and availability
// reads, today's cashiers, the signed-in cashier's open shift, the clock and the reminder.

namespace tarvo::pos {

// The state of the product filter: no category means all.
struct ProductFilter {
    std::optional<QString> category;
    QString query;

    bool operator==(const ProductFilter&) const = default;
};

// Only the products that may be sold, in the same order.
QList<PosProduct> activeProducts(const QList<PosProduct>& products);
// The distinct categories, sorted by character code; products without one are skipped.
QStringList categoriesOf(const QList<PosProduct>& products);
// The products of the filter's category (when one is chosen) that match its query, in order.
QList<PosProduct> filterProducts(const QList<PosProduct>& products, const ProductFilter& filter);
// A scanned or typed code: the first product whose barcode equals the trimmed code, or else
// the first whose sku does (exactly, with case); nothing for an empty code or no match.
std::optional<PosProduct> findByCode(const QList<PosProduct>& products, const QString& code);

// The branch's sellable products, kept current from the repository's watch.
class PosProductsFeed : public QObject {
    Q_OBJECT
public:
    explicit PosProductsFeed(Container& container);

    bool isLoading() const { return !m_products && !m_error; }
    std::exception_ptr error() const { return m_error; }
    // The active products; empty while loading or after a failure.
    QList<PosProduct> products() const { return m_products.value_or(QList<PosProduct>()); }
    QStringList categories() const { return categoriesOf(products()); }
    QList<PosProduct> filtered(const ProductFilter& filter) const { return filterProducts(products(), filter); }

signals:
    void changed();

private:
    void onDelivered();

    std::unique_ptr<ProductWatch> m_watch;
    std::optional<QList<PosProduct>> m_products;
    std::exception_ptr m_error;
};

class ProductFilterController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const ProductFilter& state() const { return m_state; }
    // Sets the category (nothing for all) and keeps the query.
    void selectCategory(std::optional<QString> category);
    // Sets the query and keeps the category.
    void search(QString query);

signals:
    void changed();

private:
    ProductFilter m_state;
};

// The product list as the grid shows it: the feed's products through the current filter,
// recomputed whenever either changes.
class FilteredProducts : public QObject {
    Q_OBJECT
public:
    explicit FilteredProducts(Container& container);
    const QList<PosProduct>& products() const { return m_products; }

signals:
    void changed();

private:
    void recompute();

    Container* m_container;
    QList<PosProduct> m_products;
};

// This till's terminal.
QCoro::Task<Terminal> loadDeviceTerminal(Container* container);
// This till's terminal with its open shifts; PosNotFound "terminal" when the branch lists none.
QCoro::Task<TerminalAvailability> loadDeviceAvailability(Container* container);
// The cashiers planned for today (the local date at midnight of the point-of-sale clock).
QCoro::Task<QList<ScheduledCashier>> loadScheduledCashiers(Container* container);
// The signed-in cashier's open shift; nothing without a cashier.
QCoro::Task<std::optional<Shift>> loadCashierOpenShift(Container* container);

// The point-of-sale clock: the current time at once, then again every `interval`.
class PosClock : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kInterval = std::chrono::seconds(30);

    explicit PosClock(Container& container, std::chrono::milliseconds interval = kInterval);

    const QDateTime& now() const { return m_now; }
    // Reads the clock now (the timer calls it; tests drive it with a fake clock).
    void tick();

signals:
    void ticked(const QDateTime& now);

private:
    Container* m_container;
    QDateTime m_now;
    QTimer m_timer;
};

// How long the shift reminder stays hidden. Starts over whenever the session's shift changes
// identity, so a new shift is never snoozed.
class ShiftReminderSnooze : public QObject {
    Q_OBJECT
public:
    explicit ShiftReminderSnooze(Container& container);

    const std::optional<QDateTime>& state() const { return m_until; }
    // Hides the reminder for the configured snooze from now.
    void snooze();

signals:
    void changed();

private:
    void onSessionChanged();
    void setUntil(std::optional<QDateTime> until);

    Container* m_container;
    std::optional<QString> m_shiftId;
    std::optional<QDateTime> m_until;
};

// True when the session's shift is open, the reminder is not snoozed at `now`, and the shift
// has run at least `reminderAfter` (exactly that long shows it).
bool showShiftReminder(const PosSession& session, const QDateTime& now, const std::optional<QDateTime>& snoozedUntil,
                       std::chrono::milliseconds reminderAfter);

// Whether the header shows the close-shift reminder; recomputed on every clock value, every
// change of the session and of the snooze.
class ShiftReminder : public QObject {
    Q_OBJECT
public:
    explicit ShiftReminder(Container& container);
    bool isShown() const { return m_shown; }

signals:
    void changed(bool shown);

private:
    void recompute();

    Container* m_container;
    bool m_shown = false;
};

extern const Provider<PosProductsFeed> posProductsProvider;
extern const Provider<ProductFilterController> productFilterProvider;
extern const Provider<FilteredProducts> filteredProductsProvider;
extern const Provider<PosClock> posClockProvider;
extern const Provider<ShiftReminderSnooze> shiftReminderSnoozeProvider;
extern const Provider<ShiftReminder> showShiftReminderProvider;

} // namespace tarvo::pos

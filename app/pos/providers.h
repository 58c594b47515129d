#pragma once

#include "core/container.h"
#include "pos/filtered_products.h"
#include "pos/pos_clock.h"
#include "pos/product_filter.h"
#include "pos/products_feed.h"
#include "pos/records.h"
#include "pos/repository.h"
#include "pos/shift_reminder.h"
#include "pos/shift_reminder_snooze.h"

#include <QCoroTask>

#include <optional>

// What the till screens watch: the product list and its filter, the terminal and availability
// reads, today's cashiers, the signed-in cashier's open shift, the clock and the reminder. Each
// object gets what it uses through its constructor; the providers below do the wiring.

namespace tarvo::pos {

extern const Provider<PosProductsFeed> posProductsProvider;
extern const Provider<ProductFilterController> productFilterProvider;
extern const Provider<FilteredProducts> filteredProductsProvider;
extern const Provider<PosClock> posClockProvider;
extern const Provider<ShiftReminderSnooze> shiftReminderSnoozeProvider;
extern const Provider<ShiftReminder> showShiftReminderProvider;

// The reads a screen makes afresh each time it shows (nothing is kept between visits). Each comes
// in two forms: over what it uses (the screens', which are handed these) and over the container.
// This till's terminal.
[[nodiscard]] QCoro::Task<Terminal> loadDeviceTerminal(PosRepository* repository, QString terminalId);
[[nodiscard]] QCoro::Task<Terminal> loadDeviceTerminal(Container* container);
// This till's terminal with its open shifts; PosNotFound "terminal" when the branch lists none.
[[nodiscard]] QCoro::Task<TerminalAvailability> loadDeviceAvailability(PosRepository* repository, QString branchId,
                                                                       QString terminalId);
[[nodiscard]] QCoro::Task<TerminalAvailability> loadDeviceAvailability(Container* container);
// The cashiers planned for the day of `now` (the local date at midnight).
[[nodiscard]] QCoro::Task<QList<ScheduledCashier>> loadScheduledCashiers(PosRepository* repository, QString branchId,
                                                                         QDateTime now);
// The cashiers planned for today (the local date at midnight of the point-of-sale clock).
[[nodiscard]] QCoro::Task<QList<ScheduledCashier>> loadScheduledCashiers(Container* container);
// The cashier's open shift; nothing without a cashier.
[[nodiscard]] QCoro::Task<std::optional<Shift>> loadCashierOpenShift(PosRepository* repository,
                                                                     std::optional<Cashier> cashier);
// The signed-in cashier's open shift; nothing without a cashier.
[[nodiscard]] QCoro::Task<std::optional<Shift>> loadCashierOpenShift(Container* container);

} // namespace tarvo::pos

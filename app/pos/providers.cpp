#include "pos/providers.h"

#include "pos/ports.h"
#include "pos/session_controller.h"

namespace tarvo::pos {

QCoro::Task<Terminal> loadDeviceTerminal(Container* container)
{
    const QString terminalId = container->read(posConfigProvider).terminalId;
    auto reading = container->read(posRepositoryProvider).deviceTerminal(terminalId);
    co_return co_await std::move(reading);
}

QCoro::Task<TerminalAvailability> loadDeviceAvailability(Container* container)
{
    const PosConfig config = container->read(posConfigProvider);
    auto listing = container->read(posRepositoryProvider).listTerminals(config.branchId);
    QList<TerminalAvailability> terminals = co_await std::move(listing);
    for (const auto& t : terminals) {
        if (t.terminal.id == config.terminalId)
            co_return t;
    }
    throw PosNotFound(QStringLiteral("terminal"));
}

QCoro::Task<QList<ScheduledCashier>> loadScheduledCashiers(Container* container)
{
    const QString branchId = container->read(posConfigProvider).branchId;
    const QDateTime today = QDateTime(posNow(*container).date(), QTime(0, 0), Qt::LocalTime);
    auto reading = container->read(posRepositoryProvider).scheduledCashiers(branchId, today);
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<Shift>> loadCashierOpenShift(Container* container)
{
    const auto& session = container->read(posSessionProvider).state();
    if (!session.cashier)
        co_return std::nullopt;
    const QString cashierId = session.cashier->id;
    auto finding = container->read(posRepositoryProvider).findOpenShift(cashierId);
    co_return co_await std::move(finding);
}

const Provider<PosProductsFeed> posProductsProvider(QStringLiteral("posProductsProvider"), [](Container& c) {
    return std::make_shared<PosProductsFeed>(c.read(posRepositoryProvider), c.read(posConfigProvider).branchId);
});
const Provider<ProductFilterController> productFilterProvider(QStringLiteral("productFilterProvider"), [](Container&) {
    return std::make_shared<ProductFilterController>();
});
const Provider<FilteredProducts> filteredProductsProvider(QStringLiteral("filteredProductsProvider"), [](Container& c) {
    return std::make_shared<FilteredProducts>(c.read(posProductsProvider), c.read(productFilterProvider));
});
const Provider<PosClock> posClockProvider(QStringLiteral("posClockProvider"), [](Container& c) {
    return std::make_shared<PosClock>(c.read(posNowProvider));
});
const Provider<ShiftReminderSnooze> shiftReminderSnoozeProvider(
    QStringLiteral("shiftReminderSnoozeProvider"), [](Container& c) {
        return std::make_shared<ShiftReminderSnooze>(c.read(posSessionProvider), c.read(posNowProvider),
                                                     c.read(posConfigProvider).reminderSnooze);
    });
const Provider<ShiftReminder> showShiftReminderProvider(QStringLiteral("showShiftReminderProvider"), [](Container& c) {
    return std::make_shared<ShiftReminder>(c.read(posSessionProvider), c.read(posClockProvider),
                                           c.read(shiftReminderSnoozeProvider),
                                           c.read(posConfigProvider).shiftReminderAfter);
});

} // namespace tarvo::pos

/*
 * Wires the point-of-sale objects together and runs the one-off reads. Each read has a form over
 * the repository that does the work, and a form over the container that looks up what the first
 * one needs and awaits it. A failure thrown inside a task comes out where its caller awaits it.
 * Ids, times and the cashier are copied into the coroutines, but the repository is a plain pointer
 * that must stay valid until the task is done.
 */
#include "pos/providers.h"

#include "pos/ports.h"
#include "pos/session_controller.h"

namespace tarvo::pos {

QCoro::Task<Terminal> loadDeviceTerminal(PosRepository* repository, QString terminalId)
{
    auto reading = repository->deviceTerminal(terminalId);
    co_return co_await std::move(reading);
}

QCoro::Task<Terminal> loadDeviceTerminal(Container* container)
{
    auto reading = loadDeviceTerminal(&container->read(posRepositoryProvider), container->read(posConfigProvider).terminalId);
    co_return co_await std::move(reading);
}

QCoro::Task<TerminalAvailability> loadDeviceAvailability(PosRepository* repository, QString branchId, QString terminalId)
{
    auto listing = repository->listTerminals(branchId);
    QList<TerminalAvailability> terminals = co_await std::move(listing);
    // The whole branch is listed and the first entry with this id wins; an empty list falls
    // through to the throw.
    for (const auto& t : terminals) {
        if (t.terminal.id == terminalId)
            co_return t;
    }
    throw PosNotFound(QStringLiteral("terminal"));
}

QCoro::Task<TerminalAvailability> loadDeviceAvailability(Container* container)
{
    // The reference is used only before the first suspension: both ids are copied into the inner
    // coroutine's parameters.
    const PosConfig& config = container->read(posConfigProvider);
    auto reading = loadDeviceAvailability(&container->read(posRepositoryProvider), config.branchId, config.terminalId);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<ScheduledCashier>> loadScheduledCashiers(PosRepository* repository, QString branchId, QDateTime now)
{
    const QDateTime local = now.toLocalTime();
    // The day is cut in local time, not UTC: at UTC+7, a `now` of 22:30 UTC on Monday is 05:30 on
    // Tuesday, so Tuesday 00:00 is asked for.
    const QDateTime today = QDateTime(local.date(), QTime(0, 0), Qt::LocalTime);
    auto reading = repository->scheduledCashiers(branchId, today);
    co_return co_await std::move(reading);
}

QCoro::Task<QList<ScheduledCashier>> loadScheduledCashiers(Container* container)
{
    auto reading = loadScheduledCashiers(&container->read(posRepositoryProvider),
                                         container->read(posConfigProvider).branchId, posNow(*container));
    co_return co_await std::move(reading);
}

QCoro::Task<std::optional<Shift>> loadCashierOpenShift(PosRepository* repository, std::optional<Cashier> cashier)
{
    // Without a cashier the repository is not asked at all.
    if (!cashier)
        co_return std::nullopt;
    auto finding = repository->findOpenShift(cashier->id);
    co_return co_await std::move(finding);
}

QCoro::Task<std::optional<Shift>> loadCashierOpenShift(Container* container)
{
    // The cashier is copied out of the session state here, so a sign-out during the wait does not
    // alter whose shift is looked up.
    auto finding = loadCashierOpenShift(&container->read(posRepositoryProvider),
                                        container->read(posSessionProvider).state().cashier);
    co_return co_await std::move(finding);
}

// The factories here name other providers only inside their bodies, which need a Container to run,
// so constructing these globals does not depend on the order in which other globals are
// initialised.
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

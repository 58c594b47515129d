#include "pos/providers.h"

#include <algorithm>

namespace tarvo::pos {

QList<PosProduct> activeProducts(const QList<PosProduct>& products)
{
    QList<PosProduct> out;
    for (const auto& p : products) {
        if (p.active)
            out << p;
    }
    return out;
}

QStringList categoriesOf(const QList<PosProduct>& products)
{
    QStringList out;
    for (const auto& p : products) {
        if (p.category && !out.contains(*p.category))
            out << *p.category;
    }
    // By character code, not by locale.
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
    return out;
}

QList<PosProduct> filterProducts(const QList<PosProduct>& products, const ProductFilter& filter)
{
    QList<PosProduct> out;
    for (const auto& p : products) {
        if (filter.category && p.category != filter.category)
            continue;
        if (p.matches(filter.query))
            out << p;
    }
    return out;
}

std::optional<PosProduct> findByCode(const QList<PosProduct>& products, const QString& code)
{
    const QString c = code.trimmed();
    if (c.isEmpty())
        return std::nullopt;
    for (const auto& p : products) {
        if (p.barcode == c)
            return p;
    }
    for (const auto& p : products) {
        if (p.sku == c)
            return p;
    }
    return std::nullopt;
}

PosProductsFeed::PosProductsFeed(Container& container)
{
    const QString branchId = container.read(posConfigProvider).branchId;
    m_watch = container.read(posRepositoryProvider).watchProducts(branchId);
    connect(m_watch.get(), &ProductWatch::changed, this, &PosProductsFeed::onDelivered);
    if (m_watch->latest() || m_watch->error())
        onDelivered();
}

void PosProductsFeed::onDelivered()
{
    if (m_watch->latest()) {
        m_products = activeProducts(*m_watch->latest());
        m_error = nullptr;
    } else {
        m_products.reset();
        m_error = m_watch->error();
    }
    emit changed();
}

void ProductFilterController::selectCategory(std::optional<QString> category)
{
    m_state = ProductFilter{std::move(category), m_state.query};
    emit changed();
}

void ProductFilterController::search(QString query)
{
    m_state = ProductFilter{m_state.category, std::move(query)};
    emit changed();
}

FilteredProducts::FilteredProducts(Container& container) : m_container(&container)
{
    connect(&container.read(posProductsProvider), &PosProductsFeed::changed, this, &FilteredProducts::recompute);
    connect(&container.read(productFilterProvider), &ProductFilterController::changed, this,
            &FilteredProducts::recompute);
    m_products = m_container->read(posProductsProvider).filtered(m_container->read(productFilterProvider).state());
}

void FilteredProducts::recompute()
{
    m_products = m_container->read(posProductsProvider).filtered(m_container->read(productFilterProvider).state());
    emit changed();
}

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

PosClock::PosClock(Container& container, std::chrono::milliseconds interval) : m_container(&container)
{
    m_now = posNow(container);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &PosClock::tick);
    m_timer.start();
}

void PosClock::tick()
{
    m_now = posNow(*m_container);
    emit ticked(m_now);
}

ShiftReminderSnooze::ShiftReminderSnooze(Container& container) : m_container(&container)
{
    auto& session = container.read(posSessionProvider);
    m_shiftId = session.state().shiftId();
    connect(&session, &PosSessionController::changed, this, &ShiftReminderSnooze::onSessionChanged);
}

void ShiftReminderSnooze::onSessionChanged()
{
    const auto shiftId = m_container->read(posSessionProvider).state().shiftId();
    if (shiftId == m_shiftId)
        return;
    m_shiftId = shiftId;
    setUntil(std::nullopt);
}

void ShiftReminderSnooze::snooze()
{
    const auto snoozeFor = m_container->read(posConfigProvider).reminderSnooze;
    setUntil(posNow(*m_container).addMSecs(snoozeFor.count()));
}

void ShiftReminderSnooze::setUntil(std::optional<QDateTime> until)
{
    m_until = std::move(until);
    emit changed();
}

bool showShiftReminder(const PosSession& session, const QDateTime& now, const std::optional<QDateTime>& snoozedUntil,
                       std::chrono::milliseconds reminderAfter)
{
    if (!session.shift || !session.shift->isOpen())
        return false;
    if (snoozedUntil && now < *snoozedUntil)
        return false;
    return session.shift->durationAt(now) >= reminderAfter;
}

ShiftReminder::ShiftReminder(Container& container) : m_container(&container)
{
    connect(&container.read(posClockProvider), &PosClock::ticked, this, &ShiftReminder::recompute);
    connect(&container.read(posSessionProvider), &PosSessionController::changed, this, &ShiftReminder::recompute);
    connect(&container.read(shiftReminderSnoozeProvider), &ShiftReminderSnooze::changed, this,
            &ShiftReminder::recompute);
    recompute();
}

void ShiftReminder::recompute()
{
    const bool shown = showShiftReminder(m_container->read(posSessionProvider).state(),
                                         m_container->read(posClockProvider).now(),
                                         m_container->read(shiftReminderSnoozeProvider).state(),
                                         m_container->read(posConfigProvider).shiftReminderAfter);
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit changed(shown);
}

const Provider<PosProductsFeed> posProductsProvider(QStringLiteral("posProductsProvider"), [](Container& c) {
    return std::make_shared<PosProductsFeed>(c);
});
const Provider<ProductFilterController> productFilterProvider(QStringLiteral("productFilterProvider"), [](Container&) {
    return std::make_shared<ProductFilterController>();
});
const Provider<FilteredProducts> filteredProductsProvider(QStringLiteral("filteredProductsProvider"), [](Container& c) {
    return std::make_shared<FilteredProducts>(c);
});
const Provider<PosClock> posClockProvider(QStringLiteral("posClockProvider"), [](Container& c) {
    return std::make_shared<PosClock>(c);
});
const Provider<ShiftReminderSnooze> shiftReminderSnoozeProvider(QStringLiteral("shiftReminderSnoozeProvider"),
                                                                [](Container& c) {
                                                                    return std::make_shared<ShiftReminderSnooze>(c);
                                                                });
const Provider<ShiftReminder> showShiftReminderProvider(QStringLiteral("showShiftReminderProvider"), [](Container& c) {
    return std::make_shared<ShiftReminder>(c);
});

} // namespace tarvo::pos

/*
 * Answers the till's repository calls from lists in memory and lets a test hold, fail and count
 * those calls. Stock and shift totals are summed on reading, from the movements and the sales, so
 * the two cannot drift apart. A coroutine call first awaits enter(), which counts it, may make it
 * wait and may throw before anything is written. It then does its work and ends with leave(),
 * which throws a failure meant for after the write. Stored times become local, and cashier names
 * are looked up, only on the way out. A sale also sends fresh products to the open watches.
 */
#include "testing/pos/in_memory_pos_repository.h"

#include "core/random.h"
#include "core/texts.h"

#include <algorithm>

namespace tarvo::pos::testing {

namespace {

// A note of spaces alone counts as no note.
std::optional<QString> trimmedNote(const std::optional<QString>& notes)
{
    if (!notes)
        return std::nullopt;
    const QString t = notes->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

std::optional<QDateTime> local(const std::optional<QDateTime>& t)
{
    return t ? std::optional<QDateTime>(t->toLocalTime()) : std::nullopt;
}

// Stands in for the name of a cashier who is no longer stored, in the language set at the time of
// reading.
QString formerCashier()
{
    return currentLanguage() == Language::Indonesian ? QStringLiteral("Kasir lama") : QStringLiteral("Former cashier");
}

} // namespace

// The clock is kept by address, so it must outlive the repository.
InMemoryPosRepository::InMemoryPosRepository(QString branchId, QString terminalId, const Clock& clock)
    : m_branchId(std::move(branchId)), m_terminalId(std::move(terminalId)), m_clock(&clock)
{
}

InMemoryPosRepository::~InMemoryPosRepository() = default;

// ---------------------------------------------------------------- seeding

void InMemoryPosRepository::addTerminal(Terminal terminal)
{
    // Adding a terminal with a known id replaces the old one, so ids stay unique.
    removeTerminal(terminal.id);
    m_terminals.push_back(std::move(terminal));
}

void InMemoryPosRepository::removeTerminal(const QString& terminalId)
{
    std::erase_if(m_terminals, [&](const Terminal& t) { return t.id == terminalId; });
}

void InMemoryPosRepository::addCashier(Cashier cashier, std::optional<QString> pin, bool active, bool onRoster,
                                       QString branchId)
{
    removeCashier(cashier.id);
    m_cashiers.push_back(StoredCashier{std::move(cashier), branchOr(branchId), std::move(pin), active, onRoster});
}

// Shifts and sales of the cashier stay and read with the former cashier's name from then on. A PIN
// lockout stays too, since it is kept by id.
void InMemoryPosRepository::removeCashier(const QString& cashierId)
{
    std::erase_if(m_cashiers, [&](const StoredCashier& c) { return c.cashier.id == cashierId; });
}

void InMemoryPosRepository::setCashierActive(const QString& cashierId, bool active)
{
    for (auto& c : m_cashiers) {
        if (c.cashier.id == cashierId)
            c.active = active;
    }
}

void InMemoryPosRepository::setOnRoster(const QString& cashierId, bool onRoster)
{
    for (auto& c : m_cashiers) {
        if (c.cashier.id == cashierId)
            c.onRoster = onRoster;
    }
}

// The opening stock becomes a movement and the catalogue entry keeps 0. A product added with 12
// thus gets one movement of +12, and later sales subtract from that sum.
void InMemoryPosRepository::addProduct(PosProduct product)
{
    const qint64 opening = product.stock;
    const QString key = product.stockKey();
    product.stock = 0;
    // The product must be in the catalogue before addStock() runs, which looks up the item id
    // there.
    m_catalogue.push_back(product);
    if (opening != 0)
        addStock(key, opening);
}

// Watches are not told of the change; notifyChanged() does that. A key that no product has serves
// as the item id itself, and where several products share a key the last one gives its id.
void InMemoryPosRepository::addStock(const QString& stockKey, qint64 delta, QString branchId)
{
    QString itemId = stockKey;
    for (const auto& p : m_catalogue) {
        if (p.stockKey() == stockKey)
            itemId = p.id;
    }
    m_movements.push_back(StockMovement{uuidV7(), branchOr(branchId), itemId, stockKey, delta,
                                        QStringLiteral("adjustment"), std::nullopt});
}

void InMemoryPosRepository::addShift(Shift shift)
{
    // Times are stored in UTC, and readShift() turns them back to local time. No rule of
    // openShift() is applied here, so a test can seed several open shifts for one cashier.
    shift.openedAt = shift.openedAt.toUTC();
    if (shift.closedAt)
        shift.closedAt = shift.closedAt->toUTC();
    m_shifts.push_back(StoredShift{std::move(shift), std::nullopt});
}

void InMemoryPosRepository::notifyChanged()
{
    broadcast();
}

// Sends this list to every live watch, whatever its branch, and leaves the stored stock alone. The
// next broadcast() replaces it with the real figures.
void InMemoryPosRepository::deliverToWatches(const QList<PosProduct>& products)
{
    std::erase_if(m_watches, [](const Watch& w) { return w.watch.isNull(); });
    for (auto& w : m_watches)
        w.watch->deliver(products);
}

// ---------------------------------------------------------------- inspection

QList<Sale> InMemoryPosRepository::sales() const
{
    QList<Sale> out;
    for (const auto& s : m_sales)
        out << readSale(s);
    return out;
}

// Movements carry a sign, so +12 and a sale of 3 give 9. A key without movements gives 0, and the
// sum may go below zero.
qint64 InMemoryPosRepository::stockOf(const QString& stockKey, QString branchId) const
{
    const QString branch = branchOr(branchId);
    qint64 sum = 0;
    for (const auto& m : m_movements) {
        if (m.branchId == branch && m.stockKey == stockKey)
            sum += m.delta;
    }
    return sum;
}

std::optional<QString> InMemoryPosRepository::forceClosedBy(const QString& shiftId) const
{
    for (const auto& s : m_shifts) {
        if (s.shift.id == shiftId)
            return s.forceClosedBy;
    }
    return std::nullopt;
}

int InMemoryPosRepository::callCount(RepoOp op) const
{
    const auto it = m_calls.find(op);
    return it == m_calls.end() ? 0 : it->second;
}

// Counts only watches whose owner still holds them, as destroyed ones stay in the list until the
// next delivery.
int InMemoryPosRepository::watchCount() const
{
    return int(std::count_if(m_watches.begin(), m_watches.end(), [](const Watch& w) { return !w.watch.isNull(); }));
}

// ---------------------------------------------------------------- failure injection

void InMemoryPosRepository::failNext(RepoOp op, std::exception_ptr error, FailAt at)
{
    // Each operation has room for one failure; a second one set before the first is used replaces
    // it.
    m_failures[op] = Injected{std::move(error), at};
}

// Only the next call of this operation waits; those after it pass even while the first is held.
void InMemoryPosRepository::holdNext(RepoOp op)
{
    m_holds[op] = Hold{};
}

// Releasing before the held call has arrived drops the hold, and that call then runs through.
void InMemoryPosRepository::release(RepoOp op)
{
    const auto it = m_holds.find(op);
    if (it == m_holds.end())
        return;
    it->second.released.set();
    m_holds.erase(it);
}

// Every coroutine operation begins here. The order is count, hold, failure: a held call is already
// counted, and a failure set while it waits still strikes it.
QCoro::Task<InMemoryPosRepository::Due> InMemoryPosRepository::enter(RepoOp op)
{
    m_calls[op] += 1;
    if (auto hold = m_holds.find(op); hold != m_holds.end() && !hold->second.claimed) {
        hold->second.claimed = true;
        // The copy is needed because release() erases the map entry while this call is suspended,
        // which would leave a reference dangling.
        const AsyncEvent released = hold->second.released; // shares the event's state
        co_await released.wait();
    }
    Due due;
    if (auto f = m_failures.find(op); f != m_failures.end()) {
        const Injected injected = f->second;
        // Taken out before it is thrown, so a failure strikes one call and a retry goes through.
        m_failures.erase(f);
        if (injected.at == FailAt::beforeWriting)
            std::rethrow_exception(injected.error);
        due.afterWriting = injected.error;
    }
    co_return due;
}

// Reached only once the operation has done its work. If the operation throws an error of its own
// first, the injected one is lost, since enter() has already removed it.
void InMemoryPosRepository::leave(const Due& due)
{
    if (due.afterWriting)
        std::rethrow_exception(due.afterWriting);
}

// ---------------------------------------------------------------- reading helpers

const InMemoryPosRepository::StoredCashier* InMemoryPosRepository::findCashier(const QString& cashierId) const
{
    // The pointer leads into the stored list, so use it before cashiers are added or removed.
    for (const auto& c : m_cashiers) {
        if (c.cashier.id == cashierId)
            return &c;
    }
    return nullptr;
}

QString InMemoryPosRepository::cashierNameOf(const QString& cashierId) const
{
    const StoredCashier* c = findCashier(cashierId);
    return c ? c->cashier.name : formerCashier();
}

// The key is a cashier's id or, for PINs given without a cashier, the terminal's key from
// verifyTerminalPin().
bool InMemoryPosRepository::isLocked(const QString& cashierId) const
{
    const auto it = m_lockouts.find(cashierId);
    return it != m_lockouts.end() && it->second.isLocked(now());
}

// The cashiers who can sign in at this terminal: active, on the roster and of the repository's own
// branch. Equal names keep the order in which they were added.
QList<Cashier> InMemoryPosRepository::roster() const
{
    QList<Cashier> out;
    for (const auto& c : m_cashiers) {
        if (c.active && c.onRoster && c.branchId == m_branchId)
            out << c.cashier;
    }
    std::stable_sort(out.begin(), out.end(), [](const Cashier& a, const Cashier& b) { return a.name < b.name; });
    return out;
}

Shift InMemoryPosRepository::readShift(const StoredShift& stored) const
{
    Shift shift = stored.shift;
    shift.cashierName = cashierNameOf(shift.cashierId);
    shift.openedAt = shift.openedAt.toLocalTime();
    shift.closedAt = local(shift.closedAt);
    // Totals in the stored shift are ignored, also those given to addShift(); they are built anew
    // from the sales that name this shift.
    shift.totalTransactions = 0;
    shift.totalSales = shift.cashSales = shift.cardSales = shift.qrisSales = 0;
    for (const auto& s : m_sales) {
        if (s.sale.shiftId == shift.id)
            shift = shift.recordSale(s.sale.payment.method, s.sale.totals.total);
    }
    return shift;
}

Sale InMemoryPosRepository::readSale(const StoredSale& stored) const
{
    Sale sale = stored.sale;
    sale.cashierName = cashierNameOf(sale.cashierId);
    sale.createdAt = sale.createdAt.toLocalTime();
    return sale;
}

// Callers look the shift up after their co_await and use the pointer without suspending again, so
// no other call can move the list under it.
InMemoryPosRepository::StoredShift* InMemoryPosRepository::findShift(const QString& shiftId)
{
    for (auto& s : m_shifts) {
        if (s.shift.id == shiftId)
            return &s;
    }
    return nullptr;
}

// Inactive products are left out. Products that share a stock key all show the same sum, because
// movements are added up by key.
QList<PosProduct> InMemoryPosRepository::productsOf(const QString& branchId) const
{
    QList<PosProduct> out;
    for (const auto& p : m_catalogue) {
        if (p.active)
            out << p.withStock(stockOf(p.stockKey(), branchId));
    }
    std::stable_sort(out.begin(), out.end(), [](const PosProduct& a, const PosProduct& b) { return a.name < b.name; });
    return out;
}

// Unlike deliverToWatches(), this works out the list for each watch from its own branch.
void InMemoryPosRepository::broadcast()
{
    std::erase_if(m_watches, [](const Watch& w) { return w.watch.isNull(); });
    for (auto& w : m_watches)
        w.watch->deliver(productsOf(w.branchId));
}

// ---------------------------------------------------------------- the repository

std::unique_ptr<ProductWatch> InMemoryPosRepository::watchProducts(QString branchId)
{
    // This is no coroutine and does not pass through enter(), so it counts itself and cannot be
    // held. An injected failure reaches the watch instead of being thrown, whichever moment it was
    // set for.
    m_calls[RepoOp::watchProducts] += 1;
    auto watch = std::make_unique<ProductWatch>();
    if (auto f = m_failures.find(RepoOp::watchProducts); f != m_failures.end()) {
        const auto error = f->second.error;
        m_failures.erase(f);
        watch->fail(error);
    } else {
        watch->deliver(productsOf(branchId));
    }
    // A failed watch is registered too, so it gets products at the next broadcast. The caller owns
    // the watch, and the list only notes where it is.
    m_watches.push_back(Watch{branchId, watch.get()});
    return watch;
}

QCoro::Task<Terminal> InMemoryPosRepository::deviceTerminal(QString terminalId)
{
    auto entering = enter(RepoOp::deviceTerminal);
    const auto after = co_await std::move(entering);
    for (const auto& t : m_terminals) {
        if (t.id == terminalId) {
            // A failure set for after the write shows only when the terminal exists; otherwise the
            // caller gets PosNotFound.
            leave(after);
            co_return t;
        }
    }
    throw PosNotFound(QStringLiteral("terminal"));
}

QCoro::Task<QList<TerminalAvailability>> InMemoryPosRepository::listTerminals(QString branchId)
{
    auto entering = enter(RepoOp::listTerminals);
    const auto after = co_await std::move(entering);
    QList<TerminalAvailability> out;
    for (const auto& t : m_terminals) {
        if (t.branchId != branchId)
            continue;
        TerminalAvailability a{t, {}, std::nullopt};
        std::vector<const StoredShift*> open;
        for (const auto& s : m_shifts) {
            if (s.shift.terminalId != t.id)
                continue;
            // The last activity is the latest opening of a shift or sale, open or closed; closing
            // a shift does not count. A shift opened at 08:00 with a sale at 09:30 gives 09:30.
            if (!a.lastActiveAt || s.shift.openedAt > *a.lastActiveAt)
                a.lastActiveAt = s.shift.openedAt;
            if (s.shift.isOpen())
                open.push_back(&s);
        }
        // The longest open shift comes first.
        std::stable_sort(open.begin(), open.end(),
                         [](const StoredShift* x, const StoredShift* y) { return x->shift.openedAt < y->shift.openedAt; });
        for (const StoredShift* s : open) {
            a.openShifts << TerminalOpenShift{s->shift.id, s->shift.cashierId, cashierNameOf(s->shift.cashierId),
                                              s->shift.openedAt.toLocalTime()};
        }
        for (const auto& s : m_sales) {
            if (s.sale.terminalId == t.id && (!a.lastActiveAt || s.sale.createdAt > *a.lastActiveAt))
                a.lastActiveAt = s.sale.createdAt;
        }
        a.lastActiveAt = local(a.lastActiveAt);
        out << a;
    }
    std::stable_sort(out.begin(), out.end(), [](const TerminalAvailability& x, const TerminalAvailability& y) {
        return x.terminal.code < y.terminal.code;
    });
    leave(after);
    co_return out;
}

QCoro::Task<QList<Cashier>> InMemoryPosRepository::terminalCashiers()
{
    auto entering = enter(RepoOp::terminalCashiers);
    const auto after = co_await std::move(entering);
    const bool ownTerminal = std::any_of(m_terminals.begin(), m_terminals.end(),
                                         [&](const Terminal& t) { return t.id == m_terminalId; });
    // The terminal given to the constructor must also have been added, or the roster is refused.
    if (!ownTerminal)
        throw PosNotFound(QStringLiteral("terminal"));
    QList<Cashier> out = roster();
    leave(after);
    co_return out;
}

QCoro::Task<QList<ScheduledCashier>> InMemoryPosRepository::scheduledCashiers(QString branchId, QDateTime day)
{
    Q_UNUSED(day); // every active cashier is planned for the whole of every day
    auto entering = enter(RepoOp::scheduledCashiers);
    const auto after = co_await std::move(entering);
    QList<Cashier> cashiers;
    // Unlike roster(), this takes the branch from the caller and includes active cashiers who are
    // off the roster.
    for (const auto& c : m_cashiers) {
        if (c.active && c.branchId == branchId)
            cashiers << c.cashier;
    }
    std::stable_sort(cashiers.begin(), cashiers.end(), [](const Cashier& a, const Cashier& b) { return a.name < b.name; });
    QList<ScheduledCashier> out;
    for (const auto& c : cashiers)
        out << ScheduledCashier{c, QStringLiteral("Shift"), QStringLiteral("00:00"), QStringLiteral("23:59")};
    leave(after);
    co_return out;
}

QCoro::Task<Cashier> InMemoryPosRepository::verifyPin(QString cashierId, QString pin)
{
    auto entering = enter(RepoOp::verifyPin);
    const auto after = co_await std::move(entering);
    const StoredCashier* c = findCashier(cashierId);
    if (!c || !c->active)
        throw PosNotFound(QStringLiteral("cashier"));
    // The lock is checked before the PIN, so even the right PIN is refused until it runs out.
    const auto held = m_lockouts.find(cashierId);
    if (held != m_lockouts.end() && held->second.isLocked(now()))
        throw PinLocked(held->second.lockedUntil->toLocalTime());
    // A cashier without a PIN matches nothing, so any attempt for them counts as wrong.
    if (c->pin && *c->pin == pin) {
        // A right PIN clears the wrong attempts counted so far, even if leave() then throws.
        m_lockouts.erase(cashierId);
        const Cashier cashier = c->cashier;
        leave(after);
        co_return cashier;
    }
    // The first wrong PIN creates an empty lockout to count from. The attempt that brings on the
    // lock throws PinLocked rather than InvalidPin.
    const PinLockout lockout = afterWrongPin(m_lockouts[cashierId], now());
    m_lockouts[cashierId] = lockout;
    if (lockout.lockedUntil)
        throw PinLocked(lockout.lockedUntil->toLocalTime());
    throw InvalidPin();
}

// With a cashier given, the PIN is checked against that cashier alone; without one, it must single
// out one cashier of the roster.
QCoro::Task<Cashier> InMemoryPosRepository::verifyTerminalPin(std::optional<QString> cashierId, QString pin)
{
    auto entering = enter(RepoOp::verifyTerminalPin);
    const auto after = co_await std::move(entering);
    const bool ownTerminal = std::any_of(m_terminals.begin(), m_terminals.end(),
                                         [&](const Terminal& t) { return t.id == m_terminalId; });
    if (!ownTerminal)
        throw PosNotFound(QStringLiteral("terminal"));
    const QList<Cashier> cashiers = roster();
    if (cashierId) {
        const bool onRoster = std::any_of(cashiers.begin(), cashiers.end(),
                                          [&](const Cashier& c) { return c.id == *cashierId; });
        // Someone off the roster gets the same error as for a wrong PIN, and nothing is counted
        // against anyone.
        if (!onRoster)
            throw InvalidPin();
        // This also counts as a verifyPin call and meets the holds and failures set for that
        // operation. Wrong PINs count against the cashier here, not the terminal.
        auto verifying = verifyPin(*cashierId, pin);
        Cashier cashier = co_await std::move(verifying);
        leave(after);
        co_return cashier;
    }
    // Terminal and cashier lockouts share one map, and the prefix sets the terminal's key apart
    // from plain cashier ids.
    if (isLocked(QStringLiteral("terminal:") + m_terminalId))
        throw PinLocked(m_lockouts[QStringLiteral("terminal:") + m_terminalId].lockedUntil->toLocalTime());
    std::optional<Cashier> match;
    int matches = 0;
    for (const auto& c : cashiers) {
        const StoredCashier* stored = findCashier(c.id);
        // Locked cashiers are passed over, so their right PIN counts as no match and adds to the
        // terminal's wrong attempts.
        if (isLocked(c.id) || !stored->pin || *stored->pin != pin)
            continue;
        ++matches;
        match = c;
    }
    // Wrong PINs given without a cashier count against the terminal.
    const QString terminalKey = QStringLiteral("terminal:") + m_terminalId;
    // Two cashiers with the same PIN give 2 matches, and since the PIN does not tell who is there,
    // it is refused like a wrong one.
    if (matches != 1) {
        const PinLockout lockout = afterWrongPin(m_lockouts[terminalKey], now());
        m_lockouts[terminalKey] = lockout;
        if (lockout.isLocked(now()))
            throw PinLocked(lockout.lockedUntil->toLocalTime());
        throw InvalidPin();
    }
    m_lockouts.erase(terminalKey);
    leave(after);
    co_return *match;
}

QCoro::Task<std::optional<Shift>> InMemoryPosRepository::findOpenShift(QString cashierId)
{
    auto entering = enter(RepoOp::findOpenShift);
    const auto after = co_await std::move(entering);
    const StoredShift* oldest = nullptr;
    for (const auto& s : m_shifts) {
        // Seeding can leave a cashier with several open shifts; the earliest wins, and of two
        // opened at the same time the one stored first.
        if (s.shift.cashierId == cashierId && s.shift.isOpen() && (!oldest || s.shift.openedAt < oldest->shift.openedAt))
            oldest = &s;
    }
    std::optional<Shift> out = oldest ? std::optional<Shift>(readShift(*oldest)) : std::nullopt;
    leave(after);
    co_return out;
}

QCoro::Task<Shift> InMemoryPosRepository::getShift(QString shiftId)
{
    auto entering = enter(RepoOp::getShift);
    const auto after = co_await std::move(entering);
    const StoredShift* s = findShift(shiftId);
    if (!s)
        throw PosNotFound(QStringLiteral("shift"));
    Shift out = readShift(*s);
    leave(after);
    co_return out;
}

QCoro::Task<Shift> InMemoryPosRepository::openShift(QString branchId, Cashier cashier, std::optional<QString> notes,
                                                    qint64 openingCash, QString terminalId)
{
    auto entering = enter(RepoOp::openShift);
    const auto after = co_await std::move(entering);
    const auto terminal = std::find_if(m_terminals.begin(), m_terminals.end(),
                                       [&](const Terminal& t) { return t.id == terminalId; });
    if (terminal == m_terminals.end())
        throw PosNotFound(QStringLiteral("terminal"));
    // One open shift per cashier, counted over all terminals and branches. This is checked before
    // the room at the terminal, so it decides the error when both rules are broken.
    const bool openElsewhere = std::any_of(m_shifts.begin(), m_shifts.end(), [&](const StoredShift& s) {
        return s.shift.cashierId == cashier.id && s.shift.isOpen();
    });
    if (openElsewhere)
        throw ShiftOpenElsewhere();
    const auto openHere = std::count_if(m_shifts.begin(), m_shifts.end(), [&](const StoredShift& s) {
        return s.shift.terminalId == terminalId && s.shift.isOpen();
    });
    // With maxShifts at 2, a second shift opens while one is open, and a third is refused.
    if (openHere >= terminal->maxShifts)
        throw TerminalFull();
    Shift shift;
    // The id takes its time from the repository's clock, so it follows the time the test sets.
    shift.id = uuidV7(m_clock->nowMs());
    shift.branchId = branchId;
    shift.terminalId = terminalId;
    shift.cashierId = cashier.id;
    shift.openedAt = now();
    shift.openingCash = openingCash;
    shift.status = ShiftStatus::open;
    shift.branchName = terminal->branchName;
    shift.openingNotes = trimmedNote(notes);
    m_shifts.push_back(StoredShift{shift, std::nullopt});
    // Read back from the store, so the name comes from the stored cashiers and not from the
    // cashier passed in.
    Shift out = readShift(m_shifts.back());
    leave(after);
    co_return out;
}

// Shared by closeShift() and forceCloseShift(). The check comes before any change, so a refused
// close leaves the shift as it was.
Shift InMemoryPosRepository::closeStored(StoredShift& stored, qint64 closingCash, const std::optional<QString>& notes)
{
    // A closed shift keeps its counted cash and notes.
    if (!stored.shift.isOpen())
        throw PosConflict(QStringLiteral("shift"));
    stored.shift.status = ShiftStatus::closed;
    stored.shift.closedAt = now();
    stored.shift.closingCash = closingCash;
    stored.shift.closingNotes = trimmedNote(notes);
    return readShift(stored);
}

QCoro::Task<Shift> InMemoryPosRepository::closeShift(QString shiftId, qint64 closingCash, std::optional<QString> notes)
{
    auto entering = enter(RepoOp::closeShift);
    const auto after = co_await std::move(entering);
    StoredShift* s = findShift(shiftId);
    if (!s)
        throw PosNotFound(QStringLiteral("shift"));
    Shift out = closeStored(*s, closingCash, notes);
    leave(after);
    co_return out;
}

QCoro::Task<Shift> InMemoryPosRepository::forceCloseShift(QString shiftId, qint64 closingCash,
                                                          std::optional<QString> notes, Cashier supervisor)
{
    auto entering = enter(RepoOp::forceCloseShift);
    const auto after = co_await std::move(entering);
    StoredShift* s = findShift(shiftId);
    if (!s)
        throw PosNotFound(QStringLiteral("shift"));
    // Cashiers may close their own shift this way without being a supervisor, and are then
    // recorded as the one who forced it.
    if (!supervisor.isSupervisor() && supervisor.id != s->shift.cashierId)
        throw PosForbidden();
    Shift out = closeStored(*s, closingCash, notes);
    // Set only after the close has succeeded, so a conflict does not overwrite who closed the
    // shift before.
    s->forceClosedBy = supervisor.id;
    leave(after);
    co_return out;
}

QCoro::Task<Sale> InMemoryPosRepository::createSale(SaleDraft draft)
{
    m_drafts << draft; // also the drafts of calls that are made to fail
    auto entering = enter(RepoOp::createSale);
    const auto after = co_await std::move(entering);
    // A repeated client id returns the first sale and takes no stock again, even if the shift has
    // closed since. A retry after a failure set for after the write therefore finds its sale here.
    for (const auto& s : m_sales) {
        if (s.sale.id == draft.clientSaleId) {
            Sale existing = readSale(s);
            leave(after);
            co_return existing;
        }
    }
    const StoredShift* shift = findShift(draft.shiftId);
    // A closed shift or one of another branch is reported as not found, like an unknown one.
    if (!shift || !shift->shift.isOpen() || shift->shift.branchId != draft.branchId)
        throw PosNotFound(QStringLiteral("shift"));

    // Nothing is awaited from here to the end, so no other call can take stock between this check
    // and the movements below.
    checkStock(draft.lines, productsOf(draft.branchId));
    const auto terminal = std::find_if(m_terminals.begin(), m_terminals.end(),
                                       [&](const Terminal& t) { return t.id == draft.terminalId; });
    if (terminal == m_terminals.end())
        throw PosNotFound(QStringLiteral("terminal"));

    // Numbering goes by the terminal's code over all sales. A number that yields no count for this
    // code is taken as 0, as is the start with no sales.
    qint64 highest = 0;
    for (const StoredSale& s : m_sales)
        highest = std::max(highest, saleCountOf(s.sale.number, terminal->code).value_or(0));
    Sale sale;
    sale.id = draft.clientSaleId;
    sale.number = saleNumber(terminal->code, highest);
    sale.branchId = draft.branchId;
    sale.terminalId = draft.terminalId;
    sale.shiftId = draft.shiftId;
    sale.cashierId = draft.cashierId;
    sale.lines = draft.lines;
    sale.totals = draft.totals;
    sale.payment = draft.payment;
    sale.createdAt = now();
    // The sale, its lines and the stock it takes, all at once.
    m_sales.push_back(StoredSale{sale});
    // Each line takes stock under its own movement id, numbered from 1: the third line of sale S
    // becomes S-3, and a quantity of 2 is written as -2.
    for (qsizetype i = 0; i < draft.lines.size(); ++i) {
        const auto& line = draft.lines[i];
        m_movements.push_back(StockMovement{sale.id + QStringLiteral("-") + QString::number(i + 1), draft.branchId,
                                            line.productId, line.stockKey(), -qint64(line.qty),
                                            QStringLiteral("pos_sale"), sale.id});
    }
    // Watches get the lower stock before leave() can throw, so they show the sale even when the
    // caller sees a failure.
    broadcast();
    Sale out = readSale(m_sales.back());
    leave(after);
    co_return out;
}

namespace {
// Lets tests written against the general harness run on the repository in memory, with the seed
// loaded on construction and the inspection calls passed straight on.
class InMemoryHarness final : public PosRepositoryHarness {
public:
    InMemoryHarness(const PosSeed& seed, const Clock& clock) : m_repository(seed.branchId, seed.terminalId, clock)
    {
        for (const auto& t : seed.terminals)
            m_repository.addTerminal(t);
        for (const auto& c : seed.cashiers)
            m_repository.addCashier(c.cashier, c.pin, c.active, c.onRoster, c.branchId);
        // Opening stock is booked without naming a branch, the same way stockOf() below asks for
        // it.
        for (const auto& p : seed.products)
            m_repository.addProduct(p);
    }
    PosRepository& repository() override { return m_repository; }
    void removeCashier(const QString& cashierId) override { m_repository.removeCashier(cashierId); }
    qint64 stockOf(const QString& stockKey) override { return m_repository.stockOf(stockKey); }
    int saleCount() override { return int(m_repository.sales().size()); }

private:
    InMemoryPosRepository m_repository;
};
} // namespace

// Each call builds a separate repository, so nothing carries over between harnesses. The clock
// must outlive the result.
std::unique_ptr<PosRepositoryHarness> InMemoryPosRepositoryFactory::make(const PosSeed& seed, const Clock& clock)
{
    return std::make_unique<InMemoryHarness>(seed, clock);
}

} // namespace tarvo::pos::testing

/*
 * Serves the point of sale from the till's local database: reads are SQL over the statements kept
 * by m_store, and writes go as rows through m_replica. Public writes such as createSale() and
 * closeShift() queue a matching "Now" method on m_writes, so no other queued write slips in
 * between a method's checks and its own rows. PIN checks have their own queue, m_pinChecks.
 * notifyWrites() takes the product changes noted in the store and raises them on m_signal, which
 * wakes the lists handed out by watchProducts(). dispose() ends those announcements.
 */
#include "pos_till/local_pos_repository.h"

#include "core/iso_time.h"
#include "core/random.h"
#include "core/texts.h"
#include "pos/rules.h"
#include "pos_till/sale_rows.h"
#include "pos_till/till_log.h"

#include <QMetaObject>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <initializer_list>

namespace tarvo::till {

using namespace tarvo::pos;
using sync::ChangeOp;
using sync::LocalWrite;
using sync::SyncScope;

namespace {

// The stock of a product at the branch is one row of the till's stock table (till_stock.h),
// the sum of the deltas of the product's movements there.
const QString kProductColumns = QStringLiteral(
    "SELECT i.id, i.name, i.sku, i.price, i.category, i.unit, i.image_url, i.is_active, v.id AS variant_id, "
    "v.name AS variant_name, v.sku AS variant_sku, v.barcode, v.price AS variant_price, "
    "v.is_active AS variant_active, COALESCE((SELECT s.qty FROM till_stock s WHERE s.branch_id = ? "
    "AND s.item_id = i.id AND s.stock_key = COALESCE(v.id, i.id)), 0) AS stock ");

// An item without variants gives one row whose variant columns are null, and COALESCE(v.is_active,
// 1) lets it through. An item with three variants, one of them inactive, gives two rows.
const QString kProductsSql = kProductColumns + QStringLiteral(
    "FROM catalog_items i LEFT JOIN catalog_item_variants v ON v.item_id = i.id "
    "WHERE i.is_active = 1 AND COALESCE(v.is_active, 1) = 1 ORDER BY i.name, v.name");

// The same products, found by stock keys: a variant by its id, or an item by its id (which
// is a product only while it has no active variant). Followed by a list of as many "?" as keys
// and ")".
const QString kVariantProductsSql = kProductColumns + QStringLiteral(
    "FROM catalog_item_variants v JOIN catalog_items i ON i.id = v.item_id "
    "WHERE i.is_active = 1 AND COALESCE(v.is_active, 1) = 1 AND v.id IN (");
const QString kItemProductsSql = kProductColumns + QStringLiteral(
    "FROM catalog_items i LEFT JOIN catalog_item_variants v ON v.item_id = i.id "
    "WHERE i.is_active = 1 AND COALESCE(v.is_active, 1) = 1 AND i.id IN (");

// Products read by key when a change names at most this many; beyond, the whole list is read.
constexpr qsizetype kKeyedReadLimit = 256;

// Builds the end of an IN list whose opening bracket is already in the SQL: marks(4) gives "?, ?,
// ?, ?)".
QString marks(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text + QLatin1Char(')');
}

// The text a shift or sale shows for a cashier whose row is gone.
QString formerCashier()
{
    return currentLanguage() == Language::Indonesian ? QStringLiteral("Kasir lama") : QStringLiteral("Former cashier");
}

// Null or unreadable text gives an invalid QDateTime instead of an exception, so one bad row does
// not stop a whole list from being read.
QDateTime localTime(const std::optional<QString>& text)
{
    if (!text)
        return {};
    const auto parsed = tryParseIso(*text);
    return parsed ? parsed->toLocalTime() : QDateTime();
}

// Notes of blanks alone become none, so the column holds null and readers need not tell empty
// notes from missing ones.
std::optional<QString> trimmedNotes(const std::optional<QString>& notes)
{
    if (!notes)
        return std::nullopt;
    const QString trimmed = notes->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

Json textOrNull(const std::optional<QString>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

LocalWrite insertOf(QString table, QString row, Json cols)
{
    return LocalWrite{std::move(table), std::move(row), ChangeOp::Insert, std::move(cols)};
}

} // namespace

namespace {

using Rows = sync::KeptRows;

// Declares a Rows object in the current scope with the arguments bound to the "?" marks in order.
// Its life ends with that scope, which is why many reads below sit in a block of their own: the
// rows are gone before further queries or a co_await.
#define TILL_ROWS(name, query, ...) Rows name((query), {__VA_ARGS__})

// Columns other than the id may be null, as rows also arrive by sync. A missing max_shifts counts
// as 1, the value registerTerminalNow() writes.
Terminal terminalOf(const Rows& row)
{
    return Terminal{row.text(QStringLiteral("id")),
                    row.optText(QStringLiteral("code")).value_or(QString()),
                    row.optText(QStringLiteral("name")).value_or(QString()),
                    row.optText(QStringLiteral("branch_id")).value_or(QString()),
                    row.optText(QStringLiteral("branch_name")).value_or(QString()),
                    int(row.optInteger(QStringLiteral("max_shifts")).value_or(1))};
}

Cashier cashierOf(const Rows& row)
{
    return Cashier{row.text(QStringLiteral("id")), row.optText(QStringLiteral("name")).value_or(QString()),
                   cashierRoleFromName(row.optText(QStringLiteral("role")))};
}

} // namespace

// The store parameter has been moved from once m_store is set, so the branch and the replica are
// taken from m_store. Members are initialised in the order the class declares them, so m_store and
// m_settings must stay declared ahead of the members that read them here.
LocalPosRepository::LocalPosRepository(std::shared_ptr<TillStore> store, QString terminalId, LocalPosSettings settings)
    : m_store(std::move(store)),
      m_branchId(m_store->branchId()),
      m_replica(&m_store->replica()),
      m_terminalId(std::move(terminalId)),
      m_settings(settings),
      m_lockouts(m_store, kCashierLockouts, m_settings.clock),
      m_life(std::make_shared<int>(0))
{
}

LocalPosRepository::~LocalPosRepository() = default;

sync::KeptStatement& LocalPosRepository::query(const QString& sql)
{
    return m_store->statements().kept(sql);
}

// UTC, because the times are stored as ISO UTC text; localTime() turns them back when they are
// read.
QDateTime LocalPosRepository::now() const
{
    return (m_settings.clock ? *m_settings.clock : Clock::system()).now().toUTC();
}

// Announces that anything may have changed, so that each watch reads its full list again. The
// noted changes are taken and dropped here; left in the store, they would be announced a second
// time after the next write.
void LocalPosRepository::notifyChanged()
{
    if (m_disposed)
        return;
    // Whatever was noted is part of "everything".
    takenProductChanges();
    raise(ProductChanges{true, {}});
}

// Announces just what this till's latest writes changed. A write that touched no product gives
// empty changes, which the watches ignore.
void LocalPosRepository::notifyWrites()
{
    if (m_disposed)
        return;
    raise(takenProductChanges());
}

ProductChanges LocalPosRepository::takenProductChanges()
{
    try {
        return m_store->takeProductChanges();
    } catch (const std::exception& e) {
        // The write itself has gone in; not knowing what it changed, every list is read again.
        qCWarning(lcTill) << "Could not tell which products changed:" << e.what();
        return ProductChanges{true, {}};
    }
}

void LocalPosRepository::raise(ProductChanges changes)
{
    // Delivered from the event loop, after the write that raised it has finished.
    QMetaObject::invokeMethod(
        &m_signal,
        [this, changes = std::move(changes)] {
            // Checked again at delivery, since dispose() may have run while the call waited in the
            // event loop. With m_signal as the context object, Qt drops the waiting call if the
            // signal object is destroyed first, so "this" is not used after the repository's end.
            if (!m_disposed)
                emit m_signal.changed(changes);
        },
        Qt::QueuedConnection);
}

// Stops announcements for good: the flag silences later and waiting ones, and the disconnect cuts
// m_signal off from the watches already given out.
void LocalPosRepository::dispose()
{
    m_disposed = true;
    QObject::disconnect(&m_signal, nullptr, nullptr, nullptr);
}

// ---- products ----

namespace {

// Merges an item and its variant, if the row has one, into a single product. An item "Kopi" with
// the variant "Besar" is named "Kopi Besar"; without a variant name it stays "Kopi". The product
// is marked active without reading a column, because the queries that feed this already leave out
// inactive items and variants.
PosProduct productOf(const Rows& row)
{
    PosProduct p;
    p.id = row.text(QStringLiteral("id"));
    p.variantId = row.optText(QStringLiteral("variant_id"));
    const QString itemName = row.optText(QStringLiteral("name")).value_or(QString());
    const QString variantName = row.optText(QStringLiteral("variant_name")).value_or(QString());
    p.name = variantName.isEmpty() ? itemName : itemName + QLatin1Char(' ') + variantName;
    // The variant's price wins whenever it is set, even at 0; only a null falls back to the item's
    // price, and a null there gives 0.
    p.price = row.optInteger(QStringLiteral("variant_price")).value_or(row.optInteger(QStringLiteral("price")).value_or(0));
    p.stock = row.integer(QStringLiteral("stock"));
    const auto variantSku = row.optText(QStringLiteral("variant_sku"));
    p.sku = variantSku ? variantSku : row.optText(QStringLiteral("sku"));
    p.barcode = row.optText(QStringLiteral("barcode"));
    p.category = row.optText(QStringLiteral("category"));
    p.unit = row.optText(QStringLiteral("unit"));
    p.imageUrl = row.optText(QStringLiteral("image_url"));
    p.active = true;
    return p;
}

} // namespace

QList<PosProduct> LocalPosRepository::readProducts(const QString& branchId)
{
    QList<PosProduct> products;
    TILL_ROWS(row, query(kProductsSql), branchId);
    while (row.next())
        products << productOf(row);
    return products;
}

// The set folds several cart lines of one product into one key, so each key is looked up once.
QList<PosProduct> LocalPosRepository::readProductsOf(const QString& branchId, const QList<PosCartLine>& lines)
{
    QSet<QString> keys;
    for (const PosCartLine& line : lines)
        keys.insert(line.stockKey());
    return readProductsOf(branchId, keys);
}

// Reads just the products behind the given stock keys. Five keys round up to a width of 8, so the
// parameters are the branch, the five keys and three more copies of the first: nine in all.
// Repeats inside an IN list add no rows. The branch must stay at index 0, because the stock
// subquery in the columns holds the first "?" of the statement.
QList<PosProduct> LocalPosRepository::readProductsOf(const QString& branchId, const QSet<QString>& keys)
{
    if (keys.isEmpty())
        return {};
    QList<sync::SyncValue> parameters{branchId};
    for (const QString& key : keys)
        parameters << key;
    // As many marks as the next power of two, the first key repeated into the rest: the kept
    // statements stay few whatever the number of keys.
    const auto width = qsizetype(std::bit_ceil(std::size_t(keys.size())));
    while (parameters.size() < width + 1)
        parameters << parameters.at(1);
    QList<PosProduct> products;
    // A key does not say whether it is a variant's id or an item's, so both queries run with the
    // same parameters and their results are joined.
    for (const QString& sql : {kVariantProductsSql, kItemProductsSql}) {
        Rows row(query(sql + marks(width)), parameters);
        while (row.next()) {
            PosProduct p = productOf(row);
            // An item's rows stand for its variants when it has any.
            if (keys.contains(p.stockKey()))
                products << p;
        }
    }
    return products;
}

// Refreshes only the stock of products that are already known and leaves their names, prices and
// order alone. This spares the catalogue joins when a sale has moved a few quantities.
QList<PosProduct> LocalPosRepository::withStockRead(const QString& branchId, QList<PosProduct> products)
{
    if (products.isEmpty())
        return products;
    // As many (item, stock key) pairs as the next power of two, the first repeated into the
    // rest (see readProductsOf); the table's key finds each pair, and a pair without a row has
    // no stock.
    const auto width = qsizetype(std::bit_ceil(std::size_t(products.size())));
    QList<sync::SyncValue> parameters;
    QString pairs;
    for (qsizetype i = 0; i < width; ++i) {
        // Once i runs past the end, std::min stays on the last product: three products give a
        // width of 4 and the indexes 0, 1, 2 and 2.
        const PosProduct& p = products.at(std::min(i, products.size() - 1));
        parameters << p.id << p.stockKey();
        pairs += i == 0 ? QStringLiteral("(?, ?)") : QStringLiteral(", (?, ?)");
    }
    // Added last because the branch's "?" follows the list of pairs in the SQL text.
    parameters << branchId;
    // Keyed by item and stock key together, the pair the join uses. A row returned twice for a
    // repeated pair just overwrites itself with the same quantity.
    QHash<std::pair<QString, QString>, qint64> stock;
    {
        Rows row(query(QStringLiteral("SELECT s.item_id, s.stock_key, s.qty FROM (VALUES ") + pairs
                       + QStringLiteral(") k JOIN till_stock s ON s.item_id = k.column1 AND s.stock_key = k.column2 "
                                        "AND s.branch_id = ?")),
                 parameters);
        while (row.next())
            stock.insert({row.text(QStringLiteral("item_id")), row.text(QStringLiteral("stock_key"))},
                         row.integer(QStringLiteral("qty")));
    }
    for (PosProduct& p : products)
        p.stock = stock.value({p.id, p.stockKey()}, 0);
    return products;
}

// Gives a live product list that the caller owns. The lambda runs on each change raised through
// m_signal and either patches the stock of a few products or delivers the whole list. The watch is
// the connection's context object, so destroying it also ends its updates. The weak pointer to
// m_life covers the other case, a watch that outlives the repository.
std::unique_ptr<ProductWatch> LocalPosRepository::watchProducts(QString branchId)
{
    auto watch = std::make_unique<ProductWatch>();
    ProductWatch* target = watch.get();
    std::weak_ptr<int> alive = m_life;
    auto refresh = [this, alive, target, branchId](const ProductChanges& changes) {
        // The expiry test has to come first: m_disposed is read through "this", which is no longer
        // valid once the repository is gone.
        if (alive.expired() || m_disposed || changes.isEmpty())
            return;
        try {
            // Stock that moved under a few keys, the catalogue as it was: the stock of those
            // products alone is read again.
            if (!changes.catalogue && target->latest() && changes.stockKeys.size() <= kKeyedReadLimit) {
                QList<PosProduct> shown;
                // Keys that the latest list does not show are skipped here, but deliverChanged()
                // still gets the full set of keys.
                for (const QString& key : changes.stockKeys) {
                    if (const PosProduct* p = target->find(key))
                        shown << *p;
                }
                // When the watch does not accept the partial update, the code falls through to the
                // full read below.
                if (target->deliverChanged(changes.stockKeys, withStockRead(branchId, std::move(shown))))
                    return;
            }
            target->deliver(readProducts(branchId));
        } catch (...) {
            // Errors are handed to the watch, since an exception must not travel through Qt's
            // signal delivery into the event loop.
            target->fail(std::current_exception());
        }
    };
    QObject::connect(&m_signal, &TillChangeSignal::changed, target, refresh);
    // The first list goes out from the event loop, once the caller has connected.
    QTimer::singleShot(0, target, [refresh] { refresh(ProductChanges{true, {}}); });
    return watch;
}

// ---- terminals ----

std::optional<Terminal> LocalPosRepository::findTerminal(const QString& terminalId)
{
    TILL_ROWS(row, query(QStringLiteral("SELECT * FROM pos_terminals WHERE id = ?")), terminalId);
    if (!row.next())
        return std::nullopt;
    return terminalOf(row);
}

Terminal LocalPosRepository::requireTerminal(const QString& terminalId)
{
    auto terminal = findTerminal(terminalId);
    if (!terminal)
        throw PosNotFound(QStringLiteral("terminal"));
    return *terminal;
}

QCoro::Task<Terminal> LocalPosRepository::deviceTerminal(QString terminalId)
{
    co_return requireTerminal(terminalId);
}

// Lists a branch's terminals with their open shifts and last use. Terminals are collected first,
// then the shift ids of each, and only then is each shift loaded through requireShift(), so no
// outer row is still being stepped while inner queries run.
QCoro::Task<QList<TerminalAvailability>> LocalPosRepository::listTerminals(QString branchId)
{
    QList<Terminal> terminals;
    {
        TILL_ROWS(row, query(QStringLiteral("SELECT * FROM pos_terminals WHERE branch_id = ? ORDER BY code")), branchId);
        while (row.next())
            terminals << terminalOf(row);
    }
    QList<TerminalAvailability> list;
    for (const Terminal& terminal : terminals) {
        QStringList openIds;
        {
            TILL_ROWS(row,
                      query(QStringLiteral(
                          "SELECT * FROM pos_shifts WHERE terminal_id = ? AND status = 'open' ORDER BY opened_at")),
                      terminal.id);
            while (row.next())
                openIds << row.text(QStringLiteral("id"));
        }
        QList<TerminalOpenShift> open;
        for (const QString& id : openIds) {
            const Shift shift = requireShift(id);
            open << TerminalOpenShift{shift.id, shift.cashierId, shift.cashierName, shift.openedAt};
        }
        std::optional<QDateTime> lastActive;
        {
            TILL_ROWS(row,
                      query(QStringLiteral("SELECT MAX(at) AS at FROM (  SELECT created_at AS at FROM pos_sales WHERE "
                                           "terminal_id = ?  UNION ALL SELECT opened_at FROM pos_shifts WHERE "
                                           "terminal_id = ?)")),
                      terminal.id, terminal.id);
            // MAX over no rows still returns one row, with a null in it. A terminal that has never
            // had a sale or a shift therefore keeps an empty lastActive.
            if (row.next()) {
                if (const auto at = row.optText(QStringLiteral("at")))
                    lastActive = localTime(at);
            }
        }
        list << TerminalAvailability{terminal, open, lastActive};
    }
    co_return list;
}

bool LocalPosRepository::shiftOpen()
{
    TILL_ROWS(row, query(QStringLiteral("SELECT 1 FROM pos_shifts WHERE terminal_id = ? AND status = 'open' LIMIT 1")),
              m_terminalId);
    return row.next();
}

// Returns the queued task itself. The lambda holds its own copies of the arguments, because the
// call may start only after earlier writes have finished.
QCoro::Task<void> LocalPosRepository::registerTerminal(QString branchName, QString code, QString name)
{
    return m_writes.run([this, branchName, code, name] { return registerTerminalNow(branchName, code, name); });
}

// Adds the till's own terminal row if it is missing and otherwise leaves it untouched, so it can
// be called repeatedly. A changed code or name goes through recodeTerminal() instead.
QCoro::Task<void> LocalPosRepository::registerTerminalNow(QString branchName, QString code, QString name)
{
    {
        TILL_ROWS(row, query(QStringLiteral("SELECT 1 FROM pos_terminals WHERE id = ?")), m_terminalId);
        if (row.next())
            co_return;
    }
    Json cols = Json::object();
    cols["code"] = code;
    cols["name"] = name;
    cols["branch_id"] = m_branchId;
    cols["branch_name"] = branchName;
    cols["max_shifts"] = 1;
    auto write = m_replica->write(SyncScope::branch(m_branchId),
                                  {insertOf(QStringLiteral("pos_terminals"), m_terminalId, std::move(cols))});
    co_await std::move(write);
    notifyWrites();
}

QCoro::Task<std::optional<sync::SyncValues>> LocalPosRepository::terminalRow()
{
    auto read = m_replica->read(QStringLiteral("pos_terminals"), m_terminalId);
    co_return co_await std::move(read);
}

// Lists the codes in use at the branch, this till's own included, each with its number of sales.
// Sales are counted by terminal id and not by code, so two terminals that share a code still get
// separate counts.
QList<LocalPosRepository::TerminalCodeUse> LocalPosRepository::branchTerminalCodes()
{
    QList<TerminalCodeUse> uses;
    TILL_ROWS(row,
              query(QStringLiteral("SELECT t.id, t.code, (SELECT COUNT(*) FROM pos_sales s WHERE s.terminal_id = t.id) "
                                   "AS n FROM pos_terminals t WHERE t.branch_id = ? ORDER BY t.id")),
              m_branchId);
    while (row.next())
        uses << TerminalCodeUse{row.text(QStringLiteral("id")), row.optText(QStringLiteral("code")).value_or(QString()),
                                row.integer(QStringLiteral("n"))};
    return uses;
}

QCoro::Task<void> LocalPosRepository::recodeTerminal(QString code, QString name)
{
    return m_writes.run([this, code, name] { return recodeTerminalNow(code, name); });
}

// Updates only the code and the name of this till's row. Sales already stored keep the numbers
// they were given; later ones are counted under the new code, as createSaleNow() reads the code
// from this row for each sale.
QCoro::Task<void> LocalPosRepository::recodeTerminalNow(QString code, QString name)
{
    Json cols = Json::object();
    cols["code"] = code;
    cols["name"] = name;
    auto write = m_replica->write(SyncScope::branch(m_branchId),
                                  {LocalWrite{QStringLiteral("pos_terminals"), m_terminalId, ChangeOp::Update, cols}});
    co_await std::move(write);
    notifyWrites();
}

// Records the version text on the terminal's row, but writes only when it differs from what is
// stored, so reporting the same version again adds no change to sync. Before the terminal is
// registered there is no row, and nothing happens.
QCoro::Task<void> LocalPosRepository::reportVersion(QString versionJson)
{
    auto read = m_replica->read(QStringLiteral("pos_terminals"), m_terminalId);
    const std::optional<sync::SyncValues> row = co_await std::move(read);
    if (!row)
        co_return;
    const sync::SyncValue* app = row->find(u"app");
    if (app && std::holds_alternative<QString>(*app) && std::get<QString>(*app) == versionJson)
        co_return;
    Json cols = Json::object();
    cols["app"] = versionJson;
    auto write = m_replica->write(SyncScope::branch(m_branchId),
                                  {LocalWrite{QStringLiteral("pos_terminals"), m_terminalId, ChangeOp::Update, cols}});
    co_await std::move(write);
}

// ---- shifts ----

QString LocalPosRepository::cashierName(const QString& cashierId)
{
    TILL_ROWS(row, query(QStringLiteral("SELECT name FROM pos_cashiers WHERE id = ?")), cashierId);
    if (row.next()) {
        if (const auto name = row.optText(QStringLiteral("name")))
            return *name;
    }
    return formerCashier();
}

// Builds the full shift: the stored row, the cashier's current name and totals computed from the
// sales. The totals are not columns of the shift, so they take in sales that arrive later.
std::optional<Shift> LocalPosRepository::findShift(const QString& shiftId)
{
    auto shift = findShiftRow(shiftId);
    if (!shift)
        return std::nullopt;
    shift->cashierName = cashierName(shift->cashierId);
    // A CASE without ELSE gives null for other payment methods, which SUM skips; COALESCE turns a
    // sum of nothing into 0. A cash sale of 20000 and a QRIS sale of 15000 give n 2, total 35000,
    // cash 20000, card 0 and qris 15000.
    TILL_ROWS(totals,
              query(QStringLiteral(
                  "SELECT COUNT(*) AS n, COALESCE(SUM(total), 0) AS total, COALESCE(SUM(CASE WHEN payment_method = "
                  "'cash' THEN total END), 0) AS cash, COALESCE(SUM(CASE WHEN payment_method = 'card' THEN total "
                  "END), 0) AS card, COALESCE(SUM(CASE WHEN payment_method = 'qris' THEN total END), 0) AS qris "
                  "FROM pos_sales WHERE shift_id = ?")),
              shiftId);
    if (totals.next()) {
        shift->totalTransactions = int(totals.integer(QStringLiteral("n")));
        shift->totalSales = totals.integer(QStringLiteral("total"));
        shift->cashSales = totals.integer(QStringLiteral("cash"));
        shift->cardSales = totals.integer(QStringLiteral("card"));
        shift->qrisSales = totals.integer(QStringLiteral("qris"));
    }
    return shift;
}

// Reads the shift's row alone, leaving the cashier's name and the totals unset. createSaleNow()
// uses this to check a shift without summing its sales each time; callers that show a shift need
// findShift().
std::optional<Shift> LocalPosRepository::findShiftRow(const QString& shiftId)
{
    Shift shift;
    {
        TILL_ROWS(row, query(QStringLiteral("SELECT * FROM pos_shifts WHERE id = ?")), shiftId);
        if (!row.next())
            return std::nullopt;
        shift.id = row.text(QStringLiteral("id"));
        shift.branchId = row.optText(QStringLiteral("branch_id")).value_or(QString());
        shift.terminalId = row.optText(QStringLiteral("terminal_id")).value_or(QString());
        shift.cashierId = row.optText(QStringLiteral("cashier_id")).value_or(QString());
        shift.openedAt = localTime(row.optText(QStringLiteral("opened_at")));
        shift.openingCash = row.optInteger(QStringLiteral("opening_cash")).value_or(0);
        // An unknown status is not open: nothing can be sold into it.
        shift.status = shiftStatusFromName(row.optText(QStringLiteral("status")).value_or(QString()))
                           .value_or(ShiftStatus::closed);
        shift.branchName = row.optText(QStringLiteral("branch_name"));
        shift.openingNotes = row.optText(QStringLiteral("opening_notes"));
        if (const auto closed = row.optText(QStringLiteral("closed_at")))
            shift.closedAt = localTime(closed);
        // Stays empty while nothing has been counted, which keeps an uncounted drawer apart from a
        // counted 0.
        shift.closingCash = row.optInteger(QStringLiteral("closing_cash"));
        shift.closingNotes = row.optText(QStringLiteral("closing_notes"));
    }
    return shift;
}

Shift LocalPosRepository::requireShift(const QString& shiftId)
{
    auto shift = findShift(shiftId);
    if (!shift)
        throw PosNotFound(QStringLiteral("shift"));
    return *shift;
}

QCoro::Task<Shift> LocalPosRepository::getShift(QString shiftId)
{
    co_return requireShift(shiftId);
}

// Looks for the cashier's open shift on any terminal, not just this one. If sync has brought
// several, the one opened first is given.
QCoro::Task<std::optional<Shift>> LocalPosRepository::findOpenShift(QString cashierId)
{
    std::optional<QString> id;
    {
        TILL_ROWS(row,
                  query(QStringLiteral(
                      "SELECT * FROM pos_shifts WHERE cashier_id = ? AND status = 'open' ORDER BY opened_at LIMIT 1")),
                  cashierId);
        if (row.next())
            id = row.text(QStringLiteral("id"));
    }
    if (!id)
        co_return std::nullopt;
    co_return findShift(*id);
}

QCoro::Task<Shift> LocalPosRepository::openShift(QString branchId, Cashier cashier, std::optional<QString> notes,
                                                 qint64 openingCash, QString terminalId)
{
    return m_writes.run([this, branchId, cashier, notes, openingCash, terminalId] {
        return openShiftNow(branchId, cashier, notes, openingCash, terminalId);
    });
}

// Checks three things before writing: the terminal exists, the cashier has no open shift anywhere
// the till knows of, and the terminal has room. As this runs inside m_writes, two calls made
// together cannot both pass the checks before either has stored its shift.
QCoro::Task<Shift> LocalPosRepository::openShiftNow(QString branchId, Cashier cashier, std::optional<QString> notes,
                                                    qint64 openingCash, QString terminalId)
{
    const Terminal terminal = requireTerminal(terminalId);
    auto openTask = findOpenShift(cashier.id);
    if (co_await std::move(openTask))
        throw ShiftOpenElsewhere();
    {
        TILL_ROWS(row,
                  query(QStringLiteral("SELECT COUNT(*) AS n FROM pos_shifts WHERE terminal_id = ? AND status = 'open'")),
                  terminalId);
        // With max_shifts at 1, a count of 0 passes and a count of 1 throws.
        if (row.next() && row.integer(QStringLiteral("n")) >= terminal.maxShifts)
            throw TerminalFull();
    }
    const QString id = uuidV7();
    Json cols = Json::object();
    cols["branch_id"] = branchId;
    cols["branch_name"] = terminal.branchName;
    cols["terminal_id"] = terminalId;
    cols["cashier_id"] = cashier.id;
    cols["opened_at"] = toIsoUtc(now());
    cols["opening_cash"] = openingCash;
    cols["opening_notes"] = textOrNull(trimmedNotes(notes));
    cols["status"] = QStringLiteral("open");
    auto write = m_replica->write(SyncScope::branch(branchId), {insertOf(QStringLiteral("pos_shifts"), id, cols)});
    co_await std::move(write);
    co_return requireShift(id);
}

QCoro::Task<Shift> LocalPosRepository::closeShift(QString shiftId, qint64 closingCash, std::optional<QString> notes)
{
    return m_writes.run(
        [this, shiftId, closingCash, notes] { return closeNow(shiftId, closingCash, notes, std::nullopt); });
}

QCoro::Task<Shift> LocalPosRepository::forceCloseShift(QString shiftId, qint64 closingCash,
                                                       std::optional<QString> notes, Cashier supervisor)
{
    return m_writes.run([this, shiftId, closingCash, notes, supervisor] {
        return closeNow(shiftId, closingCash, notes, supervisor);
    });
}

// Shared by both ways of closing. An ordinary close passes no forcedBy and is not checked for
// permission here; a forced one needs a supervisor or the cashier whose shift it is, and leaves
// that person's id in force_closed_by.
QCoro::Task<Shift> LocalPosRepository::closeNow(QString shiftId, qint64 closingCash, std::optional<QString> notes,
                                                std::optional<Cashier> forcedBy)
{
    const Shift shift = requireShift(shiftId);
    if (forcedBy && !forcedBy->isSupervisor() && forcedBy->id != shift.cashierId)
        throw PosForbidden();
    // A shift closed already (here, or by another till whose close has arrived) keeps its
    // counted cash and notes: closing it again would overwrite them.
    if (!shift.isOpen())
        throw PosConflict(QStringLiteral("shift"));
    Json cols = Json::object();
    cols["status"] = QStringLiteral("closed");
    cols["closed_at"] = toIsoUtc(now());
    cols["closing_cash"] = closingCash;
    cols["closing_notes"] = textOrNull(trimmedNotes(notes));
    if (forcedBy)
        cols["force_closed_by"] = forcedBy->id;
    // Uses the branch stored on the shift for the sync scope, so the update goes to the same scope
    // as the shift's branch.
    auto write = m_replica->write(SyncScope::branch(shift.branchId),
                                  {LocalWrite{QStringLiteral("pos_shifts"), shiftId, ChangeOp::Update, cols}});
    co_await std::move(write);
    // Read again so that the caller gets the stored closing values together with the totals.
    co_return requireShift(shiftId);
}

// ---- sales ----

std::optional<Sale> LocalPosRepository::findSale(const QString& saleId)
{
    // Rebuilds a stored sale from its row and its lines. Missing amounts become 0, an unknown
    // payment method is shown as cash and an unknown discount type as a percentage, so an
    // incomplete row still gives a sale that can be displayed.
    Sale sale;
    {
        TILL_ROWS(row, query(QStringLiteral("SELECT * FROM pos_sales WHERE id = ?")), saleId);
        if (!row.next())
            return std::nullopt;
        sale.id = row.text(QStringLiteral("id"));
        sale.number = row.optText(QStringLiteral("number")).value_or(QString());
        sale.branchId = row.optText(QStringLiteral("branch_id")).value_or(QString());
        sale.terminalId = row.optText(QStringLiteral("terminal_id")).value_or(QString());
        sale.shiftId = row.optText(QStringLiteral("shift_id")).value_or(QString());
        sale.cashierId = row.optText(QStringLiteral("cashier_id")).value_or(QString());
        sale.totals = CartTotals{row.optInteger(QStringLiteral("subtotal")).value_or(0),
                                 row.optInteger(QStringLiteral("discount_total")).value_or(0),
                                 row.optInteger(QStringLiteral("taxable")).value_or(0),
                                 row.optInteger(QStringLiteral("tax")).value_or(0),
                                 row.optInteger(QStringLiteral("total")).value_or(0),
                                 row.optInteger(QStringLiteral("item_count")).value_or(0)};
        sale.payment = PosPayment{
            paymentMethodFromName(row.optText(QStringLiteral("payment_method")).value_or(QString()))
                .value_or(PosPaymentMethod::cash),
            row.optInteger(QStringLiteral("amount_paid")).value_or(0), row.optInteger(QStringLiteral("change")).value_or(0)};
        sale.createdAt = localTime(row.optText(QStringLiteral("created_at")));
    }
    // The sale keeps only the cashier's id, so a later change of name shows on old sales too.
    sale.cashierName = cashierName(sale.cashierId);
    TILL_ROWS(line, query(QStringLiteral("SELECT * FROM pos_sale_lines WHERE sale_id = ? ORDER BY position")), saleId);
    while (line.next()) {
        const Discount discount{
            discountTypeFromName(line.optText(QStringLiteral("discount_type")).value_or(QString()))
                .value_or(DiscountType::percent),
            line.optInteger(QStringLiteral("discount_value")).value_or(0)};
        sale.lines << PosCartLine{line.optText(QStringLiteral("item_id")).value_or(QString()),
                                  line.optText(QStringLiteral("name")).value_or(QString()),
                                  line.optInteger(QStringLiteral("unit_price")).value_or(0),
                                  int(line.optInteger(QStringLiteral("qty")).value_or(0)), discount,
                                  line.optText(QStringLiteral("variant_id"))};
    }
    return sale;
}

QCoro::Task<Sale> LocalPosRepository::createSale(SaleDraft draft)
{
    // One at a time: the sale number is counted from the stored sales before the write is
    // queued, so two sales recorded together would otherwise get the same number.
    return m_writes.run([this, draft] { return createSaleNow(draft); });
}

// Records a sale in a fixed order: look for an earlier copy, check the shift, check the stock,
// work out the number, write the rows. A check that throws leaves nothing stored, because the
// single write comes after all of them.
QCoro::Task<Sale> LocalPosRepository::createSaleNow(SaleDraft draft)
{
    // The client's id is also the row's id, so sending the same draft twice gives back the first
    // sale with its number. This comes before the other checks, so a repeat still succeeds when
    // the shift has closed or the stock has run out since.
    if (auto stored = findSale(draft.clientSaleId))
        co_return *stored;

    // A missing shift, a closed one and one of another branch are all reported the same way, as a
    // shift not found.
    const auto shift = findShiftRow(draft.shiftId);
    if (!shift || !shift->isOpen() || shift->branchId != draft.branchId)
        throw PosNotFound(QStringLiteral("shift"));
    // Only the products in the cart are read, so the cost of a sale does not grow with the
    // catalogue.
    checkStock(draft.lines, readProductsOf(draft.branchId, draft.lines));
    // The terminal's code, then the highest count stored under it.
    QString code;
    {
        TILL_ROWS(row, query(QStringLiteral("SELECT code FROM pos_terminals WHERE id = ?")), draft.terminalId);
        if (!row.next())
            throw PosNotFound(QStringLiteral("terminal"));
        code = row.optText(QStringLiteral("code")).value_or(QString());
    }
    const qint64 highest = highestSaleCount(code);
    // Taken once, so the stored rows and the sale returned below carry the same moment.
    const QString createdAt = toIsoUtc(now());
    // Refers to the coroutine's own copy of the draft, which lives until the coroutine ends and so
    // stays valid across the co_await.
    const QString& saleId = draft.clientSaleId;
    const QString number = saleNumber(code, highest);
    QList<LocalWrite> writes = saleWrites(draft, number, createdAt);
    // The sale's rows go in as one write, so they are handed over together and not one by one.
    auto write = m_replica->write(SyncScope::branch(draft.branchId), std::move(writes));
    co_await std::move(write);
    notifyWrites();
    // The sale as stored: the rows just committed hold exactly these values, so they are not
    // read again; only the cashier's name is looked up.
    co_return Sale{saleId,
                   number,
                   draft.branchId,
                   draft.terminalId,
                   draft.shiftId,
                   draft.cashierId,
                   cashierName(draft.cashierId),
                   draft.lines,
                   draft.totals,
                   draft.payment,
                   localTime(createdAt)};
}

qint64 LocalPosRepository::highestSaleCount(const QString& code)
{
    // saleCountOf in SQL: the numbers between code + "-" and code + "." whose rest is digits. For
    // each length of that rest, the highest such number of the length is one seek on the index
    // of numbers by length, however many sales there are; the highest count is the highest of
    // those. The longest rest a count can have is 19 digits.
    const qint64 countStart = code.size() + 2; // substr counts from 1
    qint64 highest = 0;
    // The loop does not stop at the first hit, because a longer number is not always a higher one:
    // "0007" has four digits but counts less than "12".
    for (qint64 digits = 19; digits >= 1; --digits) {
        // For the code "TRM-123" the digits start at position 9. In the pass for four digits the
        // length must be 12, so "TRM-123-0042" is found and gives 42. "." is the character right
        // after "-", so the two bounds enclose exactly the texts that begin with "TRM-123-". The
        // GLOB test drops numbers with anything but digits after that.
        TILL_ROWS(row,
                  query(QStringLiteral("SELECT CAST(substr(number, ?) AS INTEGER) AS n FROM pos_sales WHERE "
                                       "length(number) = ? AND number > ? AND number < ? AND substr(number, ?) NOT GLOB "
                                       "'*[^0-9]*' ORDER BY number DESC LIMIT 1")),
                  countStart, countStart - 1 + digits, code + QLatin1Char('-'), code + QLatin1Char('.'), countStart);
        if (row.next())
            highest = std::max(highest, row.integer(QStringLiteral("n")));
    }
    return highest;
}

// ---- cashiers and PINs ----

QList<Cashier> LocalPosRepository::readRoster()
{
    // Called for its exception: an unregistered terminal is reported as not found instead of
    // looking like one with an empty roster.
    requireTerminal(m_terminalId);
    QList<Cashier> roster;
    TILL_ROWS(row,
              query(QStringLiteral("SELECT c.* FROM pos_terminal_cashiers t JOIN pos_cashiers c ON c.id = t.cashier_id "
                                   "WHERE t.terminal_id = ? AND c.is_active = 1 AND c.branch_id = ? ORDER BY c.name")),
              m_terminalId, m_branchId);
    while (row.next())
        roster << cashierOf(row);
    return roster;
}

QCoro::Task<QList<Cashier>> LocalPosRepository::terminalCashiers()
{
    co_return readRoster();
}

// The till reads no work schedule here. Active cashiers of the branch are all listed with the same
// placeholder shift from 00:00 to 23:59, and the requested time is ignored.
QCoro::Task<QList<ScheduledCashier>> LocalPosRepository::scheduledCashiers(QString branchId, QDateTime)
{
    QList<ScheduledCashier> list;
    TILL_ROWS(row, query(QStringLiteral("SELECT * FROM pos_cashiers WHERE branch_id = ? AND is_active = 1 ORDER BY name")),
              branchId);
    while (row.next())
        list << ScheduledCashier{cashierOf(row), QStringLiteral("Shift"), QStringLiteral("00:00"), QStringLiteral("23:59")};
    co_return list;
}

std::optional<Cashier> LocalPosRepository::findActiveCashier(const QString& cashierId)
{
    TILL_ROWS(row, query(QStringLiteral("SELECT * FROM pos_cashiers WHERE id = ? AND is_active = 1")), cashierId);
    if (!row.next())
        return std::nullopt;
    return cashierOf(row);
}

// Does not test whether the cashier is active. The callers have done that already, through
// findActiveCashier() or the roster query.
std::optional<QString> LocalPosRepository::pinHashOf(const QString& cashierId)
{
    TILL_ROWS(row, query(QStringLiteral("SELECT pin_hash FROM pos_cashiers WHERE id = ?")), cashierId);
    if (!row.next())
        return std::nullopt;
    return row.optText(QStringLiteral("pin_hash"));
}

QCoro::Task<bool> LocalPosRepository::pinMatches(QString cashierId, QString pin)
{
    // A cashier without a PIN hash matches no PIN, and verifyPinNow() counts the attempt as a
    // wrong one.
    const auto stored = pinHashOf(cashierId);
    if (!stored)
        co_return false;
    // Argon2id runs on a worker; the database is read before, never while it runs.
    auto check = m_hasher.verify(pin, *stored);
    co_return co_await std::move(check);
}

// Terminal and cashier counts share m_lockouts, so the prefix keeps the terminal's key apart from
// plain cashier ids. refreshRosterNow() has to pass this same key to keep the count.
QString LocalPosRepository::terminalLockoutKey() const
{
    return QStringLiteral("terminal:") + m_terminalId;
}

std::optional<QDateTime> LocalPosRepository::lockedUntil(const QString& key)
{
    const std::optional<QDateTime> until = m_lockouts.lockedUntil(key);
    return until ? std::optional<QDateTime>(until->toLocalTime()) : std::nullopt;
}

// Queued apart from m_writes, so a slow hash check does not hold up a sale. Running one check at a
// time keeps two attempts from reading the same count of wrong PINs before either has added to it.
QCoro::Task<Cashier> LocalPosRepository::verifyPin(QString cashierId, QString pin)
{
    return m_pinChecks.run([this, cashierId, pin] { return verifyPinNow(cashierId, pin); });
}

QCoro::Task<Cashier> LocalPosRepository::verifyPinNow(QString cashierId, QString pin)
{
    const auto cashier = findActiveCashier(cashierId);
    if (!cashier)
        throw PosNotFound(QStringLiteral("cashier"));
    // Comes before the hash check, so even the right PIN is refused while the lock lasts, and
    // attempts made during it are not counted.
    if (const auto until = lockedUntil(cashierId))
        throw PinLocked(*until);
    auto check = pinMatches(cashierId, pin);
    if (co_await std::move(check)) {
        m_lockouts.clear(cashierId);
        co_return *cashier;
    }
    m_lockouts.recordWrongPin(cashierId);
    // Asked again after counting, so that the wrong PIN that reaches the limit already reports the
    // lock and its end instead of a plain wrong PIN.
    if (const auto until = lockedUntil(cashierId))
        throw PinLocked(*until);
    throw InvalidPin();
}

QCoro::Task<Cashier> LocalPosRepository::verifyTerminalPin(std::optional<QString> cashierId, QString pin)
{
    return m_pinChecks.run([this, cashierId, pin] { return verifyTerminalPinNow(cashierId, pin); });
}

// Signs in a cashier at this terminal in one of two ways. With a cashier id, that person's own PIN
// and count are used, provided they are on the roster. With a PIN alone, the whole roster is
// searched for its owner.
QCoro::Task<Cashier> LocalPosRepository::verifyTerminalPinNow(std::optional<QString> cashierId, QString pin)
{
    const QList<Cashier> roster = readRoster();
    if (cashierId) {
        // Someone off the roster gets the same error as a wrong PIN, and no count is raised.
        const bool onRoster = std::any_of(roster.begin(), roster.end(), [&](const Cashier& c) { return c.id == *cashierId; });
        if (!onRoster)
            throw InvalidPin();
        // Calls the "Now" method directly because this already runs as a job of m_pinChecks. Going
        // through verifyPin() would queue a job behind this one and then wait for it without end.
        auto verify = verifyPinNow(*cashierId, pin);
        co_return co_await std::move(verify);
    }
    // A PIN alone: wrong PINs are counted against the terminal, so the roster's PINs cannot be
    // tried without limit. Cashiers' own counts are not touched.
    const QString terminalKey = terminalLockoutKey();
    if (const auto until = lockedUntil(terminalKey))
        throw PinLocked(*until);
    QList<Cashier> matches;
    // The search goes on after a match, because a second one must be noticed. Cashiers who are
    // locked are passed over, so a PIN alone cannot get around their lock. Each check is a full
    // hash run, so the wait grows with the roster.
    for (const Cashier& c : roster) {
        if (lockedUntil(c.id))
            continue;
        auto check = pinMatches(c.id, pin);
        if (co_await std::move(check))
            matches << c;
    }
    // Exactly one match signs in. If two cashiers share a PIN, there is no telling who is at the
    // till, so the attempt counts against the terminal like one that matched nobody; either of
    // them can still sign in by giving their cashier id as well.
    if (matches.size() == 1) {
        m_lockouts.clear(terminalKey);
        co_return matches.first();
    }
    m_lockouts.recordWrongPin(terminalKey);
    if (const auto until = lockedUntil(terminalKey))
        throw PinLocked(*until);
    throw InvalidPin();
}

QCoro::Task<void> LocalPosRepository::refreshRoster()
{
    return m_writes.run([this] { return refreshRosterNow(); });
}

// Brings the terminal in line with the branch's cashiers: lockouts of people no longer active are
// dropped, and active cashiers without a link to this terminal get one. Links of inactive cashiers
// stay stored, as readRoster() filters those people out.
QCoro::Task<void> LocalPosRepository::refreshRosterNow()
{
    // The terminal's own count of PINs given without a cashier is kept.
    m_lockouts.forgetAllBut(QStringLiteral("SELECT id FROM pos_cashiers WHERE is_active = 1 UNION SELECT ?"),
                            {terminalLockoutKey()});
    QStringList missing;
    {
        TILL_ROWS(row,
                  query(QStringLiteral("SELECT c.id FROM pos_cashiers c WHERE c.branch_id = ? AND c.is_active = 1 AND "
                                       "NOT EXISTS (SELECT 1 FROM pos_terminal_cashiers t WHERE t.terminal_id = ? AND "
                                       "t.cashier_id = c.id)")),
                  m_branchId, m_terminalId);
        while (row.next())
            missing << row.text(QStringLiteral("id"));
    }
    // Without missing links nothing is written or announced, so a repeated refresh adds nothing to
    // sync.
    if (missing.isEmpty())
        co_return;
    QList<LocalWrite> links;
    for (const QString& cashierId : missing) {
        Json cols = Json::object();
        cols["terminal_id"] = m_terminalId;
        cols["cashier_id"] = cashierId;
        // The row id is made from the terminal and cashier ids, not drawn at random, so one pair
        // leads to the same id whenever its link is made.
        links << insertOf(QStringLiteral("pos_terminal_cashiers"), m_terminalId + QLatin1Char(':') + cashierId,
                          std::move(cols));
    }
    auto write = m_replica->write(SyncScope::branch(m_branchId), std::move(links));
    co_await std::move(write);
    notifyWrites();
}

} // namespace tarvo::till

#include "moc_local_pos_repository.cpp"

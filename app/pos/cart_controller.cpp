/*
 * Holds the cart of the current shift and announces its changes. Changes build a new PosCart from
 * the present one and pass it to setState, which stores it and then emits changed, so listeners
 * read the new cart. Lines are matched by stock key, and add raises the quantity of a line that is
 * already there. Totals are computed from the cart on request and not stored.
 */
#include "pos/cart_controller.h"

#include "pos/session_controller.h"

namespace tarvo::pos {

int PosCart::qtyOf(const QString& stockKey) const
{
    const PosCartLine* line = lineOf(stockKey);
    return line ? line->qty : 0;
}

// The pointer leads into this cart's own list, so it must not be kept past a change of the cart.
const PosCartLine* PosCart::lineOf(const QString& stockKey) const
{
    for (const auto& line : lines) {
        if (line.stockKey() == stockKey)
            return &line;
    }
    return nullptr;
}

CartTotals cartTotals(const PosCart& cart, const PosConfig& config)
{
    return computeTotals(cart.lines, cart.orderDiscount, config.taxPercent);
}

// Remembers the shift at the start, so a first signal about that same shift does not empty the
// cart.
PosCartController::PosCartController(PosSessionController& session, PosConfig config)
    : m_session(&session), m_config(std::move(config)), m_shiftId(session.state().shiftId())
{
    connect(m_session, &PosSessionController::changed, this, &PosCartController::onSessionChanged);
}

void PosCartController::onSessionChanged()
{
    const auto shiftId = m_session->state().shiftId();
    if (shiftId == m_shiftId)
        return; // new totals of the same shift keep the cart
    m_shiftId = shiftId;
    setState(PosCart{});
}

CartTotals PosCartController::totals() const
{
    return cartTotals(m_state, m_config);
}

void PosCartController::setState(PosCart cart)
{
    m_state = std::move(cart);
    emit changed();
}

// Refuses before changing anything, so a refusal emits no signal. With a stock of 3 and 3 in the
// cart, 3 < 4 gives stockLimit; with 2 in the cart the line goes to 3.
CartAddResult PosCartController::add(const PosProduct& product)
{
    if (product.stock < 1)
        return CartAddResult::outOfStock;
    const QString key = product.stockKey();
    const int n = m_state.qtyOf(key);
    if (product.stock < qint64(n) + 1)
        return CartAddResult::stockLimit;
    if (n >= 1) {
        setQty(key, n + 1);
        return CartAddResult::added;
    }
    QList<PosCartLine> lines = m_state.lines;
    lines << PosCartLine{product.id, product.name, product.price, 1, Discount::none(), product.variantId};
    setState(m_state.withLines(std::move(lines)));
    return CartAddResult::added;
}

// Caps the quantity at maxStock and drops the line when the result is zero or less: 5 with a
// maxStock of 3 becomes 3, and with a maxStock of 0 the line goes. An unknown key changes nothing
// and emits nothing.
void PosCartController::setQty(const QString& stockKey, int qty, std::optional<qint64> maxStock)
{
    if (!m_state.lineOf(stockKey))
        return;
    qint64 wanted = qty;
    if (maxStock && wanted > *maxStock)
        wanted = *maxStock;
    QList<PosCartLine> lines;
    for (const auto& line : m_state.lines) {
        if (line.stockKey() != stockKey)
            lines << line;
        else if (wanted > 0)
            lines << line.withQty(int(wanted));
    }
    setState(m_state.withLines(std::move(lines)));
}

// Emits changed even when no line has the key, unlike setQty.
void PosCartController::remove(const QString& stockKey)
{
    QList<PosCartLine> lines;
    for (const auto& line : m_state.lines) {
        if (line.stockKey() != stockKey)
            lines << line;
    }
    setState(m_state.withLines(std::move(lines)));
}

void PosCartController::setLineDiscount(const QString& stockKey, Discount discount)
{
    QList<PosCartLine> lines;
    for (const auto& line : m_state.lines)
        lines << (line.stockKey() == stockKey ? line.withDiscount(discount) : line);
    setState(m_state.withLines(std::move(lines)));
}

void PosCartController::setOrderDiscount(Discount discount)
{
    setState(m_state.withOrderDiscount(discount));
}

// Drops the order discount along with the lines.
void PosCartController::clear()
{
    setState(PosCart{});
}

const Provider<PosCartController> posCartProvider(QStringLiteral("posCartProvider"), [](Container& c) {
    return std::make_shared<PosCartController>(c.read(posSessionProvider), c.read(posConfigProvider));
});

} // namespace tarvo::pos

#include "moc_cart_controller.cpp"

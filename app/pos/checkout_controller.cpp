/*
 * Records a sale from a snapshot of the session and the cart, going through the processing state
 * to done or failed. On success the session receives the sale before the cart is emptied and the
 * done state is announced. A failure leaves the cart and the pending attempt in place, so the next
 * call can reuse the client sale id.
 */
#include "pos/checkout_controller.h"

#include "core/random.h"
#include "pos/ports.h"
#include "pos/session_controller.h"

#include <QPointer>

namespace tarvo::pos {

CheckoutController::CheckoutController(PosRepository& repository, PosConfig config, PosSessionController& session,
                                       PosCartController& cart)
    : m_repository(&repository), m_config(std::move(config)), m_session(&session), m_cart(&cart)
{
}

void CheckoutController::setState(CheckoutState state)
{
    m_state = std::move(state);
    emit changed();
}

void CheckoutController::reset()
{
    // m_pending is kept, so dismissing a failure and paying the same cart again still sends the
    // earlier id.
    setState(CheckoutIdle{});
}

QCoro::Task<std::optional<Sale>> CheckoutController::pay(PosPayment payment)
{
    if (isProcessing())
        co_return std::nullopt;

    // Copies, since both controllers can change while the sale is being recorded.
    const PosSession session = m_session->state();
    const PosCart cart = m_cart->state();
    if (!session.cashier || !session.shift || cart.isEmpty())
        co_return std::nullopt;

    // The comparison covers the lines and the order discount but not the payment: a failed cash
    // attempt retried by card keeps its id, while one more unit in the cart gets a new one.
    if (!m_pending || !(m_pending->cart == cart))
        m_pending = PendingAttempt{cart, uuidV7()};
    const QString clientSaleId = m_pending->clientSaleId;

    setState(CheckoutProcessing{});

    SaleDraft draft{m_config.branchId,
                    m_config.terminalId,
                    session.shift->id,
                    session.cashier->id,
                    session.cashier->name,
                    cart.lines,
                    cartTotals(cart, m_config),
                    payment,
                    cart.orderDiscount,
                    clientSaleId};

    // The controller may be destroyed during the await, so no member is touched after it until
    // this is checked.
    QPointer<CheckoutController> self(this);
    std::optional<Sale> sale;
    std::exception_ptr failure;
    try {
        QCoro::Task<Sale> recording = m_repository->createSale(draft);
        sale = co_await std::move(recording);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return sale;
    if (failure) {
        setState(CheckoutFailed{failure, payment});
        co_return std::nullopt;
    }
    m_pending.reset();
    m_session->recordSale(*sale);
    m_cart->clear();
    setState(CheckoutDone{*sale});
    co_return sale;
}

const Provider<CheckoutController> checkoutProvider(QStringLiteral("checkoutProvider"), [](Container& c) {
    return std::make_shared<CheckoutController>(c.read(posRepositoryProvider), c.read(posConfigProvider),
                                                c.read(posSessionProvider), c.read(posCartProvider));
});

} // namespace tarvo::pos

#include "moc_checkout_controller.cpp"

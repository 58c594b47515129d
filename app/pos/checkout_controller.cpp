#include "pos/checkout_controller.h"

#include "core/random.h"
#include "pos/ports.h"
#include "pos/session_controller.h"

#include <QPointer>

namespace tarvo::pos {

CheckoutController::CheckoutController(Container& container) : m_container(&container) {}

void CheckoutController::setState(CheckoutState state)
{
    m_state = std::move(state);
    emit changed();
}

void CheckoutController::reset()
{
    setState(CheckoutIdle{});
}

QCoro::Task<std::optional<Sale>> CheckoutController::pay(PosPayment payment)
{
    if (isProcessing())
        co_return std::nullopt;

    auto& sessionController = m_container->read(posSessionProvider);
    auto& cartController = m_container->read(posCartProvider);
    const PosSession session = sessionController.state();
    const PosConfig config = m_container->read(posConfigProvider);
    const PosCart cart = cartController.state();
    if (!session.cashier || !session.shift || cart.isEmpty())
        co_return std::nullopt;

    if (!m_pending || !(m_pending->cart == cart))
        m_pending = PendingAttempt{cart, uuidV7()};
    const QString clientSaleId = m_pending->clientSaleId;

    setState(CheckoutProcessing{});

    SaleDraft draft{config.branchId,
                    config.terminalId,
                    session.shift->id,
                    session.cashier->id,
                    session.cashier->name,
                    cart.lines,
                    cartTotals(cart, config),
                    payment,
                    cart.orderDiscount,
                    clientSaleId};

    QPointer<CheckoutController> self(this);
    std::optional<Sale> sale;
    std::exception_ptr failure;
    try {
        auto& repository = m_container->read(posRepositoryProvider);
        QCoro::Task<Sale> recording = repository.createSale(draft);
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
    m_container->read(posSessionProvider).recordSale(*sale);
    m_container->read(posCartProvider).clear();
    setState(CheckoutDone{*sale});
    co_return sale;
}

const Provider<CheckoutController> checkoutProvider(QStringLiteral("checkoutProvider"), [](Container& c) {
    return std::make_shared<CheckoutController>(c);
});

} // namespace tarvo::pos

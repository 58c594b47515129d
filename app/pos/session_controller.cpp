#include "pos/session_controller.h"

#include "pos/ports.h"

#include <QPointer>

namespace tarvo::pos {

PosStage stageOf(const PosSession& session)
{
    if (!session.cashier)
        return PosStage::enterPin;
    if (!session.shift || !session.shift->isOpen())
        return PosStage::openShift;
    return PosStage::ready;
}

PosSessionController::PosSessionController(PosRepository& repository, PosConfig config)
    : m_repository(&repository), m_config(std::move(config))
{
}

void PosSessionController::setState(PosSession session)
{
    m_state = std::move(session);
    emit changed();
}

QCoro::Task<void> PosSessionController::loginWithPin(std::optional<QString> cashierId, SignInCheck gate, QString pin)
{
    QPointer<PosSessionController> self(this);
    auto verifying = m_repository->verifyTerminalPin(cashierId, pin);
    Cashier cashier = co_await std::move(verifying);
    if (gate) {
        QCoro::Task<bool> check = gate(cashier);
        const bool allowed = co_await std::move(check);
        if (!allowed)
            throw SignInDeclined();
    }
    if (self)
        setState(PosSession{cashier, std::nullopt});
}

QCoro::Task<void> PosSessionController::openShift(std::optional<QString> notes, qint64 openingCash)
{
    if (!m_state.cashier)
        co_return;
    QPointer<PosSessionController> self(this);
    const Cashier cashier = *m_state.cashier;
    auto opening = m_repository->openShift(m_config.branchId, cashier, notes, openingCash, m_config.terminalId);
    Shift shift = co_await std::move(opening);
    if (self)
        setState(PosSession{cashier, shift});
}

void PosSessionController::resumeShift(Shift shift)
{
    setState(PosSession{m_state.cashier, std::move(shift)});
}

QCoro::Task<Shift> PosSessionController::closeOtherShift(Shift shift, qint64 closingCash, std::optional<QString> notes)
{
    auto closing = m_repository->closeShift(shift.id, closingCash, notes);
    co_return co_await std::move(closing);
}

QCoro::Task<std::optional<Shift>> PosSessionController::closeShiftAndExit(qint64 closingCash, std::optional<QString> notes)
{
    if (!m_state.shift) {
        signOut();
        co_return std::nullopt;
    }
    QPointer<PosSessionController> self(this);
    const QString shiftId = m_state.shift->id;
    auto closing = m_repository->closeShift(shiftId, closingCash, notes);
    Shift closed = co_await std::move(closing);
    if (self)
        signOut();
    co_return closed;
}

QCoro::Task<void> PosSessionController::refreshShift()
{
    if (!m_state.shift)
        co_return;
    QPointer<PosSessionController> self(this);
    const QString shiftId = m_state.shift->id;
    auto reading = m_repository->getShift(shiftId);
    Shift fresh = co_await std::move(reading);
    if (self)
        setState(PosSession{m_state.cashier, fresh});
}

void PosSessionController::recordSale(const Sale& sale)
{
    if (!m_state.shift || m_state.shift->id != sale.shiftId)
        return;
    setState(PosSession{m_state.cashier, m_state.shift->recordSale(sale.payment.method, sale.totals.total)});
}

void PosSessionController::signOut()
{
    setState(PosSession{});
}

const Provider<PosSessionController> posSessionProvider(QStringLiteral("posSessionProvider"), [](Container& c) {
    return std::make_shared<PosSessionController>(c.read(posRepositoryProvider), c.read(posConfigProvider));
});

} // namespace tarvo::pos

#include "moc_session_controller.cpp"

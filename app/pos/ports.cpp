#include "pos/ports.h"


namespace tarvo::pos {

void ProductWatch::deliver(QList<PosProduct> products)
{
    m_latest = std::move(products);
    m_error = nullptr;
    emit changed();
}

void ProductWatch::fail(std::exception_ptr error)
{
    m_latest.reset();
    m_error = std::move(error);
    emit changed();
}

ImmediateDeviceRegistry::ImmediateDeviceRegistry(QString terminalId, QString terminalCode, QString terminalName,
                                                 PosDeviceState state)
    : m_terminalId(std::move(terminalId)), m_terminalCode(std::move(terminalCode)),
      m_terminalName(std::move(terminalName)), m_state(state)
{
}

PosDeviceRegistration ImmediateDeviceRegistry::registration() const
{
    return PosDeviceRegistration{m_state, m_terminalId, m_terminalCode, m_terminalName};
}

QCoro::Task<PosDeviceRegistration> ImmediateDeviceRegistry::enroll()
{
    co_return registration();
}

QCoro::Task<std::optional<PosDeviceRegistration>> ImmediateDeviceRegistry::current()
{
    co_return registration();
}

const Provider<PosRepository> posRepositoryProvider =
    unimplementedPort<PosRepository>(QStringLiteral("posRepositoryProvider"));
const Provider<PosDeviceRegistry> posDeviceRegistryProvider =
    unimplementedPort<PosDeviceRegistry>(QStringLiteral("posDeviceRegistryProvider"));
const Provider<PosConfig> posConfigProvider = unimplementedPort<PosConfig>(QStringLiteral("posConfigProvider"));

const Provider<Clock> posNowProvider(QStringLiteral("posNowProvider"), [](Container&) {
    // The system clock lives for the whole process; the container must not delete it.
    return std::shared_ptr<Clock>(std::shared_ptr<Clock>(), const_cast<Clock*>(&Clock::system()));
});

QDateTime posNow(Container& container)
{
    return container.read(posNowProvider).now().toLocalTime();
}

} // namespace tarvo::pos

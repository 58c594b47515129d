#include "pos/ports.h"

#include "core/async.h"
#include "pos/device_controller.h"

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

const Provider<QList<PosGateAction>> posGateActionsProvider(QStringLiteral("posGateActionsProvider"), [](Container&) {
    return std::make_shared<QList<PosGateAction>>();
});

const Provider<PosScanner> posScannerProvider(QStringLiteral("posScannerProvider"),
                                              [](Container&) { return std::make_shared<PosScanner>(); });

const Provider<PosSignInGate> posSignInGateProvider(QStringLiteral("posSignInGateProvider"),
                                                    [](Container&) { return std::make_shared<PosSignInGate>(); });

QDateTime posNow(Container& container)
{
    return container.read(posNowProvider).now().toLocalTime();
}

namespace {
QCoro::Task<void> startRegistration(PosDeviceController* device)
{
    auto starting = device->start();
    co_await std::move(starting);
}
} // namespace

QCoro::Task<void> PosModule::init(Container& container)
{
    // Registration goes on in the background; the device gate shows its progress. Its
    // failure (at once or later) is only logged.
    try {
        auto& device = container.read(posDeviceProvider);
        fireAndForget(startRegistration(&device), QStringLiteral("Point-of-sale device registration"));
    } catch (const std::exception& e) {
        qWarning("Point-of-sale device registration could not start: %s", e.what());
    }
    co_return;
}

} // namespace tarvo::pos

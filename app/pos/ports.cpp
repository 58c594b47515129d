#include "pos/ports.h"

namespace tarvo::pos {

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

#include "pos/pos_module.h"

#include "core/async.h"
#include "pos/device_controller.h"

namespace tarvo::pos {

namespace {
[[nodiscard]] QCoro::Task<void> startRegistration(PosDeviceController* device)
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

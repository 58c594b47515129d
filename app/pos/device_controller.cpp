/*
 * Holds the registry's latest answer about this till and announces it. start() reaches
 * enrollOnce() through the shared attempt, tick() asks the registry directly, and both end in
 * setState(), which signals readiness only when it flips. If the registry throws, the exception
 * reaches the caller and the held state stays as it was.
 */
#include "pos/device_controller.h"

#include "pos/ports.h"

#include <QPointer>

namespace tarvo::pos {

bool isDeviceReady(const std::optional<PosDeviceRegistration>& registration)
{
    return registration && registration->isReady();
}

PosDeviceController::PosDeviceController(PosDeviceRegistry& registry)
    : m_registry(&registry), m_attempt([this] { return enrollOnce(); })
{
}

QCoro::Task<PosDeviceRegistration> PosDeviceController::start()
{
    return m_attempt.run();
}

QCoro::Task<PosDeviceRegistration> PosDeviceController::enrollOnce()
{
    QPointer<PosDeviceController> self(this);
    auto enrolling = m_registry->enroll();
    PosDeviceRegistration registration = co_await std::move(enrolling);
    // The controller may be gone after the await; the caller still gets the answer.
    if (self)
        setState(registration);
    co_return registration;
}

QCoro::Task<std::optional<PosDeviceRegistration>> PosDeviceController::tick()
{
    QPointer<PosDeviceController> self(this);
    auto reading = m_registry->current();
    std::optional<PosDeviceRegistration> registration = co_await std::move(reading);
    if (self)
        setState(registration);
    co_return registration;
}

void PosDeviceController::setState(std::optional<PosDeviceRegistration> state)
{
    // Read before the move below, since isReady() looks at m_state.
    const bool wasReady = isReady();
    m_state = std::move(state);
    emit changed();
    if (wasReady != isReady())
        emit readyChanged(isReady());
}

const Provider<PosDeviceController> posDeviceProvider(QStringLiteral("posDeviceProvider"), [](Container& c) {
    return std::make_shared<PosDeviceController>(c.read(posDeviceRegistryProvider));
});

} // namespace tarvo::pos

#include "moc_device_controller.cpp"

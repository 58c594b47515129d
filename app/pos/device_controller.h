#pragma once

#include "core/async.h"
#include "core/container.h"
#include "pos/device_registry.h"
#include "pos/records.h"

#include <QObject>

#include <optional>

namespace tarvo::pos {

// Whether a registration lets the till sell: it is held and active.
bool isDeviceReady(const std::optional<PosDeviceRegistration>& registration);

// What the till knows of its registration as a point-of-sale terminal. Starts empty.
class PosDeviceController : public QObject {
    Q_OBJECT
public:
    // `registry` must outlive the controller.
    explicit PosDeviceController(PosDeviceRegistry& registry);

    const std::optional<PosDeviceRegistration>& state() const { return m_state; }
    // True while an active registration is held; readyChanged() tells when it flips.
    bool isReady() const { return isDeviceReady(m_state); }

    // Registers through the registry. Calls while an attempt runs share that attempt (and its
    // result or failure); after it ends, successfully or not, the next call starts anew.
    [[nodiscard]] QCoro::Task<PosDeviceRegistration> start();
    // Asks the registry for the current registration and holds its answer, also when none.
    [[nodiscard]] QCoro::Task<std::optional<PosDeviceRegistration>> tick();

signals:
    void changed();
    void readyChanged(bool ready);

private:
    [[nodiscard]] QCoro::Task<PosDeviceRegistration> enrollOnce();
    void setState(std::optional<PosDeviceRegistration> state);

    PosDeviceRegistry* m_registry;
    std::optional<PosDeviceRegistration> m_state;
    SharedTask<PosDeviceRegistration> m_attempt;
};

extern const Provider<PosDeviceController> posDeviceProvider;

} // namespace tarvo::pos

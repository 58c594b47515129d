#pragma once

#include "pos/records.h"

#include <QCoroTask>

#include <optional>

namespace tarvo::pos {

// The registration port.
class PosDeviceRegistry {
public:
    virtual ~PosDeviceRegistry() = default;
    // Registers this device as a terminal when needed and gives its registration.
    [[nodiscard]] virtual QCoro::Task<PosDeviceRegistration> enroll() = 0;
    // The current registration, or nothing when the device has none.
    [[nodiscard]] virtual QCoro::Task<std::optional<PosDeviceRegistration>> current() = 0;
};

// The till's registry: answers at once from its fields, never fails, never waits.
class ImmediateDeviceRegistry final : public PosDeviceRegistry {
public:
    ImmediateDeviceRegistry(QString terminalId, QString terminalCode, QString terminalName,
                            PosDeviceState state = PosDeviceState::active);
    [[nodiscard]] QCoro::Task<PosDeviceRegistration> enroll() override;
    [[nodiscard]] QCoro::Task<std::optional<PosDeviceRegistration>> current() override;
    PosDeviceRegistration registration() const;

private:
    QString m_terminalId;
    QString m_terminalCode;
    QString m_terminalName;
    PosDeviceState m_state;
};

} // namespace tarvo::pos

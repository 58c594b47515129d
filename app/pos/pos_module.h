#pragma once

#include "core/container.h"

#include <QCoroTask>

namespace tarvo::pos {

// The point-of-sale feature module: starts the device registration without waiting for it.
class PosModule final : public FeatureModule {
public:
    [[nodiscard]] QCoro::Task<void> init(Container& container) override;
};

} // namespace tarvo::pos

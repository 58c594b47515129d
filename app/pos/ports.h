#pragma once

#include "core/clock.h"
#include "core/container.h"
#include "pos/config.h"
#include "pos/device_registry.h"
#include "pos/repository.h"

#include <QDateTime>

namespace tarvo::pos {

// The ports the host fills; each fails on read until overridden.
extern const Provider<PosRepository> posRepositoryProvider;
extern const Provider<PosDeviceRegistry> posDeviceRegistryProvider;
extern const Provider<PosConfig> posConfigProvider;
// The one clock of the point of sale; the system clock unless overridden.
extern const Provider<Clock> posNowProvider;

// The current local time of the point-of-sale clock.
QDateTime posNow(Container& container);

} // namespace tarvo::pos

#pragma once

#include "core/container.h"
#include "core/head_port.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

namespace tarvo::leave {

// The leave screens' way to the head's "leave" area, which the host binds to the device's link:
// its changes follow the topic "leave"; owners and admins manage (they open everyone's leave).
// Every leave read sends its name alone (an empty argument object).
using LeaveBackend = HeadPort;

// The port the leave pages read when they are built; reading it fails until the host overrides it.
extern const Provider<LeaveBackend> leaveBackendProvider;

} // namespace tarvo::leave

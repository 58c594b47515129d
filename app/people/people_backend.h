#pragma once

#include "core/container.h"
#include "core/head_port.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

namespace tarvo::people {

// The people screens' way to the head's "people" area, which the host binds to the device's link:
// its changes follow the topic "people"; managing is changing people's roles.
using PeopleBackend = HeadPort;

// The port the people pages read when they are built; reading it fails until the host overrides it.
extern const Provider<PeopleBackend> peopleBackendProvider;

} // namespace tarvo::people

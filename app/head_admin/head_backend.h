#pragma once

#include "core/container.h"
#include "core/head_port.h"

namespace tarvo::head_admin {

// The head's own administration ("head.*"): status, devices, enrolment offers, revoking, backups,
// the relay, the company secret and the owner's root jobs. Its changes follow the head's "head"
// notices; owners and admins manage it.
using HeadBackend = HeadPort;
// The head's own updates ("update.*"); its changes follow the head's "update" notices, and only the
// owner manages them.
using UpdatesBackend = HeadPort;

extern const Provider<HeadBackend> headBackendProvider;
extern const Provider<UpdatesBackend> updatesBackendProvider;

} // namespace tarvo::head_admin

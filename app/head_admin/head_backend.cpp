/*
 * Defines both head ports as unimplemented providers, each under its own name, for the host to
 * override.
 */
#include "head_admin/head_backend.h"

namespace tarvo::head_admin {

const Provider<HeadBackend> headBackendProvider = unimplementedPort<HeadBackend>(QStringLiteral("headBackend"));
const Provider<UpdatesBackend> updatesBackendProvider = unimplementedPort<UpdatesBackend>(QStringLiteral("updatesBackend"));

} // namespace tarvo::head_admin

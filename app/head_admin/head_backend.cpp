#include "head_admin/head_backend.h"

namespace tarvo::person {

const Provider<HeadBackend> headBackendProvider = unimplementedPort<HeadBackend>(QStringLiteral("headBackend"));
const Provider<UpdatesBackend> updatesBackendProvider = unimplementedPort<UpdatesBackend>(QStringLiteral("updatesBackend"));

} // namespace tarvo::person

/*
 * Defines the providers through which attendance reaches its host. The builders for the backend
 * and the store throw, so a binding the host forgot shows as an error, while the position source
 * has a default.
 */
#include "attendance/attendance_ports.h"

namespace tarvo::attendance {

const Provider<AttendanceBackend> attendanceBackendProvider(
    QStringLiteral("attendanceBackendProvider"), [](Container&) -> std::shared_ptr<AttendanceBackend> {
        throw StateError(QStringLiteral("The host must override attendanceBackendProvider"));
    });

const Provider<KeyValueStore> attendanceStoreProvider(
    QStringLiteral("attendanceStoreProvider"), [](Container&) -> std::shared_ptr<KeyValueStore> {
        throw StateError(QStringLiteral("The host must override attendanceStoreProvider"));
    });

// The default is a valid pointer to an empty PositionSourceRef, so a reader must test the inner
// pointer before asking for a position.
const Provider<PositionSourceRef> positionSourceProvider(QStringLiteral("positionSourceProvider"), [](Container&) {
    return std::make_shared<PositionSourceRef>();
});

} // namespace tarvo::attendance

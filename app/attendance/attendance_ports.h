#pragma once

#include "attendance/attendance_records.h"
#include "core/container.h"
#include "core/head_port.h"
#include "core/json.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

// What attendance reaches without owning it: the company's head, a small text store on the device
// that survives restarts, and the device's position. A host binds each port by overriding its
// provider in a scope around the attendance screens.
namespace tarvo::attendance {

// The attendance screens' way to the head: its changes follow the topic "attendance" (and the
// notice naming no topic after each connection); owners and admins manage (they see and manage
// everyone's attendance). A call fails with CallFailed ("closed" when the head is out of reach,
// "failed" when the transport failed, any other code from the head).
using AttendanceBackend = HeadPort;

// A text store on the device that survives restarts.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;

    // The stored text, or none when the key was never written.
    [[nodiscard]] virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    [[nodiscard]] virtual QCoro::Task<void> write(QString key, QString value) = 0;
};

// The device's location.
class PositionSource {
public:
    virtual ~PositionSource() = default;

    // A reading of the position, or none when none can be had. Never fails.
    [[nodiscard]] virtual QCoro::Task<std::optional<PositionFix>> current() = 0;
};

// The keys attendance keeps in the store.
inline const QString kConsentKey = QStringLiteral("attendance.consent");
inline const QString kOutboxKey = QStringLiteral("attendance.outbox");

// The backend; StateError "The host must override attendanceBackendProvider" until bound.
extern const Provider<AttendanceBackend> attendanceBackendProvider;
// The store; StateError "The host must override attendanceStoreProvider" until bound.
extern const Provider<KeyValueStore> attendanceStoreProvider;
// The position source as a provider holds it: none when the host binds no source.
using PositionSourceRef = std::shared_ptr<PositionSource>;
// The position source; none unless bound (punches then carry no position).
extern const Provider<PositionSourceRef> positionSourceProvider;

// The head's attendance calls and commands.
namespace calls {
inline const QString me = QStringLiteral("attendance.me");
inline const QString punch = QStringLiteral("attendance.punch");
inline const QString punches = QStringLiteral("attendance.punches");
inline const QString board = QStringLiteral("attendance.board");
inline const QString kioskRoster = QStringLiteral("attendance.kioskRoster");
inline const QString setKioskPin = QStringLiteral("attendance.setKioskPin");
inline const QString clearKioskPin = QStringLiteral("attendance.clearKioskPin");
inline const QString locations = QStringLiteral("attendance.locations");
inline const QString saveLocation = QStringLiteral("attendance.saveLocation");
inline const QString savePolicy = QStringLiteral("attendance.savePolicy");
inline const QString request = QStringLiteral("attendance.request");
inline const QString myRequests = QStringLiteral("attendance.myRequests");
inline const QString report = QStringLiteral("attendance.report");
inline const QString exports = QStringLiteral("attendance.exports");
inline const QString exportAsks = QStringLiteral("attendance.exportAsks");
inline const QString exportCsv = QStringLiteral("attendance.export");
inline const QString download = QStringLiteral("attendance.download");
// The people call the board and the kiosk PIN roster send through the same backend.
inline const QString peopleList = QStringLiteral("people.list");
} // namespace calls

// The change topic of attendance.
inline const QString kAttendanceTopic = QStringLiteral("attendance");

} // namespace tarvo::attendance

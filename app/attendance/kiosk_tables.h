#pragma once

#include "sync/data/manifest.h"

#include <QString>

// The tables of the PIN kiosk, as a till keeps them: the roster the head writes, the punches the
// kiosk records (both replicated in the branch's kiosk scope) and the lockouts that never leave
// the till. The till's schema and manifest take them from here.
namespace tarvo::attendance {

inline const QString kKioskRosterTable = QStringLiteral("attendance_kiosk_roster");
inline const QString kKioskPunchesTable = QStringLiteral("attendance_kiosk_punches");
inline const QString kKioskLockoutsTable = QStringLiteral("attendance_kiosk_lockouts");

// The kiosk's CREATE TABLE statements, each "IF NOT EXISTS", joined by ";".
const QString& kioskSchema();
// How the roster and the punches replicate: kiosk-level records the head alone writes, and
// kiosk-level events. The lockouts are in no manifest.
const sync::SyncManifest& kioskManifest();

} // namespace tarvo::attendance

#pragma once

#include "sync/data/manifest.h"

#include <QString>

// The tables of the PIN kiosk, as a till keeps them: the roster the head writes, the punches the
// kiosk records (both replicated in the branch's kiosk scope) and the lockouts that never leave
// the till. The till's schema and manifest take them from here.
namespace tarvo::attendance {

// Constants, so that the manifest can be built while other globals are still being made.
inline constexpr char kKioskRosterTable[] = "attendance_kiosk_roster";
inline constexpr char kKioskPunchesTable[] = "attendance_kiosk_punches";
inline constexpr char kKioskLockoutsTable[] = "attendance_kiosk_lockouts";

// The kiosk's CREATE TABLE statements, each "IF NOT EXISTS", joined by ";".
const QString& kioskSchema();
// How the roster and the punches replicate: kiosk-level records the head alone writes, and
// kiosk-level events. The lockouts are in no manifest.
const sync::SyncManifest& kioskManifest();

} // namespace tarvo::attendance

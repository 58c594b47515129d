/*
 * Describes the kiosk's storage in two parts that must agree: the SQL that creates three tables,
 * and the manifest that says how two of them replicate. Both are built at first use and then
 * shared.
 */
#include "attendance/kiosk_tables.h"

namespace tarvo::attendance {

const QString& kioskSchema()
{
    // "IF NOT EXISTS" lets the script run at each opening, but it also means that a column added
    // here does not reach a table that already exists. There is no ";" after the last statement,
    // so a caller that appends more must add one.
    static const QString script = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS attendance_kiosk_roster (id TEXT PRIMARY KEY, person_id TEXT, branch_id TEXT, "
        "name TEXT, pin_hash TEXT, active INTEGER);"
        "CREATE TABLE IF NOT EXISTS attendance_kiosk_punches (id TEXT PRIMARY KEY, person_id TEXT, kind TEXT, "
        "at TEXT, device_id TEXT);"
        "CREATE TABLE IF NOT EXISTS attendance_kiosk_lockouts (person_id TEXT PRIMARY KEY, failed_count INTEGER NOT "
        "NULL, locked_until TEXT)");
    return script;
}

const sync::SyncManifest& kioskManifest()
{
    // The roster names the head as its writer, while the punches name no role. The lockouts are
    // left out, so a count of wrong PINs made on one till does not reach another.
    static const sync::SyncManifest manifest{
        {QString::fromLatin1(kKioskRosterTable),
         sync::TableSpec{sync::MergeKind::Record, sync::ScopeLevel::Kiosk, {}, std::set{sync::DeviceRole::Head}, {}}},
        {QString::fromLatin1(kKioskPunchesTable), sync::TableSpec{sync::MergeKind::Event, sync::ScopeLevel::Kiosk, {}, std::nullopt, {}}},
    };
    return manifest;
}

} // namespace tarvo::attendance

/*
 * Gives the till the SQL that creates the two terms tables and the manifest that says who may
 * write them and how far they replicate.
 */
#include "terms/terms_tables.h"

#include "terms/acceptance.h"

namespace tarvo::terms {

const QString& termsSchema()
{
    // The table names must equal the constants the manifest uses below, and the columns of
    // terms_till_accepted must equal the keys that tillAcceptanceWrite fills.
    static const QString script = QStringLiteral(
        "CREATE TABLE IF NOT EXISTS terms_people (id TEXT PRIMARY KEY, person_id TEXT, branch_id TEXT, "
        "versions TEXT, is_active INTEGER);"
        "CREATE TABLE IF NOT EXISTS terms_till_accepted (id TEXT PRIMARY KEY, person_id TEXT, device_id TEXT, "
        "version TEXT, language TEXT, at TEXT)");
    return script;
}

const sync::SyncManifest& termsManifest()
{
    const std::set<sync::DeviceRole> staff{sync::DeviceRole::Staff};
    static const sync::SyncManifest manifest{
        {QString::fromLatin1(kTermsPeopleTable),
         sync::TableSpec{sync::MergeKind::Record, sync::ScopeLevel::Kiosk, {}, std::set{sync::DeviceRole::Head}, {}}},
        {QString::fromLatin1(kTillAcceptedTable),
         sync::TableSpec{sync::MergeKind::Event, sync::ScopeLevel::Kiosk, {}, staff, staff}},
    };
    return manifest;
}

} // namespace tarvo::terms

/*
 * Holds the rules for replicated tables: which exist, how each merges and who may write which
 * rows. Specs sit in a vector in declaration order, with a hash from name to position for lookup.
 * Constructors and merge all go through one adding step, so the ban on duplicate names holds
 * however a manifest is made.
 */
#include "sync/data/manifest.h"

namespace tarvo::sync {

QString mergeKindName(MergeKind kind)
{
    switch (kind) {
    case MergeKind::Record:
        return QStringLiteral("record");
    case MergeKind::Event:
        return QStringLiteral("event");
    case MergeKind::Ledger:
        return QStringLiteral("ledger");
    }
    return {};
}

bool isOwnRow(const QString& device, const QString& rowId)
{
    // For device "d1" the rows "d1" and "d1:7" are its own, but "d10:7" is not, because the
    // character right after the prefix must be ":". The size comparison keeps that index in range.
    return rowId == device
        || (rowId.size() > device.size() && rowId.startsWith(device) && rowId[device.size()] == QLatin1Char(':'));
}

bool TableSpec::allows(DeviceRole role, const QString& device, const QString& rowId) const
{
    // The writers set decides first: a role missing from it is refused even for its own rows.
    // ownRowRoles only narrows what is left.
    if (writers && !writers->contains(role))
        return false;
    if (ownRowRoles.contains(role))
        return isOwnRow(device, rowId);
    return true;
}

SyncManifest::SyncManifest(std::initializer_list<Entry> tables)
{
    for (const Entry& entry : tables)
        add(entry.first, entry.second);
}

SyncManifest::SyncManifest(const QList<Entry>& tables)
{
    for (const Entry& entry : tables)
        add(entry.first, entry.second);
}

SyncManifest SyncManifest::merge(const QList<SyncManifest>& manifests)
{
    SyncManifest result;
    for (const SyncManifest& manifest : manifests) {
        for (const Entry& entry : manifest.m_tables)
            result.add(entry.first, entry.second);
    }
    return result;
}

const TableSpec* SyncManifest::operator[](const QString& table) const
{
    const auto it = m_index.constFind(table);
    // The pointer leads into this manifest's own storage, so it must not outlive the manifest.
    return it == m_index.constEnd() ? nullptr : &m_tables[*it].second;
}

void SyncManifest::add(const QString& table, const TableSpec& spec)
{
    if (m_index.contains(table))
        throw ArgumentError(QStringLiteral("Table declared by two manifests"), QStringLiteral("manifests"), table);
    // The size before the append is the new entry's position, so this must precede the emplace.
    // Positions stay right when the vector reallocates or the manifest is copied.
    m_index.insert(table, m_tables.size());
    m_tables.emplace_back(table, spec);
}

const SyncManifest& systemTableManifest()
{
    static const SyncManifest manifest = [] {
        const TableSpec headOnly{MergeKind::Record, ScopeLevel::Company, {}, std::set{DeviceRole::Head}, {}};
        return SyncManifest{
            {QStringLiteral("sync_revocations"), TableSpec{MergeKind::Event, ScopeLevel::Company, {}, std::nullopt, {}}},
            {QStringLiteral("sync_secrets"), headOnly},
            {QStringLiteral("sync_moves"), headOnly},
            {QStringLiteral("sync_hq"), headOnly},
        };
    }();
    return manifest;
}

} // namespace tarvo::sync

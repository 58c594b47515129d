#pragma once

#include "sync/identity/certificates.h"
#include "sync/data/scope.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tarvo::sync {

// How concurrent changes to a table merge: record rows column by column (latest stamp wins,
// deletes leave tombstones); event and ledger rows are written once and never changed.
enum class MergeKind { Record, Event, Ledger };

// "record", "event" or "ledger".
QString mergeKindName(MergeKind kind);

inline bool isInsertOnly(MergeKind kind)
{
    return kind != MergeKind::Record;
}

// The manifest entry of one replicated table.
struct TableSpec {
    MergeKind kind = MergeKind::Record;
    ScopeLevel level = ScopeLevel::Company;
    // Columns a local write may not leave empty.
    QSet<QString> requiredColumns;
    // The roles that may write the table; none means every role.
    std::optional<std::set<DeviceRole>> writers;
    // Roles that may write only their own rows: a row whose id is the device id, or begins
    // with the device id and ":".
    std::set<DeviceRole> ownRowRoles;

    // Whether a device of `role` with id `device` may write row `rowId` of the table.
    bool allows(DeviceRole role, const QString& device, const QString& rowId) const;

    bool operator==(const TableSpec&) const = default;
};

// Whether `rowId` is one of the device's own rows.
bool isOwnRow(const QString& device, const QString& rowId);

// The replicated tables by name, in declaration order.
class SyncManifest {
public:
    using Entry = std::pair<QString, TableSpec>;

    SyncManifest() = default;
    // ArgumentError (argument "manifests", the table as invalid value) "Table declared by two
    // manifests" when a name appears twice.
    SyncManifest(std::initializer_list<Entry> tables);
    explicit SyncManifest(const QList<Entry>& tables);

    // One manifest with the tables of all, in the given order; a table declared twice (even
    // identically) fails as above.
    static SyncManifest merge(const QList<SyncManifest>& manifests);

    // The table's spec, or null when the manifest does not declare it.
    const TableSpec* operator[](const QString& table) const;
    bool contains(const QString& table) const { return m_index.contains(table); }

    const std::vector<Entry>& tables() const { return m_tables; }
    qsizetype size() const { return qsizetype(m_tables.size()); }

private:
    void add(const QString& table, const TableSpec& spec);

    std::vector<Entry> m_tables;
    QHash<QString, std::size_t> m_index;
};

// The engine's own replicated system tables: sync_revocations (event, every role),
// sync_secrets, sync_moves and sync_hq (record, written by the head), all at company level.
const SyncManifest& systemTableManifest();

} // namespace tarvo::sync

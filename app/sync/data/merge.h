#pragma once

#include "sync/data/changes.h"
#include "sync/data/hlc.h"
#include "sync/data/manifest.h"

#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace tarvo::sync {

// A change that the manifest's rules forbid.
TARVO_DECLARE_ERROR(SyncViolation, Error)

// A column's value with the stamp of the change that set it.
struct ColumnValue {
    SyncValue value;
    Hlc hlc;

    friend bool operator==(const ColumnValue& a, const ColumnValue& b) { return a.hlc == b.hlc && a.value == b.value; }
};

size_t qHash(const ColumnValue& column, size_t seed = 0) noexcept;

using ColumnValues = ColumnMap<ColumnValue>;

// The merged state of one replicated row: its columns with their stamps and the stamp of its
// latest delete (the tombstone).
class RowState {
public:
    RowState() = default;
    RowState(ColumnValues columns, std::optional<Hlc> deletedAt)
        : m_columns(std::move(columns)), m_deletedAt(std::move(deletedAt))
    {
    }

    const ColumnValues& columns() const { return m_columns; }
    const std::optional<Hlc>& deletedAt() const { return m_deletedAt; }

    // No tombstone, or some column written after it.
    bool isLive() const;
    // Every column's value, live or not.
    SyncValues values() const;
    // The snapshot rule: a record state that is not live keeps only its tombstone; anything
    // else is returned unchanged.
    RowState stripped(MergeKind kind) const;
    // The latest of the column stamps and the tombstone; none for an empty state.
    std::optional<Hlc> newest() const;

    friend bool operator==(const RowState& a, const RowState& b)
    {
        return a.m_deletedAt == b.m_deletedAt && a.m_columns == b.m_columns;
    }

private:
    ColumnValues m_columns;
    std::optional<Hlc> m_deletedAt;
};

// Order-independent over the columns.
size_t qHash(const RowState& state, size_t seed = 0) noexcept;

// A replicated row: (table, row id). Maps of them are ordered by table, then row id.
using RowKey = std::pair<QString, QString>;
using RowStates = QMap<RowKey, RowState>;

// The row's state after one change. Record tables: a delete raises the tombstone, an insert or
// update sets every carried column whose stamp is older (or absent). Event and ledger tables:
// the first insert wins, later ones change nothing; an update or delete is a SyncViolation
// "<table> is insert-only (<kind>); got <op> on <row>".
RowState mergeChange(const TableSpec& spec, const std::optional<RowState>& state, const Change& change);

// Two states of one row combined: per column the later stamp, the later tombstone; the result
// stripped. For insert-only tables `a` wins when there is one.
RowState mergeRows(const TableSpec& spec, const std::optional<RowState>& a, const RowState& b);

} // namespace tarvo::sync

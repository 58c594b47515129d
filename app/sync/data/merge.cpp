/*
 * Merges replicated rows, either one change at a time or as two whole states. Each column carries
 * the stamp that set it and a delete is just another stamp, so conflicts are settled by comparing
 * stamps rather than by order of arrival. Whether a row is live is worked out from those stamps,
 * not stored. Insert-only tables skip the comparison and keep the state they already have.
 */
#include "sync/data/merge.h"

#include <QHash>

namespace tarvo::sync {

namespace {

const Hlc& later(const Hlc& a, const Hlc& b)
{
    return b > a ? b : a;
}

std::optional<Hlc> laterTombstone(const std::optional<Hlc>& a, const std::optional<Hlc>& b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return later(*a, *b);
}

} // namespace

size_t qHash(const ColumnValue& column, size_t seed) noexcept
{
    return qHashMulti(seed, qHash(column.value), column.hlc);
}

bool RowState::isLive() const
{
    if (!m_deletedAt)
        return true;
    // One column stamped after the delete revives the whole row, including its older columns. A
    // column with exactly the tombstone's stamp does not.
    for (const auto& [name, column] : m_columns) {
        if (column.hlc > *m_deletedAt)
            return true;
    }
    return false;
}

SyncValues RowState::values() const
{
    SyncValues values;
    values.reserve(m_columns.size());
    for (const auto& [name, column] : m_columns)
        values.set(name, column.value);
    return values;
}

RowState RowState::stripped(MergeKind kind) const
{
    // Insert-only rows are exempt, and so is a live row that still carries a tombstone. For the
    // rest the tombstone must stay, or an older write arriving later would bring the row back.
    if (kind != MergeKind::Record || isLive())
        return *this;
    return RowState({}, m_deletedAt);
}

std::optional<Hlc> RowState::newest() const
{
    std::optional<Hlc> result = m_deletedAt;
    for (const auto& [name, column] : m_columns) {
        if (!result || column.hlc > *result)
            result = column.hlc;
    }
    return result;
}

size_t qHash(const RowState& state, size_t seed) noexcept
{
    size_t columns = 0;
    for (const auto& [name, column] : state.columns())
        columns += qHashMulti(0, name, column); // a sum does not depend on the order
    const size_t tombstone = state.deletedAt() ? qHash(*state.deletedAt()) : 0;
    return qHashMulti(seed, tombstone, columns);
}

RowState mergeChange(const TableSpec& spec, const std::optional<RowState>& state, const Change& change)
{
    if (isInsertOnly(spec.kind)) {
        if (change.op() != ChangeOp::Insert)
            throw SyncViolation(change.table() + QStringLiteral(" is insert-only (") + mergeKindName(spec.kind)
                                + QStringLiteral("); got ") + changeOpName(change.op()) + QStringLiteral(" on ")
                                + change.row());
        if (state)
            return *state;
    }
    if (change.op() == ChangeOp::Delete) {
        // The columns are kept, since some may be newer than this delete. A delete older than the
        // current tombstone does not lower it.
        return RowState(state ? state->columns() : ColumnValues{},
                        laterTombstone(state ? state->deletedAt() : std::nullopt, change.hlc()));
    }
    ColumnValues columns = state ? state->columns() : ColumnValues{};
    columns.reserve(columns.size() + change.cols().size());
    for (const auto& [name, value] : change.cols()) {
        const ColumnValue* current = columns.find(name);
        // Strictly later, so applying the same change twice alters nothing. A column at stamp 5
        // ignores a change at 3 but takes one at 7, while the change's other columns are judged on
        // their own.
        if (!current || change.hlc() > current->hlc)
            columns.set(name, ColumnValue{value, change.hlc()});
    }
    // An insert or update leaves the tombstone in place; the row counts as live again only through
    // columns stamped after it.
    return RowState(std::move(columns), state ? state->deletedAt() : std::nullopt);
}

RowState mergeRows(const TableSpec& spec, const std::optional<RowState>& a, const RowState& b)
{
    if (!a)
        return b.stripped(spec.kind);
    if (isInsertOnly(spec.kind))
        return *a;
    ColumnValues columns = a->columns();
    for (const auto& [name, column] : b.columns()) {
        const ColumnValue* current = columns.find(name);
        if (!current || column.hlc > current->hlc)
            columns.set(name, column);
    }
    // Stripping has to follow the merge. If `a` was deleted at 5 and `b` has a column written at
    // 7, the combined row is live and keeps its columns.
    return RowState(std::move(columns), laterTombstone(a->deletedAt(), b.deletedAt())).stripped(spec.kind);
}

} // namespace tarvo::sync

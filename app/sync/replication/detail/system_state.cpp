/*
 * Turns the rows of four system tables into a replica's revocations, newest secret and notices.
 * The state is either built whole from stored live rows, or kept current in two steps: read parses
 * merged rows before the commit without touching any state, and take applies the result after it.
 * An unreadable row therefore fails before the state has changed.
 */
#include "sync/replication/detail/system_state.h"

namespace tarvo::sync::detail {

namespace {

const QString revocationsTable = QStringLiteral("sync_revocations");
const QString secretsTable = QStringLiteral("sync_secrets");
const QString movesTable = QStringLiteral("sync_moves");
const QString hqTable = QStringLiteral("sync_hq");

// The highest generation wins; a later secret replaces an earlier one of equal generation.
void keepNewest(std::optional<IssuedSecret>& current, IssuedSecret candidate)
{
    // With generation 3 held, a candidate of 2 is dropped, while another 3 or a 4 replaces it.
    if (!current || candidate.secret.generation() >= current->secret.generation())
        current = std::move(candidate);
}

} // namespace

const QStringList& SystemState::tables()
{
    static const QStringList names{revocationsTable, secretsTable, movesTable, hqTable};
    return names;
}

// QMap iterates in key order, so among secrets of equal generation the one with the highest row id
// is kept. Errors from fromRow reach the caller as they are, without the table and row that read
// adds.
SystemState SystemState::fromLiveRows(const QMap<QString, QMap<QString, SyncValues>>& tables)
{
    SystemState state;
    QList<Revocation> revocations;
    for (const SyncValues& row : tables.value(revocationsTable))
        revocations << Revocation::fromRow(row);
    state.m_revocations = Revocations(revocations);
    for (const SyncValues& row : tables.value(secretsTable))
        keepNewest(state.m_secret, IssuedSecret::fromRow(row));
    const QMap<QString, SyncValues> moves = tables.value(movesTable);
    if (!moves.isEmpty())
        state.m_moveNotice = MoveNotice::fromRow(moves.first());
    const QMap<QString, SyncValues> hq = tables.value(hqTable);
    if (!hq.isEmpty())
        state.m_hqNotice = HqNotice::fromRow(hq.first());
    return state;
}

SystemState::Rows SystemState::read(const RowStates& rows)
{
    Rows read;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        // Rows that aren't live are passed over before parsing, so they can't cause a refusal.
        if (!it.value().isLive())
            continue;
        const auto& [table, rowId] = it.key();
        if (!tables().contains(table))
            continue;
        const SyncValues values = it.value().values();
        try {
            if (table == revocationsTable)
                read.revocations << Revocation::fromRow(values);
            else if (table == secretsTable)
                keepNewest(read.secret, IssuedSecret::fromRow(values));
            else if (table == movesTable)
                read.moveNotice = MoveNotice::fromRow(values);
            else
                read.hqNotice = HqNotice::fromRow(values);
        } catch (const Error& e) {
            // The message only: a refused value may be a secret.
            throw SyncViolation(table + QStringLiteral(" row ") + rowId + QStringLiteral(" can't be read: ")
                                + e.message());
        }
    }
    return read;
}

bool SystemState::take(Rows rows)
{
    if (rows.secret)
        keepNewest(m_secret, std::move(*rows.secret));
    if (rows.moveNotice)
        m_moveNotice = std::move(rows.moveNotice);
    if (rows.hqNotice)
        m_hqNotice = std::move(rows.hqNotice);
    // The result speaks of revocations alone: rows with just a new secret or notice are taken and
    // still give false.
    if (rows.revocations.isEmpty())
        return false;
    m_revocations = m_revocations.plus(rows.revocations);
    return true;
}

} // namespace tarvo::sync::detail

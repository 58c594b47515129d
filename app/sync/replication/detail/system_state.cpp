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
    if (!current || candidate.secret.generation() >= current->secret.generation())
        current = std::move(candidate);
}

} // namespace

const QStringList& SystemState::tables()
{
    static const QStringList names{revocationsTable, secretsTable, movesTable, hqTable};
    return names;
}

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

bool SystemState::take(const RowStates& rows)
{
    QList<Revocation> revocations;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (!it.value().isLive())
            continue;
        const QString& table = it.key().first;
        if (table == revocationsTable)
            revocations << Revocation::fromRow(it.value().values());
        else if (table == secretsTable)
            keepNewest(m_secret, IssuedSecret::fromRow(it.value().values()));
        else if (table == movesTable)
            m_moveNotice = MoveNotice::fromRow(it.value().values());
        else if (table == hqTable)
            m_hqNotice = HqNotice::fromRow(it.value().values());
    }
    if (revocations.isEmpty())
        return false;
    m_revocations = m_revocations.plus(revocations);
    return true;
}

} // namespace tarvo::sync::detail

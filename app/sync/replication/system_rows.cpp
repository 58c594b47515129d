#include "sync/replication/system_rows.h"

#include "core/error.h"
#include "core/json.h"

namespace tarvo::sync {

namespace {

const QString revocationsTable = QStringLiteral("sync_revocations");
const QString secretsTable = QStringLiteral("sync_secrets");
const QString movesTable = QStringLiteral("sync_moves");
const QString hqTable = QStringLiteral("sync_hq");

// Times are milliseconds since the epoch within +-100,000,000 days.
constexpr qint64 maxTimeMs = 8640000000000000;

const SyncValue& requiredColumn(const SyncValues& row, const char* name)
{
    const SyncValue* value = row.find(QString::fromLatin1(name));
    if (!value)
        throw TypeError(QStringLiteral("Missing column \"%1\"").arg(QLatin1String(name)));
    return *value;
}

const QString& textColumn(const SyncValues& row, const char* name)
{
    const SyncValue& value = requiredColumn(row, name);
    if (!std::holds_alternative<QString>(value))
        throw TypeError(QStringLiteral("Column \"%1\" must be a text").arg(QLatin1String(name)));
    return std::get<QString>(value);
}

QDateTime timeColumn(const SyncValues& row, const char* name)
{
    const SyncValue& value = requiredColumn(row, name);
    if (!std::holds_alternative<qint64>(value))
        throw TypeError(QStringLiteral("Column \"%1\" must be an integer").arg(QLatin1String(name)));
    const qint64 ms = std::get<qint64>(value);
    const QDateTime at = ms < -maxTimeMs || ms > maxTimeMs ? QDateTime() : QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!at.isValid())
        throw FormatError(QStringLiteral("Column \"%1\" is not a valid time").arg(QLatin1String(name)),
                          QString::number(ms));
    return at;
}

// The highest generation wins; a later secret replaces an earlier one of equal generation.
void keepNewest(std::optional<IssuedSecret>& current, IssuedSecret candidate)
{
    if (!current || candidate.secret.generation() >= current->secret.generation())
        current = std::move(candidate);
}

} // namespace

MoveNotice MoveNotice::fromRow(const SyncValues& row)
{
    return MoveNotice{timeColumn(row, "at")};
}

HqNotice HqNotice::fromRow(const SyncValues& row)
{
    HqNotice notice;
    notice.head = textColumn(row, "head");
    const Json hosts = json::parse(textColumn(row, "hosts").toUtf8());
    if (!hosts.is_array())
        throw TypeError(QStringLiteral("Column \"hosts\" must be a JSON list"));
    for (const Json& host : hosts)
        notice.hosts << (host.is_string() ? host.get<QString>() : QString::fromUtf8(json::dump(host)));
    notice.at = timeColumn(row, "at");
    return notice;
}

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

} // namespace tarvo::sync

/*
 * Turns the columns of two kinds of system row into typed notices, throwing at the first column
 * found missing or malformed, so a caller never gets a half-filled one.
 */
#include "sync/replication/system_rows.h"

#include "core/error.h"
#include "core/json.h"
#include "sync/data/row_columns.h"

namespace tarvo::sync {

namespace {

QDateTime timeColumn(const SyncValues& row, const char* name)
{
    return QDateTime::fromMSecsSinceEpoch(timeValue(requiredColumn(row, name), name), Qt::UTC);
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
    // A list such as ["till", 7] gives the hosts "till" and "7": the number is kept as its JSON
    // text.
    for (const Json& host : hosts)
        notice.hosts << (host.is_string() ? host.get<QString>() : QString::fromUtf8(json::dump(host)));
    notice.at = timeColumn(row, "at");
    return notice;
}

} // namespace tarvo::sync

#include "sync/replication/system_rows.h"

#include "core/error.h"
#include "core/json.h"

namespace tarvo::sync {

namespace {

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

} // namespace tarvo::sync

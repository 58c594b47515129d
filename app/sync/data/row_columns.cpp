/*
 * Narrows a column's variant in steps: requiredColumn finds the value, textColumn and intValue
 * test which type it holds, and timeValue adds a range check on top of intValue. A null value is
 * present but holds neither type, so it fails the type test and not the lookup.
 */
#include "sync/data/row_columns.h"

#include "core/error.h"
#include "core/iso_time.h"

namespace tarvo::sync {

const SyncValue& requiredColumn(const SyncValues& row, const char* name)
{
    const SyncValue* value = row.find(QString::fromLatin1(name));
    if (!value)
        throw TypeError(QStringLiteral("Missing column \"%1\"").arg(QLatin1String(name)));
    // The reference points into the row, as does textColumn's, so the row must outlive it.
    return *value;
}

const QString& textColumn(const SyncValues& row, const char* name)
{
    const SyncValue& value = requiredColumn(row, name);
    if (!std::holds_alternative<QString>(value))
        throw TypeError(QStringLiteral("Column \"%1\" must be a text").arg(QLatin1String(name)));
    return std::get<QString>(value);
}

qint64 intValue(const SyncValue& value, const char* name)
{
    if (!std::holds_alternative<qint64>(value))
        throw TypeError(QStringLiteral("Column \"%1\" must be an integer").arg(QLatin1String(name)));
    return std::get<qint64>(value);
}

qint64 timeValue(const SyncValue& value, const char* name)
{
    const qint64 ms = intValue(value, name);
    // Both limits are themselves accepted.
    if (ms < -kMaxInstantMs || ms > kMaxInstantMs)
        throw FormatError(QStringLiteral("Column \"%1\" is not a valid time").arg(QLatin1String(name)),
                          QString::number(ms));
    return ms;
}

} // namespace tarvo::sync

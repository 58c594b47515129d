#include "sync/data/issued_secret.h"

#include "core/base64.h"

namespace tarvo::sync {

namespace {

// Times are milliseconds since the epoch within +-100,000,000 days.
constexpr qint64 maxTimeMs = 8640000000000000;

const SyncValue& required(const SyncValues& row, const char* name)
{
    const SyncValue* value = row.find(QString::fromLatin1(name));
    if (!value)
        throw TypeError(QStringLiteral("Missing column \"%1\"").arg(QLatin1String(name)));
    return *value;
}

qint64 integer(const SyncValue& value, const char* name)
{
    if (!std::holds_alternative<qint64>(value))
        throw TypeError(QStringLiteral("Column \"%1\" must be an integer").arg(QLatin1String(name)));
    return std::get<qint64>(value);
}

qint64 time(const SyncValue& value, const char* name)
{
    const qint64 ms = integer(value, name);
    if (ms < -maxTimeMs || ms > maxTimeMs)
        throw FormatError(QStringLiteral("Column \"%1\" is not a valid time").arg(QLatin1String(name)),
                          QString::number(ms));
    return ms;
}

} // namespace

IssuedSecret IssuedSecret::fromRow(const SyncValues& row)
{
    const SyncValue& secretValue = required(row, "secret");
    if (!std::holds_alternative<QString>(secretValue))
        throw TypeError(QStringLiteral("Column \"secret\" must be a text"));
    QByteArray bytes;
    try {
        bytes = base64::decode(std::get<QString>(secretValue), base64::Alphabet::Url, base64::Padding::Optional);
    } catch (const FormatError& e) {
        // The refused text is the secret itself: it never goes into the message.
        throw FormatError(QStringLiteral("Column \"secret\" is not base64url: ") + e.message());
    }
    const qint64 generation = integer(required(row, "generation"), "generation");
    const qint64 at = time(required(row, "at"), "at");
    std::optional<qint64> ended;
    if (const SyncValue* value = row.find(u"ended"); value && !std::holds_alternative<std::nullptr_t>(*value))
        ended = time(*value, "ended");
    return IssuedSecret{CompanySecret(bytes, generation), at, ended};
}

} // namespace tarvo::sync

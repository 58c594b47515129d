/*
 * Turns a replicated row into a typed company secret with its times, decoding the secret's text
 * first and building the result only once every column has been read.
 */
#include "sync/data/issued_secret.h"

#include "core/base64.h"
#include "sync/data/row_columns.h"

namespace tarvo::sync {

IssuedSecret IssuedSecret::fromRow(const SyncValues& row)
{
    const QString& secretText = textColumn(row, "secret");
    QByteArray bytes;
    try {
        bytes = base64::decode(secretText, base64::Alphabet::Url, base64::Padding::Optional);
    } catch (const FormatError& e) {
        // The refused text is the secret itself: it never goes into the message.
        throw FormatError(QStringLiteral("Column \"secret\" is not base64url: ") + e.message());
    }
    const qint64 generation = intValue(requiredColumn(row, "generation"), "generation");
    const qint64 at = timeValue(requiredColumn(row, "at"), "at");
    std::optional<qint64> ended;
    // An absent column and an explicit null both leave `ended` empty; any other value has to pass
    // as a time.
    if (const SyncValue* value = row.find(u"ended"); value && !std::holds_alternative<std::nullptr_t>(*value))
        ended = timeValue(*value, "ended");
    return IssuedSecret{CompanySecret(bytes, generation), at, ended};
}

} // namespace tarvo::sync

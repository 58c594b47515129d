/*
 * Reads revocation rows and decides which batches of a revoked device still count. The list keeps
 * every revocation, while a set of device ids built from it gives a quick answer for authors that
 * are not revoked. Only for the others are the per-scope marks searched.
 */
#include "sync/data/revocations.h"

#include "sync/data/row_columns.h"

namespace tarvo::sync {

namespace {

const SyncValue* column(const SyncValues& row, const char* name)
{
    return row.find(QString::fromLatin1(name));
}

} // namespace

Revocation Revocation::fromRow(const SyncValues& row)
{
    Revocation r;
    const QString kind = textColumn(row, "kind");
    if (kind == QStringLiteral("device"))
        r.kind = RevocationKind::Device;
    else if (kind == QStringLiteral("approval"))
        r.kind = RevocationKind::Approval;
    else
        throw FormatError(QStringLiteral("Unknown revocation kind"), kind);
    r.device = textColumn(row, "device");
    r.by = textColumn(row, "by");
    r.at = intValue(requiredColumn(row, "at"), "at");
    // Without a text here the map stays empty, so every scope's mark reads as 0 in honours.
    if (const SyncValue* honoured = column(row, "honoured"); honoured && std::holds_alternative<QString>(*honoured)) {
        const QString& text = std::get<QString>(*honoured);
        const Json object = json::parse(text.toUtf8());
        if (!object.is_object())
            throw FormatError(QStringLiteral("Honoured marks are a JSON object"), text);
        for (auto it = object.begin(); it != object.end(); ++it)
            r.honoured.insert(json::fromUtf8(it.key()), json::asInt(it.value(), "honoured mark"));
    }
    if (const SyncValue* reason = column(row, "reason"); reason && !std::holds_alternative<std::nullptr_t>(*reason)) {
        if (!std::holds_alternative<QString>(*reason))
            throw TypeError(QStringLiteral("Column \"reason\" must be a text or null"));
        r.reason = std::get<QString>(*reason);
    }
    return r;
}

Revocations::Revocations(QList<Revocation> list) : m_list(std::move(list))
{
    for (const Revocation& r : m_list) {
        // Approval revocations stay in the list but do not mark the device itself as revoked.
        if (r.kind == RevocationKind::Device)
            m_devices.insert(r.device);
    }
}

Revocations Revocations::plus(const QList<Revocation>& more) const
{
    // Goes through the constructor so that the device set is rebuilt to match the longer list.
    return Revocations(m_list + more);
}

bool Revocations::honours(const ChangeBatch& batch) const
{
    if (!m_devices.contains(batch.author()))
        return true;
    const QString scope = batch.scope().toString();
    for (const Revocation& r : m_list) {
        // One sufficient mark is enough: with marks 10 and 25 for the scope, a batch ending at 20
        // is honoured. The last number decides for the whole batch, so a mark of 20 refuses one
        // running from 18 to 22.
        if (r.kind == RevocationKind::Device && r.device == batch.author() && r.honoured.value(scope, 0) >= batch.seqTo())
            return true;
    }
    return false;
}

} // namespace tarvo::sync

/*
 * Keeps the highest sequence number per scope and author, with advance as the guarded way to raise
 * one. Lookups go through seqOf, so an unknown scope and an unknown author both read as 0. In JSON
 * the scopes are keyed by their text form, which fromJson parses back.
 */
#include "sync/data/version_vector.h"

namespace tarvo::sync {

qint64 VersionVector::seqOf(const SyncScope& scope, const QString& author) const
{
    const auto it = m_entries.constFind(scope);
    // constFind leaves the map as it is, where operator[] would add an empty scope and so change
    // equality and toJson.
    return it == m_entries.constEnd() ? 0 : it->value(author, 0);
}

void VersionVector::advance(const SyncScope& scope, const QString& author, qint64 seq)
{
    const qint64 held = seqOf(scope, author);
    // The check comes before the write, so a throw leaves no trace. With 7 held, 5 throws, 7 is
    // accepted and 9 replaces it.
    if (seq < held)
        throw StateError(author + QStringLiteral(" in ") + scope.toString() + QStringLiteral(" is already at ")
                         + QString::number(held) + QStringLiteral(", not ") + QString::number(seq));
    m_entries[scope].insert(author, seq);
}

Json VersionVector::toJson() const
{
    Json j = Json::object();
    for (auto scope = m_entries.cbegin(); scope != m_entries.cend(); ++scope) {
        Json authors = Json::object();
        for (auto author = scope->cbegin(); author != scope->cend(); ++author)
            authors[author.key().toStdString()] = author.value();
        j[scope.key().toString().toStdString()] = std::move(authors);
    }
    return j;
}

VersionVector VersionVector::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "version vector");
    VersionVector vector;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const SyncScope scope = SyncScope::parse(json::fromUtf8(it.key()));
        const Json& authors = json::asObject(it.value(), "authors");
        // Taking the reference creates the entry, so a scope with no authors survives a round
        // trip.
        Authors& target = vector.m_entries[scope];
        for (auto author = authors.begin(); author != authors.end(); ++author)
            target.insert(json::fromUtf8(author.key()), json::asInt(author.value(), "sequence number"));
    }
    return vector;
}

} // namespace tarvo::sync

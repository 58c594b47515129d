#pragma once

#include "core/json.h"
#include "sync/data/scope.h"

#include <QMap>
#include <QString>

namespace tarvo::sync {

// Per scope and author device, the highest sequence number held; absent means 0.
class VersionVector {
public:
    using Authors = QMap<QString, qint64>;

    VersionVector() = default;
    explicit VersionVector(QMap<SyncScope, Authors> entries) : m_entries(std::move(entries)) {}

    qint64 seqOf(const SyncScope& scope, const QString& author) const;
    // Raises the author's number in the scope to `seq`; an equal number changes nothing. A
    // lower one is a StateError "<author> in <scope> is already at <held>, not <seq>", and the
    // vector stays as it was.
    void advance(const SyncScope& scope, const QString& author, qint64 seq);

    const QMap<SyncScope, Authors>& entries() const { return m_entries; }
    // The authors held in a scope (empty when none).
    Authors authorsIn(const SyncScope& scope) const { return m_entries.value(scope); }

    // {"<scope text>": {"<author>": seq, ...}, ...}
    Json toJson() const;
    // FormatError "Not a sync scope" (the key as its source) for a key that is not a scope;
    // TypeError for an inner value that is not an object from string to integer.
    static VersionVector fromJson(const Json& json);

    friend bool operator==(const VersionVector&, const VersionVector&) = default;

private:
    QMap<SyncScope, Authors> m_entries;
};

} // namespace tarvo::sync

#pragma once

#include "core/json.h"
#include "sync/data/merge.h"
#include "sync/data/scope.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace tarvo::sync {

using SnapshotCut = QMap<QString, qint64>;

// Whether cut `a` reaches cut `b`: for every author of b, a's number (0 when absent) is at
// least b's.
bool cutReaches(const SnapshotCut& a, const SnapshotCut& b);

// What peers tell each other of a snapshot they hold: its id, cut and time.
struct SnapshotMark {
    QString id;
    SnapshotCut cut;
    qint64 at = 0;

    // This cut reaches the other's, and either the other's does not reach this one or the
    // other was made earlier. Concurrent marks supersede neither way.
    bool supersedes(const SnapshotMark& other) const;

    // {"id", "cut", "at"}
    Json toJson() const;
    // TypeError for a missing or mistyped key.
    static SnapshotMark fromJson(const Json& json);

    bool operator==(const SnapshotMark&) const = default;
};

// The complete, signed state of one scope's rows as of a cut, made by the head.
class Snapshot {
public:
    static constexpr int currentFormat = 1;

    Snapshot(int format, QString minApp, QString company, SyncScope scope, QString signer, SnapshotCut cut,
             std::optional<QString> prev, qint64 at, RowStates rows, std::optional<QByteArray> signature = std::nullopt);

    // {"header": ..., "rows": [...]} -> fromParts.
    static Snapshot fromJson(const Json& json);
    // A header map and a list of row objects. TypeError for a missing or mistyped key;
    // FormatError for a bad scope, stamp or signature encoding, and "A snapshot's rows don't
    // match its header" when the header's "count" or "rows" does not match the rows given;
    // ArgumentError for a column value that is not null, a boolean, an integer or a string.
    // The signature is not checked here.
    static Snapshot fromParts(const Json& header, const Json& rows);

    int format() const { return m_format; }
    const QString& minApp() const { return m_minApp; }
    const QString& company() const { return m_company; }
    const SyncScope& scope() const { return m_scope; }
    const QString& signer() const { return m_signer; }
    const SnapshotCut& cut() const { return m_cut; }
    const std::optional<QString>& prev() const { return m_prev; }
    qint64 at() const { return m_at; }
    const RowStates& rows() const { return m_rows; }
    const std::optional<QByteArray>& signature() const { return m_signature; }

    // "v", "minApp", "company", "scope", "signer", "cut", "prev", "at", "count", "rows".
    const Json& header() const { return m_header; }
    // The header, then "sig" when signed.
    Json headerJson() const;
    // {"header": headerJson(), "rows": rowsJson()}
    Json toJson() const;
    // Row objects {"t", "r", "c", "d"} ordered by table, then row id.
    const Json& rowsJson() const { return m_rowsJson; }
    // SHA-256 of the canonical rows JSON, 64 lower-case hex digits.
    const QString& rowsHash() const { return m_rowsHash; }
    // SHA-256 of the canonical header, 64 lower-case hex digits; the signature is not part of it.
    const QString& id() const { return m_id; }
    SnapshotMark mark() const { return SnapshotMark{m_id, m_cut, m_at}; }
    // The latest column stamp or tombstone of all rows; none when the rows hold no stamp.
    const std::optional<Hlc>& newest() const { return m_newest; }

    // The snapshot label followed by the canonical header: what the signer signs.
    QByteArray signingBytes() const;
    Snapshot withSignature(QByteArray signature) const;

    bool supersedes(const Snapshot& other) const { return mark().supersedes(other.mark()); }

private:
    int m_format;
    QString m_minApp;
    QString m_company;
    SyncScope m_scope;
    QString m_signer;
    SnapshotCut m_cut;
    std::optional<QString> m_prev;
    qint64 m_at;
    RowStates m_rows;
    std::optional<QByteArray> m_signature;

    Json m_rowsJson;
    QString m_rowsHash;
    Json m_header;
    QString m_id;
    std::optional<Hlc> m_newest;
};

// A row's columns as JSON, {column: [value, stamp text], ...} in the columns' order, as
// snapshots and the store hold them; and its inverse (TypeError, FormatError or ArgumentError
// for a malformed one).
Json columnsToJson(const ColumnValues& columns);
ColumnValues columnsFromJson(const Json& object);

// A snapshot as read from a peer: every parse failure of the snapshot itself is raised as one
// FormatError "Malformed snapshot: ...", so the exchange refuses and skips it, stores nothing
// of it and goes on (the same rule as readPeerBatch).
Snapshot readPeerSnapshot(const Json& header, const Json& rows);

} // namespace tarvo::sync

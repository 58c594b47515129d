#pragma once

#include "core/error.h"
#include "core/json.h"
#include "sync/data/hlc.h"
#include "sync/data/manifest.h"
#include "sync/data/scope.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tarvo::sync {

// The refusal of a received batch or snapshot.
TARVO_DECLARE_ERROR(BatchRejected, Error)

// In this order; the wire value is the name.
enum class ChangeOp { Insert, Update, Delete };

QString changeOpName(ChangeOp op);
std::optional<ChangeOp> changeOpFromName(QStringView name);

// A table or column name that may reach SQL: 1 to 63 ASCII letters, digits and underscores,
// not beginning with a digit.
bool isSyncIdentifier(QStringView name);

// A replicated column value: null, a boolean, an integer or a string.
using SyncValue = std::variant<std::nullptr_t, bool, qint64, QString>;

Json syncValueToJson(const SyncValue& value);
// The value of a JSON null, boolean, integer or string; nothing for any other JSON value.
std::optional<SyncValue> syncValueFromJson(const Json& value);
size_t qHash(const SyncValue& value, size_t seed = 0) noexcept;

// A small map from column name to value that keeps the order in which columns were first set.
// Equality ignores the order.
template <typename V>
class ColumnMap {
public:
    using Entry = std::pair<QString, V>;

    const V* find(QStringView name) const
    {
        for (const Entry& e : m_entries) {
            if (e.first == name)
                return &e.second;
        }
        return nullptr;
    }
    bool contains(QStringView name) const { return find(name) != nullptr; }
    // Replaces the value of a column that is there; appends a new one.
    void set(const QString& name, V value)
    {
        for (Entry& e : m_entries) {
            if (e.first == name) {
                e.second = std::move(value);
                return;
            }
        }
        m_entries.emplace_back(name, std::move(value));
    }
    void reserve(qsizetype n) { m_entries.reserve(std::size_t(n)); }

    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }
    qsizetype size() const { return qsizetype(m_entries.size()); }
    bool isEmpty() const { return m_entries.empty(); }

    friend bool operator==(const ColumnMap& a, const ColumnMap& b)
    {
        if (a.m_entries.size() != b.m_entries.size())
            return false;
        for (const Entry& e : a.m_entries) {
            const V* other = b.find(e.first);
            if (!other || !(*other == e.second))
                return false;
        }
        return true;
    }

private:
    std::vector<Entry> m_entries;
};

using SyncValues = ColumnMap<SyncValue>;

// A JSON object of the column values (in the map's order).
Json syncValuesToJson(const SyncValues& values);

// One write of a replicated row, stamped by its writer's clock.
class Change {
public:
    // Checks, in order: the table is a sync identifier ("Not a sync identifier", argument
    // "table"); the row id is not empty ("A change needs a row id"); a delete carries no
    // columns ("A delete carries no columns"); each column, in order, is a sync identifier
    // other than "id" (argument "column") and has a null, boolean, integer or string value
    // (argument the column). Each breach is an ArgumentError. `cols` is a JSON object.
    Change(Hlc hlc, QString table, QString row, ChangeOp op, const Json& cols = Json::object());

    // {"hlc", "table", "row", "op", "cols"} in this order.
    Json toJson() const;
    // TypeError for a missing or mistyped key; FormatError for a bad stamp; ArgumentError for
    // an unknown operation or a breach of the checks above.
    static Change fromJson(const Json& json);

    const Hlc& hlc() const { return m_hlc; }
    const QString& table() const { return m_table; }
    const QString& row() const { return m_row; }
    ChangeOp op() const { return m_op; }
    const SyncValues& cols() const { return m_cols; }

    friend bool operator==(const Change& a, const Change& b)
    {
        return a.m_hlc == b.m_hlc && a.m_table == b.m_table && a.m_row == b.m_row && a.m_op == b.m_op
            && a.m_cols == b.m_cols;
    }

private:
    Hlc m_hlc;
    QString m_table;
    QString m_row;
    ChangeOp m_op;
    SyncValues m_cols;
};

// The changes of one local write operation in one scope by one author, numbered in the
// author's sequence for that scope and signed by the author.
class ChangeBatch {
public:
    static constexpr int currentProtocolVersion = 1;

    // ArgumentError (argument "seqFrom") when seqFrom is below 1; ArgumentError "A batch
    // carries changes" when there are none.
    ChangeBatch(QString company, SyncScope scope, QString author, qint64 seqFrom, QList<Change> changes,
                QString minApp, int protocolVersion = currentProtocolVersion,
                std::optional<QByteArray> signature = std::nullopt);

    int protocolVersion() const { return m_protocolVersion; }
    const QString& minApp() const { return m_minApp; }
    const QString& company() const { return m_company; }
    const SyncScope& scope() const { return m_scope; }
    const QString& author() const { return m_author; }
    qint64 seqFrom() const { return m_seqFrom; }
    // The sequence number of the last change.
    qint64 seqTo() const { return m_seqFrom + (m_changes.size() - 1); }
    const QList<Change>& changes() const { return m_changes; }
    const std::optional<QByteArray>& signature() const { return m_signature; }

    // Everything but the signature: "v", "minApp", "company", "scope", "author", "from", "to",
    // "changes". Built once and shared by the batch's copies: a received batch's body is read
    // to verify its signature and again to keep it.
    const Json& body() const;
    // The body, then "sig" (base64url) when signed.
    Json toJson() const;
    // json::dump(toJson()) byte for byte, written from the body without copying it.
    QByteArray toJsonText() const;
    // The canonical JSON of the body: what the author signs and receivers verify.
    QByteArray signingBytes() const;
    ChangeBatch withSignature(QByteArray signature) const;

    // The inverse of toJson(). TypeError for a missing or mistyped key; FormatError for a bad
    // scope, stamp or signature encoding and for a "to" that does not match the changes;
    // ArgumentError for a breach of the constructor's or a change's checks.
    static ChangeBatch fromJson(const Json& json);

    friend bool operator==(const ChangeBatch& a, const ChangeBatch& b)
    {
        return a.m_protocolVersion == b.m_protocolVersion && a.m_minApp == b.m_minApp && a.m_company == b.m_company
            && a.m_scope == b.m_scope && a.m_author == b.m_author && a.m_seqFrom == b.m_seqFrom
            && a.m_changes == b.m_changes && a.m_signature == b.m_signature;
    }

private:
    int m_protocolVersion;
    QString m_minApp;
    QString m_company;
    SyncScope m_scope;
    QString m_author;
    qint64 m_seqFrom;
    QList<Change> m_changes;
    std::optional<QByteArray> m_signature;
    mutable std::shared_ptr<const Json> m_body;
};

// A batch as read from a peer. Every parse failure of the batch itself (a missing or mistyped
// key, a bad scope, stamp, operation, identifier or encoding, a "to" that does not match) is
// raised as one FormatError "Malformed batch: ...", so the exchange can refuse and skip the
// batch, store nothing of it and go on with the next frame.
ChangeBatch readPeerBatch(const Json& json);

// One write handed to the replica: the table, the row id, the operation and the column values
// (a JSON object; empty for a delete).
struct LocalWrite {
    QString table;
    QString row;
    ChangeOp op = ChangeOp::Insert;
    Json cols = Json::object();
};

// Every change of the batch must be of a table the manifest declares at the level of the
// batch's scope; BatchRejected "<table> is not a <level> table" names the first that is not.
void requireTablesAtLevel(const ChangeBatch& batch, const SyncManifest& manifest);

} // namespace tarvo::sync

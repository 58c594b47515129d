/*
 * Builds a snapshot's JSON, hashes and id from its rows, and reads one back by rebuilding it. The
 * constructor derives everything in one chain: rows JSON, rows hash, header, then id. fromParts
 * feeds parsed values through that same constructor and compares the count and hash it computes
 * with those the header claims. The signature stays beside the header, so neither the id nor the
 * bytes to sign depend on it.
 */
#include "sync/data/snapshot.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/crypto_util.h"
#include "sync/crypto/protocol_labels.h"

#include <limits>

namespace tarvo::sync {

namespace {

const QString mismatchMessage = QStringLiteral("A snapshot's rows don't match its header");

Json cutToJson(const SnapshotCut& cut)
{
    Json j = Json::object();
    for (auto it = cut.cbegin(); it != cut.cend(); ++it)
        j[it.key().toStdString()] = it.value();
    return j;
}

SnapshotCut cutFromJson(const Json& value)
{
    const Json& object = json::asObject(value, "cut");
    SnapshotCut cut;
    for (auto it = object.begin(); it != object.end(); ++it)
        cut.insert(json::fromUtf8(it.key()), json::asInt(it.value(), "cut entry"));
    return cut;
}

Json rowToJson(const RowKey& key, const RowState& state)
{
    Json j = Json::object();
    j["t"] = key.first;
    j["r"] = key.second;
    j["c"] = columnsToJson(state.columns());
    // A live row carries an explicit null, since fromParts looks "d" up as a required key. The
    // value is also part of what the rows hash covers.
    j["d"] = state.deletedAt() ? Json(state.deletedAt()->toString()) : Json(nullptr);
    return j;
}

} // namespace

Json columnsToJson(const ColumnValues& columns)
{
    Json object = Json::object();
    // The two-element array is positional: value first, stamp second, as columnsFromJson reads
    // them.
    for (const auto& [name, column] : columns)
        object[name.toStdString()] = Json::array({syncValueToJson(column.value), column.hlc.toString().toStdString()});
    return object;
}

ColumnValues columnsFromJson(const Json& value)
{
    const Json& object = json::asObject(value, "columns");
    ColumnValues columns;
    columns.reserve(qsizetype(object.size()));
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString name = json::fromUtf8(it.key());
        const Json& pair = json::asArray(it.value(), "column");
        if (pair.size() != 2)
            throw FormatError(QStringLiteral("A column is a value and a stamp"), name);
        auto columnValue = syncValueFromJson(pair[0]);
        // An empty result means an unsupported JSON type, such as a float or a nested object.
        // readPeerSnapshot turns this ArgumentError into a FormatError for data from peers.
        if (!columnValue)
            throw ArgumentError(QStringLiteral("Column values are null, bool, int or String"), name,
                                json::excerpt(pair[0]));
        columns.set(name, ColumnValue{std::move(*columnValue), Hlc::parse(json::asString(pair[1], "stamp"))});
    }
    return columns;
}

bool cutReaches(const SnapshotCut& a, const SnapshotCut& b)
{
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        // Authors that appear in a alone do not matter. {x: 3, y: 1} reaches {x: 2}, but {x: 3}
        // does not reach {x: 2, y: 1} because y counts as 0. An empty b is reached by every cut.
        if (a.value(it.key(), 0) < it.value())
            return false;
    }
    return true;
}

bool SnapshotMark::supersedes(const SnapshotMark& other) const
{
    // With equal cuts the later time decides, and with equal times as well neither supersedes, so
    // a mark does not supersede itself. With {x: 3} against {y: 1} the first test fails both ways,
    // whatever the times are.
    return cutReaches(cut, other.cut) && (!cutReaches(other.cut, cut) || other.at < at);
}

Json SnapshotMark::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["cut"] = cutToJson(cut);
    j["at"] = at;
    return j;
}

SnapshotMark SnapshotMark::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "snapshot mark");
    return SnapshotMark{json::getString(object, "id"), cutFromJson(json::getObject(object, "cut")),
                        json::getInt(object, "at")};
}

// The steps in the body depend on each other: the rows hash goes into the header and the header's
// hash is the id. A field added to the header therefore changes the id and the signed bytes of
// every snapshot.
Snapshot::Snapshot(int format, QString minApp, QString company, SyncScope scope, QString signer, SnapshotCut cut,
                   std::optional<QString> prev, qint64 at, RowStates rows, std::optional<QByteArray> signature)
    : m_format(format),
      m_minApp(std::move(minApp)),
      m_company(std::move(company)),
      m_scope(std::move(scope)),
      m_signer(std::move(signer)),
      m_cut(std::move(cut)),
      m_prev(std::move(prev)),
      m_at(at),
      m_rows(std::move(rows)),
      m_signature(std::move(signature))
{
    // The map is ordered by table, then row id: the order of the rows JSON.
    m_rowsJson = Json::array();
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        m_rowsJson.push_back(rowToJson(it.key(), it.value()));
        const std::optional<Hlc> newest = it.value().newest();
        // A row without any stamp gives nothing here and leaves the running maximum alone.
        if (newest && (!m_newest || *newest > *m_newest))
            m_newest = newest;
    }
    // Hashing the canonical bytes makes the result depend on content and not on how the JSON was
    // laid out when it arrived.
    m_rowsHash = hexSha256(canonicalJsonBytes(m_rowsJson));
    m_header = Json::object();
    m_header["v"] = m_format;
    m_header["minApp"] = m_minApp;
    m_header["company"] = m_company;
    m_header["scope"] = m_scope.toString();
    m_header["signer"] = m_signer;
    m_header["cut"] = cutToJson(m_cut);
    m_header["prev"] = m_prev ? Json(*m_prev) : Json(nullptr);
    m_header["at"] = m_at;
    // This counts map entries, so the header's count is the number of distinct row keys.
    m_header["count"] = m_rows.size();
    m_header["rows"] = m_rowsHash;
    m_id = hexSha256(canonicalJsonBytes(m_header));
}

Snapshot Snapshot::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "snapshot");
    return fromParts(json::getObject(object, "header"), json::getArray(object, "rows"));
}

Snapshot Snapshot::fromParts(const Json& header, const Json& rows)
{
    const Json& h = json::asObject(header, "snapshot header");
    // "sig" travels inside the header object but is taken out here; the rebuilt header leaves it
    // out.
    const std::optional<QString> sig = json::optString(h, "sig");
    const qint64 v = json::getInt(h, "v");
    QString minApp = json::getString(h, "minApp");
    QString company = json::getString(h, "company");
    SyncScope scope = SyncScope::parse(json::getString(h, "scope"));
    QString signer = json::getString(h, "signer");
    SnapshotCut cut = cutFromJson(json::getObject(h, "cut"));
    // "prev" must be present even when there is no previous snapshot: null says so.
    const Json& prevValue = json::at(h, "prev");
    std::optional<QString> prev;
    if (!prevValue.is_null())
        prev = json::getString(h, "prev");
    const qint64 at = json::getInt(h, "at");

    RowStates states;
    for (const Json& row : json::asArray(rows, "rows")) {
        const Json& r = json::asObject(row, "row");
        const Json& deleted = json::at(r, "d");
        std::optional<Hlc> deletedAt;
        if (!deleted.is_null())
            deletedAt = Hlc::parse(json::getString(r, "d"));
        RowKey key{json::getString(r, "t"), json::getString(r, "r")};
        // The map puts the rows in key order, so the order in which they were listed does not
        // affect the rebuilt hash.
        states.insert(std::move(key), RowState(columnsFromJson(json::getObject(r, "c")), std::move(deletedAt)));
    }

    std::optional<QByteArray> signature;
    if (sig)
        signature = base64::decodeUrl(*sig);
    // The constructor takes an int. Without this check a format of 4294967297 would be cut down to
    // 1 and pass for the current format.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw FormatError(QStringLiteral("Snapshot format out of range"), QString::number(v));
    // The new header is built from the values read above, so other keys of the given header do not
    // reach it or the id.
    Snapshot snapshot(int(v), std::move(minApp), std::move(company), std::move(scope), std::move(signer),
                      std::move(cut), std::move(prev), at, std::move(states), std::move(signature));
    const auto count = h.find("count");
    const auto hash = h.find("rows");
    // find and the type tests make a missing or mistyped count or hash fail with the same mismatch
    // error as a wrong one. A count written as 3.0 is no integer in JSON terms and fails too.
    const bool countMatches = count != h.end() && count->is_number_integer() && *count == snapshot.m_rows.size();
    const bool hashMatches = hash != h.end() && hash->is_string()
        && hash->get_ref<const std::string&>() == snapshot.m_rowsHash.toStdString();
    if (!countMatches || !hashMatches)
        throw FormatError(mismatchMessage, snapshot.m_rowsHash);
    return snapshot;
}

Json Snapshot::headerJson() const
{
    // Works on a copy, because "sig" inside m_header would change signingBytes.
    Json j = m_header;
    if (m_signature)
        j["sig"] = base64::encodeUrl(*m_signature);
    return j;
}

Json Snapshot::toJson() const
{
    Json j = Json::object();
    j["header"] = headerJson();
    j["rows"] = m_rowsJson;
    return j;
}

QByteArray Snapshot::signingBytes() const
{
    // A verifier must put the same label in front of the canonical header, or the signature will
    // not match.
    return QByteArray(labels::snapshot) + canonicalJsonBytes(m_header);
}

Snapshot Snapshot::withSignature(QByteArray signature) const
{
    // The copied hashes and id stay valid, as none of them covers the signature.
    Snapshot copy = *this;
    copy.m_signature = std::move(signature);
    return copy;
}

// The same parse-failure rule as readPeerBatch: a malformed snapshot is one refused item.
Snapshot readPeerSnapshot(const Json& header, const Json& rows)
{
    try {
        return Snapshot::fromParts(header, rows);
    } catch (const FormatError&) {
        // Already the type the exchange expects, so it keeps its own message and source; the other
        // two kinds are converted and prefixed below.
        throw;
    } catch (const TypeError& e) {
        throw FormatError(QStringLiteral("Malformed snapshot: ") + e.toString(), e.message());
    } catch (const ArgumentError& e) {
        throw FormatError(QStringLiteral("Malformed snapshot: ") + e.toString(), e.invalidValue());
    }
}

} // namespace tarvo::sync

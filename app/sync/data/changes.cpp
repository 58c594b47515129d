/*
 * Models writes to replicated rows as checked, numbered batches and converts them to and from
 * JSON. The constructors hold the value checks, so a parsed batch meets the same rules as one
 * built locally, and parsing adds the checks of keys, encodings and the stated last number. The
 * wire text and the bytes to sign both come from one cached body that leaves the signature out, so
 * attaching a signature does not change what was signed. Peer input enters through
 * readPeerBatch(), which folds the parse errors into one type; comparing the tables with the
 * manifest is a separate step on the finished batch.
 */
#include "sync/data/changes.h"

#include "core/base64.h"
#include "sync/crypto/canonical_json.h"

#include <QHash>

#include <array>
#include <limits>

namespace tarvo::sync {

namespace {

// Indexed by the enum's value, so the order must match ChangeOp: Delete is 2 and gives "delete".
// Reordering either one alone would change the meaning of the wire names.
const std::array<QString, 3> opNames = {
    QStringLiteral("insert"), QStringLiteral("update"), QStringLiteral("delete"),
};

const QString idColumn = QStringLiteral("id");

// Plain ASCII ranges; a Unicode letter test would let other alphabets into names that may reach
// SQL.
bool isIdentifierStart(char16_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isIdentifierPart(char16_t c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}

// A value named in an error text: cut short, however large or deep the peer made it.
QString jsonText(const Json& value)
{
    return json::excerpt(value);
}

} // namespace

QString changeOpName(ChangeOp op)
{
    return opNames[std::size_t(op)];
}

std::optional<ChangeOp> changeOpFromName(QStringView name)
{
    for (std::size_t i = 0; i < opNames.size(); ++i) {
        // The match is exact and case-sensitive, so "Insert" gives nothing.
        if (opNames[i] == name)
            return ChangeOp(i);
    }
    return std::nullopt;
}

bool isSyncIdentifier(QStringView name)
{
    // The empty test must come before name[0] is read. A name of 63 characters passes, one of 64
    // does not.
    if (name.isEmpty() || name.size() > 63 || !isIdentifierStart(name[0].unicode()))
        return false;
    for (QChar c : name) {
        if (!isIdentifierPart(c.unicode()))
            return false;
    }
    return true;
}

Json syncValueToJson(const SyncValue& value)
{
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            // Chosen at compile time for each alternative; booleans and integers take the last
            // branch and keep their own JSON types.
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return Json(nullptr);
            else if constexpr (std::is_same_v<T, QString>)
                return Json(json::toUtf8Strict(v));
            else
                return Json(v);
        },
        value);
}

std::optional<SyncValue> syncValueFromJson(const Json& value)
{
    if (value.is_null())
        return SyncValue(nullptr);
    if (value.is_boolean())
        return SyncValue(value.get<bool>());
    // The library counts unsigned numbers as integers too, hence the second test. Parsed text
    // stores -5 as signed and 5 as unsigned, so 5 takes the next branch.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return SyncValue(value.get<qint64>());
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; one more gives nothing instead of wrapping to a negative
        // number.
        if (u > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return SyncValue(qint64(u));
    }
    if (value.is_string())
        return SyncValue(json::fromUtf8(value.get_ref<const std::string&>()));
    // Fractional numbers end here, even 1.0, along with arrays and objects.
    return std::nullopt;
}

size_t qHash(const SyncValue& value, size_t seed) noexcept
{
    return std::visit(
        [seed, &value](const auto& v) -> size_t {
            using T = std::decay_t<decltype(v)>;
            // The alternative's index goes into the hash, so that true and the integer 1, which
            // are unequal as variants, tend to hash apart. Null has nothing else to add.
            if constexpr (std::is_same_v<T, std::nullptr_t>)
                return qHashMulti(seed, value.index());
            else
                return qHashMulti(seed, value.index(), v);
        },
        value);
}

Json syncValuesToJson(const SyncValues& values)
{
    Json object = Json::object();
    for (const auto& [name, value] : values)
        object[name.toStdString()] = syncValueToJson(value);
    return object;
}

Change::Change(Hlc hlc, QString table, QString row, ChangeOp op, const Json& cols)
    : m_hlc(std::move(hlc)), m_table(std::move(table)), m_row(std::move(row)), m_op(op)
{
    // The checks read the members, because the parameters have already been moved from.
    if (!isSyncIdentifier(m_table))
        throw ArgumentError(QStringLiteral("Not a sync identifier"), QStringLiteral("table"), m_table);
    if (m_row.isEmpty())
        throw ArgumentError(QStringLiteral("A change needs a row id"), QStringLiteral("row"), m_row);
    if (!cols.is_object())
        throw ArgumentError(QStringLiteral("Column values are a map"), QStringLiteral("cols"), jsonText(cols));
    // Only a delete is restricted; an insert or update without columns passes.
    if (op == ChangeOp::Delete && !cols.empty())
        throw ArgumentError(QStringLiteral("A delete carries no columns"), QStringLiteral("cols"), jsonText(cols));
    m_cols.reserve(qsizetype(cols.size()));
    for (auto it = cols.begin(); it != cols.end(); ++it) {
        const QString name = json::fromUtf8(it.key());
        // The row id travels in its own field, so a column "id" could contradict it.
        if (!isSyncIdentifier(name) || name == idColumn)
            throw ArgumentError(QStringLiteral("Not a sync identifier, or the reserved row id column"),
                                QStringLiteral("column"), name);
        auto value = syncValueFromJson(it.value());
        if (!value)
            throw ArgumentError(QStringLiteral("Column values are null, bool, int or String"), name,
                                jsonText(it.value()));
        m_cols.set(name, std::move(*value));
    }
}

Json Change::toJson() const
{
    Json j = Json::object();
    j["hlc"] = m_hlc.toString();
    j["table"] = m_table;
    j["row"] = m_row;
    j["op"] = changeOpName(m_op);
    j["cols"] = syncValuesToJson(m_cols);
    return j;
}

Change Change::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "change");
    const Hlc hlc = Hlc::parse(json::getString(object, "hlc"));
    QString table = json::getString(object, "table");
    QString row = json::getString(object, "row");
    const QString opName = json::getString(object, "op");
    const auto op = changeOpFromName(opName);
    // Tested before the constructor call, which needs an operation to dereference.
    if (!op)
        throw ArgumentError(QStringLiteral("Unknown change operation"), QStringLiteral("op"), opName);
    const Json& cols = json::getObject(object, "cols");
    return Change(hlc, std::move(table), std::move(row), *op, cols);
}

ChangeBatch::ChangeBatch(QString company, SyncScope scope, QString author, qint64 seqFrom, QList<Change> changes,
                         QString minApp, int protocolVersion, std::optional<QByteArray> signature)
    : m_protocolVersion(protocolVersion),
      m_minApp(std::move(minApp)),
      m_company(std::move(company)),
      m_scope(std::move(scope)),
      m_author(std::move(author)),
      m_seqFrom(seqFrom),
      m_changes(std::move(changes)),
      m_signature(std::move(signature))
{
    if (m_seqFrom < 1)
        throw ArgumentError(QStringLiteral("A batch's first sequence number is at least 1"), QStringLiteral("seqFrom"),
                            QString::number(m_seqFrom));
    // Must come before the range test: with no changes, size - 1 is -1, and taking that from the
    // maximum would itself overflow.
    if (m_changes.isEmpty())
        throw ArgumentError(QStringLiteral("A batch carries changes"), QStringLiteral("changes"));
    // seqTo() is then within range: seqFrom + (changes - 1) does not overflow.
    if (m_seqFrom > std::numeric_limits<qint64>::max() - (m_changes.size() - 1))
        throw ArgumentError(QStringLiteral("The batch's last sequence number is out of range"), QStringLiteral("seqFrom"),
                            QString::number(m_seqFrom));
}

// The cache cannot go stale, because a batch has no setters and the signature is not part of the
// body. The reference stays valid while a batch that holds this body lives.
const Json& ChangeBatch::body() const
{
    if (m_body)
        return *m_body;
    Json j = Json::object();
    j["v"] = m_protocolVersion;
    j["minApp"] = m_minApp;
    j["company"] = m_company;
    j["scope"] = m_scope.toString();
    j["author"] = m_author;
    j["from"] = m_seqFrom;
    // Derived from the first number and the count, so fromJson() can check it: from 10 with 3
    // changes gives 12.
    j["to"] = seqTo();
    Json changes = Json::array();
    for (const Change& change : m_changes)
        changes.push_back(change.toJson());
    j["changes"] = std::move(changes);
    m_body = std::make_shared<const Json>(std::move(j));
    return *m_body;
}

Json ChangeBatch::toJson() const
{
    // Works on a copy, since adding "sig" to the shared body would change the bytes to be signed.
    Json j = body();
    if (m_signature)
        j["sig"] = base64::encodeUrl(*m_signature);
    return j;
}

QByteArray ChangeBatch::toJsonText() const
{
    QByteArray text = json::dump(body());
    if (m_signature) {
        // The compact object's closing brace gives way to the signature, the last key.
        text.chop(1);
        // The leading comma is right because the body always has keys before it, and the base64url
        // alphabet has no character that JSON must escape.
        text += QByteArrayLiteral(",\"sig\":\"") + base64::encodeUrl(*m_signature).toLatin1() + QByteArrayLiteral("\"}");
    }
    return text;
}

// Gives the same bytes before and after signing, so a receiver can rebuild them from the signed
// batch.
QByteArray ChangeBatch::signingBytes() const
{
    return canonicalJsonBytes(body());
}

ChangeBatch ChangeBatch::withSignature(QByteArray signature) const
{
    // The copy takes along a body that is already built, so signing first and attaching afterwards
    // builds it once.
    ChangeBatch copy = *this;
    copy.m_signature = std::move(signature);
    return copy;
}

ChangeBatch ChangeBatch::fromJson(const Json& json)
{
    const Json& object = json::asObject(json, "batch");
    // A missing signature is not a parse failure: the batch comes out unsigned, and the caller
    // sees that in signature().
    const std::optional<QString> sig = json::optString(object, "sig");
    const qint64 version = json::getInt(object, "v");
    QString minApp = json::getString(object, "minApp");
    QString company = json::getString(object, "company");
    SyncScope scope = SyncScope::parse(json::getString(object, "scope"));
    QString author = json::getString(object, "author");
    const qint64 from = json::getInt(object, "from");
    QList<Change> changes;
    for (const Json& change : json::getArray(object, "changes"))
        changes.append(Change::fromJson(json::asObject(change, "change")));
    std::optional<QByteArray> signature;
    if (sig)
        signature = base64::decodeUrl(*sig);
    // Checked before the narrowing cast, which could otherwise turn 4294967297 into 1, the current
    // version.
    if (version < std::numeric_limits<int>::min() || version > std::numeric_limits<int>::max())
        throw ArgumentError(QStringLiteral("Protocol version out of range"), QStringLiteral("v"),
                            QString::number(version));
    // The constructor refuses an empty list and an overflowing range, so seqTo() can be relied on
    // below.
    ChangeBatch batch(std::move(company), std::move(scope), std::move(author), from, std::move(changes),
                      std::move(minApp), int(version), std::move(signature));
    const auto to = object.find("to");
    bool matches = false;
    if (to != object.end()) {
        // Read as a general value so that a string "12", 12.0 or an oversized number counts as a
        // mismatch instead of raising a type error. A missing key ends the same way.
        const auto value = syncValueFromJson(*to);
        matches = value && std::holds_alternative<qint64>(*value) && std::get<qint64>(*value) == batch.seqTo();
    }
    if (!matches)
        throw FormatError(QStringLiteral("Batch \"to\" does not match its changes"),
                          to == object.end() ? QString() : jsonText(*to));
    return batch;
}

// Parse-failure rule for what peers send. A batch or snapshot that does not parse is one
// malformed item: the exchange refuses it, skips it and stores nothing of it, and the
// exchange goes on. Missing and mistyped keys (TypeError), bad texts (FormatError) and
// breaches of the records' own checks (ArgumentError) are all such failures, so they are
// raised here as one FormatError. Only a frame that is not a JSON object ends the exchange.
ChangeBatch readPeerBatch(const Json& json)
{
    try {
        return ChangeBatch::fromJson(json);
    } catch (const FormatError&) {
        // Already the type that callers expect, so it goes on with its own text and value.
        // Exceptions other than the three named here pass through uncaught.
        throw;
    } catch (const TypeError& e) {
        throw FormatError(QStringLiteral("Malformed batch: ") + e.toString(), e.message());
    } catch (const ArgumentError& e) {
        throw FormatError(QStringLiteral("Malformed batch: ") + e.toString(), e.invalidValue());
    }
}

void requireTablesAtLevel(const ChangeBatch& batch, const SyncManifest& manifest)
{
    // Compares levels only, not the scope's id. An undeclared table fails just like one of another
    // level, and the first such change ends the check.
    const ScopeLevel level = batch.scope().level();
    for (const Change& change : batch.changes()) {
        const TableSpec* spec = manifest[change.table()];
        if (!spec || spec->level != level)
            throw BatchRejected(change.table() + QStringLiteral(" is not a ") + scopeLevelName(level)
                                + QStringLiteral(" table"));
    }
}

} // namespace tarvo::sync

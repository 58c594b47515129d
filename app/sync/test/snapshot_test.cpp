/*
 * Checks how a snapshot of row states is turned into JSON, hashed, signed, read back and ranked
 * against other snapshots. The rows go into canonical JSON whose SHA-256 stands in the header, and
 * the hash of the header is the snapshot's id, so changing a row changes the id. The signature
 * covers a label and the header and stays outside the id. Reading runs the other way: the rows are
 * parsed first, then compared with the header's count and hash. Snapshots are ranked by their cut,
 * and by time only when the cuts are equal.
 */
#include "sync/crypto/canonical_json.h"
#include "sync/crypto/protocol_labels.h"
#include "sync/crypto/signing.h"
#include "sync/data/snapshot.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <functional>

namespace tarvo::sync {
namespace {

// The offset n shows in the last digits of the printed stamp, which makes expected JSON easy to
// follow: n = 9 with the default node prints as 001735689600009-00000-h.
Hlc snapshotHlc(qint64 n, const QString& node = QStringLiteral("h"))
{
    return Hlc(1735689600000 + n, 0, node);
}

// Computes the expected hashes directly with Qt, as lowercase hex, so they don't come from the
// snapshot being checked.
QString snapshotHex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

RowStates someRows()
{
    RowStates rows;
    ColumnValues item;
    item.set(QStringLiteral("name"), ColumnValue{QStringLiteral("Kopi"), snapshotHlc(1)});
    // This stamp comes from another node than its neighbours, so a row must keep a stamp for each
    // column and not one for the whole row.
    item.set(QStringLiteral("price"), ColumnValue{qint64(18000), snapshotHlc(4, QStringLiteral("d2"))});
    item.set(QStringLiteral("active"), ColumnValue{true, snapshotHlc(1)});
    // i2 is inserted before i1, while the expected JSON lists i1 first, so the output order can't
    // be the order of insertion.
    rows.insert({QStringLiteral("goods_items"), QStringLiteral("i2")}, RowState(item, std::nullopt));
    // A deleted row: no columns, only a tombstone. Its stamp 9 is the highest in the set, so
    // newest() gives the right answer only if it counts tombstones too.
    rows.insert({QStringLiteral("goods_items"), QStringLiteral("i1")}, RowState({}, snapshotHlc(9)));
    ColumnValues cashier;
    // A column set to null is still present and keeps its stamp, which is different from a column
    // that is absent.
    cashier.set(QStringLiteral("pin"), ColumnValue{nullptr, snapshotHlc(2)});
    rows.insert({QStringLiteral("shop_cashiers"), QStringLiteral("c1")}, RowState(cashier, std::nullopt));
    return rows;
}

// The fields not passed in are fixed, so two snapshots from this helper differ only in their rows
// and cut.
Snapshot make(RowStates rows = someRows(), SnapshotCut cut = {{"d1", 5}, {"d2", 3}})
{
    return Snapshot(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), SyncScope::kiosk(QStringLiteral("b1")),
                    QStringLiteral("h"), cut, QStringLiteral("prev-id"), 1735689700000, rows);
}

TEST(Snapshot, EmptySnapshotHashesTheEmptyList)
{
    const Snapshot s = make({}, {});
    EXPECT_EQ(s.header()["count"], 0);
    // With no rows the hash is still taken, over the two characters of an empty list, so the
    // header field has a value in this case too.
    EXPECT_EQ(s.rowsHash(), snapshotHex("[]"));
    EXPECT_FALSE(s.newest().has_value());
    EXPECT_EQ(s.id(), snapshotHex(canonicalJsonBytes(s.header())));
}

TEST(Snapshot, HeaderRowsAndIdFollowTheRows)
{
    const Snapshot s = make();
    QStringList keys;
    for (auto it = s.header().begin(); it != s.header().end(); ++it)
        keys << QString::fromStdString(it.key());
    // The list is compared in order, so moving a header key fails here as well as adding or
    // dropping one.
    EXPECT_EQ(keys, QStringList({"v", "minApp", "company", "scope", "signer", "cut", "prev", "at", "count", "rows"}));
    EXPECT_EQ(s.header()["count"], 3);
    EXPECT_EQ(s.header()["scope"], "kiosk:b1");
    // Ordered by table, then row id; every row has "d", null or a stamp.
    EXPECT_EQ(json::dump(s.rowsJson()),
              QByteArray(R"([{"t":"goods_items","r":"i1","c":{},"d":"001735689600009-00000-h"},)"
                         R"({"t":"goods_items","r":"i2","c":{"name":["Kopi","001735689600001-00000-h"],)"
                         R"("price":[18000,"001735689600004-00000-d2"],"active":[true,"001735689600001-00000-h"]},"d":null},)"
                         R"({"t":"shop_cashiers","r":"c1","c":{"pin":[null,"001735689600002-00000-h"]},"d":null}])"));
    EXPECT_EQ(s.rowsHash(), snapshotHex(canonicalJsonBytes(s.rowsJson())));
    ASSERT_TRUE(s.newest().has_value());
    EXPECT_EQ(*s.newest(), snapshotHlc(9));

    // The same rows given in another order read back to the same rows JSON, hash and id.
    Json reversed = Json::array();
    for (auto it = s.rowsJson().rbegin(); it != s.rowsJson().rend(); ++it)
        reversed.push_back(*it);
    const Snapshot read = Snapshot::fromParts(s.header(), reversed);
    EXPECT_EQ(read.rowsJson(), s.rowsJson());
    EXPECT_EQ(read.id(), s.id());
    EXPECT_EQ(read.rows(), s.rows());
    // First snapshots carry a null prev, written all the same.
    const Snapshot first(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), SyncScope::company(),
                         QStringLiteral("h"), {}, std::nullopt, 1, {});
    EXPECT_TRUE(first.header().contains("prev"));
    EXPECT_TRUE(first.header()["prev"].is_null());
    EXPECT_FALSE(Snapshot::fromJson(first.toJson()).prev().has_value());
}

TEST(Snapshot, SignatureCoversTheLabelledHeaderAndLeavesTheIdAlone)
{
    // A fixed key from the scalar 5, padded to the 32 bytes that a private scalar needs.
    const P256SoftwareKey key = P256SoftwareKey::fromPrivateScalar(QStringLiteral("h"), QByteArray(31, '\0') + '\x05');
    const Snapshot s = make();
    // The label goes in front of the canonical header bytes, so a signature made for another
    // purpose under a different label can't be taken for a snapshot signature.
    EXPECT_EQ(s.signingBytes(), QByteArray(labels::snapshot) + canonicalJsonBytes(s.header()));
    // withSignature returns a new snapshot and leaves s unsigned, which the check for a missing
    // "sig" below relies on.
    const Snapshot signed_ = s.withSignature(key.signNow(s.signingBytes()));
    EXPECT_EQ(signed_.id(), s.id());
    EXPECT_FALSE(s.headerJson().contains("sig"));
    ASSERT_TRUE(signed_.headerJson().contains("sig"));

    // Goes through text and back, so the encoding of the signature is tested too. The final check
    // verifies over bytes rebuilt from the parsed header, and would fail if any header value had
    // changed on the way.
    const Snapshot read = Snapshot::fromJson(json::parse(json::dump(signed_.toJson())));
    EXPECT_EQ(read.id(), s.id());
    EXPECT_EQ(read.rows(), s.rows());
    EXPECT_EQ(read.cut(), s.cut());
    EXPECT_EQ(read.prev(), s.prev());
    ASSERT_TRUE(read.signature().has_value());
    EXPECT_TRUE(verifyP256(key.publicKey(), read.signingBytes(), *read.signature()));
}

// A malformed snapshot: fromParts names the fault; readPeerSnapshot gives the one FormatError
// by which the exchange skips it.
TEST(Snapshot, FromPartsRefusesMalformedSnapshots)
{
    const QString mismatch = QStringLiteral("A snapshot's rows don't match its header");
    // The exception type expected from fromParts: Type for a missing field or one of the wrong
    // JSON type, Format for content that doesn't parse or match, Argument for a value that can't
    // be represented.
    enum Kind { Type, Format, Argument };
    struct Case {
        const char* what;
        std::function<void(Json& header, Json& rows)> edit;
        Kind kind;
        QString message;
    };
    // Each case edits one thing, and an empty message means that only the exception type is
    // compared. A bad tombstone also spoils the rows hash, yet the expected message is about the
    // timestamp, so parsing the rows must come before the comparison with the header.
    const QList<Case> cases = {
        {"count one more", [](Json& h, Json&) { h["count"] = 4; }, Format, mismatch},
        {"count missing", [](Json& h, Json&) { h.erase("count"); }, Format, mismatch},
        {"a row missing", [](Json&, Json& r) { r.erase(r.begin()); }, Format, mismatch},
        {"a row value changed", [](Json&, Json& r) { r[1]["c"]["price"][0] = 1; }, Format, mismatch},
        {"rows hash off by one digit",
         [](Json& h, Json&) {
             std::string hash = h["rows"].get<std::string>();
             // Picks a digit that is sure to differ: a 0 becomes 1, and anything else becomes 0.
             hash[10] = hash[10] == '0' ? '1' : '0';
             h["rows"] = hash;
         },
         Format, mismatch},
        {"bad scope", [](Json& h, Json&) { h["scope"] = "kiosk:"; }, Format, QStringLiteral("Not a sync scope")},
        {"bad tombstone", [](Json&, Json& r) { r[0]["d"] = "later"; }, Format, QStringLiteral("Not an HLC timestamp")},
        {"bad column stamp", [](Json&, Json& r) { r[1]["c"]["name"][1] = "x"; }, Format,
         QStringLiteral("Not an HLC timestamp")},
        {"column without its stamp", [](Json&, Json& r) { r[1]["c"]["name"] = Json::array({"Kopi"}); }, Format, {}},
        {"bad signature encoding", [](Json& h, Json&) { h["sig"] = "@@"; }, Format, {}},
        {"cut with text", [](Json& h, Json&) { h["cut"]["d1"] = "5"; }, Type, {}},
        {"prev missing", [](Json& h, Json&) { h.erase("prev"); }, Type, {}},
        {"prev a number", [](Json& h, Json&) { h["prev"] = 3; }, Type, {}},
        {"at missing", [](Json& h, Json&) { h.erase("at"); }, Type, {}},
        {"row without d", [](Json&, Json& r) { r[0].erase("d"); }, Type, {}},
        {"row table a number", [](Json&, Json& r) { r[0]["t"] = 1; }, Type, {}},
        {"columns a list", [](Json&, Json& r) { r[0]["c"] = Json::array(); }, Type, {}},
        {"row a string", [](Json&, Json& r) { r[0] = "row"; }, Type, {}},
        {"rows an object", [](Json&, Json& r) { r = Json::object(); }, Type, {}},
        {"float value", [](Json&, Json& r) { r[1]["c"]["price"][0] = 1.5; }, Argument, {}},
    };
    // 64 bytes that are no real signature. The unedited snapshot must still be read at the end of
    // the test, so reading checks the encoding and leaves verification to the caller.
    const Snapshot s = make().withSignature(QByteArray(64, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh copies for each case, because the edit changes them in place and must not carry
        // over into the next one.
        Json header = s.headerJson();
        Json rows = s.rowsJson();
        c.edit(header, rows);
        try {
            Snapshot::fromParts(header, rows);
            ADD_FAILURE() << "parsed";
        } catch (const TypeError& e) {
            EXPECT_EQ(c.kind, Type) << e.toString().toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(c.kind, Format) << e.toString().toStdString();
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message(), c.message);
            }
        } catch (const ArgumentError& e) {
            EXPECT_EQ(c.kind, Argument) << e.toString().toStdString();
        }
        EXPECT_THROW(readPeerSnapshot(header, rows), FormatError);
    }
    // The unedited parts are accepted, so the refusals above come from the edits and not from the
    // starting snapshot.
    EXPECT_EQ(readPeerSnapshot(s.headerJson(), s.rowsJson()).id(), s.id());
}

TEST(SnapshotMark, SupersedesWhenStrictlyAheadOrLaterWithTheSameCut)
{
    struct Case {
        SnapshotCut a;
        qint64 aAt;
        SnapshotCut b;
        qint64 bAt;
        bool aSupersedesB;
        bool bSupersedesA;
    };
    // A cut wins when it is at least as high for each device and higher for one; a missing device
    // counts as 0. {a:5} beats {a:3} even when the other is later, at 9 against 1. {a:5, b:1} and
    // {a:3, b:2} are each ahead once, so neither wins. {a:5} and {a:5, b:0} are equal, and then
    // the later time decides; equal times leave neither ahead.
    const QList<Case> cases = {
        {{{"a", 5}}, 1, {{"a", 3}}, 1, true, false},
        {{{"a", 5}}, 1, {{"a", 3}}, 9, true, false},
        {{{"a", 5}, {"b", 1}}, 1, {{"a", 3}, {"b", 2}}, 1, false, false},
        {{{"a", 5}}, 2, {{"a", 5}}, 1, true, false},
        {{{"a", 5}}, 1, {{"a", 5}}, 1, false, false},
        {{{"a", 5}}, 2, {{"a", 5}, {"b", 0}}, 1, true, false},
        {{{"a", 5}}, 1, {{"a", 5}, {"b", 1}}, 1, false, true},
        {{}, 1, {}, 1, false, false},
        {{{"a", 1}}, 1, {}, 5, true, false},
    };
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        // The two ids differ in each case, yet full ties give false both ways, so the id isn't
        // used to break a tie.
        const SnapshotMark a{QStringLiteral("a"), c.a, c.aAt};
        const SnapshotMark b{QStringLiteral("b"), c.b, c.bAt};
        EXPECT_EQ(a.supersedes(b), c.aSupersedesB);
        EXPECT_EQ(b.supersedes(a), c.bSupersedesA);
    }
    EXPECT_TRUE(cutReaches({{"a", 5}}, {{"a", 5}, {"b", 0}}));
    EXPECT_TRUE(cutReaches({{"a", 5}, {"b", 0}}, {{"a", 5}}));

    // Rows and time are the same in both, so the result rests on the cut alone: 5 against 3 for
    // d1.
    const Snapshot older = make(someRows(), {{"d1", 3}});
    const Snapshot newer = make(someRows(), {{"d1", 5}});
    EXPECT_TRUE(newer.supersedes(older));
    EXPECT_FALSE(older.supersedes(newer));

    const SnapshotMark mark = newer.mark();
    EXPECT_EQ(json::dump(mark.toJson()), QByteArray(R"({"id":")") + mark.id.toLatin1() + R"(","cut":{"d1":5},"at":1735689700000})");
    EXPECT_EQ(SnapshotMark::fromJson(mark.toJson()), mark);
    // A cut position given as text is refused, not converted to a number.
    EXPECT_THROW(SnapshotMark::fromJson(json::parse(std::string_view(R"({"id":"x","cut":{"a":"1"},"at":1})"))), TypeError);
}

} // namespace
} // namespace tarvo::sync

/*
 * Tests the change records that devices exchange: single row changes, the numbered and signed
 * batches that carry them, and the check that a batch's tables belong to its scope. Most tests
 * start from one valid batch of three changes, then alter one thing and expect a particular
 * refusal. Constructors report bad values as ArgumentError, parsing adds type and format errors,
 * and reading a peer's batch reduces them all to FormatError. Signatures are checked separately
 * from parsing, so an altered batch can still be read.
 */
#include "sync/data/changes.h"
#include "sync/crypto/signing.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace tarvo::sync {
namespace {

const QString author = QStringLiteral("pos-1");

// Stamps differ only in their time part, which grows with n; the counter stays 0. Equal arguments
// give equal stamps, so two batches built by batchFrom() with the same number compare equal.
Hlc stamp(qint64 n, const QString& node = author)
{
    return Hlc(1735689600000 + n, 0, node);
}

// Covers the four kinds of column value (integer, null, boolean, text) and a delete, which has no
// columns. The number of changes matters to the tests below: a batch starting at 5 ends at 7.
QList<Change> threeChanges()
{
    return {
        Change(stamp(1), QStringLiteral("shop_sales"), QStringLiteral("s1"), ChangeOp::Insert,
               Json{{"total", 18000}, {"note", nullptr}, {"paid", true}, {"method", "cash"}}),
        Change(stamp(2), QStringLiteral("shop_sale_lines"), QStringLiteral("s1-1"), ChangeOp::Insert, Json{{"qty", 2}}),
        Change(stamp(3), QStringLiteral("shop_shifts"), QStringLiteral("sh1"), ChangeOp::Delete),
    };
}

ChangeBatch batchFrom(qint64 seqFrom)
{
    return ChangeBatch(QStringLiteral("acme"), SyncScope::branch(QStringLiteral("b1")), author, seqFrom,
                       threeChanges(), QStringLiteral("1.2.0"));
}

TEST(Change, ChecksIdentifiersRowsAndValuesInOrder)
{
    struct Case {
        const char* what;
        QString table;
        QString row;
        ChangeOp op;
        Json cols;
        QString name;    // empty: accepted
        QString message;
    };
    // The longest identifier accepted; the cases with 64 characters lie just past the limit.
    const QString sixtyThree(63, QLatin1Char('c'));
    const QString notIdentifier = QStringLiteral("Not a sync identifier, or the reserved row id column");
    const QString badValue = QStringLiteral("Column values are null, bool, int or String");
    // Two cases break two rules to fix the order of the checks: a bad table is reported before an
    // empty row, and a bad column name before a bad value. The reported name is a fixed word such
    // as "table" or "column", except for a bad value, where it is the column's own name, as with
    // "price".
    const QList<Case> cases = {
        {"plain insert", "t", "r", ChangeOp::Insert, Json{{"a", 1}, {"b", "x"}, {"c", false}, {"d", nullptr}}, {}, {}},
        {"delete without columns", "t", "r", ChangeOp::Delete, Json::object(), {}, {}},
        {"63-character column", "t", "r", ChangeOp::Update, Json{{sixtyThree.toStdString(), 1}}, {}, {}},
        {"underscore names", "_t9", "r", ChangeOp::Update, Json{{"_", 1}}, {}, {}},
        {"SQL in the table", "t\"; DROP TABLE shop_sales; --", "r", ChangeOp::Insert, Json::object(), "table",
         "Not a sync identifier"},
        {"table with a blank", "pos sales", "r", ChangeOp::Insert, Json::object(), "table", "Not a sync identifier"},
        {"table beginning with a digit", "9t", "r", ChangeOp::Insert, Json::object(), "table", "Not a sync identifier"},
        {"empty table", "", "r", ChangeOp::Insert, Json::object(), "table", "Not a sync identifier"},
        {"non-ASCII table", QString::fromUtf8("t\xc3\xa4"), "r", ChangeOp::Insert, Json::object(), "table",
         "Not a sync identifier"},
        {"64-character table", QString(64, QLatin1Char('t')), "r", ChangeOp::Insert, Json::object(), "table",
         "Not a sync identifier"},
        {"bad table before empty row", "9t", "", ChangeOp::Insert, Json::object(), "table", "Not a sync identifier"},
        {"empty row", "t", "", ChangeOp::Insert, Json::object(), "row", "A change needs a row id"},
        {"delete with a column", "t", "r", ChangeOp::Delete, Json{{"a", 1}}, "cols", "A delete carries no columns"},
        {"id column", "t", "r", ChangeOp::Update, Json{{"id", "x"}}, "column", notIdentifier},
        {"column beginning with a digit", "t", "r", ChangeOp::Update, Json{{"9a", 1}}, "column", notIdentifier},
        {"64-character column", "t", "r", ChangeOp::Update, Json{{std::string(64, 'c'), 1}}, "column", notIdentifier},
        {"quote in a column", "t", "r", ChangeOp::Update, Json{{"a\" = 1 --", 1}}, "column", notIdentifier},
        {"float value", "t", "r", ChangeOp::Update, Json{{"a", 1}, {"price", 1.5}}, "price", badValue},
        {"list value", "t", "r", ChangeOp::Update, Json{{"a", Json::array({1})}}, "a", badValue},
        {"object value", "t", "r", ChangeOp::Update, Json{{"a", Json::object()}}, "a", badValue},
        {"bad name before bad value", "t", "r", ChangeOp::Update, Json{{"9a", 1.5}}, "column", notIdentifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const Change change(stamp(1), c.table, c.row, c.op, c.cols);
            // Reached only if the constructor did not throw, so a case that names an expected
            // error fails here.
            EXPECT_TRUE(c.name.isEmpty()) << "accepted";
            EXPECT_EQ(change.cols().size(), qsizetype(c.cols.size()));
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST(Change, JsonKeepsKeyOrderAndRoundTrips)
{
    const Change change = threeChanges().first();
    const Json j = change.toJson();
    // The columns appear in the order they were given, not sorted, and a null value is written out
    // rather than dropped. The stamp is text with its time padded to 15 digits and its counter to
    // 5.
    EXPECT_EQ(json::dump(j),
              QByteArray(R"({"hlc":"001735689600001-00000-pos-1","table":"shop_sales","row":"s1","op":"insert",)"
                         R"("cols":{"total":18000,"note":null,"paid":true,"method":"cash"}})"));
    EXPECT_EQ(Change::fromJson(j), change);
    // A boolean stays a boolean, an integer an integer.
    const SyncValues& cols = change.cols();
    EXPECT_EQ(*cols.find(u"paid"), SyncValue(true));
    EXPECT_EQ(*cols.find(u"total"), SyncValue(qint64(18000)));
}

TEST(ChangeBatch, NumbersItsChangesAndChecksItsArguments)
{
    const ChangeBatch batch = batchFrom(5);
    // The last number is the first plus the count minus one: 5 + 3 - 1 = 7.
    EXPECT_EQ(batch.seqTo(), 7);
    EXPECT_EQ(batch.body()["to"], 7);
    try {
        // Numbering starts at 1, so 0 is the largest value that has to be refused.
        batchFrom(0);
        ADD_FAILURE() << "built";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("seqFrom"));
        EXPECT_EQ(e.invalidValue(), QStringLiteral("0"));
    }
    try {
        // Scope and first number are valid here, which leaves the empty list as the only reason to
        // refuse.
        ChangeBatch(QStringLiteral("acme"), SyncScope::company(), author, 1, {}, QStringLiteral("1.2.0"));
        ADD_FAILURE() << "built";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("A batch carries changes"));
    }
}

TEST(ChangeBatch, SignsItsCanonicalBodyAndRoundTripsThroughJson)
{
    const P256SoftwareKey key = P256SoftwareKey::fromPrivateScalar(author, QByteArray(31, '\0') + '\x07');
    const ChangeBatch unsigned_ = batchFrom(5);
    EXPECT_FALSE(unsigned_.toJson().contains("sig"));
    // Collects the keys in the order in which they are written, because comparing two JSON objects
    // as a whole would not state that order.
    QStringList keys;
    const Json unsignedJson = unsigned_.toJson();
    for (auto it = unsignedJson.begin(); it != unsignedJson.end(); ++it)
        keys << QString::fromStdString(it.key());
    EXPECT_EQ(keys, QStringList({"v", "minApp", "company", "scope", "author", "from", "to", "changes"}));

    // withSignature() returns a new batch and leaves the unsigned one usable for the comparisons
    // below. The signing bytes leave out the signature; if they did not, adding it would change
    // the very bytes it was made for.
    const ChangeBatch signed_ = unsigned_.withSignature(key.signNow(unsigned_.signingBytes()));
    EXPECT_EQ(signed_.signingBytes(), unsigned_.signingBytes());
    const Json j = signed_.toJson();
    ASSERT_TRUE(j.contains("sig"));
    // The text a store keeps is toJson()'s text byte for byte, signed or not.
    EXPECT_EQ(signed_.toJsonText(), json::dump(j));
    EXPECT_EQ(unsigned_.toJsonText(), json::dump(unsignedJson));
    // Re-read from its own text, the batch verifies against the same signature.
    const ChangeBatch read = ChangeBatch::fromJson(json::parse(json::dump(j)));
    EXPECT_EQ(read, signed_);
    ASSERT_TRUE(read.signature().has_value());
    EXPECT_TRUE(verifyP256(key.publicKey(), read.signingBytes(), *read.signature()));
    // A changed value no longer verifies.
    Json tampered = j;
    // The new value, 1 instead of 18000, is still a valid integer, so the batch parses without
    // complaint. Only the signature check tells that it was altered.
    tampered["changes"][0]["cols"]["total"] = 1;
    const ChangeBatch forged = ChangeBatch::fromJson(tampered);
    EXPECT_FALSE(verifyP256(key.publicKey(), forged.signingBytes(), *forged.signature()));
}

// Every way a peer's batch can be malformed: fromJson raises the kind of failure that names
// the fault, and readPeerBatch turns each into the one FormatError the exchange skips.
TEST(ChangeBatch, FromJsonRefusesMalformedBatches)
{
    // The kind of exception expected from fromJson. Type stands for a missing key or a wrong JSON
    // type, Format for text or numbers that do not fit together, and Argument for values the
    // constructors refuse. A wrong "to" counts as Format even when it is missing or a text.
    enum Kind { Type, Format, Argument };
    struct Case {
        const char* what;
        std::function<void(Json&)> edit;
        Kind kind;
        QString message; // checked when not empty
    };
    // The edits work on a batch from 5 to 7. Where the first number or the count changes, "to" is
    // adjusted as well (0 with three changes ends at 2, 5 with none at 4), so that a mismatch
    // cannot hide the intended error. The overflow cases leave "to" at 7 and still expect the
    // range error, so the range is checked before "to" is compared.
    const QList<Case> cases = {
        {"to one too high", [](Json& j) { j["to"] = 8; }, Format, QStringLiteral("Batch \"to\" does not match its changes")},
        {"to missing", [](Json& j) { j.erase("to"); }, Format, QStringLiteral("Batch \"to\" does not match its changes")},
        {"to as text", [](Json& j) { j["to"] = "7"; }, Format, QStringLiteral("Batch \"to\" does not match its changes")},
        {"from missing", [](Json& j) { j.erase("from"); }, Type, {}},
        {"from as text", [](Json& j) { j["from"] = "5"; }, Type, {}},
        {"v missing", [](Json& j) { j.erase("v"); }, Type, {}},
        {"company as number", [](Json& j) { j["company"] = 7; }, Type, {}},
        {"changes as object", [](Json& j) { j["changes"] = Json::object(); }, Type, {}},
        {"a change as list", [](Json& j) { j["changes"][1] = Json::array(); }, Type, {}},
        {"sig as number", [](Json& j) { j["sig"] = 5; }, Type, {}},
        {"cols missing", [](Json& j) { j["changes"][0].erase("cols"); }, Type, {}},
        {"bad scope", [](Json& j) { j["scope"] = "branch"; }, Format, QStringLiteral("Not a sync scope")},
        {"bad stamp", [](Json& j) { j["changes"][0]["hlc"] = "yesterday"; }, Format,
         QStringLiteral("Not an HLC timestamp")},
        {"bad signature encoding", [](Json& j) { j["sig"] = "not base64!"; }, Format, {}},
        {"unknown operation", [](Json& j) { j["changes"][0]["op"] = "upsert"; }, Argument, {}},
        {"SQL in a table name", [](Json& j) { j["changes"][1]["table"] = "x; DROP TABLE y"; }, Argument,
         QStringLiteral("Not a sync identifier")},
        {"float value", [](Json& j) { j["changes"][0]["cols"]["total"] = 1.5; }, Argument, {}},
        {"from zero", [](Json& j) { j["from"] = 0; j["to"] = 2; }, Argument, {}},
        {"no changes", [](Json& j) { j["changes"] = Json::array(); j["to"] = 4; }, Argument,
         QStringLiteral("A batch carries changes")},
        {"last number past 64 bits", [](Json& j) { j["from"] = std::numeric_limits<qint64>::max(); }, Argument,
         QStringLiteral("The batch's last sequence number is out of range")},
        {"last number one past 64 bits", [](Json& j) { j["from"] = std::numeric_limits<qint64>::max() - 1; }, Argument,
         QStringLiteral("The batch's last sequence number is out of range")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new batch for each case, as the edit changes the JSON in place.
        Json j = batchFrom(5).toJson();
        c.edit(j);
        try {
            ChangeBatch::fromJson(j);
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
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message(), c.message);
            }
        }
        EXPECT_THROW(readPeerBatch(j), FormatError);
    }
    const Json good = batchFrom(5).toJson();
    EXPECT_EQ(readPeerBatch(good), batchFrom(5));
    EXPECT_EQ(ChangeBatch::fromJson(good).seqTo(), 7);

    Json top = good;
    // The highest start that three changes allow: their last number is exactly the 64-bit maximum.
    // Starting one higher is refused in the cases above.
    top["from"] = std::numeric_limits<qint64>::max() - 2;
    top["to"] = std::numeric_limits<qint64>::max();
    EXPECT_EQ(readPeerBatch(top).seqTo(), std::numeric_limits<qint64>::max());
}

TEST(ChangeBatch, TablesMustBeDeclaredAtTheScopeLevel)
{
    // One table at branch level and one at kiosk level. The level has to match exactly: a kiosk
    // scope names the same branch b1, yet a branch batch may not carry the kiosk table, and a
    // company batch may not carry a branch table.
    const SyncManifest manifest{
        {QStringLiteral("shop_sales"), TableSpec{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}}},
        {QStringLiteral("shop_cashiers"), TableSpec{MergeKind::Record, ScopeLevel::Kiosk, {}, std::nullopt, {}}},
    };
    struct Case {
        SyncScope scope;
        QStringList tables;
        QString refusal; // empty: accepted
    };
    // A table that the manifest does not list gets the same message as one declared at another
    // level. Several changes to the same table are fine.
    const QList<Case> cases = {
        {SyncScope::branch(QStringLiteral("b1")), {"shop_sales", "shop_sales"}, {}},
        {SyncScope::kiosk(QStringLiteral("b1")), {"shop_cashiers"}, {}},
        {SyncScope::branch(QStringLiteral("b1")), {"shop_sales", "shop_cashiers"}, "shop_cashiers is not a branch table"},
        {SyncScope::company(), {"shop_sales"}, "shop_sales is not a company table"},
        {SyncScope::branch(QStringLiteral("b1")), {"shop_sales", "unknown"}, "unknown is not a branch table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal.toStdString());
        QList<Change> changes;
        // The list's size before each append serves as the stamp offset, giving 0, 1 and so on, so
        // the changes have rising stamps.
        for (const QString& table : c.tables)
            changes << Change(stamp(changes.size()), table, QStringLiteral("r"), ChangeOp::Insert);
        // Building the batch does not consult the manifest, so a batch with a misplaced or unknown
        // table can be created; requireTablesAtLevel() is the step that refuses it.
        const ChangeBatch batch(QStringLiteral("acme"), c.scope, author, 1, changes, QStringLiteral("1.2.0"));
        try {
            requireTablesAtLevel(batch, manifest);
            EXPECT_TRUE(c.refusal.isEmpty()) << "accepted";
        } catch (const BatchRejected& e) {
            EXPECT_EQ(e.message(), c.refusal);
            EXPECT_EQ(e.toString(), QStringLiteral("BatchRejected: ") + c.refusal);
        }
    }
}

} // namespace
} // namespace tarvo::sync

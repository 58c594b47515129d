/*
 * Exercises the rules that merge changes into row states, for record tables and for the
 * insert-only event and ledger tables. Record rows keep the latest stamp per column plus a
 * tombstone, which is what lets changes arrive in any order; insert-only rows keep the first
 * insert applied. Small builders make changes and expected states from short stamp numbers, and
 * fold runs a list of changes through mergeChange. The last test shuffles whole batches to show
 * that replicas end with the same rows.
 */
#include "sync/data/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace tarvo::sync {
namespace {

// The three specs differ in their merge kind alone, so a differing result comes from the kind.
const TableSpec record{MergeKind::Record, ScopeLevel::Branch, {}, std::nullopt, {}};
const TableSpec event{MergeKind::Event, ScopeLevel::Branch, {}, std::nullopt, {}};
const TableSpec ledger{MergeKind::Ledger, ScopeLevel::Branch, {}, std::nullopt, {}};

// The counter stays 0 and the node is "a" unless given, so stamps made here are ordered by n: t(2)
// is later than t(1), and t(1) equals t(1).
Hlc t(qint64 n, const QString& node = QStringLiteral("a"))
{
    return Hlc(1000 + n, 0, node);
}

Change insert(qint64 at, Json cols, const QString& row = QStringLiteral("r"))
{
    return Change(t(at), QStringLiteral("things"), row, ChangeOp::Insert, cols);
}
Change update(qint64 at, Json cols, const QString& row = QStringLiteral("r"))
{
    return Change(t(at), QStringLiteral("things"), row, ChangeOp::Update, cols);
}
Change remove(qint64 at, const QString& row = QStringLiteral("r"))
{
    return Change(t(at), QStringLiteral("things"), row, ChangeOp::Delete);
}

// Starts from no state, as for a row never seen, and hands each result to the next merge. An empty
// list therefore gives no state at all.
std::optional<RowState> fold(const TableSpec& spec, const QList<Change>& changes)
{
    std::optional<RowState> state;
    for (const Change& c : changes)
        state = mergeChange(spec, state, c);
    return state;
}

ColumnValues cols(std::initializer_list<std::tuple<const char*, SyncValue, qint64>> entries)
{
    ColumnValues out;
    for (const auto& [name, value, at] : entries)
        out.set(QString::fromLatin1(name), ColumnValue{value, t(at)});
    return out;
}

TEST(ColumnMerge, RecordRowsTakeTheLatestStampPerColumnWhateverTheOrder)
{
    struct Case {
        const char* what;
        QList<Change> changes;
        RowState expected;
        bool live;
    };
    // A row is live without a tombstone, or when a column is stamped later than it. After an
    // insert at 1 and a delete at 3, an update at 2 still replaces the column, but 2 < 3 leaves
    // the row dead. An update at 4 makes it live again, with b still at its value from 1 and the
    // tombstone at 3 still in the state.
    const QList<Case> cases = {
        {"update after insert", {insert(1, {{"a", 0}, {"b", 0}}), update(2, {{"a", 1}})},
         RowState(cols({{"a", qint64(1), 2}, {"b", qint64(0), 1}}), std::nullopt), true},
        {"concurrent writes per column", {update(5, {{"a", "x"}, {"b", "x"}}), update(6, {{"b", "y"}, {"c", "y"}}),
                                          update(4, {{"a", "z"}, {"c", "z"}})},
         RowState(cols({{"a", QStringLiteral("x"), 5}, {"b", QStringLiteral("y"), 6}, {"c", QStringLiteral("y"), 6}}),
                  std::nullopt),
         true},
        {"same change twice", {insert(1, {{"a", true}}), insert(1, {{"a", true}})},
         RowState(cols({{"a", true, 1}}), std::nullopt), true},
        {"delete after insert keeps the columns", {insert(1, {{"a", 0}}), remove(3)},
         RowState(cols({{"a", qint64(0), 1}}), t(3)), false},
        {"an update older than the delete stays dead", {insert(1, {{"a", 0}}), remove(3), update(2, {{"a", 5}})},
         RowState(cols({{"a", qint64(5), 2}}), t(3)), false},
        {"a later write brings the row back", {insert(1, {{"a", 0}, {"b", 0}}), remove(3), update(4, {{"a", 9}})},
         RowState(cols({{"a", qint64(9), 4}, {"b", qint64(0), 1}}), t(3)), true},
        {"re-insert after delete", {insert(1, {{"a", 0}}), remove(2), insert(3, {{"a", 1}})},
         RowState(cols({{"a", qint64(1), 3}}), t(2)), true},
        {"delete with no state", {remove(3)}, RowState({}, t(3)), false},
        {"two deletes keep the later tombstone", {remove(5), remove(3)}, RowState({}, t(5)), false},
        {"null is a value like any other", {insert(1, {{"a", 1}}), update(2, {{"a", nullptr}})},
         RowState(cols({{"a", nullptr, 2}}), std::nullopt), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto forward = fold(record, c.changes);
        ASSERT_TRUE(forward);
        EXPECT_EQ(*forward, c.expected);
        EXPECT_EQ(forward->isLive(), c.live);
        EXPECT_EQ(qHash(*forward), qHash(c.expected));
        // Each case must give the same state backwards. This works because its changes either
        // carry different stamps or are identical; two different values under one stamp would
        // depend on the order.
        QList<Change> reversed(c.changes.rbegin(), c.changes.rend());
        EXPECT_EQ(*fold(record, reversed), c.expected);
    }
}

TEST(ColumnMerge, EqualStampsNeverOverwrite)
{
    // Two changes with one stamp cannot both win: the first one applied stays.
    const RowState state = *fold(record, {insert(1, {{"a", 1}}), update(1, {{"a", 2}})});
    // The update to 2 has the stamp of the insert, and a column is replaced only by a later stamp,
    // so 1 stays.
    EXPECT_EQ(*state.columns().find(u"a"), (ColumnValue{qint64(1), t(1)}));
}

TEST(ColumnMerge, InsertOnlyTablesKeepTheFirstInsertAndRefuseEverythingElse)
{
    for (const TableSpec* spec : {&event, &ledger}) {
        const QString kind = mergeKindName(spec->kind);
        SCOPED_TRACE(kind.toStdString());
        const RowState first = *fold(*spec, {insert(1, {{"total", 10}})});
        // Stamps don't matter for these kinds. The insert at 9 and the one at 0 both leave the row
        // at total 10, because it was applied first, and the new column x isn't added either.
        EXPECT_EQ(mergeChange(*spec, first, insert(9, {{"total", 99}, {"x", 1}})), first);
        EXPECT_EQ(mergeChange(*spec, first, insert(0, {{"total", 5}})), first);
        struct Refused {
            Change change;
            std::optional<RowState> state;
            QString op;
        };
        // An update is refused whether or not the row is already held, so a stray update can't
        // create a row in an insert-only table.
        const QList<Refused> refused = {
            {Change(t(2), QStringLiteral("shop_sales"), QStringLiteral("s1"), ChangeOp::Update, Json{{"total", 1}}),
             first, QStringLiteral("update")},
            {Change(t(2), QStringLiteral("shop_sales"), QStringLiteral("s1"), ChangeOp::Update, Json{{"total", 1}}),
             std::nullopt, QStringLiteral("update")},
            {Change(t(2), QStringLiteral("shop_sales"), QStringLiteral("s1"), ChangeOp::Delete), first,
             QStringLiteral("delete")},
        };
        for (const Refused& r : refused) {
            try {
                mergeChange(*spec, r.state, r.change);
                ADD_FAILURE() << "merged";
            } catch (const SyncViolation& e) {
                EXPECT_EQ(e.toString(), QStringLiteral("SyncViolation: shop_sales is insert-only (") + kind
                                            + QStringLiteral("); got ") + r.op + QStringLiteral(" on s1"));
            }
        }
        // Combining two states keeps the one already held.
        const RowState other = *fold(*spec, {insert(5, {{"total", 20}})});
        EXPECT_EQ(mergeRows(*spec, first, other), first);
        EXPECT_EQ(mergeRows(*spec, std::nullopt, other), other);
    }
}

TEST(ColumnMerge, MergeRowsCombinesPerColumnAndStripsDeadRows)
{
    // Column a goes to b's stamp 3 over 1, column b stays with a's stamp 5 over 4, and c exists on
    // one side only. The tombstone at 2 is carried over, but the newest column at 5 keeps the row
    // live, so nothing is stripped.
    const RowState a(cols({{"a", qint64(1), 1}, {"b", qint64(1), 5}}), std::nullopt);
    const RowState b(cols({{"a", qint64(2), 3}, {"b", qint64(2), 4}, {"c", qint64(2), 4}}), t(2));
    const RowState expected(cols({{"a", qint64(2), 3}, {"b", qint64(1), 5}, {"c", qint64(2), 4}}), t(2));
    EXPECT_EQ(mergeRows(record, a, b), expected);
    EXPECT_EQ(mergeRows(record, b, a), expected);

    // A dead record row is reduced to its tombstone, with or without a second state.
    const RowState dead(cols({{"a", qint64(1), 1}}), t(7));
    EXPECT_EQ(mergeRows(record, std::nullopt, dead), RowState({}, t(7)));
    // The newest column of a is at 5, before the tombstone at 7, so the merged row is dead and
    // loses its columns.
    EXPECT_EQ(mergeRows(record, a, dead), RowState({}, t(7)));
    EXPECT_EQ(dead.stripped(MergeKind::Record), RowState({}, t(7)));
    EXPECT_EQ(dead.stripped(MergeKind::Event), dead);
    EXPECT_EQ(a.stripped(MergeKind::Record), a);
}

TEST(ColumnMerge, StateEqualityIgnoresColumnOrderButNotTombstones)
{
    const RowState ab(cols({{"a", qint64(1), 1}, {"b", QStringLiteral("x"), 2}}), std::nullopt);
    const RowState ba(cols({{"b", QStringLiteral("x"), 2}, {"a", qint64(1), 1}}), std::nullopt);
    EXPECT_EQ(ab, ba);
    EXPECT_EQ(qHash(ab), qHash(ba));
    // The tombstone at 0 is older than both columns, so the row would still be live; the states
    // differ all the same, since a later merge could tell them apart.
    EXPECT_NE(ab, RowState(ab.columns(), t(0)));
    EXPECT_NE(ab, RowState(cols({{"a", qint64(1), 1}, {"b", QStringLiteral("x"), 3}}), std::nullopt));
    // The value type counts: true is not equal to the integer 1.
    EXPECT_NE(ab, RowState(cols({{"a", true, 1}, {"b", QStringLiteral("x"), 2}}), std::nullopt));
    EXPECT_NE(ab, RowState(cols({{"a", qint64(1), 1}}), std::nullopt));
    const SyncValues values = ab.values();
    EXPECT_EQ(values.size(), 2);
    EXPECT_EQ(*values.find(u"b"), SyncValue(QStringLiteral("x")));
}

// Applying the same batches in any order gives the same merged rows: three devices write,
// update and delete overlapping rows of a record table and insert rows of an event table.
TEST(ColumnMerge, AnyOrderOfBatchesGivesTheSameRows)
{
    const TableSpec things = record;
    const TableSpec sales = event;
    // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
    std::mt19937 random(20250105);
    const QStringList devices = {QStringLiteral("d1"), QStringLiteral("d2"), QStringLiteral("d3")};
    QList<QList<Change>> batches;
    int saleCount = 0;
    QHash<QString, int> counters;
    for (int b = 0; b < 24; ++b) {
        const QString node = devices[b % 3];
        QList<Change> batch;
        const int size = 1 + int(random() % 4);
        for (int i = 0; i < size; ++i) {
            // Random wall times; the counter keeps every stamp of one device distinct.
            const Hlc stamp(1000 + qint64(random() % 50), counters[node]++, node);
            const QString row = QStringLiteral("r%1").arg(random() % 5);
            // One change in four is a delete, one a sale and two are writes to a record row.
            switch (random() % 4) {
            case 0:
                batch << Change(stamp, QStringLiteral("things"), row, ChangeOp::Delete);
                break;
            case 1:
                // Each sale gets a row id of its own. Insert-only rows keep whichever insert comes
                // first, so a shared id would make the result depend on the order.
                batch << Change(stamp, QStringLiteral("sales"), QStringLiteral("s%1").arg(saleCount++),
                                ChangeOp::Insert, Json{{"total", int(random() % 100)}});
                break;
            default: {
                Json values = Json::object();
                for (const char* column : {"a", "b", "c"}) {
                    if (random() % 2)
                        values[column] = int(random() % 10);
                }
                batch << Change(stamp, QStringLiteral("things"), row, random() % 2 ? ChangeOp::Insert : ChangeOp::Update,
                                values);
            }
            }
        }
        batches << batch;
    }
    const auto apply = [&](const QList<QList<Change>>& ordered) {
        RowStates rows;
        for (const QList<Change>& batch : ordered) {
            for (const Change& change : batch) {
                const TableSpec& spec = change.table() == QStringLiteral("things") ? things : sales;
                const RowKey key{change.table(), change.row()};
                const auto it = rows.constFind(key);
                rows.insert(key, mergeChange(spec, it == rows.constEnd() ? std::nullopt : std::optional(*it), change));
            }
        }
        return rows;
    };
    const RowStates expected = apply(batches);
    // Deleted rows count too, because their tombstones stay in the map. The 5 relies on the seeded
    // draws touching each of r0 to r4 at least once.
    EXPECT_EQ(expected.size(), 5 + saleCount);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        QList<QList<Change>> shuffled = batches;
        // Batches of one device are shuffled among each other as well, so its later stamps can
        // arrive before its earlier ones.
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        EXPECT_EQ(apply(shuffled), expected);
    }
}

} // namespace
} // namespace tarvo::sync

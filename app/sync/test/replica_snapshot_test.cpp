/*
 * Tests how a replica installs signed snapshots, refuses bad ones, and offers snapshots and
 * batches to a peer. A snapshot replaces the batches up to its cut, which gives the last sequence
 * number it includes for each author; batches after the cut stay and are applied on top. The
 * fixture plays three devices with their own keys: the till under test, the head that signs
 * snapshots, and x1 that writes cashier rows. Its helpers derive rows from sequence numbers, so
 * the rows a snapshot should hold can be computed without a replica.
 */
#include "sync/replication/replica.h"

#include "testing/run_task.h"
#include "testing/head/test_company.h"
#include "testing/replica/test_replica.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tarvo::sync {
namespace {

using tarvo::testing::keysOf;
using tarvo::testing::runTask;
using tarvo::testing::TestReplica;
using tarvo::testing::TestReplicaOptions;

constexpr qint64 kReplicaSnapshotNow = 1767225600000; // 2026-01-01T00:00:00Z

const SyncScope replicaSnapshotCompany = SyncScope::company();
const SyncScope replicaSnapshotB1 = SyncScope::branch(QStringLiteral("b1"));
const SyncScope replicaSnapshotK1 = SyncScope::kiosk(QStringLiteral("b1"));
const QString replicaSnapshotCashiers = QStringLiteral("shop_cashiers");

// Snapshots of a till's scopes and the offers it makes, with batches of a second device "x1"
// (cashier rows c<n> named "n<n>", one per sequence number) and snapshots signed by the head.
class ReplicaSnapshotTest : public ::testing::Test {
protected:
    // The clock is set before the replica opens, so stamps and the limit on future timestamps are
    // measured from a fixed time.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setMs(kReplicaSnapshotNow);
        r = open(till, QStringLiteral("till"));
    }

    // The replica knows the keys of all three devices, so their signatures can be checked. The
    // name picks the database file: opening the same name again continues with the stored data,
    // while another name gives a separate replica.
    std::unique_ptr<TestReplica> open(const std::shared_ptr<P256SoftwareKey>& key, const QString& name,
                                      std::shared_ptr<const BatchPolicy> policy = nullptr)
    {
        TestReplicaOptions options;
        options.keys = keysOf({till, head, x1});
        options.policy = std::move(policy);
        options.clock = &clock;
        return tarvo::testing::openTestReplica(dir.filePath(name + QStringLiteral(".db")), key, options);
    }

    // A sequence number always gives the same change, stamped seq ms after a point ten seconds
    // before now. Batches and the rows from cashierRows therefore agree on stamps as well as
    // values.
    static Change cashierChange(qint64 seq, const QString& author = QStringLiteral("x1"))
    {
        return Change(Hlc(kReplicaSnapshotNow - 10000 + seq, 0, author), replicaSnapshotCashiers, QStringLiteral("c%1").arg(seq), ChangeOp::Insert,
                      Json{{"name", QStringLiteral("n%1").arg(seq)}});
    }

    // Holds one change per sequence number, both ends included, so batch(5, 10) has six. The upper
    // end follows from the number of changes.
    ChangeBatch batch(qint64 from, qint64 to, const SyncScope& scope = replicaSnapshotK1) const
    {
        QList<Change> changes;
        for (qint64 seq = from; seq <= to; ++seq)
            changes << cashierChange(seq);
        ChangeBatch unsignedBatch(QStringLiteral("acme"), scope, QStringLiteral("x1"), from, changes,
                                  QStringLiteral("1.2.0"));
        // The signature covers the bytes of the unsigned batch, so it has to be made last; a
        // change to a field afterwards would break it.
        return unsignedBatch.withSignature(x1->signNow(unsignedBatch.signingBytes()));
    }

    void receive(std::initializer_list<std::pair<qint64, qint64>> ranges)
    {
        for (const auto& [from, to] : ranges)
            ASSERT_EQ(runTask((*r)->receive(batch(from, to))), ReceiveResult::Applied);
    }

    // The state of cashier rows 1..upTo as x1's batches leave them.
    static RowStates cashierRows(qint64 upTo)
    {
        RowStates rows;
        const TableSpec& spec = *tarvo::testing::replicaTestManifest()[replicaSnapshotCashiers];
        for (qint64 seq = 1; seq <= upTo; ++seq) {
            const Change change = cashierChange(seq);
            // Each row has a single insert, so merging it into no state gives its full state.
            rows.insert({replicaSnapshotCashiers, change.row()}, mergeChange(spec, std::nullopt, change));
        }
        return rows;
    }

    // The defaults make a snapshot that x1's kiosk scope accepts, and each refusal case changes
    // one or two arguments. Without a signer the head signs; the author is the signer's device id,
    // so both change together.
    Snapshot snapshot(const SyncScope& scope, SnapshotCut cut, RowStates rows, qint64 at = kReplicaSnapshotNow,
                      std::optional<QString> prev = std::nullopt, const P256SoftwareKey* signer = nullptr,
                      QString companyId = QStringLiteral("acme"), int v = 1, QString minApp = QStringLiteral("1.2.0")) const
    {
        const P256SoftwareKey& key = signer ? *signer : *head;
        Snapshot s(v, minApp, companyId, scope, key.deviceId(), std::move(cut), std::move(prev), at, std::move(rows));
        return s.withSignature(key.signNow(s.signingBytes()));
    }

    // Shows which batches are still stored, and so which ones a snapshot has replaced.
    QList<std::pair<qint64, qint64>> storedRanges(const SyncScope& scope = replicaSnapshotK1) const
    {
        QList<std::pair<qint64, qint64>> ranges;
        for (const ChangeBatch& b : r->store().batchesIn(scope))
            ranges << std::pair{b.seqFrom(), b.seqTo()};
        return ranges;
    }

    // Members are destroyed in reverse order, so the replica r, declared last, closes its database
    // before the directory goes. It also holds a pointer to clock, which has to outlive it.
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<P256SoftwareKey> till = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("t1")));
    std::shared_ptr<P256SoftwareKey> head = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("h1")));
    std::shared_ptr<P256SoftwareKey> x1 = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("x1")));
    std::unique_ptr<TestReplica> r;
};

TEST_F(ReplicaSnapshotTest, KioskSnapshotRebuildsTheRowsByDifference)
{
    // The batches end at 4, 10 and 12, so a cut at 10 falls between two of them. The first two can
    // go and the third stays whole.
    receive({{1, 4}, {5, 10}, {11, 12}});
    // Only the rows whose state changes are written from here on.
    r->database().execute(QStringLiteral(
        "CREATE TABLE wrote (id TEXT);"
        "CREATE TRIGGER wrote_insert AFTER INSERT ON shop_cashiers BEGIN INSERT INTO wrote VALUES (NEW.id); END;"
        "CREATE TRIGGER wrote_update AFTER UPDATE ON shop_cashiers BEGIN INSERT INTO wrote VALUES (NEW.id); END"));

    // The head's state at {x1: 10}: c5 renamed by the head, c10 gone, c50 added by the head.
    RowStates rows = cashierRows(9);
    const TableSpec& spec = *tarvo::testing::replicaTestManifest()[replicaSnapshotCashiers];
    const Change rename(Hlc(kReplicaSnapshotNow - 100, 0, QStringLiteral("h1")), replicaSnapshotCashiers, QStringLiteral("c5"), ChangeOp::Update,
                        Json{{"name", "Renamed"}});
    // The rename is an update stamped later than x1's insert, so it wins the name when merged into
    // the row from cashierRows.
    rows[{replicaSnapshotCashiers, QStringLiteral("c5")}] = mergeChange(spec, rows.value({replicaSnapshotCashiers, QStringLiteral("c5")}), rename);
    const Change added(Hlc(kReplicaSnapshotNow - 50, 0, QStringLiteral("h1")), replicaSnapshotCashiers, QStringLiteral("c50"), ChangeOp::Insert,
                       Json{{"name", "n50"}});
    rows.insert({replicaSnapshotCashiers, QStringLiteral("c50")}, mergeChange(spec, std::nullopt, added));
    const Snapshot s = snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 10}}, rows);

    EXPECT_EQ(runTask((*r)->installSnapshot(s)), SnapshotResult::Installed);
    // The batches up to 10 are gone, yet the version vector still counts to 12: the cut covers 1
    // to 10 and the remaining batch 11 and 12.
    EXPECT_EQ(storedRanges(), (QList<std::pair<qint64, qint64>>{{11, 12}}));
    EXPECT_EQ(r->store().versionVector().seqOf(replicaSnapshotK1, QStringLiteral("x1")), 12);
    // Expected are c1 to c9 with c5 renamed, then c11 and c12 from the batch after the cut, and
    // c50. c10 is within the cut but missing from the snapshot, so it has to go.
    QStringList expected;
    for (int n = 1; n <= 12; ++n) {
        if (n == 5)
            expected << QStringLiteral("c5|NULL|NULL|Renamed|NULL|NULL|NULL");
        else if (n != 10)
            expected << QStringLiteral("c%1|NULL|NULL|n%1|NULL|NULL|NULL").arg(n);
    }
    expected << QStringLiteral("c50|NULL|NULL|n50|NULL|NULL|NULL");
    // Both lists are sorted as text, where c10 comes before c2, so the comparison doesn't depend
    // on the order the table returns.
    expected.sort();
    const auto sortedCashiers = [&] {
        QStringList rows = r->tableRows(replicaSnapshotCashiers);
        rows.sort();
        return rows;
    };
    EXPECT_EQ(sortedCashiers(), expected);
    EXPECT_FALSE(r->store().row(replicaSnapshotCashiers, QStringLiteral("c10"))) << "gone from the merged rows too";
    QStringList wrote = r->tableRows(QStringLiteral("wrote"));
    wrote.sort();
    // Rows with an unchanged state are not written again, c11 and c12 among them. The removal of
    // c10 doesn't show, as the triggers cover inserts and updates only.
    EXPECT_EQ(wrote, (QStringList{QStringLiteral("c5"), QStringLiteral("c50")}));

    const auto held = r->store().snapshot(replicaSnapshotK1);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->published);
    EXPECT_EQ(held->snapshot.id(), s.id());

    // The same snapshot again, or an older one, is held and changes nothing.
    EXPECT_EQ(runTask((*r)->installSnapshot(s)), SnapshotResult::Held);
    EXPECT_EQ(runTask((*r)->installSnapshot(snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 4}}, cashierRows(4), kReplicaSnapshotNow - 1))),
              SnapshotResult::Held);
    EXPECT_EQ(sortedCashiers(), expected);
    EXPECT_EQ(r->tableRows(QStringLiteral("wrote")).size(), 2);

    // A later batch goes on from the cut.
    EXPECT_EQ(runTask((*r)->receive(batch(13, 13))), ReceiveResult::Applied);
    EXPECT_EQ((*r)->versionVector(), r->store().versionVector());
}

TEST_F(ReplicaSnapshotTest, SnapshotsAreRefusedWithTheirReasonAndChangeNothing)
{
    receive({{1, 8}, {9, 12}});
    tarvo::testing::TestCompany acme;
    // A head certified for branch b1 alone. Under the role policy it may not sign for the kiosk
    // scope, although its signature is valid.
    const auto branchHead = acme.head(QStringLiteral("h1"), QStringLiteral("b1"));
    auto directory = std::make_shared<CertificateDirectory>(acme.anchor());
    directory->add(branchHead.chain);
    const RolePolicy rolePolicy(directory);
    const P256SoftwareKey stranger = P256SoftwareKey::generate(QStringLiteral("z9"));

    // These rows are tombstones without columns, enough to name a table the kiosk scope doesn't
    // take: one that isn't declared and one that belongs to another level.
    RowStates mystery;
    mystery.insert({QStringLiteral("mystery"), QStringLiteral("m1")},
                   RowState(ColumnValues(), Hlc(kReplicaSnapshotNow - 5, 0, QStringLiteral("h1"))));
    RowStates wrongLevel;
    wrongLevel.insert({QStringLiteral("shop_sales"), QStringLiteral("s1")},
                      RowState(ColumnValues(), Hlc(kReplicaSnapshotNow - 5, 0, QStringLiteral("h1"))));
    // The stamp is 400000 ms after the fixture's clock, too far ahead to be accepted. Taking it
    // would let this row win over honest writes for minutes.
    RowStates ahead;
    ahead.insert({replicaSnapshotCashiers, QStringLiteral("c99")},
                 mergeChange(*tarvo::testing::replicaTestManifest()[replicaSnapshotCashiers], std::nullopt,
                             Change(Hlc(kReplicaSnapshotNow + 400000, 0, QStringLiteral("h1")), replicaSnapshotCashiers, QStringLiteral("c99"),
                                    ChangeOp::Insert, Json{{"name", "later"}})));
    // Used three times: its signature is borrowed for the forged case, the role policy refuses it,
    // and at the end it installs.
    const Snapshot good = snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 12}}, cashierRows(12));
    Snapshot unsignedSnapshot(1, QStringLiteral("1.2.0"), QStringLiteral("acme"), replicaSnapshotK1, QStringLiteral("h1"),
                              {{QStringLiteral("x1"), 12}}, std::nullopt, kReplicaSnapshotNow, cashierRows(12));

    struct Case {
        const char* name;
        Snapshot snapshot;
        QString text;
        const BatchPolicy* policy = nullptr;
    };
    // A case that targets an early check can leave cut and rows empty, as it is refused before
    // they matter. The straddled cut is at 10, inside the stored batch 9 to 12, which can be
    // neither dropped nor kept whole. In "signed by another key" the author is x1 but the
    // signature is h1's.
    const Case cases[] = {
        {"another company", snapshot(replicaSnapshotK1, {}, {}, kReplicaSnapshotNow, std::nullopt, nullptr, QStringLiteral("other")),
         QStringLiteral("BatchRejected: Snapshot from another company")},
        {"format", snapshot(replicaSnapshotK1, {}, {}, kReplicaSnapshotNow, std::nullopt, nullptr, QStringLiteral("acme"), 2),
         QStringLiteral("BatchRejected: Snapshot format 2")},
        {"newer app", snapshot(replicaSnapshotK1, {}, {}, kReplicaSnapshotNow, std::nullopt, nullptr, QStringLiteral("acme"), 1, QStringLiteral("1.3")),
         QStringLiteral("AppTooOld: needs 1.3")},
        {"scope not held", snapshot(SyncScope::kiosk(QStringLiteral("b9")), {}, {}),
         QStringLiteral("BatchRejected: Scope kiosk:b9 is not held here")},
        {"branch with a cut", snapshot(replicaSnapshotB1, {{QStringLiteral("x1"), 2}}, {}),
         QStringLiteral("BatchRejected: branch:b1 is not compactable")},
        {"company with a prev", snapshot(replicaSnapshotCompany, {}, {}, kReplicaSnapshotNow, QStringLiteral("abc")),
         QStringLiteral("BatchRejected: company is not compactable")},
        {"unknown signer", snapshot(replicaSnapshotK1, {}, {}, kReplicaSnapshotNow, std::nullopt, &stranger),
         QStringLiteral("BatchRejected: Unknown device z9")},
        {"unsigned", unsignedSnapshot, QStringLiteral("BatchRejected: Bad snapshot signature from h1")},
        {"signed by another key", snapshot(replicaSnapshotK1, {}, {}, kReplicaSnapshotNow, std::nullopt, x1.get()).withSignature(*good.signature()),
         QStringLiteral("BatchRejected: Bad snapshot signature from x1")},
        {"a branch head may not sign", good, QStringLiteral("BatchRejected: h1 may not sign a snapshot of kiosk:b1"),
         &rolePolicy},
        {"stamped too far ahead", snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 12}}, ahead),
         QStringLiteral("BatchRejected: Timestamp from h1 is 400000 ms ahead of this clock")},
        {"straddled cut", snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 10}}, cashierRows(10)),
         QStringLiteral("BatchRejected: A batch of x1 straddles the snapshot cut")},
        {"undeclared table", snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 12}}, mystery),
         QStringLiteral("BatchRejected: mystery is not a kiosk table")},
        {"table of another level", snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 12}}, wrongLevel),
         QStringLiteral("BatchRejected: shop_sales is not a kiosk table")},
    };
    const QStringList before = r->tableRows(replicaSnapshotCashiers);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestReplica> withPolicy;
        TestReplica* target = r.get();
        if (c.policy) {
            // The replica with the policy uses the same database file, so the usual one is closed
            // first and opened again after the case. This also shows that the refusal left the
            // stored rows as they were.
            r.reset();
            // This shared pointer points at the policy without owning it, because its owner is
            // empty. It never deletes rolePolicy, a local of the test, which has to live longer
            // than withPolicy.
            withPolicy = open(till, QStringLiteral("till"),
                              std::shared_ptr<const BatchPolicy>(std::shared_ptr<void>(), c.policy));
            target = withPolicy.get();
        }
        try {
            runTask((*target)->installSnapshot(c.snapshot));
            ADD_FAILURE() << "the snapshot was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.toString(), c.text);
        }
        EXPECT_FALSE(target->store().snapshot(replicaSnapshotK1));
        EXPECT_EQ(target->tableRows(replicaSnapshotCashiers), before);
        if (withPolicy) {
            withPolicy.reset();
            r = open(till, QStringLiteral("till"));
        }
    }
    EXPECT_EQ(storedRanges(), (QList<std::pair<qint64, qint64>>{{1, 8}, {9, 12}}));
    // The same replica still takes a valid snapshot, so none of the refusals left anything behind
    // that blocks it.
    EXPECT_EQ(runTask((*r)->installSnapshot(good)), SnapshotResult::Installed);
}

TEST_F(ReplicaSnapshotTest, CompanyAndBranchScopesTakeOnlyAFirstSnapshot)
{
    RowStates rows;
    rows.insert({QStringLiteral("shop_shifts"), QStringLiteral("sh1")},
                mergeChange(*tarvo::testing::replicaTestManifest()[QStringLiteral("shop_shifts")], std::nullopt,
                            Change(Hlc(kReplicaSnapshotNow - 5, 0, QStringLiteral("h1")), QStringLiteral("shop_shifts"),
                                   QStringLiteral("sh1"), ChangeOp::Insert, Json{{"status", "open"}})));
    // No cut and no previous snapshot: in a branch scope either would be refused as compaction.
    const Snapshot first = snapshot(replicaSnapshotB1, {}, rows);
    EXPECT_EQ(runTask((*r)->installSnapshot(first)), SnapshotResult::Installed);
    EXPECT_EQ(r->tableRows(QStringLiteral("shop_shifts")), QStringList{QStringLiteral("sh1|NULL|NULL|NULL|NULL|NULL|NULL|NULL|open|NULL|NULL|NULL|NULL")});
    // Unlike in a kiosk scope, even the identical snapshot is refused and not reported as held.
    // The second one is newer and empty, and would wipe the shift if it were taken.
    for (const Snapshot& again : {first, snapshot(replicaSnapshotB1, {}, {}, kReplicaSnapshotNow + 1)}) {
        try {
            runTask((*r)->installSnapshot(again));
            ADD_FAILURE() << "a second branch snapshot was taken";
        } catch (const BatchRejected& e) {
            EXPECT_EQ(e.message(), QStringLiteral("branch:b1 is not compactable"));
        }
    }
}

TEST_F(ReplicaSnapshotTest, SystemRowsOfACompanySnapshotCountAtOnce)
{
    RowStates rows;
    const auto put = [&](const char* table, const char* row, Json cols) {
        const QString name = QString::fromLatin1(table);
        // The number of rows so far serves as the counter, so each stamp is distinct although the
        // wall time is the same.
        rows.insert({name, QString::fromLatin1(row)},
                    mergeChange(*r->replica().manifest()[name], std::nullopt,
                                Change(Hlc(kReplicaSnapshotNow - 5, int(rows.size()), QStringLiteral("h1")), name,
                                       QString::fromLatin1(row), ChangeOp::Insert, cols)));
    };
    put("sync_secrets", "g4", {{"secret", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}, {"generation", 4}, {"at", kReplicaSnapshotNow}});
    put("sync_revocations", "rev-x1",
        {{"kind", "device"}, {"device", "x1"}, {"by", "h1"}, {"at", kReplicaSnapshotNow}, {"honoured", "{}"}});
    put("sync_moves", "move", {{"at", kReplicaSnapshotNow}});
    // With a row the replica can't read the snapshot is refused before it is stored, and none of
    // its system rows count.
    RowStates good = rows;
    // The hosts column holds plain text where the replica expects JSON, so reading this row fails.
    put("sync_hq", "hq", {{"head", "h1"}, {"hosts", "10.0.0.2:7000"}, {"at", kReplicaSnapshotNow}});
    try {
        runTask((*r)->installSnapshot(snapshot(replicaSnapshotCompany, {}, rows)));
        ADD_FAILURE() << "a snapshot with an unreadable row was taken";
    } catch (const BatchRejected& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("sync_hq row hq can't be read: Malformed JSON: ")))
            << e.message().toStdString();
    }
    EXPECT_FALSE(r->store().snapshot(replicaSnapshotCompany));
    EXPECT_FALSE(r->store().row(QStringLiteral("sync_secrets"), QStringLiteral("g4")));
    // The stored rows and the values the replica keeps from them are checked apart: a secret, move
    // notice or revocation taken from the readable rows would show here.
    EXPECT_FALSE(r->replica().secret());
    EXPECT_FALSE(r->replica().moveNotice());
    EXPECT_FALSE(r->replica().hqNotice());
    EXPECT_TRUE(r->replica().revocations().devices().isEmpty());
    rows = good;
    ASSERT_EQ(runTask((*r)->installSnapshot(snapshot(replicaSnapshotCompany, {}, rows))), SnapshotResult::Installed);
    ASSERT_TRUE(r->replica().secret());
    EXPECT_EQ(r->replica().secret()->secret.generation(), 4);
    EXPECT_TRUE(r->replica().moveNotice());
    // The revocation came in with the snapshot and no restart lies between, so x1's otherwise
    // valid batch is refused at once.
    try {
        runTask((*r)->receive(batch(1, 1)));
        ADD_FAILURE() << "a revoked device's batch was taken";
    } catch (const BatchRejected& e) {
        EXPECT_EQ(e.message(), QStringLiteral("x1 is revoked"));
    }
}

TEST_F(ReplicaSnapshotTest, SnapshotsWithConcurrentCutsCannotBeOrdered)
{
    receive({{1, 4}});
    ASSERT_EQ(runTask((*r)->installSnapshot(snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 4}}, cashierRows(4)))),
              SnapshotResult::Installed);
    try {
        // The held cut is {x1: 4} and this one {x1: 3, h1: 2}. It is behind for x1 and ahead for
        // h1, so neither cut covers the other and neither snapshot can replace the other without
        // losing changes.
        runTask((*r)->installSnapshot(snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 3}, {QStringLiteral("h1"), 2}}, cashierRows(3))));
        ADD_FAILURE() << "an unorderable snapshot was taken";
    } catch (const BatchRejected& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The snapshot of kiosk:b1 from h1 can't be ordered with the one held here"));
    }
    EXPECT_EQ(r->tableRows(replicaSnapshotCashiers).size(), 4);
}

TEST_F(ReplicaSnapshotTest, OffersGiveWhatThePeerLacks)
{
    receive({{1, 2}, {3, 5}, {6, 7}});
    // The till's own writes become batches by t1, counted from 1 in each scope, as the expected
    // list below shows.
    runTask((*r)->write(replicaSnapshotB1, {LocalWrite{QStringLiteral("shop_sales"), QStringLiteral("s1"), ChangeOp::Insert, Json{{"total", 1}}}}));
    runTask((*r)->write(replicaSnapshotCompany, {LocalWrite{QStringLiteral("goods_items"), QStringLiteral("i1"), ChangeOp::Insert,
                                             Json{{"name", "Kopi"}}}}));
    const VersionVector mine = r->store().versionVector();
    // The list starts with the kiosk scope and ends with the company, so the order of the offer
    // can't simply come from the request. It also names a scope that isn't held, which is passed
    // over.
    const QList<SyncScope> all{replicaSnapshotK1, SyncScope::kiosk(QStringLiteral("b9")), replicaSnapshotB1, replicaSnapshotCompany};

    // A peer holding everything gets nothing; neither does one that asks for nothing held.
    EXPECT_TRUE(runTask((*r)->offerFor(mine, all, {})).isEmpty());
    EXPECT_TRUE(runTask((*r)->offerFor(VersionVector(), {SyncScope::kiosk(QStringLiteral("b9"))}, {})).isEmpty());

    // A peer at 3 for x1 gets the batches from the one containing 4 on; scopes go company first.
    VersionVector peer;
    // The peer lacks 4 and later. Batch 3-5 is sent whole, since a signed batch can't be cut, so
    // the peer gets 3 a second time; batch 1-2 is left out.
    peer.advance(replicaSnapshotK1, QStringLiteral("x1"), 3);
    const Offer offer = runTask((*r)->offerFor(peer, all, {}));
    QStringList got;
    for (const ChangeBatch& b : offer.batches)
        got << QStringLiteral("%1 %2 %3-%4").arg(b.scope().toString(), b.author()).arg(b.seqFrom()).arg(b.seqTo());
    EXPECT_EQ(got, (QStringList{QStringLiteral("company t1 1-1"), QStringLiteral("branch:b1 t1 1-1"),
                                QStringLiteral("kiosk:b1 x1 3-5"), QStringLiteral("kiosk:b1 x1 6-7")}));
    EXPECT_TRUE(offer.behind.isEmpty());
    EXPECT_TRUE(offer.snapshots.isEmpty());
}

TEST_F(ReplicaSnapshotTest, AnUnpublishedSnapshotLeavesAPeerBehind)
{
    receive({{1, 10}, {11, 12}});
    // Puts the snapshot straight into the store as unpublished, which installSnapshot would not
    // do. The batches up to 10 are replaced by it.
    r->store().rebase(snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 10}}, cashierRows(10)), false, {});
    VersionVector peer;
    peer.advance(replicaSnapshotK1, QStringLiteral("x1"), 6);
    const Offer offer = runTask((*r)->offerFor(peer, {replicaSnapshotK1}, {}));
    // The peer is at 6 and needs 7 to 10, but those batches are gone and the unpublished snapshot
    // may not be sent. The scope is reported as behind, and batch 11-12 is withheld because it
    // would leave a gap.
    EXPECT_EQ(offer.behind, QList<SyncScope>{replicaSnapshotK1});
    EXPECT_TRUE(offer.batches.isEmpty());
    EXPECT_TRUE(offer.snapshots.isEmpty());

    // A peer already past the cut still gets the batches after what it holds.
    peer.advance(replicaSnapshotK1, QStringLiteral("x1"), 10);
    const Offer past = runTask((*r)->offerFor(peer, {replicaSnapshotK1}, {}));
    EXPECT_TRUE(past.behind.isEmpty());
    ASSERT_EQ(past.batches.size(), 1);
    EXPECT_EQ(past.batches[0].seqFrom(), 11);
}

TEST_F(ReplicaSnapshotTest, APublishedSnapshotIsOfferedWithTheBatchesAfterItsCut)
{
    receive({{1, 10}, {11, 12}});
    const Snapshot s = snapshot(replicaSnapshotK1, {{QStringLiteral("x1"), 10}}, cashierRows(10));
    ASSERT_EQ(runTask((*r)->installSnapshot(s)), SnapshotResult::Installed);

    // An empty version vector asks for everything: the snapshot stands for 1 to 10 and a single
    // batch brings 11 and 12.
    const Offer fresh = runTask((*r)->offerFor(VersionVector(), {replicaSnapshotK1}, {}));
    ASSERT_EQ(fresh.snapshots.size(), 1);
    EXPECT_EQ(fresh.snapshots[0].id(), s.id());
    ASSERT_EQ(fresh.batches.size(), 1);
    EXPECT_EQ(fresh.batches[0].seqFrom(), 11);
    EXPECT_TRUE(fresh.behind.isEmpty());

    // A peer whose mark names this snapshot and who holds everything gets nothing.
    const VersionVector mine = r->store().versionVector();
    // The mark tells the offer which snapshot the peer already has, so the snapshot isn't sent
    // again.
    EXPECT_TRUE(runTask((*r)->offerFor(mine, {replicaSnapshotK1}, {{replicaSnapshotK1, s.mark()}})).isEmpty());

    // The till's own kiosk batches written after the snapshot still go out beside it.
    runTask((*r)->write(replicaSnapshotK1, {LocalWrite{QStringLiteral("desk_punches"), QStringLiteral("p1"), ChangeOp::Insert,
                                        Json{{"person_id", "ani"}}}}));
    // The vector was read before the write, so it lacks t1's new batch. With the mark still
    // matching, that batch is the whole offer.
    const Offer afterWrite = runTask((*r)->offerFor(mine, {replicaSnapshotK1}, {{replicaSnapshotK1, s.mark()}}));
    EXPECT_TRUE(afterWrite.snapshots.isEmpty());
    ASSERT_EQ(afterWrite.batches.size(), 1);
    EXPECT_EQ(afterWrite.batches[0].author(), QStringLiteral("t1"));

    // And a head that takes the snapshot and the offer ends with the same rows.
    auto h = open(head, QStringLiteral("head"));
    const Offer all = runTask((*r)->offerFor(VersionVector(), {replicaSnapshotK1}, {}));
    // Snapshots have to go in before the batches. The first x1 batch starts at 11, and without the
    // cut at 10 a new replica would have a gap before it.
    for (const Snapshot& snap : all.snapshots)
        EXPECT_EQ(runTask((*h)->installSnapshot(snap)), SnapshotResult::Installed);
    // The cut counts as held at once, so the batches after it follow.
    EXPECT_EQ((*h)->versionVector().seqOf(replicaSnapshotK1, QStringLiteral("x1")), 10);
    for (const ChangeBatch& b : all.batches)
        EXPECT_EQ(runTask((*h)->receive(b)), ReceiveResult::Applied);
    EXPECT_EQ(h->tableRows(replicaSnapshotCashiers), r->tableRows(replicaSnapshotCashiers));
    // The punch was never part of the snapshot, so it shows that t1's batch was applied as well as
    // the rows from the cut.
    EXPECT_EQ(h->tableRows(QStringLiteral("desk_punches")),
              r->tableRows(QStringLiteral("desk_punches")));
}

} // namespace
} // namespace tarvo::sync

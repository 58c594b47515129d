/*
 * Drives replicas through local writes, received batches, offers between two devices, system rows,
 * reopening and a killed process, checking both what each call returns and what the store holds
 * afterwards. Most tests open one or two replicas in the fixture's temporary directory, run their
 * coroutines to completion with runTask and share a fake clock, so that stamps are predictable.
 * The database file is named after the device, so reopening with the same key finds the earlier
 * state again. The refusal tests walk through tables of cases against a state built before the
 * loop and check after each case that it has not moved, which is what lets one sequence number
 * serve many cases.
 */
#include "sync/replication/replica.h"

#include "testing/run_task.h"
#include "testing/head/test_company.h"
#include "testing/replica/test_replica.h"

#include "core/base64.h"

#include <QCoroTimer>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace tarvo::sync {
namespace {

using tarvo::testing::keysOf;
using tarvo::testing::runTask;
using tarvo::testing::TestReplica;
using tarvo::testing::TestReplicaOptions;

// The instant SetUp gives the fake clock. Offsets in the tests are measured from it: a batch
// stamped at this value plus 300001 lies 300001 ms ahead of a replica whose clock has not been
// moved.
constexpr qint64 kReplicaNow = 1767225600000; // 2026-01-01T00:00:00Z

// The kiosk scope belongs to the same branch as replicaB1 but is a scope of its own with its own
// numbering. The till opened with default options holds the first three and not b2, which the
// refusal and convergence tests rely on; openHead adds b2.
const SyncScope replicaCompany = SyncScope::company();
const SyncScope replicaB1 = SyncScope::branch(QStringLiteral("b1"));
const SyncScope replicaK1 = SyncScope::kiosk(QStringLiteral("b1"));
const SyncScope b2 = SyncScope::branch(QStringLiteral("b2"));

// Describes a write and no more: number, stamp and signature are given by Replica::write when it
// makes the batch.
LocalWrite replicaInsert(const char* table, const char* row, Json cols)
{
    return LocalWrite{QString::fromLatin1(table), QString::fromLatin1(row), ChangeOp::Insert, std::move(cols)};
}

// Only the columns named here change. A column left out keeps its merged value, so two updates of
// one row that touch different columns both survive.
LocalWrite replicaUpdate(const char* table, const char* row, Json cols)
{
    return LocalWrite{QString::fromLatin1(table), QString::fromLatin1(row), ChangeOp::Update, std::move(cols)};
}

// A delete carries an empty object as its columns, not a null Json.
LocalWrite replicaRemove(const char* table, const char* row)
{
    return LocalWrite{QString::fromLatin1(table), QString::fromLatin1(row), ChangeOp::Delete, Json::object()};
}

// A batch of `author` signed with `key`, its changes stamped by `node` (the author by default).
ChangeBatch signedBatch(const P256SoftwareKey& key, const QString& author, const SyncScope& scope, qint64 seqFrom,
                        QList<std::pair<QString, Json>> rows, qint64 at = kReplicaNow, QString minApp = QStringLiteral("1.2.0"),
                        QString companyId = QStringLiteral("acme"), int protocol = 1, QString node = {})
{
    // The order of the rows is the order of the sequence numbers: seqFrom 5 with two rows makes a
    // batch covering 5 and 6.
    QList<Change> changes;
    // All changes share the millisecond `at`, so the counter alone keeps their stamps rising:
    // three rows get the counters 0, 1 and 2 at the same instant.
    int counter = 0;
    for (const auto& [row, cols] : rows)
        changes << Change(Hlc(at, counter++, node.isEmpty() ? author : node),
                          scope.level() == ScopeLevel::Kiosk ? QStringLiteral("desk_punches")
                                                             : QStringLiteral("shop_shifts"),
                          row, ChangeOp::Insert, cols);
    // The table was chosen to suit the scope, desk_punches for a kiosk and shop_shifts otherwise,
    // so a batch for a branch or kiosk isn't refused for its table when a test is after another
    // reason.
    ChangeBatch batch(companyId, scope, author, seqFrom, changes, minApp, protocol);
    // Signing comes last because the signature covers the bytes of the finished batch. Nothing
    // here ties `key` to `author`, so a caller can name one device and sign with the key of
    // another.
    return batch.withSignature(key.signNow(batch.signingBytes()));
}

// Replicas opened by the fixture keep a pointer to its clock and a file in its directory, so they
// must be gone before the fixture is. The tests hold them as locals of the test body, which end
// first.
class ReplicaTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the directory, keys and clock start
    // afresh. A failed ASSERT here keeps the test body from running without a usable directory.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setMs(kReplicaNow);
    }

    QString path(const QString& name) const { return dir.filePath(name + QStringLiteral(".db")); }

    // The path comes from the key's device id, so a second call with the same key opens the same
    // database. Tests that reopen a device reset the first replica before they do so. The clock in
    // `options` is always replaced by the fixture's; keys are filled in only when the caller gave
    // none.
    std::unique_ptr<TestReplica> open(const std::shared_ptr<P256SoftwareKey>& key, TestReplicaOptions options = {})
    {
        // By default all three devices are known, so a batch from x1 gets as far as its signature
        // and revocation checks and is not turned away as coming from an unknown device.
        if (!options.keys)
            options.keys = keysOf({till, head, other});
        options.clock = &clock;
        return tarvo::testing::openTestReplica(path(key->deviceId()), key, options);
    }

    // The head holds everything the till holds and the second branch; it allows every batch.
    std::unique_ptr<TestReplica> openHead()
    {
        TestReplicaOptions options;
        options.scopes = {replicaCompany, replicaB1, replicaK1, b2};
        return open(head, options);
    }

    // Every batch the sender has that the receiver lacks, received in offer order.
    static void pass(TestReplica& from, TestReplica& to)
    {
        // The receiver's vector is read once, before the loop, and the offer is worked out from
        // it. The batches of one author then have to arrive in sequence, since a replica refuses a
        // gap.
        const VersionVector vector = to.store().versionVector();
        // The offer is limited to the receiver's scopes. Without that the head would also offer
        // its b2 batches to the till, which does not hold b2 and would refuse them.
        const Offer offer = runTask(from->offerFor(vector, to->scopes(), {}));
        // Anything but Applied, a duplicate included, counts as a failure. EXPECT lets the loop go
        // on, so the remaining batches are still handed over.
        for (const ChangeBatch& batch : offer.batches)
            EXPECT_EQ(runTask(to->receive(batch)), ReceiveResult::Applied);
    }

    QTemporaryDir dir;
    FakeClock clock;
    // Key pairs are generated anew for each fixture, so signatures differ from run to run and can
    // only be checked by verifying them, not against fixed bytes. The ids t1, h1 and x1 are the
    // authors that the expected texts name.
    std::shared_ptr<P256SoftwareKey> till = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("t1")));
    std::shared_ptr<P256SoftwareKey> head = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("h1")));
    std::shared_ptr<P256SoftwareKey> other = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("x1")));
};

// The replica is built by hand here, because the test needs a clock and a signer with different
// device ids, and a manifest of its own.
TEST_F(ReplicaTest, ConstructorRefusesAForeignClockAndASystemTable)
{
    SqliteDatabase db = SqliteDatabase::open(path(QStringLiteral("c")));
    hardenDatabase(db, tarvo::testing::testDatabaseKey());
    db.execute(tarvo::testing::replicaTestSchema());
    auto store = std::make_shared<SqliteSyncStore>(db, tarvo::testing::replicaTestManifest());
    auto keys = keysOf({till});
    auto policy = std::make_shared<AllowAllPolicy>();
    // The clock stamps for h1 while the signer is t1. Such a replica would sign batches whose
    // changes carry another device's stamps, which receivers refuse.
    try {
        Replica(std::make_shared<HlcClock>(QStringLiteral("h1"), clock), QStringLiteral("acme"), keys,
                tarvo::testing::replicaTestManifest(), policy, {replicaB1}, till, store);
        // FAIL leaves the whole test at once, so the second half is not run when the first
        // constructor succeeds.
        FAIL() << "a foreign clock was taken";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("The clock and the signer belong to other devices"));
    }
    // The application's manifest declares a table name that the replica already uses for its own
    // system rows. The clash is in the name, so an empty TableSpec is enough to cause it.
    const SyncManifest clash{{QStringLiteral("sync_moves"), TableSpec{}}};
    // Here the clock and the signer agree on t1, so the constructor gets past the device check and
    // the manifest is the only thing left to object to.
    try {
        Replica(std::make_shared<HlcClock>(QStringLiteral("t1"), clock), QStringLiteral("acme"), keys, clash, policy,
                {replicaB1}, till, store);
        FAIL() << "a system table was declared twice";
    } catch (const ArgumentError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Table declared by two manifests"));
    }
}

// Follows one till through several writes and checks the numbering, the stamps, the signature, the
// application table and the merged row in turn.
TEST_F(ReplicaTest, WritesAreNumberedStampedSignedAndStored)
{
    auto r = open(till);
    // Three rows handed in together become one batch under one signature and take the numbers 1 to
    // 3, one for each change.
    const ChangeBatch first = runTask((*r)->write(replicaB1, {replicaInsert("shop_sales", "s1", {{"number", "T1-000001"}, {"total", 5000}}),
                                                       replicaInsert("shop_sale_lines", "s1-1", {{"sale_id", "s1"}, {"qty", 2}}),
                                                       replicaInsert("goods_stock_movements", "s1-1", {{"delta", -2}})}));
    EXPECT_EQ(first.seqFrom(), 1);
    EXPECT_EQ(first.seqTo(), 3);
    EXPECT_EQ(first.author(), QStringLiteral("t1"));
    EXPECT_EQ(first.minApp(), QStringLiteral("1.2.0"));
    ASSERT_TRUE(first.signature());
    EXPECT_TRUE(verifyP256(till->publicKey(), first.signingBytes(), *first.signature()));
    // The fake clock stands still during the write, so all three changes share a millisecond. They
    // must still be strictly ordered, because the later stamp decides which value of a column
    // wins.
    for (qsizetype i = 1; i < first.changes().size(); ++i)
        EXPECT_LT(first.changes()[i - 1].hlc(), first.changes()[i].hlc());

    // Numbering goes on from the last change, not the last batch: the first batch ended at 3, so
    // this one starts at 4.
    const ChangeBatch second = runTask((*r)->write(replicaB1, {replicaInsert("shop_shifts", "sh1", {{"status", "open"}})}));
    EXPECT_EQ(second.seqFrom(), 4);
    EXPECT_EQ(second.seqTo(), 4);
    const ChangeBatch kiosk = runTask((*r)->write(replicaK1, {replicaInsert("desk_punches", "p1", {{"person_id", "ani"}})}));
    EXPECT_EQ(kiosk.seqFrom(), 1) << "numbers are per scope";

    // Each row comes back as one string with its cells joined by bars in column order. Columns the
    // write did not mention show as NULL.
    EXPECT_EQ(r->tableRows(QStringLiteral("shop_sales")), QStringList{QStringLiteral("s1|T1-000001|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|5000|NULL|NULL|NULL|NULL")});
    EXPECT_EQ(r->store().versionVector().seqOf(replicaB1, QStringLiteral("t1")), 4);
    // Four changes in this scope but two batches, because the store keeps each write as the unit
    // that was signed. The kiosk batch isn't counted, being in another scope.
    const auto stored = r->store().batchesIn(replicaB1);
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0], first);

    // Read gives the merged values, including columns the application table lacks.
    runTask((*r)->write(replicaB1, {replicaUpdate("shop_shifts", "sh1", {{"status", "closed"}, {"force_closed_by", "m1"}})}));
    const auto shift = runTask((*r)->read(QStringLiteral("shop_shifts"), QStringLiteral("sh1")));
    ASSERT_TRUE(shift);
    EXPECT_EQ(*shift->find(u"status"), SyncValue(QStringLiteral("closed")));
    EXPECT_EQ(*shift->find(u"force_closed_by"), SyncValue(QStringLiteral("m1")));
    runTask((*r)->write(replicaB1, {replicaRemove("shop_shifts", "sh1")}));
    // Read makes no difference between a deleted row and one that never existed: both give an
    // empty result.
    EXPECT_FALSE(runTask((*r)->read(QStringLiteral("shop_shifts"), QStringLiteral("sh1"))));
    EXPECT_FALSE(runTask((*r)->read(QStringLiteral("shop_shifts"), QStringLiteral("nope"))));
}

// Checks that a write is all or nothing: one bad change drops the good ones beside it, and the
// numbers they would have taken stay free.
TEST_F(ReplicaTest, RefusedWritesStoreNothingAndConsumeNoNumber)
{
    auto r = open(till);
    // This row takes number 1 and is the only one present during the loop. It is also the target
    // of the case that tries to update an event row.
    runTask((*r)->write(replicaB1, {replicaInsert("shop_sales", "s0", {{"total", 1}})}));

    // The cases fail with different error types, so each brings its own check, which gets the
    // common base class and looks closer itself.
    struct Case {
        const char* name;
        SyncScope scope;
        QList<LocalWrite> writes;
        std::function<void(const Error&)> check;
    };
    // Makes a check for an ArgumentError with its message, argument name and value. The returned
    // lambda copies the three pointers, which is sound because they point to string literals that
    // live as long as the program. The ASSERT inside leaves only the lambda, so the loop continues
    // with the next case.
    const auto argument = [](const char* message, const char* argName, const char* value) {
        return [=](const Error& e) {
            const auto* error = dynamic_cast<const ArgumentError*>(&e);
            ASSERT_TRUE(error) << e.toString().toStdString();
            EXPECT_EQ(error->message(), QString::fromLatin1(message));
            EXPECT_EQ(error->name(), QString::fromLatin1(argName));
            EXPECT_EQ(error->invalidValue(), QString::fromLatin1(value));
        };
    };
    const auto violation = [](const char* message) {
        return [=](const Error& e) {
            EXPECT_EQ(e.typeName(), QStringLiteral("SyncViolation"));
            EXPECT_EQ(e.message(), QString::fromLatin1(message));
        };
    };
    // Several cases put a valid insert of s1 before the bad change. If writes were stored one by
    // one, s1 would show up in shop_sales and the row count after the case would be 2 instead of
    // 1. For required columns, a missing value and an explicit null are refused with the same
    // text.
    const Case cases[] = {
        {"unheld scope", b2, {replicaInsert("shop_sales", "s1", {{"total", 1}})},
         argument("Not held by this replica", "scope", "branch:b2")},
        {"kiosk table in a branch scope", replicaB1,
         {replicaInsert("shop_sales", "s1", {{"total", 1}}), replicaInsert("shop_cashiers", "c1", {{"name", "Ani"}})},
         argument("Not a branch table in the manifest", "table", "shop_cashiers")},
        {"undeclared table", replicaB1, {replicaInsert("shop_sales", "s1", {{"total", 1}}), replicaInsert("nothing_here", "n1", {{"a", 1}})},
         argument("Not a branch table in the manifest", "table", "nothing_here")},
        {"no changes", replicaB1, {}, [](const Error& e) { EXPECT_EQ(e.message(), QStringLiteral("A batch carries changes")); }},
        {"update of an event row", replicaB1, {replicaInsert("shop_sales", "s1", {{"total", 1}}), replicaUpdate("shop_sales", "s0", {{"total", 2}})},
         violation("shop_sales is insert-only (event); got update on s0")},
        {"insert without a required column", replicaB1, {replicaInsert("branch_notes", "n1", {{"body", "x"}})},
         violation("branch_notes n1 leaves required title empty")},
        {"insert with a null required column", replicaB1, {replicaInsert("branch_notes", "n1", {{"title", nullptr}})},
         violation("branch_notes n1 leaves required title empty")},
        {"update that empties a required column", replicaB1, {replicaUpdate("branch_notes", "n1", {{"title", nullptr}, {"body", "x"}})},
         violation("branch_notes n1 leaves required title empty")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runTask((*r)->write(c.scope, c.writes));
            // ADD_FAILURE notes the failure and carries on, unlike FAIL, so one wrongly accepted
            // write does not hide the results of the other cases.
            ADD_FAILURE() << "the write was taken";
        } catch (const Error& e) {
            c.check(e);
        }
        // Still only s0 and its batch. Since no case may change this, the cases don't depend on
        // their order.
        EXPECT_EQ(r->tableRows(QStringLiteral("shop_sales")).size(), 1);
        EXPECT_EQ(r->store().batchesIn(replicaB1).size(), 1);
    }
    // An update that leaves the required column alone is fine; so is a delete.
    runTask((*r)->write(replicaB1, {replicaInsert("branch_notes", "n1", {{"title", "Stock take"}})}));
    runTask((*r)->write(replicaB1, {replicaUpdate("branch_notes", "n1", {{"body", "Friday"}}), replicaRemove("branch_notes", "n1")}));
    // Number 1 went to s0, 2 to the insert of n1, and 3 and 4 to its update and delete, so this
    // sale must get 5. A higher number would mean that a refused write had used one up.
    const ChangeBatch next = runTask((*r)->write(replicaB1, {replicaInsert("shop_sales", "s2", {{"total", 3}})}));
    EXPECT_EQ(next.seqFrom(), 5) << "no refused write consumed a number";
}

// A signer that takes its time, so that a second operation is handed in while the first waits.
class SlowSigner final : public DeviceSigner {
public:
    // Shares the wrapped key, so the signer reports the same device id and makes signatures that
    // verify against the same public key.
    explicit SlowSigner(std::shared_ptr<P256SoftwareKey> key) : m_key(std::move(key)) {}
    QString deviceId() const override { return m_key->deviceId(); }
    QByteArray publicKey() const override { return m_key->publicKey(); }
    // The bytes are taken by value because the coroutine suspends before it uses them; a reference
    // could outlive the caller's array. The signer object itself must also live until the
    // signature is done.
    QCoro::Task<QByteArray> sign(QByteArray bytes) override
    {
        // Waiting suspends the coroutine and gives control back to the event loop, which opens the
        // gap in which a badly ordered second write could slip in before the first is stored.
        auto sleep = QCoro::sleepFor(std::chrono::milliseconds(30));
        co_await std::move(sleep);
        co_return m_key->signNow(bytes);
    }

private:
    std::shared_ptr<P256SoftwareKey> m_key;
};

// Returns the first number of each good write, with a marker between them for the failing one. The
// replica is passed as a plain pointer and must outlive the returned task.
QCoro::Task<QList<qint64>> writeTwiceAtOnce(Replica* replica)
{
    // Both are handed in before either has finished; the failing one in between stops nothing.
    auto a = replica->write(replicaB1, {replicaInsert("shop_sales", "s1", {{"total", 1}})});
    // Fails because the replica does not hold b2. It stands between the two good writes to show
    // that an error in the queue reaches its own caller and does not hold up the write behind it.
    auto failing = replica->write(b2, {replicaInsert("shop_sales", "s2", {{"total", 2}})});
    auto b = replica->write(replicaB1, {replicaInsert("shop_sales", "s3", {{"total", 3}}), replicaInsert("shop_sales", "s4", {{"total", 4}})});
    QList<qint64> seqs;
    const ChangeBatch first = co_await std::move(a);
    seqs << first.seqFrom();
    try {
        co_await std::move(failing);
        // -1 marks a write that was wrongly accepted and 0 one that was refused as expected, so
        // the caller can compare the whole outcome as one list.
        seqs << -1;
    } catch (const ArgumentError&) {
        seqs << 0;
    }
    const ChangeBatch second = co_await std::move(b);
    seqs << second.seqFrom();
    co_return seqs;
}

// Opens the replica directly, since the fixture's open() accepts only a software key and this test
// needs the slow signer in its place.
TEST_F(ReplicaTest, OperationsRunOneAtATimeAndAFailureStopsNothing)
{
    TestReplicaOptions options;
    options.keys = keysOf({till});
    options.clock = &clock;
    auto store = tarvo::testing::openTestReplica(path(QStringLiteral("slow")), std::make_shared<SlowSigner>(till), options);
    // The first write takes number 1, the refused one takes none and the last takes 2 and 3, so
    // the list reads 1, 0, 2. If the writes overlapped while signing, both good ones could start
    // at 1.
    EXPECT_EQ(runTask(writeTwiceAtOnce(&store->replica())), (QList<qint64>{1, 0, 2}));
    // The rows are s1, s3 and s4; s2 belonged to the refused write.
    EXPECT_EQ(store->tableRows(QStringLiteral("shop_sales")).size(), 3);
}

// Local writes obey the rights the head applies to them, so no batch is made that the head
// would refuse (which would block every later batch of the till in that scope).
TEST_F(ReplicaTest, WritesThatTheHeadWouldRefuseAreRefusedBeforeStoring)
{
    // Devices here come with certificate chains, since the role policy has to know what each one
    // is and not merely its key.
    tarvo::testing::TestCompany acme;
    const auto branchHead = acme.head(QStringLiteral("h1"), QStringLiteral("b1"));
    const auto tillDevice = acme.till(branchHead, QStringLiteral("t1"));
    const auto otherTill = acme.till(branchHead, QStringLiteral("t2"));
    // One directory serves as the source of keys and as the basis of the policy. t2 is added too,
    // so the refusal of its row below is a matter of rights and not of an unknown device.
    auto directory = std::make_shared<CertificateDirectory>(acme.anchor());
    directory->add(branchHead.chain);
    directory->add(tillDevice.chain);
    directory->add(otherTill.chain);
    auto policy = std::make_shared<RolePolicy>(directory);

    // Till and head get the same directory and policy, so the rule the till applies to its own
    // write is the one the head applies on receipt.
    TestReplicaOptions tillOptions;
    tillOptions.keys = directory;
    tillOptions.policy = policy;
    auto t = open(tillDevice.key, tillOptions);
    TestReplicaOptions headOptions = tillOptions;
    auto h = open(branchHead.key, headOptions);

    struct Case {
        const char* name;
        SyncScope scope;
        LocalWrite write;
        const char* message;
    };
    // The three cases are refused at different depths: for the table, for the row, which belongs
    // to t2, and for the scope as a whole, where the message names the company scope and not a
    // table.
    const Case refused[] = {
        {"a head-only table", replicaK1, replicaInsert("shop_cashiers", "c1", {{"name", "Ani"}}), "staff t1 may not write shop_cashiers c1"},
        {"another device's own row", replicaB1, replicaUpdate("shop_terminals", "t2", {{"app", "1.2.0"}}),
         "staff t1 may not write shop_terminals t2"},
        {"a system table of the head", replicaCompany, replicaInsert("sync_moves", "m1", {{"at", kReplicaNow}}), "staff t1 may not write company"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        try {
            runTask((*t)->write(c.scope, {c.write}));
            ADD_FAILURE() << "the write was taken";
        } catch (const BatchRejected& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
    // An empty vector shows that no refused write left a batch in any scope, so the batches below
    // are the first ones the head is offered.
    EXPECT_TRUE(t->store().versionVector().entries().isEmpty());
    EXPECT_TRUE(t->tableRows(QStringLiteral("shop_cashiers")).isEmpty());

    // What the till may write, the head takes.
    runTask((*t)->write(replicaB1, {replicaUpdate("shop_terminals", "t1", {{"app", "1.2.0"}}), replicaUpdate("shop_terminals", "t1:x", {{"code", "T1"}}),
                             replicaInsert("shop_sales", "s1", {{"total", 5}})}));
    // The rights reach beyond the row named exactly like the device: t1:x passes as the till's
    // own, just as t1 does, where t2 was refused.
    runTask((*t)->write(replicaK1, {replicaInsert("desk_punches", "p1", {{"person_id", "ani"}})}));
    // pass expects Applied for each batch, so this is the check that the head agrees with what the
    // till let through.
    pass(*t, *h);
    EXPECT_EQ(h->tableRows(QStringLiteral("shop_terminals")),
              (QStringList{QStringLiteral("t1|NULL|NULL|NULL|NULL|NULL"), QStringLiteral("t1:x|T1|NULL|NULL|NULL|NULL")}));
    // A field the table has no column for stays in the replicated row.
    EXPECT_EQ(*runTask((*h)->read(QStringLiteral("shop_terminals"), QStringLiteral("t1")))->find(u"app"),
              SyncValue(QStringLiteral("1.2.0")));
    EXPECT_EQ(h->tableRows(QStringLiteral("desk_punches")).size(), 1);
}

// Starts both sides from a common state, lets them edit the same row without hearing of each
// other, and exchanges batches in both directions until neither has anything left to give.
TEST_F(ReplicaTest, TwoReplicasConvergeThroughOffersIncludingConcurrentEdits)
{
    auto t = open(till);
    auto h = openHead();
    runTask((*t)->write(replicaB1, {replicaInsert("shop_shifts", "sh1", {{"cashier_id", "ani"}, {"status", "open"}, {"closing_cash", 0}})}));
    runTask((*h)->write(replicaCompany, {replicaInsert("goods_items", "i1", {{"name", "Kopi"}, {"price", 18000}})}));
    // After these two passes both replicas hold sh1 and the item, so the edits that follow build
    // on the same row.
    pass(*t, *h);
    pass(*h, *t);

    // Both edit the shift at once: different columns both survive, the same column goes to
    // the later stamp (the head's, a millisecond later).
    runTask((*t)->write(replicaB1, {replicaUpdate("shop_shifts", "sh1", {{"status", "closed"}, {"closing_cash", 100}})}));
    // Stamps compare by millisecond first, so one step makes the head's edit the later one for
    // certain. Otherwise the winner would depend on the rest of the stamp.
    clock.advanceMs(1);
    runTask((*h)->write(replicaB1, {replicaUpdate("shop_shifts", "sh1", {{"closing_cash", 120}, {"cashier_id", "budi"}})}));
    // This row exists to show what must not travel: the head holds b2 and the till doesn't, so it
    // may appear only in the head's table.
    runTask((*h)->write(b2, {replicaInsert("shop_shifts", "other", {{"status", "open"}})}));
    pass(*t, *h);
    pass(*h, *t);

    EXPECT_EQ(t->tableRows(QStringLiteral("goods_items")), h->tableRows(QStringLiteral("goods_items")));
    // Merged column by column: the cashier budi comes from the head, the status closed from the
    // till, and closing_cash is the head's 120, whose stamp is later than that of the till's 100.
    EXPECT_EQ(t->tableRows(QStringLiteral("shop_shifts")), QStringList{QStringLiteral("sh1|NULL|NULL|NULL|budi|NULL|NULL|NULL|closed|NULL|120|NULL|NULL")});
    EXPECT_EQ(h->tableRows(QStringLiteral("shop_shifts")),
              (QStringList{QStringLiteral("other|NULL|NULL|NULL|NULL|NULL|NULL|NULL|open|NULL|NULL|NULL|NULL"),
               QStringLiteral("sh1|NULL|NULL|NULL|budi|NULL|NULL|NULL|closed|NULL|120|NULL|NULL")}))
        << "the till holds no b2 row";
    // Compares the merged rows as well as the tables, since a replicated row can hold values for
    // which the table has no column.
    EXPECT_EQ(runTask((*t)->read(QStringLiteral("shop_shifts"), QStringLiteral("sh1"))),
              runTask((*h)->read(QStringLiteral("shop_shifts"), QStringLiteral("sh1"))));

    // Nothing more to offer either way once both hold everything.
    EXPECT_TRUE(runTask((*t)->offerFor(h->store().versionVector(), t->replica().scopes(), {})).isEmpty());
    // The till's scopes are asked for here, not the head's. With b2 among them the head would
    // still have a batch to offer, because the till's vector knows nothing of that scope.
    EXPECT_TRUE(runTask((*h)->offerFor(t->store().versionVector(), t->replica().scopes(), {})).isEmpty());

    // The same batch again is a duplicate and changes nothing.
    const ChangeBatch again = t->store().batchesIn(replicaB1).first();
    // A repeated batch gives a result and throws nothing, so a sender that is unsure whether a
    // batch arrived can send it again.
    EXPECT_EQ(runTask((*h)->receive(again)), ReceiveResult::Duplicate);
}

// Each case is meant to be wrong in a single way, so that the text received shows which check
// caught it.
TEST_F(ReplicaTest, ReceivedBatchesAreRefusedWithTheirReason)
{
    auto h = openHead();
    const auto row = [](const char* id) { return std::pair<QString, Json>{QString::fromLatin1(id), Json{{"status", "open"}}}; };
    // Three rows bring t1 to number 3 in this scope, so 4 is the next number due. Most batches
    // below start there, which keeps the gap check from answering in place of the one under test.
    ASSERT_EQ(runTask((*h)->receive(signedBatch(*till, QStringLiteral("t1"), replicaB1, 1, {row("a"), row("b"), row("c")}))),
              ReceiveResult::Applied);

    // Correct in scope, number and table, but never signed, so the missing signature is the only
    // thing wrong with it.
    ChangeBatch unsignedBatch(QStringLiteral("acme"), replicaB1, QStringLiteral("t1"), 4,
                              {Change(Hlc(kReplicaNow, 9, QStringLiteral("t1")), QStringLiteral("shop_shifts"), QStringLiteral("u"),
                                      ChangeOp::Insert, Json::object())},
                              QStringLiteral("1.2.0"));
    // Names t1 as its author but is signed by the key of x1. Both devices are known here, so only
    // checking against the author's own key reveals it.
    const ChangeBatch wrongKey = signedBatch(*other, QStringLiteral("t1"), replicaB1, 4, {row("w")});
    ChangeBatch tampered = signedBatch(*till, QStringLiteral("t1"), replicaB1, 4, {row("v")});
    // The same batch put together again with the status changed from open to closed and the old
    // signature kept. The signature was made over the earlier bytes and no longer fits.
    tampered = ChangeBatch(tampered.company(), tampered.scope(), tampered.author(), tampered.seqFrom(),
                           {Change(tampered.changes()[0].hlc(), QStringLiteral("shop_shifts"), QStringLiteral("v"),
                                   ChangeOp::Insert, Json{{"status", "closed"}})},
                           tampered.minApp(), 1, tampered.signature());
    ChangeBatch wrongTable(QStringLiteral("acme"), replicaB1, QStringLiteral("t1"), 4,
                           {Change(Hlc(kReplicaNow, 9, QStringLiteral("t1")), QStringLiteral("shop_cashiers"), QStringLiteral("c"),
                                   ChangeOp::Insert, Json::object())},
                           QStringLiteral("1.2.0"));
    // Signed correctly with the author's key, so that the table's level is the only reason left to
    // refuse it.
    wrongTable = wrongTable.withSignature(till->signNow(wrongTable.signingBytes()));

    // `text` is compared with toString, which puts the type name before the message, so a right
    // message in the wrong type of error fails too.
    struct Case {
        const char* name;
        ChangeBatch batch;
        const char* text;
    };
    // Some values sit right at a limit. The gap case starts at 5 when 4 is due. The stamp 300001
    // ms ahead is one past the largest lead accepted. A batch that needs 1.3 is refused as
    // AppTooOld, whereas 1.2.0 and 1.2 are taken elsewhere in this test.
    const Case cases[] = {
        {"another company", signedBatch(*till, QStringLiteral("t1"), replicaB1, 4, {row("d")}, kReplicaNow, QStringLiteral("1.2.0"),
                                        QStringLiteral("other")),
         "BatchRejected: Batch from another company"},
        {"protocol", signedBatch(*till, QStringLiteral("t1"), replicaB1, 4, {row("d")}, kReplicaNow, QStringLiteral("1.2.0"),
                                 QStringLiteral("acme"), 2),
         "BatchRejected: Protocol version 2"},
        {"newer app", signedBatch(*till, QStringLiteral("t1"), replicaB1, 4, {row("d")}, kReplicaNow, QStringLiteral("1.3")),
         "AppTooOld: needs 1.3"},
        {"scope not held", signedBatch(*till, QStringLiteral("t1"), SyncScope::branch(QStringLiteral("b9")), 1, {row("d")}),
         "BatchRejected: Scope branch:b9 is not held here"},
        // Unknown before the signature is looked at: this one carries none at all.
        {"unknown device", ChangeBatch(QStringLiteral("acme"), replicaB1, QStringLiteral("z9"), 1,
                                       {Change(Hlc(kReplicaNow, 0, QStringLiteral("z9")), QStringLiteral("shop_shifts"),
                                               QStringLiteral("z"), ChangeOp::Insert, Json::object())},
                                       QStringLiteral("1.2.0")),
         "BatchRejected: Unknown device z9"},
        {"no signature", unsignedBatch, "BatchRejected: Bad signature from t1"},
        {"signed by the wrong key", wrongKey, "BatchRejected: Bad signature from t1"},
        {"changed after signing", tampered, "BatchRejected: Bad signature from t1"},
        {"gap", signedBatch(*till, QStringLiteral("t1"), replicaB1, 5, {row("d"), row("e")}),
         "BatchRejected: Expected t1 in branch:b1 from 4, got 5"},
        {"table of another level", wrongTable, "BatchRejected: shop_cashiers is not a branch table"},
        {"stamped by another node", signedBatch(*till, QStringLiteral("t1"), replicaB1, 4, {row("d")}, kReplicaNow, QStringLiteral("1.2.0"),
                                                QStringLiteral("acme"), 1, QStringLiteral("x1")),
         "BatchRejected: Change stamped by another device's clock"},
        {"too far ahead", signedBatch(*till, QStringLiteral("t1"), replicaB1, 4, {row("d")}, kReplicaNow + 300001),
         "BatchRejected: Timestamp from t1 is 300001 ms ahead of this clock"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            runTask((*h)->receive(c.batch));
            ADD_FAILURE() << "the batch was taken";
        } catch (const Error& e) {
            EXPECT_EQ(e.toString(), QString::fromLatin1(c.text));
        }
        // The mark stays at 3 and the table at three rows, so number 4 is still due for the next
        // case.
        EXPECT_EQ(h->store().versionVector().seqOf(replicaB1, QStringLiteral("t1")), 3);
        EXPECT_EQ(h->tableRows(QStringLiteral("shop_shifts")).size(), 3);
    }
    // A batch that needs 1.2 is understood; one stamped 300 s ahead is still taken.
    EXPECT_EQ(runTask((*h)->receive(signedBatch(*till, QStringLiteral("t1"), replicaB1, 4, {row("d")}, kReplicaNow + 300000,
                                               QStringLiteral("1.2")))),
              ReceiveResult::Applied);
}

// A revocation carries a mark for each scope, up to which the device's batches still count, so
// work done before it can arrive late without being lost.
TEST_F(ReplicaTest, RevokedAuthorsAreHonouredOnlyUpToTheirMark)
{
    auto h = openHead();
    const auto row = [](const char* id) { return std::pair<QString, Json>{QString::fromLatin1(id), Json{{"status", "open"}}}; };
    EXPECT_EQ(runTask((*h)->receive(signedBatch(*other, QStringLiteral("x1"), replicaB1, 1, {row("a")}))), ReceiveResult::Applied);
    // The marks are stored as JSON text inside a column. Here batches of x1 in branch:b1 are
    // honoured up to number 2, though only number 1 has arrived so far.
    runTask((*h)->write(replicaCompany, {replicaInsert("sync_revocations", "rev-x1",
                                         {{"kind", "device"}, {"device", "x1"}, {"by", "h1"}, {"at", kReplicaNow},
                                          {"honoured", "{\"branch:b1\":2}"}})}));
    // The replica takes the revocation in as part of its own write: no batch has to be received
    // and nothing reopened.
    ASSERT_EQ(h->replica().revocations().devices(), QSet<QString>{QStringLiteral("x1")});
    // Number 2 arrives after the revocation and is still applied, since it does not exceed the
    // mark. Number 3 below is the first one beyond it.
    EXPECT_EQ(runTask((*h)->receive(signedBatch(*other, QStringLiteral("x1"), replicaB1, 2, {row("b")}))), ReceiveResult::Applied);
    try {
        runTask((*h)->receive(signedBatch(*other, QStringLiteral("x1"), replicaB1, 3, {row("c")})));
        ADD_FAILURE() << "a revoked device's batch was taken";
    } catch (const BatchRejected& e) {
        EXPECT_EQ(e.message(), QStringLiteral("x1 is revoked"));
    }
    // The revocation is read back from the store when the replica opens again.
    h.reset();
    // Uses the same key and therefore the same file. The first replica was released before this,
    // so what is found now was read from the database.
    h = openHead();
    EXPECT_EQ(h->replica().revocations().devices(), QSet<QString>{QStringLiteral("x1")});
}

// A certificate directory given the replica's ledger sees the revocations the replica takes, at
// once and after the replica opens again; the head's rights check refuses the revoked device.
TEST_F(ReplicaTest, ADirectoryGivenTheReplicasLedgerSeesItsRevocations)
{
    // Connects three objects: the replica fills a ledger, the directory consults it, and the
    // policy asks the directory. A revocation written to the replica thereby changes which
    // certificates are found.
    tarvo::testing::TestCompany acme;
    const auto headDevice = acme.head(QStringLiteral("h1"));
    const auto tillDevice = acme.issue(headDevice, QStringLiteral("t1"), DeviceRole::Staff, QStringLiteral("b1"));
    // A null source gives a directory that knows of no revocations. Otherwise it keeps the pointer
    // it is given, so later entries in the ledger show without the directory being rebuilt.
    const auto directoryReading = [&](std::shared_ptr<const RevocationSource> revoked) {
        auto directory = std::make_shared<CertificateDirectory>(acme.anchor(), std::move(revoked));
        directory->add(headDevice.chain);
        directory->add(tillDevice.chain);
        return directory;
    };
    // The caller must pass the ledger that the directory was built on. With two different ledgers
    // the replica would record revocations where the directory never looks.
    const auto openHeadWith = [&](const std::shared_ptr<RevocationLedger>& ledger,
                                  const std::shared_ptr<CertificateDirectory>& directory) {
        TestReplicaOptions options;
        options.scopes = {replicaCompany, replicaB1, replicaK1};
        options.keys = directory;
        options.policy = std::make_shared<RolePolicy>(directory);
        options.revocations = ledger;
        return open(headDevice.key, options);
    };
    auto ledger = std::make_shared<RevocationLedger>();
    auto directory = directoryReading(ledger);
    auto h = openHeadWith(ledger, directory);
    TestReplicaOptions tillOptions;
    // The till gets a directory without a ledger, so it keeps writing after the head has revoked
    // it. That supplies the batch which the head then has to refuse.
    tillOptions.keys = directoryReading(nullptr);
    auto t = open(tillDevice.key, tillOptions);

    const ChangeBatch before = runTask((*t)->write(replicaB1, {replicaInsert("shop_sales", "s1", {{"total", 1}})}));
    EXPECT_EQ(runTask((*h)->receive(before)), ReceiveResult::Applied);
    // Establishes that the certificate can be found before the revocation; otherwise its absence
    // later would prove nothing.
    ASSERT_TRUE(directory->certificateOf(QStringLiteral("t1")));

    // The mark is 1, which covers the sale already received and nothing after it.
    runTask((*h)->write(replicaCompany, {replicaInsert("sync_revocations", "rev-t1",
                                         {{"kind", "device"}, {"device", "t1"}, {"by", "h1"}, {"at", kReplicaNow},
                                          {"honoured", "{\"branch:b1\":1}"}})}));
    EXPECT_EQ(ledger->revokedDevices(), QSet<QString>{QStringLiteral("t1")});
    EXPECT_FALSE(directory->certificateOf(QStringLiteral("t1")));
    // The head's own certificate stays available, so the revocation hides one device and not the
    // whole directory.
    EXPECT_TRUE(directory->certificateOf(QStringLiteral("h1")));
    // This is the till's number 2 in the branch, one past the mark. The till has never been told
    // of its revocation, so the write itself succeeds.
    const ChangeBatch after = runTask((*t)->write(replicaB1, {replicaInsert("shop_sales", "s2", {{"total", 2}})}));
    EXPECT_THROW(runTask((*h)->receive(after)), BatchRejected);

    // A replica opened again fills the ledger it is given from its stored rows.
    h.reset();
    // A new, empty ledger with a new directory on top of it. If t1 is hidden now, the entry can
    // only have come from the stored rows that the replica read on opening.
    auto reopenedLedger = std::make_shared<RevocationLedger>();
    auto reopenedDirectory = directoryReading(reopenedLedger);
    h = openHeadWith(reopenedLedger, reopenedDirectory);
    EXPECT_FALSE(reopenedDirectory->certificateOf(QStringLiteral("t1")));
    EXPECT_EQ(h->tableRows(QStringLiteral("shop_sales")).size(), 1);
}

// Secret, move notice and head notice are kept by the replica as values derived from system rows.
// The test follows them through received batches and then through a reopening, where the two ways
// of building them differ for a deleted row.
TEST_F(ReplicaTest, SystemStateFollowsCommittedRowsAndIsReloaded)
{
    auto t = open(till);
    auto h = openHead();
    // Fills the 32 bytes with one letter picked by the generation, so each generation has a secret
    // of its own: generation 2 gives 32 times the letter c.
    const auto secretRow = [](qint64 generation) {
        return Json{{"secret", base64::encodeUrl(QByteArray(32, char('a' + generation))).toStdString()},
                    {"generation", generation},
                    {"at", kReplicaNow}};
    };
    EXPECT_FALSE(t->replica().secret());
    EXPECT_FALSE(t->replica().moveNotice());
    runTask((*h)->write(replicaCompany, {replicaInsert("sync_secrets", "g2", secretRow(2))}));
    pass(*h, *t);
    ASSERT_TRUE(t->replica().secret());
    EXPECT_EQ(t->replica().secret()->secret.generation(), 2);
    runTask((*h)->write(replicaCompany, {replicaInsert("sync_secrets", "g3", secretRow(3))}));
    pass(*h, *t);
    EXPECT_EQ(t->replica().secret()->secret.generation(), 3);
    // The batch is applied like any other, as pass demands, so the row of generation 1 arrives.
    // What must not change is the secret in use, which goes by generation and not by order of
    // arrival.
    runTask((*h)->write(replicaCompany, {replicaInsert("sync_secrets", "g1", secretRow(1))}));
    pass(*h, *t);
    EXPECT_EQ(t->replica().secret()->secret.generation(), 3) << "an older generation never replaces a newer one";

    // Both rows travel in one batch. The list of hosts is JSON text and contains the bare number
    // 7, which comes out below as the string "7".
    runTask((*h)->write(replicaCompany, {replicaInsert("sync_moves", "move", {{"at", kReplicaNow + 5}}),
                                  replicaInsert("sync_hq", "hq", {{"head", "h1"}, {"hosts", "[\"10.0.0.2:7000\", 7]"}, {"at", kReplicaNow}})}));
    pass(*h, *t);
    ASSERT_TRUE(t->replica().moveNotice());
    EXPECT_EQ(t->replica().moveNotice()->at, QDateTime::fromMSecsSinceEpoch(kReplicaNow + 5, Qt::UTC));
    ASSERT_TRUE(t->replica().hqNotice());
    EXPECT_EQ(t->replica().hqNotice()->hosts, (QStringList{QStringLiteral("10.0.0.2:7000"), QStringLiteral("7")}));
    runTask((*h)->write(replicaCompany, {replicaRemove("sync_moves", "move")}));
    pass(*h, *t);
    EXPECT_TRUE(t->replica().moveNotice()) << "a deleted move row does not clear the notice while the replica lives";

    // Opened again: the newest secret, no move notice (its row is gone), the head notice, and a
    // clock seeded with the newest stamp stored.
    t.reset();
    // The clock is put back a minute while the replica is closed. Unless the stored stamps are
    // taken into account on opening, the next write would be stamped below rows that already exist
    // and would lose to them when merged.
    clock.setMs(kReplicaNow - 60000);
    t = open(till);
    ASSERT_TRUE(t->replica().secret());
    EXPECT_EQ(t->replica().secret()->secret.generation(), 3);
    // The notice outlived the deletion of its row above, but opening builds the state from the
    // rows now present, and the move row is not among them.
    EXPECT_FALSE(t->replica().moveNotice());
    ASSERT_TRUE(t->replica().hqNotice());
    EXPECT_EQ(t->replica().hqNotice()->head, QStringLiteral("h1"));
    const std::optional<Hlc> newest = t->store().newestHlc();
    ASSERT_TRUE(newest);
    // The clock stood at kReplicaNow for all the writes so far. The `at` of the move, 5 ms later,
    // is only a column value and has no part in the stamps.
    EXPECT_EQ(newest->millis(), kReplicaNow);
    const ChangeBatch after = runTask((*t)->write(replicaB1, {replicaInsert("shop_sales", "late", {{"total", 1}})}));
    EXPECT_GT(after.changes()[0].hlc(), *newest) << "stamps stay above everything stored";
}

// A head batch with a system row the replica can't read (a value missing, null or of the wrong
// type, a revocation or secret that does not parse), or with a row that lacks a NOT NULL
// column, is refused like any other refused batch, before anything of it is stored or taken
// into the replica's system state; the head's next batch is taken in.
TEST_F(ReplicaTest, ABatchWithARowThatCantBeStoredOrReadIsRefusedBeforeItsCommit)
{
    // Here the notes table holds its title NOT NULL, as the store sees an application table.
    TestReplicaOptions options;
    // The replacement needs this exact piece of text in the schema. If it is not found, replace
    // changes nothing, the column stays nullable and the first two cases are no longer refused for
    // it.
    options.schema = QString(tarvo::testing::replicaTestSchema())
                         .replace(QStringLiteral("title TEXT,"), QStringLiteral("title TEXT NOT NULL,"));
    auto t = open(till, options);
    // Builds the head's batches by hand, because a replica would refuse to write such rows itself.
    // Rows are named by position, r1, r2 and so on, which is how the expected texts and the checks
    // in the loop find them.
    const auto headBatch = [&](const SyncScope& scope, qint64 seq, const QList<std::pair<const char*, Json>>& rows) {
        QList<Change> changes;
        for (const auto& [table, cols] : rows)
            changes << Change(Hlc(kReplicaNow, int(changes.size()), QStringLiteral("h1")), QString::fromLatin1(table),
                              QStringLiteral("r%1").arg(changes.size() + 1), ChangeOp::Insert, cols);
        ChangeBatch batch(QStringLiteral("acme"), scope, QStringLiteral("h1"), seq, changes, QStringLiteral("1.2.0"));
        return batch.withSignature(head->signNow(batch.signingBytes()));
    };
    // These three are complete, readable rows. Most cases take one of them and spoil a single
    // column, so the message can only be about that column.
    const Json secret{{"secret", base64::encodeUrl(QByteArray(32, 'g')).toStdString()}, {"generation", 2}, {"at", kReplicaNow}};
    const Json revocation{{"kind", "device"}, {"device", "x1"}, {"by", "h1"}, {"at", kReplicaNow}};
    const Json hq{{"head", "h1"}, {"hosts", "[\"10.0.0.2:7000\"]"}, {"at", kReplicaNow}};
    // Takes the columns by value and returns the altered copy, so the model rows stay whole for
    // the cases that follow.
    const auto with = [](Json cols, const char* name, Json value) {
        cols[name] = std::move(value);
        return cols;
    };
    const auto without = [](Json cols, const char* name) {
        cols.erase(name);
        return cols;
    };
    // Each text names the table, the row and what is wrong with it. The secret "AAAA" is proper
    // base64url but yields only 3 bytes, so it reaches the length check and not the alphabet
    // check. In the last case four good rows precede the bad one, hence r5.
    const struct {
        const char* name;
        SyncScope scope;
        QList<std::pair<const char*, Json>> rows;
        const char* text;
    } cases[] = {
        {"note without its title", replicaB1, {{"branch_notes", Json{{"body", "x"}}}},
         "BatchRejected: branch_notes row r1 lacks the required column title"},
        {"note with a null title", replicaB1, {{"branch_notes", Json{{"title", nullptr}}}},
         "BatchRejected: branch_notes row r1 has no value for the required column title"},
        {"revocation without its device", replicaCompany, {{"sync_revocations", without(revocation, "device")}},
         "BatchRejected: sync_revocations row r1 can't be read: Missing column \"device\""},
        {"revocation with a device that is not a text", replicaCompany, {{"sync_revocations", with(revocation, "device", 7)}},
         "BatchRejected: sync_revocations row r1 can't be read: Column \"device\" must be a text"},
        {"revocation of an unknown kind", replicaCompany, {{"sync_revocations", with(revocation, "kind", "person")}},
         "BatchRejected: sync_revocations row r1 can't be read: Unknown revocation kind"},
        {"revocation with a time as text", replicaCompany, {{"sync_revocations", with(revocation, "at", "now")}},
         "BatchRejected: sync_revocations row r1 can't be read: Column \"at\" must be an integer"},
        {"revocation with honoured marks as a list", replicaCompany, {{"sync_revocations", with(revocation, "honoured", "[1]")}},
         "BatchRejected: sync_revocations row r1 can't be read: Honoured marks are a JSON object"},
        {"revocation with a reason that is not a text", replicaCompany, {{"sync_revocations", with(revocation, "reason", 5)}},
         "BatchRejected: sync_revocations row r1 can't be read: Column \"reason\" must be a text or null"},
        {"secret without generation and time", replicaCompany, {{"sync_secrets", Json{{"secret", "AAAA"}}}},
         "BatchRejected: sync_secrets row r1 can't be read: Missing column \"generation\""},
        {"secret that is not base64url", replicaCompany, {{"sync_secrets", with(secret, "secret", "not base64!")}},
         "BatchRejected: sync_secrets row r1 can't be read: Column \"secret\" is not base64url: Invalid base64: character "
         "outside the alphabet"},
        {"secret of the wrong length", replicaCompany, {{"sync_secrets", with(secret, "secret", "AAAA")}},
         "BatchRejected: sync_secrets row r1 can't be read: A company secret is 32 bytes"},
        {"secret of a negative generation", replicaCompany, {{"sync_secrets", with(secret, "generation", -1)}},
         "BatchRejected: sync_secrets row r1 can't be read: The generation must not be negative"},
        {"move with a null time", replicaCompany, {{"sync_moves", Json{{"at", nullptr}}}},
         "BatchRejected: sync_moves row r1 can't be read: Column \"at\" must be an integer"},
        {"move with a time as text", replicaCompany, {{"sync_moves", Json{{"at", "yesterday"}}}},
         "BatchRejected: sync_moves row r1 can't be read: Column \"at\" must be an integer"},
        {"move at a time out of range", replicaCompany, {{"sync_moves", Json{{"at", 8640000000000001}}}},
         "BatchRejected: sync_moves row r1 can't be read: Column \"at\" is not a valid time"},
        {"head notice with hosts that are not a list", replicaCompany, {{"sync_hq", with(hq, "hosts", "\"10.0.0.2\"")}},
         "BatchRejected: sync_hq row r1 can't be read: Column \"hosts\" must be a JSON list"},
        {"head notice with hosts that are not JSON", replicaCompany, {{"sync_hq", with(hq, "hosts", "[")}},
         "BatchRejected: sync_hq row r1 can't be read: Malformed JSON: "},
        {"head notice without its head", replicaCompany, {{"sync_hq", without(hq, "head")}},
         "BatchRejected: sync_hq row r1 can't be read: Missing column \"head\""},
        // Nothing of a refused batch counts, not even the rows before the one that can't be read.
        {"good rows before a bad one", replicaCompany,
         {{"sync_secrets", secret}, {"sync_moves", Json{{"at", kReplicaNow}}}, {"sync_hq", hq}, {"sync_revocations", revocation},
          {"sync_revocations", with(revocation, "kind", "person")}},
         "BatchRejected: sync_revocations row r5 can't be read: Unknown revocation kind"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // Each case sends number 1 again. That works because a refused batch leaves the mark
            // at 0; had one been stored, the next case would be answered as a duplicate.
            runTask((*t)->receive(headBatch(c.scope, 1, c.rows)));
            ADD_FAILURE() << "received";
        } catch (const BatchRejected& e) {
            // The JSON parser's own words may follow the text.
            EXPECT_TRUE(e.toString().startsWith(QString::fromLatin1(c.text))) << e.toString().toStdString();
        }
        // Looks at the vector in the store and at the one the replica itself reports, since a
        // batch dropped from one could still be counted in the other.
        EXPECT_EQ(t->store().versionVector().seqOf(c.scope, QStringLiteral("h1")), 0);
        EXPECT_EQ((*t)->versionVector().seqOf(c.scope, QStringLiteral("h1")), 0);
        EXPECT_TRUE(t->store().batchesIn(c.scope).isEmpty());
        // Covers each row of the batch, so in the last case also the four readable ones before the
        // bad row.
        for (qsizetype i = 0; i < c.rows.size(); ++i)
            EXPECT_FALSE(t->store().row(QString::fromLatin1(c.rows[i].first), QStringLiteral("r%1").arg(i + 1)));
        // The system state must not run ahead of the commit: if it were updated while the rows are
        // checked, the last case would leave a secret and both notices behind.
        EXPECT_FALSE(t->replica().secret());
        EXPECT_FALSE(t->replica().moveNotice());
        EXPECT_FALSE(t->replica().hqNotice());
        EXPECT_TRUE(t->replica().revocations().devices().isEmpty());
    }
    // Number 1 is still due from the head, so the refusals have not blocked its scope. The branch
    // batch below is number 1 as well, as each scope counts by itself.
    EXPECT_EQ(runTask((*t)->receive(headBatch(replicaCompany, 1, {{"sync_moves", Json{{"at", kReplicaNow}}}}))), ReceiveResult::Applied);
    EXPECT_TRUE(t->replica().moveNotice());
    EXPECT_EQ(runTask((*t)->receive(headBatch(replicaB1, 1, {{"branch_notes", Json{{"title", "Stock take"}}}}))),
              ReceiveResult::Applied);
    // The replica opens again on what was stored: only the rows of the batches taken in.
    t.reset();
    // The same options are used again, so the schema with the NOT NULL title applies here too.
    t = open(till, options);
    EXPECT_TRUE(t->replica().moveNotice());
    EXPECT_FALSE(t->replica().secret());
    EXPECT_EQ(t->store().versionVector().seqOf(replicaCompany, QStringLiteral("h1")), 1);
}

// A local write of a system row the replica can't read fails before its commit: nothing of it
// is stored or taken, and no number is used.
TEST_F(ReplicaTest, ALocalSystemRowThatCantBeReadIsRefusedBeforeItsCommit)
{
    // The local counterpart of the test before: the same reading check runs on the replica's own
    // writes, but reports a SyncViolation in place of a BatchRejected.
    auto h = openHead();
    try {
        // The move row is fine and comes first; the secret is too short. Both must be dropped,
        // which the checks for the move row and the move notice below confirm.
        runTask((*h)->write(replicaCompany, {replicaInsert("sync_moves", "move", {{"at", kReplicaNow}}),
                                      replicaInsert("sync_secrets", "g1", {{"secret", "AAAA"}, {"generation", 1}, {"at", kReplicaNow}})}));
        ADD_FAILURE() << "an unreadable secret row was taken";
    } catch (const SyncViolation& e) {
        EXPECT_EQ(e.message(), QStringLiteral("sync_secrets row g1 can't be read: A company secret is 32 bytes"));
    }
    try {
        runTask((*h)->write(replicaCompany, {replicaInsert("sync_moves", "move", {{"at", "yesterday"}})}));
        ADD_FAILURE() << "an unreadable move row was taken";
    } catch (const SyncViolation& e) {
        EXPECT_EQ(e.message(), QStringLiteral("sync_moves row move can't be read: Column \"at\" must be an integer"));
    }
    EXPECT_EQ(h->store().versionVector().seqOf(replicaCompany, QStringLiteral("h1")), 0);
    EXPECT_FALSE(h->store().row(QStringLiteral("sync_moves"), QStringLiteral("move")));
    EXPECT_FALSE(h->store().row(QStringLiteral("sync_secrets"), QStringLiteral("g1")));
    EXPECT_FALSE(h->replica().moveNotice());
    EXPECT_FALSE(h->replica().secret());
    // Number 1 is still free after two refused writes, and the row id "move" can be inserted as if
    // it had never been tried.
    EXPECT_EQ(runTask((*h)->write(replicaCompany, {replicaInsert("sync_moves", "move", {{"at", kReplicaNow}})})).seqFrom(), 1);
    EXPECT_TRUE(h->replica().moveNotice());
}

// The child writes sales one batch at a time and reports each committed number through a pipe
// until it is killed; everything it reported is there when the database opens again.
TEST_F(ReplicaTest, AKilledProcessLosesNoCommittedWrite)
{
    // The pipe carries the committed numbers from child to parent: the child writes to fds[1] and
    // the parent reads from fds[0].
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The fork happens before this test opens a database, because a SQLite connection must not be
    // carried into a child process. The child opens the file for itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The child must never return into the test runner, or the remaining tests would run
        // twice. It therefore leaves only through _exit or the signal, and the catch below takes
        // exceptions of all types.
        try {
            TestReplicaOptions options;
            options.keys = keysOf({till});
            const auto r = tarvo::testing::openTestReplica(path(QStringLiteral("crash")), till, options);
            // There is no stopping condition: the child goes on until the parent kills it, so the
            // signal can strike at any point of a write.
            for (qint64 n = 1;; ++n) {
                // Built with QString: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string
                // in an optimised build.
                const QString id = QStringLiteral("s") + QString::number(n);
                const QList<LocalWrite> writes{LocalWrite{QStringLiteral("shop_sales"), id, ChangeOp::Insert, Json{{"total", n}}}};
                // The number is reported only after write has finished, so each value in the pipe
                // stands for a batch already committed. Reporting it earlier would make the parent
                // expect sales that may be lost.
                const ChangeBatch batch = runTask((*r)->write(replicaB1, writes));
                const qint64 committed = batch.seqTo();
                if (::write(fds[1], &committed, sizeof committed) != sizeof committed)
                    ::_exit(3);
            }
        } catch (...) {
            // No real sequence number is negative, so the parent can tell this value from a
            // committed one and stop at once.
            const qint64 failed = -1;
            [[maybe_unused]] auto ignored = ::write(fds[1], &failed, sizeof failed);
            ::_exit(2);
        }
    }
    ::close(fds[1]);
    // The parent has closed its own writing end. If the child dies early, read then returns 0 and
    // the ASSERT fails; with that end still open, the parent would wait for ever.
    qint64 reported = 0;
    // Waits for 25 commits so that there is a fair amount of data to lose. The numbers arrive in
    // rising order, so the last one read is the highest.
    while (reported < 25) {
        qint64 value = 0;
        ASSERT_EQ(::read(fds[0], &value, sizeof value), ssize_t(sizeof value));
        ASSERT_GT(value, 0) << "the child failed";
        reported = value;
    }
    ::kill(child, SIGKILL);
    // Waiting for the child ensures that it is really gone, and its locks on the database with it,
    // before the file is opened again.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    // The child must have ended by the signal. An exit with code 2 or 3 would mean that it had
    // stopped by itself and no write was cut short.
    ASSERT_TRUE(WIFSIGNALED(status));

    TestReplicaOptions options;
    options.keys = keysOf({till});
    const auto r = tarvo::testing::openTestReplica(path(QStringLiteral("crash")), till, options);
    // The child can commit further sales between the parent's last read and the signal, so the
    // store may hold more than was reported, for instance 27 against 25, but never less.
    const qint64 held = r->store().versionVector().seqOf(replicaB1, QStringLiteral("t1"));
    EXPECT_GE(held, reported);
    EXPECT_EQ((*r)->versionVector().seqOf(replicaB1, QStringLiteral("t1")), held);
    // Every batch that counts is whole: its row and its stored batch are there, nothing more.
    EXPECT_EQ(r->tableRows(QStringLiteral("shop_sales")).size(), held);
    // Each write carried one sale, so rows, batches and the highest number must all be equal. A
    // write cut off halfway would show as a row without its batch or the reverse.
    EXPECT_EQ(r->store().batchesIn(replicaB1).size(), held);
    for (qint64 n = 1; n <= reported; ++n)
        EXPECT_TRUE(runTask((*r)->read(QStringLiteral("shop_sales"), QStringLiteral("s%1").arg(n)))) << n;
    // The next write takes the number right after the last one held, so a write interrupted by the
    // kill leaves neither a gap nor a number used twice.
    EXPECT_EQ(runTask((*r)->write(replicaB1, {replicaInsert("shop_sales", "after", {{"total", 0}})})).seqFrom(), held + 1);
}

} // namespace
} // namespace tarvo::sync

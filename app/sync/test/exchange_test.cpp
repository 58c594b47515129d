/*
 * Runs whole exchanges between a till and its head and checks what each side sent, stored and
 * reported. The fixture gives each side its own replica, database file and certificate directory;
 * a test writes rows on either side, optionally scripts how the head misbehaves, and calls sync(),
 * which opens a fresh session, runs both sides together and returns an Outcome. The replicas
 * outlive a call to sync(), so a later exchange in the same test starts from what the earlier one
 * stored. The last two tests skip the session and hand frames straight to ExchangeReader and
 * answerExchangeState.
 */
#include "sync/replication/exchange.h"

#include "sync/crypto/canonical_json.h"

#include "testing/exchange/head_exchange.h"
#include "testing/run_task.h"
#include "testing/head/test_company.h"
#include "testing/head/test_head.h"
#include "testing/replica/test_replica.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <exception>

namespace tarvo::sync {
namespace {

using namespace std::chrono_literals;
using tarvo::testing::frameTypesOf;
using tarvo::testing::HeadEnding;
using tarvo::testing::HeadExchangeResult;
using tarvo::testing::HeadScript;
using tarvo::testing::runTask;
using tarvo::testing::TestReplica;
using tarvo::testing::TestReplicaOptions;

constexpr qint64 kNow = 1767225600000; // 2026-01-01T00:00:00Z

const SyncScope exchangeCompany = SyncScope::company();
const SyncScope b1 = SyncScope::branch(QStringLiteral("b1"));
// The kiosk scope is named by its branch, and its text form is "kiosk:b1", the key and scope name
// used in the raw state frames further down.
const SyncScope k1 = SyncScope::kiosk(QStringLiteral("b1"));
const QString cashiers = QStringLiteral("shop_cashiers");

// Both sides of one exchange and how each ended.
struct Outcome {
    // For each side either the result or the failure is set, never both: awaitBoth() fills the
    // result when the task returns and the exception pointer when it throws.
    std::optional<SyncResult> device;
    std::exception_ptr deviceFailure;
    std::optional<HeadExchangeResult> head;
    std::exception_ptr headFailure;

    QString deviceError() const { return errorOf(deviceFailure); }
    QString headError() const { return errorOf(headFailure); }

    // Rethrows the stored failure to get at its text. A null pointer gives an empty string, so a
    // side that succeeded reads as no error. Only Error is caught here; an exception of another
    // type leaves this function and fails the running test.
    static QString errorOf(const std::exception_ptr& failure)
    {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const Error& e) {
            return e.toString();
        }
        return {};
    }
};

// Waits for both sides even when one fails, so that a test can look at the head's record after the
// device threw. Awaiting them one after the other does not serialise them: QCoro tasks start
// running when they are created, so the head is already answering while the device is awaited.
QCoro::Task<Outcome> awaitBoth(QCoro::Task<SyncResult> device, QCoro::Task<HeadExchangeResult> head)
{
    Outcome outcome;
    try {
        outcome.device = co_await std::move(device);
    } catch (...) {
        // The failure is kept instead of passed on; letting it out here would abandon the head's
        // task before its result was collected.
        outcome.deviceFailure = std::current_exception();
    }
    try {
        outcome.head = co_await std::move(head);
    } catch (...) {
        outcome.headFailure = std::current_exception();
    }
    co_return outcome;
}

// A till "t1" of branch b1 and its head "h1", each with its replica of the till's scopes and its
// certificate directory, syncing over loopback TCP secure sessions.
class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        clock.setMs(kNow);
        // Each directory starts with its own side's chain only. The till's chain also carries the
        // head's certificate, so the till knows h1 from the start, while the head's directory is
        // not given t1 here.
        headDirectory->add(head.chain);
        tillDirectory->add(till.chain);
        headReplica = open(head, headDirectory, QStringLiteral("head"));
        tillReplica = open(till, tillDirectory, QStringLiteral("till"));
    }

    // Both replicas share the fixture's clock, so their timestamps start from kNow and not from
    // the machine's time. The name becomes the database file, so it must differ between replicas
    // opened in the same directory.
    std::unique_ptr<TestReplica> open(const tarvo::testing::TestDevice& device,
                                      const std::shared_ptr<CertificateDirectory>& directory, const QString& name)
    {
        TestReplicaOptions options;
        options.keys = directory;
        options.clock = &clock;
        return tarvo::testing::openTestReplica(dir.filePath(name + QStringLiteral(".db")), device.key, options);
    }

    // Generous limits: a 4,500-row snapshot takes seconds under the sanitizers.
    Outcome sync(HeadScript script = {}, std::chrono::milliseconds silenceLimit = 60s)
    {
        // Overrides whatever the script carried; a test can shorten only the device's patience,
        // through silenceLimit.
        script.frameTimeout = 60s;
        tarvo::testing::DeviceSetup deviceSetup{till, companyData.secret(), companyData.anchor(), tillDirectory};
        tarvo::testing::HeadSetup headSetup{head, companyData.secret(), companyData.anchor()};
        // Every call opens a new session through the same listener, so two calls in one test are
        // two separate exchanges.
        tarvo::testing::SessionPair pair
            = runTask(tarvo::testing::openSessionPairOverTcp(&listener, deviceSetup, headSetup));
        EXPECT_TRUE(pair.head) << pair.headRefusal.toStdString();
        // The head's side is started before the device's. Both tasks are then handed to
        // awaitBoth() together, because each needs the other's frames to finish.
        auto headSide = tarvo::testing::runHeadExchange(pair.head, headDirectory, headReplica->shared(), std::move(script));
        auto deviceSide = exchange(pair.device, tillDirectory, tillReplica->shared(), silenceLimit);
        // The overall limit of 120 s is twice the 60 s frame limits, so a side that stalls reports
        // its own timeout before the whole run is cut off.
        Outcome outcome = runTask(awaitBoth(std::move(deviceSide), std::move(headSide)), 120s);
        // Checked after successes and failures alike: however the exchange ended, the device must
        // have closed its session.
        EXPECT_TRUE(pair.device->isClosed());
        return outcome;
    }

    // Writes a sale and its line as one batch of two changes in the branch scope. Sequence numbers
    // count changes, so three sales bring t1 to 6, not 3. The number n forms the row id and must
    // not repeat within a test.
    ChangeBatch sale(int n)
    {
        const QString id = QStringLiteral("s%1").arg(n);
        QList<LocalWrite> writes{
            {QStringLiteral("shop_sales"), id, ChangeOp::Insert,
             Json{{"number", QStringLiteral("T1-%1").arg(n)}, {"total", 100 * n}}},
            {QStringLiteral("shop_sale_lines"), id + QStringLiteral("-1"), ChangeOp::Insert, Json::object()},
        };
        return runTask((*tillReplica)->write(b1, writes));
    }

    // Writes one item as a batch of a single change, authored by the head in the company scope.
    // Item 1 costs 251 and item 2 costs 252, which is where the prices in the expected rows come
    // from.
    ChangeBatch catalogueItem(int n)
    {
        QList<LocalWrite> writes{{QStringLiteral("goods_items"), QStringLiteral("i%1").arg(n), ChangeOp::Insert,
                                  Json{{"name", QStringLiteral("Item %1").arg(n)}, {"price", 250 + n}}}};
        return runTask((*headReplica)->write(exchangeCompany, writes));
    }

    // Cashier rows c1..c<count> of the kiosk as a head would have them.
    RowStates cashierRows(int count) const
    {
        RowStates rows;
        const TableSpec& spec = *tarvo::testing::replicaTestManifest()[cashiers];
        for (int n = 1; n <= count; ++n) {
            // Each row gets its own timestamp, one millisecond after the one before. Even row 4500
            // is stamped kNow - 95500, well before the kNow - 1000 at which kioskSnapshot() is
            // dated.
            const Change change(Hlc(kNow - 100000 + n, 0, QStringLiteral("h1")), cashiers, QStringLiteral("c%1").arg(n),
                                ChangeOp::Insert, Json{{"name", QStringLiteral("Cashier %1").arg(n)}});
            // Merging into no earlier state yields the row state that a first insert would leave,
            // so the snapshot can be built without writing thousands of batches.
            rows.insert({cashiers, change.row()}, mergeChange(spec, std::nullopt, change));
        }
        return rows;
    }

    // The snapshot has an empty cut, meaning it stands for no author's batches, and is signed with
    // the head's key. A count of 0 gives a valid snapshot without rows.
    Snapshot kioskSnapshot(int count) const
    {
        return tarvo::testing::makeSignedSnapshot(*head.key, QStringLiteral("acme"), k1, {}, cashierRows(count), kNow - 1000);
    }

    QStringList rowsOf(const TestReplica& replica, const QString& table) const { return replica.tableRows(table); }

    QTemporaryDir dir;
    FakeClock clock;
    // The company has to be declared before the devices and directories, since their initialisers
    // use it. The temporary directory and the clock come before the replicas so that they are
    // destroyed after them: the replicas keep files in the one and a pointer to the other.
    tarvo::testing::TestCompany companyData{QStringLiteral("acme")};
    tarvo::testing::TestDevice head = companyData.head(QStringLiteral("h1"));
    tarvo::testing::TestDevice till
        = companyData.issue(head, QStringLiteral("t1"), DeviceRole::Staff, QStringLiteral("b1"));
    std::shared_ptr<CertificateDirectory> headDirectory = std::make_shared<CertificateDirectory>(companyData.anchor());
    std::shared_ptr<CertificateDirectory> tillDirectory = std::make_shared<CertificateDirectory>(companyData.anchor());
    std::unique_ptr<TestReplica> headReplica;
    std::unique_ptr<TestReplica> tillReplica;
    tarvo::testing::TestHeadListener listener;
};

TEST_F(ExchangeTest, SalesAndCatalogueMeetAndASecondExchangeSendsNothing)
{
    for (int n = 1; n <= 3; ++n)
        sale(n);
    for (int n = 1; n <= 2; ++n)
        catalogueItem(n);

    // The till holds three batches the head lacks and the head two that the till lacks, so this
    // one exchange has to carry data both ways.
    const Outcome first = sync();
    ASSERT_TRUE(first.device) << first.deviceError().toStdString();
    ASSERT_TRUE(first.head);
    EXPECT_TRUE(first.head->deviceDone);
    EXPECT_EQ(first.head->appliedBatches, 3);
    // The device speaks first: the purpose record, then its state.
    ASSERT_GE(first.head->received.size(), 2);
    EXPECT_EQ(canonicalJson(first.head->received[0]), canonicalJson(purposeRecord(SessionPurpose::Sync)));
    EXPECT_EQ(tarvo::testing::frameTypeOf(first.head->received[1]), QStringLiteral("state"));
    // The first two records are checked above, so the answer proper starts at index 2: chains come
    // before the batches whose signatures they help verify, and "done" comes last.
    EXPECT_EQ(frameTypesOf(first.head->received.mid(2)),
              (QStringList{"certs", "batch", "batch", "batch", "done"}));
    EXPECT_EQ(first.head->received.last()["sent"], 3);
    // Each side's result counts what moved: the till sent three sales and took two items.
    EXPECT_EQ(first.device->sentBatches, 3);
    EXPECT_EQ(first.device->appliedBatches, 2);
    EXPECT_EQ(first.device->appliedChanges, 2);
    // Three sales of two rows each make six changes, although only three batches arrived.
    EXPECT_EQ(first.head->moved.appliedChanges, 6);
    EXPECT_EQ(first.head->moved.sentBatches, 2);
    EXPECT_TRUE(first.device->skipped.isEmpty());

    for (const QString& table : {QStringLiteral("shop_sales"), QStringLiteral("shop_sale_lines"), QStringLiteral("goods_items")}) {
        EXPECT_EQ(rowsOf(*tillReplica, table), rowsOf(*headReplica, table)) << table.toStdString();
    }
    EXPECT_EQ(rowsOf(*tillReplica, QStringLiteral("shop_sales")).size(), 3);
    EXPECT_EQ(rowsOf(*tillReplica, QStringLiteral("goods_items")),
              (QStringList{"i1|Item 1|NULL|251|NULL|NULL|NULL|NULL", "i2|Item 2|NULL|252|NULL|NULL|NULL|NULL"}));
    EXPECT_EQ(tillReplica->store().versionVector(), headReplica->store().versionVector());
    // What the head stated before it took the sales: its own catalogue only.
    ASSERT_TRUE(first.device->peerVector);
    // An author the vector does not know reads as 0. The 2 for h1 is its two single-change
    // batches.
    EXPECT_EQ(first.device->peerVector->seqOf(b1, QStringLiteral("t1")), 0);
    EXPECT_EQ(first.device->peerVector->seqOf(exchangeCompany, QStringLiteral("h1")), 2);

    const Outcome second = sync();
    ASSERT_TRUE(second.device) << second.deviceError().toStdString();
    ASSERT_TRUE(second.head);
    EXPECT_EQ(frameTypesOf(second.head->received.mid(2)), (QStringList{"certs", "done"}));
    EXPECT_EQ(second.head->received.last()["sent"], 0);
    // Duplicates are in the sum as well: a batch that was sent again and dropped would leave the
    // tables right but still show up here.
    EXPECT_EQ(second.device->sentBatches + second.device->appliedBatches + second.device->duplicateBatches, 0);
    EXPECT_EQ(frameTypesOf(second.head->sent), (QStringList{"state", "certs", "done"}));
    // The head's own word: it holds every batch of this till.
    const VersionVector mine = tillReplica->store().versionVector();
    ASSERT_TRUE(second.device->peerVector);
    // Compares scope by scope and author by author. The head may hold more than the till, hence at
    // least and not equal.
    for (const SyncScope& scope : tillReplica->replica().scopes()) {
        const VersionVector::Authors authors = mine.authorsIn(scope);
        for (auto it = authors.cbegin(); it != authors.cend(); ++it)
            EXPECT_GE(second.device->peerVector->seqOf(scope, it.key()), it.value()) << scope.toString().toStdString();
    }
    EXPECT_EQ(second.device->peerVector->seqOf(b1, QStringLiteral("t1")), 6);
}

TEST_F(ExchangeTest, ASnapshotOf4500RowsArrivesInSlicesAndIsInstalled)
{
    // With slices of 2,000 rows, 4,500 rows need two full frames and a last one of 500, so both
    // the full and the partial slice are covered.
    const Snapshot snapshot = kioskSnapshot(4500);
    ASSERT_EQ(runTask((*headReplica)->installSnapshot(snapshot)), SnapshotResult::Installed);

    const Outcome outcome = sync();
    ASSERT_TRUE(outcome.device) << outcome.deviceError().toStdString() << " / head: " << outcome.headError().toStdString();
    ASSERT_TRUE(outcome.head);
    EXPECT_EQ(frameTypesOf(outcome.head->sent),
              (QStringList{"state", "certs", "snapshot", "rows", "rows", "rows", "done"}));
    // Index 2 is the snapshot header, so the rows frames are at 3, 4 and 5.
    EXPECT_EQ(outcome.head->sent[3]["rows"].size(), 2000u);
    EXPECT_EQ(outcome.head->sent[5]["rows"].size(), 500u);
    EXPECT_EQ(outcome.device->installedSnapshots, 1);
    EXPECT_EQ(outcome.device->installedRows, 4500);
    EXPECT_EQ(outcome.head->moved.sentSnapshots, 1);
    EXPECT_EQ(rowsOf(*tillReplica, cashiers).size(), 4500);
    EXPECT_EQ(rowsOf(*tillReplica, cashiers), rowsOf(*headReplica, cashiers));
    const std::optional<StoredSnapshot> held = tillReplica->store().snapshot(k1);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->snapshot.id(), snapshot.id());

    // The till now states the mark, so the head does not send the snapshot again.
    const Outcome again = sync();
    ASSERT_TRUE(again.device) << again.deviceError().toStdString();
    EXPECT_EQ(frameTypesOf(again.head->sent), (QStringList{"state", "certs", "done"}));
    // The second record the head received is the till's state, where "snaps" maps a scope's text
    // to the mark of the snapshot held there.
    EXPECT_EQ(again.head->received[1]["snaps"][k1.toString().toStdString()]["id"], snapshot.id().toStdString());
}

TEST_F(ExchangeTest, RefusedDuplicateAndMalformedItemsAreSkippedAndTheRestArrive)
{
    // Kept so that the same signed batch can be sent a second time below.
    const ChangeBatch first = catalogueItem(1);
    catalogueItem(2);
    // A batch signed by a key the head's certificate does not carry, the first batch twice, a
    // malformed batch, a snapshot of another company, and the chain of another company.
    const auto stranger = std::make_shared<P256SoftwareKey>(P256SoftwareKey::generate(QStringLiteral("h1")));
    // The sequence number 3 is the one that would follow the head's two items, and the author is
    // the head's own name, so the signature is what is left to refuse it by.
    const ChangeBatch forged = ChangeBatch(QStringLiteral("acme"), exchangeCompany, QStringLiteral("h1"), 3,
                                           {Change(Hlc(kNow - 10, 0, QStringLiteral("h1")), QStringLiteral("goods_items"),
                                                   QStringLiteral("forged"), ChangeOp::Insert, Json{{"name", "Forged"}})},
                                           QStringLiteral("1.2.0"));
    const Json forgedJson = forged.withSignature(stranger->signNow(forged.signingBytes())).toJson();
    tarvo::testing::TestCompany other(QStringLiteral("other"));
    const tarvo::testing::TestDevice otherHead = other.head(QStringLiteral("oh"));
    // It covers the same kiosk scope with ordinary cashier rows and a proper signature of its own
    // head, so it differs from an acceptable snapshot by its company.
    const Snapshot foreign = tarvo::testing::makeSignedSnapshot(*otherHead.key, QStringLiteral("other"), k1, {},
                                                                 cashierRows(3), kNow - 1000);
    HeadScript script;
    // Receives the head's genuine answer, that is certs, two batches and done, and returns what is
    // sent in its place. The captured locals stay alive because sync() returns only after the
    // exchange is over.
    script.rewriteAnswer = [&](QList<Json> answer) {
        Json& chains = answer[0]["chains"];
        Json otherChain = Json::array();
        for (const DeviceCertificate& certificate : otherHead.chain)
            otherChain.push_back(certificate.toJson());
        // The foreign chain goes first, so the till must get past a refused chain and still read
        // the ones behind it.
        chains.insert(chains.begin(), otherChain);
        QList<Json> frames{answer[0]};
        frames << tarvo::testing::snapshotFrames(foreign);
        frames << Json{{"t", "batch"}, {"batch", forgedJson}};
        frames << Json{{"t", "batch"}, {"batch", first.toJson()}};
        frames << Json{{"t", "batch"}, {"batch", Json{{"v", 1}, {"company", "acme"}}}};
        frames << Json{{"t", "batch"}};
        // This frame and the next two, rows without a header, an unknown type and a "behind"
        // notice, must neither end the exchange nor be listed among the skipped items.
        frames << Json{{"t", "rows"}, {"rows", Json::array()}};
        frames << Json{{"t", "gossip"}, {"news", 1}};
        frames << Json{{"t", "behind"}, {"scopes", Json::array({"kiosk:b1"})}};
        // The genuine batches follow the bad frames. Item 1 was already applied from the copy
        // above, so here it counts as a duplicate, and item 2 is applied: two batches applied, one
        // duplicate.
        frames << answer.mid(1);
        return frames;
    };
    const Outcome outcome = sync(std::move(script));
    ASSERT_TRUE(outcome.device) << outcome.deviceError().toStdString();
    EXPECT_EQ(rowsOf(*tillReplica, QStringLiteral("goods_items")), (QStringList{"i1|Item 1|NULL|251|NULL|NULL|NULL|NULL", "i2|Item 2|NULL|252|NULL|NULL|NULL|NULL"}));
    EXPECT_FALSE(tillDirectory->knownCertificateOf(QStringLiteral("oh")));
    EXPECT_TRUE(rowsOf(*tillReplica, cashiers).isEmpty());
    EXPECT_FALSE(tillReplica->store().snapshot(k1));

    // The result tells what moved and why each refused item was skipped, in the order they came.
    const SyncResult& moved = *outcome.device;
    EXPECT_EQ(moved.appliedBatches, 2);
    EXPECT_EQ(moved.appliedChanges, 2);
    EXPECT_EQ(moved.duplicateBatches, 1);
    EXPECT_EQ(moved.installedSnapshots, 0);
    QList<ExchangeItem> items;
    for (const SkippedItem& skipped : moved.skipped)
        items << skipped.item;
    // The three batches are the forged one, the one lacking most of its fields and the frame with
    // no batch at all.
    EXPECT_EQ(items, (QList<ExchangeItem>{ExchangeItem::Chain, ExchangeItem::Snapshot, ExchangeItem::Batch,
                                          ExchangeItem::Batch, ExchangeItem::Batch}));
    ASSERT_EQ(moved.skipped.size(), 5);
    EXPECT_TRUE(moved.skipped[0].reason.startsWith(QStringLiteral("CertificateRejected: "))) << moved.skipped[0].reason.toStdString();
    EXPECT_EQ(moved.skipped[1].reason, QStringLiteral("BatchRejected: Snapshot from another company"));
    EXPECT_EQ(moved.skipped[2].reason, QStringLiteral("BatchRejected: Bad signature from h1"));
    EXPECT_TRUE(moved.skipped[3].reason.startsWith(QStringLiteral("FormatError: Malformed batch"))) << moved.skipped[3].reason.toStdString();
    EXPECT_TRUE(moved.skipped[4].reason.startsWith(QStringLiteral("FormatError: Malformed batch"))) << moved.skipped[4].reason.toStdString();
    EXPECT_EQ(moved.skippedCount(ExchangeItem::Batch), 3);
    // The till had nothing the head lacked.
    EXPECT_EQ(moved.sentBatches, 0);
    EXPECT_EQ(outcome.head->moved.skipped, QList<SkippedItem>());
}

TEST_F(ExchangeTest, MalformedFramesAndCertificatesEndTheExchange)
{
    // Each case alters the head's answer in one way that must stop the exchange, unlike a
    // malformed batch, which is only skipped.
    struct Case {
        const char* name;
        std::function<QList<Json>(QList<Json>)> rewrite;
        QString error;
    };
    const std::vector<Case> cases{
        {"a certificate of version 2",
         [](QList<Json> answer) {
             // Takes the first certificate of the first chain and changes only its version, so the
             // rest of it is still well formed.
             Json certificate = answer[0]["chains"][0][0];
             certificate["v"] = 2;
             answer[0]["chains"] = Json::array({Json::array({certificate})});
             return answer;
         },
         QStringLiteral("FormatError: Certificate version")},
        {"a frame that is not an object",
         [](QList<Json> answer) {
             // Inserted at index 1, after the certs and ahead of the catalogue batch. The batch is
             // therefore still to come when the exchange ends, and must not be stored.
             answer.insert(1, Json::array({"t", "batch"}));
             return answer;
         },
         QStringLiteral("FormatError: An exchange frame is not a JSON object")},
        {"a certs frame without chains",
         [](QList<Json> answer) {
             answer.insert(1, Json{{"t", "certs"}});
             return answer;
         },
         QString()},
    };
    catalogueItem(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadScript script;
        script.rewriteAnswer = c.rewrite;
        const Outcome outcome = sync(std::move(script));
        EXPECT_FALSE(outcome.device);
        // Where a case gives no text, only the failure itself is checked.
        if (!c.error.isEmpty()) {
            EXPECT_TRUE(outcome.deviceError().startsWith(c.error)) << outcome.deviceError().toStdString();
        }
        // The head's side saw the device close the session.
        EXPECT_TRUE(outcome.head);
    }
    // Checked once after the loop: the replicas are shared by the cases, so an item stored in any
    // of them would still be here.
    EXPECT_TRUE(rowsOf(*tillReplica, QStringLiteral("goods_items")).isEmpty());
}

// A leading U+FEFF is a character like any other: the head's batch is signed over it, arrives
// with it, verifies, and the head's later batches follow.
TEST_F(ExchangeTest, TextsThatBeginWithAByteOrderMarkArriveUnchanged)
{
    const QString bom(QChar(0xFEFF));
    const QList<LocalWrite> writes{{QStringLiteral("goods_items"), bom + QStringLiteral("i1"), ChangeOp::Insert,
                                    Json{{"name", bom + QStringLiteral("Kopi")}, {"price", 250}}}};
    runTask((*headReplica)->write(exchangeCompany, writes));
    catalogueItem(2);
    const Outcome outcome = sync();
    ASSERT_TRUE(outcome.device) << outcome.deviceError().toStdString();
    // Item i2 comes first although it was written second, because U+FEFF sorts after the letter i.
    // A mark that was dropped on the way would change the id and the name.
    const QStringList expected{QStringLiteral("i2|Item 2|NULL|252|NULL|NULL|NULL|NULL"),
                               bom + QStringLiteral("i1|") + bom + QStringLiteral("Kopi|NULL|250|NULL|NULL|NULL|NULL")};
    EXPECT_EQ(rowsOf(*headReplica, QStringLiteral("goods_items")), expected);
    EXPECT_EQ(rowsOf(*tillReplica, QStringLiteral("goods_items")), expected);
    // Reads the row back by its marked id as well, so the lookup and the typed value are checked
    // and not just the table dump.
    const std::optional<SyncValues> read = runTask((*tillReplica)->read(QStringLiteral("goods_items"), bom + QStringLiteral("i1")));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read->find(u"name"), SyncValue(bom + QStringLiteral("Kopi")));
}

// A frame nested a hundred thousand levels deep (about 200 KB) is refused as malformed before
// anything walks it: the exchange ends with the format failure and nothing crashes.
TEST_F(ExchangeTest, DeeplyNestedFramesEndTheExchangeAsMalformed)
{
    // Builds the frame as bytes, with every bracket closed and the tail closing what the head
    // opened. The text is balanced JSON, so depth is the reason left for refusing it.
    const auto nested = [](const QByteArray& head, const QByteArray& tail) {
        const int levels = 100000;
        return head + QByteArray(levels, '[') + QByteArray(levels, ']') + tail;
    };
    const struct {
        const char* name;
        QByteArray frame;
    } cases[] = {
        {"a bare list", nested("", "")},
        {"a batch's changes", nested(R"({"t":"batch","batch":{"v":1,"changes":)", "}}")},
    };
    catalogueItem(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeadScript script;
        // Sent as raw bytes, since building a value this deep would put the nesting on the test's
        // own side first.
        script.rawFrames = {c.frame};
        const Outcome outcome = sync(std::move(script));
        EXPECT_FALSE(outcome.device);
        // Both cases give the same failure: the nested batch is not treated as one bad item to
        // skip, because the frame never becomes a value that could be looked into.
        EXPECT_EQ(outcome.deviceError(), QStringLiteral("FormatError: Malformed JSON: nested deeper than 512 levels"));
        EXPECT_TRUE(outcome.head);
    }
    EXPECT_TRUE(rowsOf(*tillReplica, QStringLiteral("goods_items")).isEmpty());
}

TEST_F(ExchangeTest, AHeadThatAnswersDoneAtOnceStillGetsTheWholeAnswer)
{
    sale(1);
    sale(2);
    catalogueItem(1);
    HeadScript script;
    // The head sends its state and then done without any batches. The till must not take that done
    // as the end of its own turn and still owes both sales.
    script.stateThenDone = true;
    const Outcome outcome = sync(std::move(script));
    ASSERT_TRUE(outcome.device) << outcome.deviceError().toStdString();
    ASSERT_TRUE(outcome.head);
    EXPECT_TRUE(outcome.head->deviceDone);
    EXPECT_EQ(outcome.head->appliedBatches, 2);
    EXPECT_EQ(rowsOf(*headReplica, QStringLiteral("shop_sales")), rowsOf(*tillReplica, QStringLiteral("shop_sales")));
    // The head's item was never sent in this script, so the till ends without it although the
    // exchange succeeded.
    EXPECT_TRUE(rowsOf(*tillReplica, QStringLiteral("goods_items")).isEmpty());
}

TEST_F(ExchangeTest, APeerThatClosesOrFallsSilentEndsTheExchange)
{
    catalogueItem(1);
    {
        HeadScript script;
        script.ending = HeadEnding::CloseBeforeDone;
        const Outcome outcome = sync(std::move(script));
        EXPECT_FALSE(outcome.device);
        EXPECT_EQ(outcome.deviceError(), QStringLiteral("SessionRejected: The peer closed the session before done"));
        // What came before the close was taken.
        EXPECT_EQ(rowsOf(*tillReplica, QStringLiteral("goods_items")).size(), 1);
    }
    {
        HeadScript script;
        script.ending = HeadEnding::Silence;
        // A short silence limit keeps the test quick, and its value appears in the expected
        // message.
        const Outcome outcome = sync(std::move(script), 200ms);
        EXPECT_FALSE(outcome.device);
        EXPECT_TRUE(outcome.deviceError().startsWith(QStringLiteral("TimeoutError: No frame from the peer within 200 ms")))
            << outcome.deviceError().toStdString();
        // The device answered the head's state before the silence, then closed the session.
        ASSERT_TRUE(outcome.head);
        EXPECT_TRUE(outcome.head->deviceDone);
        EXPECT_TRUE(outcome.headFailure == nullptr);
    }
}

// The receiving side on its own: when snapshots are installed, frame by frame.
TEST_F(ExchangeTest, SnapshotsAreInstalledWhenTheirLastRowsArrive)
{
    // The reader gets the till's directory and replica and the head's chain as its peer. Its
    // result adds up over all frames, so the counts below are running totals.
    ExchangeReader reader(tillDirectory, tillReplica->shared(), head.chain);
    const auto feed = [&](const Json& frame) { return runTask(reader.handle(frame)); };

    // Rows without a pending header are ignored.
    feed(Json{{"t", "rows"}, {"rows", kioskSnapshot(1).rowsJson()}});
    // The sum is zero only if the rows were neither installed nor noted as a skipped snapshot.
    EXPECT_EQ(reader.result().installedSnapshots + reader.result().skippedCount(ExchangeItem::Snapshot), 0);

    // A header with count 0 is installed as it arrives.
    const Snapshot empty = kioskSnapshot(0);
    // No rows frame will follow an empty snapshot, so waiting for one would leave it pending for
    // good.
    feed(Json{{"t", "snapshot"}, {"header", empty.headerJson()}});
    EXPECT_EQ(reader.result().installedSnapshots, 1);

    // An incomplete snapshot is replaced by the next "snapshot" frame.
    const Snapshot big = tarvo::testing::makeSignedSnapshot(*head.key, QStringLiteral("acme"), k1, {}, cashierRows(4500),
                                                            kNow - 500, empty.id());
    const QList<Json> frames = tarvo::testing::snapshotFrames(big);
    // One header and three rows frames of 2,000, 2,000 and 500.
    ASSERT_EQ(frames.size(), 4);
    feed(frames[0]);
    feed(frames[1]);
    // The repeated header must drop the 2,000 rows collected so far. If they were kept, the full
    // set would come to 6,500 rows against the announced 4,500.
    feed(frames[0]);
    for (int i = 1; i <= 3; ++i) {
        // Still one, the empty snapshot: nothing may be installed until the last slice is in.
        EXPECT_EQ(reader.result().installedSnapshots, 1) << i;
        feed(frames[i]);
    }
    EXPECT_EQ(reader.result().installedSnapshots, 2);
    // The abandoned first attempt is not counted as skipped.
    EXPECT_EQ(reader.result().skippedCount(ExchangeItem::Snapshot), 0);
    EXPECT_EQ(rowsOf(*tillReplica, cashiers).size(), 4500);
    EXPECT_EQ(tillReplica->store().snapshot(k1)->snapshot.id(), big.id());

    // More rows than announced: the snapshot is refused and nothing changes.
    const Snapshot small = tarvo::testing::makeSignedSnapshot(*head.key, QStringLiteral("acme"), k1, {}, cashierRows(2),
                                                              kNow - 100, big.id());
    feed(Json{{"t", "snapshot"}, {"header", small.headerJson()}});
    // The header announces two rows and three arrive in one frame.
    feed(Json{{"t", "rows"}, {"rows", kioskSnapshot(3).rowsJson()}});
    EXPECT_EQ(reader.result().skippedCount(ExchangeItem::Snapshot), 1);
    EXPECT_EQ(tillReplica->store().snapshot(k1)->snapshot.id(), big.id());
}

TEST_F(ExchangeTest, AnAnswerSlicesSnapshotRowsAndServesOnlyScopesThePeerMayRead)
{
    // The till passes on a snapshot it holds, in frames of at most 2,000 rows.
    for (const auto& [count, frames] : std::vector<std::pair<int, int>>{{2000, 1}, {2001, 2}}) {
        // A fresh directory and replica for each count. The directory is declared first so that
        // the replica is gone before its files are removed.
        QTemporaryDir here;
        TestReplicaOptions options;
        options.keys = tillDirectory;
        options.clock = &clock;
        const auto replica = tarvo::testing::openTestReplica(here.filePath(QStringLiteral("r.db")), till.key, options);
        ASSERT_EQ(runTask((*replica)->installSnapshot(kioskSnapshot(count))), SnapshotResult::Installed);
        // An empty vector and no snapshot marks describe a peer that holds nothing in the kiosk
        // scope.
        const Json state{{"t", "state"}, {"v", 1}, {"scopes", Json::array({"kiosk:b1"})}, {"vv", Json::object()}};
        const QList<Json> answer = runTask(answerExchangeState(state, tillDirectory, replica->shared(), head.chain));
        QStringList expected{"certs", "snapshot"};
        for (int i = 0; i < frames; ++i)
            expected << "rows";
        expected << "done";
        EXPECT_EQ(frameTypesOf(answer), expected) << count;
    }

    // A peer that holds a later snapshot of the kiosk but lacks the batches up to this one's cut
    // is told that it is behind there; this snapshot is not sent.
    {
        QTemporaryDir here;
        TestReplicaOptions options;
        options.keys = tillDirectory;
        options.clock = &clock;
        const auto replica = tarvo::testing::openTestReplica(here.filePath(QStringLiteral("r.db")), till.key, options);
        // The cut says that this snapshot covers the author x1 up to 10.
        const Snapshot held = tarvo::testing::makeSignedSnapshot(*head.key, QStringLiteral("acme"), k1,
                                                                 {{QStringLiteral("x1"), 10}}, cashierRows(3), kNow - 1000);
        ASSERT_EQ(runTask((*replica)->installSnapshot(held)), SnapshotResult::Installed);
        // The peer's mark is newer and cut at x1 20, yet its vector below is empty, so it does not
        // claim x1's batches up to 10. The older snapshot cannot help it, and the answer names the
        // scope as behind.
        const SnapshotMark later{QStringLiteral("later"), {{QStringLiteral("x1"), 20}}, kNow - 10};
        const Json state{{"t", "state"},
                         {"v", 1},
                         {"scopes", Json::array({"kiosk:b1"})},
                         {"vv", Json::object()},
                         {"snaps", Json{{"kiosk:b1", later.toJson()}}}};
        const QList<Json> answer = runTask(answerExchangeState(state, tillDirectory, replica->shared(), head.chain));
        ASSERT_EQ(frameTypesOf(answer), (QStringList{"certs", "behind", "done"}));
        EXPECT_EQ(answer[1]["scopes"], Json::array({"kiosk:b1"}));
    }

    sale(1);
    // Written by the till in the company scope, which gives it one batch that a till of another
    // branch may read, next to the sale in b1 that it may not.
    runTask((*tillReplica)->write(exchangeCompany, {{QStringLiteral("goods_items"), QStringLiteral("i9"), ChangeOp::Insert,
                                              Json{{"name", "Local"}}}}));
    // A till of branch b2 names the till's branch, its own, a scope the till lacks and nonsense.
    const tarvo::testing::TestDevice other
        = companyData.issue(head, QStringLiteral("t2"), DeviceRole::Staff, QStringLiteral("b2"));
    const Json state{{"t", "state"},
                     {"v", 1},
                     {"scopes", Json::array({"company", "branch:b1", "branch:b2", "kiosk:b1", "nonsense", 7})},
                     {"vv", Json::object()},
                     {"snaps", Json{{"nonsense", Json{{"id", "x"}}}}}};
    const QList<Json> answer = runTask(answerExchangeState(state, tillDirectory, tillReplica->shared(), other.chain));
    ASSERT_EQ(frameTypesOf(answer), (QStringList{"certs", "batch", "done"}));
    EXPECT_EQ(answer[1]["batch"]["scope"], "company");
    // The count in done covers only what was served: the company batch, not the sale.
    EXPECT_EQ(answer[2]["sent"], 1);
    // The chains: the batch's author, then the devices of the peer's own chain that are known.
    ASSERT_EQ(answer[0]["chains"].size(), 2u);
    // The first certificate of a chain is the device's own. The peer t2 has no chain here, because
    // the till's directory knows the head from its own chain but not t2.
    EXPECT_EQ(answer[0]["chains"][0][0]["device"], "t1");
    EXPECT_EQ(answer[0]["chains"][1][0]["device"], "h1");
}

} // namespace
} // namespace tarvo::sync

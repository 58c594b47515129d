// Keeping the company backup copy: at most once a day, on an unmetered network, the head's latest
// backup written to the store as it arrives and kept only when its length and digest are right.
#include "core/base64.h"
#include "core/iso_time.h"
#include "person/kept_backup.h"

#include "testing/person/person_fixture.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using tarvo::testing::ReceivedCall;
using tarvo::testing::runTask;

namespace {

// A store in memory that counts what is written through it.
class MemoryBackups final : public BackupCopyStore {
public:
    // Collects bytes apart from the store, so a draft dropped before commit leaves the old copy as
    // it was. It holds a plain pointer, so the store must outlive it.
    class Draft final : public BackupCopyDraft {
    public:
        explicit Draft(MemoryBackups* store) : m_store(store) {}
        void append(const QByteArray& bytes) override
        {
            m_bytes += bytes;
            // The largest single append shows whether the backup arrived in chunks or was gathered
            // whole first.
            m_store->largestAppend = std::max(m_store->largestAppend, bytes.size());
        }
        // The only place where a draft changes the stored record and bytes, and it replaces both
        // together.
        void commit(const KeptBackup& record) override
        {
            m_store->record = record;
            m_store->bytes = m_bytes;
        }

    private:
        MemoryBackups* m_store;
        QByteArray m_bytes;
    };

    QCoro::Task<std::optional<KeptBackup>> kept() override { co_return std::optional<KeptBackup>(record); }
    std::unique_ptr<BackupCopyDraft> begin(const QString&) override
    {
        // Counts drafts even if they are never committed, so a test can prove that writing never
        // started.
        ++begun;
        return std::make_unique<Draft>(this);
    }
    QCoro::Task<void> share(QWidget*) override { co_return; }
    QCoro::Task<void> clear() override
    {
        record.reset();
        bytes.clear();
        co_return;
    }

    std::optional<KeptBackup> record;
    QByteArray bytes;
    int begun = 0;
    qsizetype largestAppend = 0;
};

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The pattern repeats every 23 bytes, which does not divide the 4096 chunk: the second chunk
// starts at 'c', not 'a'. Chunks that are swapped or repeated therefore change the content.
QByteArray backupBytes(int size, char seed = 'a')
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(seed + i % 23);
    return bytes;
}

// What the head serves of its latest backup, and how it may go wrong.
struct HeadBackup {
    QString name = QStringLiteral("demo-2025-01-05.tarvobackup");
    QByteArray bytes = backupBytes(10000);
    QString at = QStringLiteral("2025-01-05T07:00:00.000Z");
    // 10000 bytes at 4096 a chunk take three reads: 4096, 4096 and 1808.
    int chunk = 4096;
    // Unset, the announced size and digest are worked out from bytes; set, they let the head
    // announce something other than what it serves.
    std::optional<qint64> announcedSize;
    std::optional<QString> announcedDigest;
    // An empty chunk from this offset on (a truncated file at the head).
    std::optional<qint64> endsAt;
    // Bytes more than announced at the end.
    QByteArray extra;
};

// Joins a scripted head, an owner's link to it and a store in memory. The handler reads served at
// each call, so a test can change the backup after the link exists.
class KeptBackupTest : public ::testing::Test {
protected:
    KeptBackupTest()
    {
        rules.clock = &clock;
        device.head.setHandler([this](const ReceivedCall& call) -> Json {
            if (call.method == QLatin1String("backup.latest"))
                return Json{{"name", served.name},
                            {"sha256", served.announcedDigest.value_or(sha256Of(served.bytes))},
                            {"size", served.announcedSize.value_or(served.bytes.size())},
                            {"at", served.at}};
            if (call.method == QLatin1String("backup.read")) {
                const qint64 offset = json::getInt(call.arguments, "offset");
                // The extra bytes are served but not counted in the size or digest, which come
                // from bytes alone.
                const QByteArray all = served.bytes + served.extra;
                if (served.endsAt && offset >= *served.endsAt)
                    return Json{{"data", ""}};
                return Json{{"data", base64::encode(all.mid(offset, served.chunk))}};
            }
            // Other calls, backup.kept among them, get a null answer.
            return Json();
        });
        const TarvoController controller(device.config(), device.vault, PersonDevice::options());
        link = controller.linkFor(device.state(sync::DeviceRole::Owner, QStringLiteral("owner-1")), {}, {});
    }

    // Closes the link while the device and its head still exist; members are destroyed only after
    // this body.
    ~KeptBackupTest() override { runTask(link->close()); }

    bool keep()
    {
        // The lambda is not a coroutine itself: it passes the value to answer, whose frame keeps
        // its own copy and needs nothing from the lambda later.
        auto onUnmetered = [this]() -> QCoro::Task<bool> { return answer(unmetered); };
        return runTask(keepLatestBackup(link, store, onUnmetered, rules));
    }
    static QCoro::Task<bool> answer(bool value) { co_return value; }

    // An empty result means no Error was thrown, whether a copy was kept or skipped. Other
    // exception types pass through and fail the test.
    QString failureOfKeep()
    {
        try {
            keep();
        } catch (const Error& e) {
            return e.message();
        }
        return QString();
    }

    // Keeps only the backup calls, in order, so calls with other names don't disturb the
    // comparisons.
    QStringList backupCalls() const
    {
        QStringList methods;
        for (const QString& method : device.head.methods()) {
            if (method.startsWith(QStringLiteral("backup.")))
                methods << method;
        }
        return methods;
    }

    // Counts back from the fake clock: 24 hours gives 5 January 09:00. The clock stands still, so
    // two calls with the same arguments give equal records.
    KeptBackup keptMadeAgo(qint64 hours, const QString& digest = QStringLiteral("0000"))
    {
        return KeptBackup{QStringLiteral("older.tarvobackup"), clock.now().addSecs(-hours * 3600), 4, digest};
    }

    PersonDevice device;
    FakeClock clock{QDateTime(QDate(2025, 1, 6), QTime(9, 0), Qt::UTC)};
    KeptBackupRules rules;
    HeadBackup served;
    bool unmetered = true;
    std::shared_ptr<MemoryBackups> store = std::make_shared<MemoryBackups>();
    std::shared_ptr<head_link::ShellLink> link;
};

} // namespace

// The limit is a full day: 23 hours is too soon, 24 is enough. With the day or network rule
// against it, the head isn't even asked.
TEST_F(KeptBackupTest, TheDayAndNetworkRulesAsATable)
{
    struct Case {
        const char* what;
        std::optional<qint64> keptHoursAgo;
        bool sameDigest;
        bool unmetered;
        bool kept;
        QStringList calls;
    };
    // Three reads for the 10000 bytes, then the notice to the head, which must come last.
    const QStringList fetched{QStringLiteral("backup.latest"), QStringLiteral("backup.read"), QStringLiteral("backup.read"),
                              QStringLiteral("backup.read"), QStringLiteral("backup.kept")};
    const Case cases[] = {
        {"no copy yet: the latest is fetched whatever its age", std::nullopt, false, true, true, fetched},
        {"a copy made 23 hours ago: no head call at all", 23, false, true, false, {}},
        {"a copy made 24 hours ago is replaced", 24, false, true, true, fetched},
        {"a metered network: no head call", 30, false, false, false, {}},
        {"no copy and a metered network", std::nullopt, false, false, false, {}},
        {"the head's latest is the kept copy: only asked", 30, true, true, false, {QStringLiteral("backup.latest")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store = std::make_shared<MemoryBackups>();
        // With sameDigest the record still has another name and a length of 4, so only the digest
        // can identify it as the head's latest.
        if (c.keptHoursAgo)
            store->record = keptMadeAgo(*c.keptHoursAgo, c.sameDigest ? sha256Of(served.bytes) : QStringLiteral("0000"));
        const std::optional<KeptBackup> before = store->record;
        unmetered = c.unmetered;
        // The head's call log runs on through the rows, so each row looks only at what was added
        // after this point.
        const int callsBefore = int(backupCalls().size());

        EXPECT_EQ(keep(), c.kept);
        EXPECT_EQ(backupCalls().mid(callsBefore), c.calls);
        if (c.kept) {
            ASSERT_TRUE(store->record.has_value());
            EXPECT_EQ(*store->record, (KeptBackup{served.name, parseIso(served.at), served.bytes.size(), sha256Of(served.bytes)}));
            EXPECT_EQ(store->bytes, served.bytes);
            // The head hears of the kept copy by name and digest.
            const ReceivedCall told = device.head.calls().constLast();
            EXPECT_EQ(told.method, QStringLiteral("backup.kept"));
            EXPECT_EQ(told.arguments, (Json{{"name", served.name}, {"sha256", sha256Of(served.bytes)}}));
        } else {
            EXPECT_EQ(store->record, before);
            // Checking the record alone would miss a draft that was begun and dropped.
            EXPECT_EQ(store->begun, 0);
        }
    }
}

// A failed fetch must keep the old copy whole and must not report a kept one, or the head would
// count on a copy that isn't there.
TEST_F(KeptBackupTest, ADamagedBackupLeavesTheKeptCopyAndTellsTheHeadNothing)
{
    struct Case {
        const char* what;
        std::function<void(HeadBackup&)> damage;
        // An upper bound, so that an empty chunk can't lead to endless asking. With 9000
        // announced, the third chunk brings the total to 10000 and gives the excess away.
        int readsAtMost;
    };
    const Case cases[] = {
        {"the head ends early with an empty chunk", [](HeadBackup& b) { b.endsAt = 8192; }, 3},
        {"the bytes do not match the digest", [](HeadBackup& b) { b.announcedDigest = sha256Of("something else"); }, 3},
        {"more bytes than announced", [](HeadBackup& b) { b.extra = QByteArray(10, 'x'); b.chunk = 10010; }, 1},
        {"a chunk past the announced size", [](HeadBackup& b) { b.announcedSize = 9000; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from an undamaged backup, so one row's damage doesn't reach the next.
        served = HeadBackup{};
        c.damage(served);
        store = std::make_shared<MemoryBackups>();
        store->record = keptMadeAgo(48);
        store->bytes = QByteArrayLiteral("old!");
        const int callsBefore = int(backupCalls().size());

        EXPECT_EQ(failureOfKeep(), QStringLiteral("The backup arrived damaged"));
        EXPECT_EQ(store->record, keptMadeAgo(48));
        EXPECT_EQ(store->bytes, QByteArrayLiteral("old!"));
        const QStringList calls = backupCalls().mid(callsBefore);
        EXPECT_FALSE(calls.contains(QStringLiteral("backup.kept")));
        EXPECT_LE(calls.count(QStringLiteral("backup.read")), c.readsAtMost);
    }
}

// The announced size alone decides: 10000 against 5000 fails after backup.latest, with no read and
// no draft. The limit is inclusive, as 10000 against 10000 passes.
TEST_F(KeptBackupTest, ABackupAnnouncedOverTheLimitIsRefusedBeforeItsFirstByte)
{
    rules.maxBytes = 5000;
    EXPECT_EQ(failureOfKeep(), QStringLiteral("The backup (10000 bytes) is larger than this device keeps (5000 bytes)"));
    EXPECT_EQ(backupCalls(), QStringList{QStringLiteral("backup.latest")});
    EXPECT_EQ(store->begun, 0);

    // At the limit it is kept, a chunk at a time.
    rules.maxBytes = 10000;
    EXPECT_TRUE(keep());
    EXPECT_EQ(store->largestAppend, served.chunk);
}

// The rows spoil one thing each: a number as name, a text as size, an unreadable time, a negative
// size, and an array in place of an object. The store is empty, so the day rule can't skip the
// request.
TEST_F(KeptBackupTest, AMalformedLatestAnswerFailsBeforeAnythingIsWritten)
{
    const Json answers[] = {
        Json{{"name", 5}, {"sha256", "ab"}, {"size", 1}, {"at", "2025-01-05T07:00:00Z"}},
        Json{{"name", "b"}, {"sha256", "ab"}, {"size", "1"}, {"at", "2025-01-05T07:00:00Z"}},
        Json{{"name", "b"}, {"sha256", "ab"}, {"size", 1}, {"at", "yesterday"}},
        Json{{"name", "b"}, {"sha256", "ab"}, {"size", -1}, {"at", "2025-01-05T07:00:00Z"}},
        Json::array(),
    };
    for (const Json& answer : answers) {
        SCOPED_TRACE(json::dump(answer).toStdString());
        // Captured by value because the handler stays installed after the loop variable is gone.
        device.head.setHandler([answer](const ReceivedCall&) { return answer; });
        // Any message will do; what matters is that the call fails and no draft is begun.
        EXPECT_FALSE(failureOfKeep().isEmpty());
        EXPECT_EQ(store->begun, 0);
    }
}

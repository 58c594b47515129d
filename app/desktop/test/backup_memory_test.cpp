// A large company backup kept over a real link into the store on disk stays out of memory: a
// 300 MiB copy (48 MiB in the sanitized build) arrives a chunk at a time, goes to the part file
// as it arrives, and what the process holds grows by less than 32 MiB meanwhile. Under AddressSanitizer the live heap is
// measured (its quarantine keeps freed chunks resident); elsewhere the resident size.
#include "desktop/backup_copies.h"

#include "core/base64.h"
#include "core/iso_time.h"
#include "core/json.h"
#include "person/kept_backup.h"
#include "testing/person/person_fixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator: the bytes the program holds now.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <iostream>

#include <unistd.h>

using namespace tarvo;
using namespace tarvo::person;
using namespace tarvo::person::test;
using tarvo::testing::ReceivedCall;
using tarvo::testing::runTask;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizers make every byte through the link slow (300 MiB take minutes there); 48 MiB
// still fail the limit below when held whole.
constexpr qint64 kBackupBytes = qint64(48) * 1024 * 1024;
#else
constexpr qint64 kBackupBytes = qint64(300) * 1024 * 1024;
#endif
constexpr qint64 kChunk = 1024 * 1024;
constexpr qint64 kAllowedGrowth = qint64(32) * 1024 * 1024;

// What the process holds now.
qint64 heldBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
#endif
}

// The head's backup, made chunk by chunk from its offset so the test never holds it whole: one
// block of varied bytes, each chunk stamped with its offset.
QByteArray chunkAt(qint64 offset)
{
    static const QByteArray block = [] {
        QByteArray bytes(kChunk, Qt::Uninitialized);
        quint32 state = 2654435761u;
        for (qint64 i = 0; i < kChunk; ++i) {
            state = state * 1103515245u + 12345u;
            bytes[i] = char(state >> 24);
        }
        return bytes;
    }();
    QByteArray bytes = block.left(std::min(kChunk, kBackupBytes - offset));
    const QByteArray stamp = QByteArray::number(offset);
    bytes.replace(0, std::min<qsizetype>(stamp.size(), bytes.size()), stamp.left(bytes.size()));
    return bytes;
}

QString digestOfBackup()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (qint64 offset = 0; offset < kBackupBytes; offset += kChunk)
        hash.addData(chunkAt(offset));
    return QString::fromLatin1(hash.result().toHex());
}

// The store on disk, with the most the process held while a chunk was written.
class MeasuredStore final : public BackupCopyStore {
public:
    class Draft final : public BackupCopyDraft {
    public:
        Draft(std::unique_ptr<BackupCopyDraft> inner, MeasuredStore* store) : m_inner(std::move(inner)), m_store(store) {}
        void append(const QByteArray& bytes) override
        {
            m_inner->append(bytes);
            m_store->peak = std::max(m_store->peak, heldBytes());
        }
        void commit(const KeptBackup& record) override { m_inner->commit(record); }

    private:
        std::unique_ptr<BackupCopyDraft> m_inner;
        MeasuredStore* m_store;
    };

    explicit MeasuredStore(QString folder) : disk(std::move(folder)) {}
    QCoro::Task<std::optional<KeptBackup>> kept() override { return disk.kept(); }
    std::unique_ptr<BackupCopyDraft> begin(const QString& name) override
    {
        return std::make_unique<Draft>(disk.begin(name), this);
    }
    QCoro::Task<void> share(QWidget* anchor) override { return disk.share(anchor); }
    QCoro::Task<void> clear() override { return disk.clear(); }

    desktop::AppBackupCopies disk;
    qint64 peak = 0;
};

QCoro::Task<bool> unmetered()
{
    co_return true;
}

} // namespace

TEST(BackupMemory, ALargeBackupIsKeptWithoutHoldingItInMemory)
{
    const QString digest = digestOfBackup();
    PersonDevice device;
    device.head.setHandler([&digest](const ReceivedCall& call) -> Json {
        if (call.method == QLatin1String("backup.latest"))
            return Json{{"name", "big.tarvobackup"}, {"sha256", digest}, {"size", kBackupBytes}, {"at", "2025-01-05T07:00:00.000Z"}};
        if (call.method == QLatin1String("backup.read")) {
            const qint64 offset = json::getInt(call.arguments, "offset");
            return Json{{"data", offset >= kBackupBytes ? QString() : base64::encode(chunkAt(offset))}};
        }
        return Json();
    });
    // Each chunk is a megabyte through the sanitized link: on a busy machine a call may take far
    // longer than the tests' usual limit.
    TarvoControllerOptions options = PersonDevice::options();
    options.link.callTimeout = std::chrono::minutes(3);
    const TarvoController controller(device.config(), device.vault, options);
    std::shared_ptr<head_link::ShellLink> link =
        controller.linkFor(device.state(sync::DeviceRole::Owner, QStringLiteral("owner-1")), {}, {});
    QTemporaryDir dir;
    auto store = std::make_shared<MeasuredStore>(dir.filePath(QStringLiteral("backup-copy")));
    // The link is open and has carried a chunk's size both ways before the measure starts.
    (void)runTask(link->call(QStringLiteral("backup.read"), Json{{"name", "big.tarvobackup"}, {"offset", 0}}));

    const qint64 before = heldBytes();
    store->peak = before;
    EXPECT_TRUE(runTask(keepLatestBackup(link, store, unmetered), std::chrono::minutes(10)));
    const qint64 growth = store->peak - before;
    std::cout << "held before: " << before / 1024 << " KiB, most while keeping: " << store->peak / 1024
              << " KiB, growth: " << growth / 1024 << " KiB" << std::endl;
    EXPECT_LT(growth, kAllowedGrowth);

    const std::optional<KeptBackup> kept = runTask(store->kept());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size, kBackupBytes);
    EXPECT_EQ(kept->sha256, digest);
    EXPECT_EQ(QFileInfo(QDir(store->disk.folder()).filePath(kept->name)).size(), kBackupBytes);
    runTask(link->close());
}

// The backup copy's store on disk: one copy and its record, replaced whole; what a damaged or
// missing record reads as; names that are no plain file name; the network rule.
#include "desktop/backup_copies.h"

#include "core/iso_time.h"
#include "testing/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::desktop;
using tarvo::testing::runTask;

namespace {

// Drives an AppBackupCopies store inside a temporary folder and compares what it reports with what
// lies on disk. Copies go in by the real path, begin, append, then commit with the record, and
// come back through kept(), which a task runner turns into a plain value. Other helpers go around
// the store to list its folder or plant files there, so a test can damage the state and read
// again. Each test has its own fixture, so it starts with no copy and no store folder. The last
// checks, on names and network media, call plain functions.
class BackupCopiesTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return QDir(store.folder()).filePath(name); }

    QStringList files() const
    {
        // Hidden files are listed too, so a leftover with a leading dot would break the exact
        // comparisons. Subfolders are left out and need a check of their own.
        QStringList names = QDir(store.folder()).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }

    void write(const QString& name, const QByteArray& bytes) const
    {
        // Lets a test plant a file even when the store has not made its folder yet.
        QDir().mkpath(store.folder());
        QFile file(path(name));
        // A failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    person::KeptBackup keep(const QString& name, const QByteArray& bytes)
    {
        // The size is taken from the bytes, but the digest is a fixed text, so tests that expect
        // this record back rely on the store taking the digest as given.
        const person::KeptBackup record{name, parseIso(QStringLiteral("2025-01-05T07:03:00.000Z")), bytes.size(),
                                        QStringLiteral("ab12")};
        std::unique_ptr<person::BackupCopyDraft> draft = store.begin(name);
        // Two appends show that pieces are joined in order: "first copy" goes in as "fir" and "st
        // copy".
        draft->append(bytes.left(3));
        draft->append(bytes.mid(3));
        draft->commit(record);
        return record;
    }

    std::optional<person::KeptBackup> kept() { return runTask(store.kept()); }

    // Must stay above the store, whose folder path is built from it. Members are destroyed in
    // reverse, so the folder outlives the store.
    QTemporaryDir dir;
    // Neither level of this path exists at the start, which lets tests tell whether a call created
    // the folder.
    AppBackupCopies store{dir.filePath(QStringLiteral("data/backup-copy"))};
};

} // namespace

TEST_F(BackupCopiesTest, KeepingANewCopyLeavesOnlyItAndItsRecord)
{
    EXPECT_EQ(kept(), std::nullopt);
    const person::KeptBackup first = keep(QStringLiteral("demo-1.tarvobackup"), QByteArrayLiteral("first copy"));
    EXPECT_EQ(kept(), first);
    EXPECT_EQ(files(), (QStringList{QStringLiteral("demo-1.tarvobackup"), QStringLiteral("kept.json")}));

    // A stray part file of an earlier try and a file of someone else's go; a subfolder stays.
    write(QStringLiteral("demo-0.tarvobackup.part"), "half");
    write(QStringLiteral("notes.txt"), "x");
    QDir().mkpath(path(QStringLiteral("sub")));
    const person::KeptBackup second = keep(QStringLiteral("demo-2.tarvobackup"), QByteArrayLiteral("the second copy"));
    EXPECT_EQ(kept(), second);
    EXPECT_EQ(files(), (QStringList{QStringLiteral("demo-2.tarvobackup"), QStringLiteral("kept.json")}));
    EXPECT_TRUE(QDir(path(QStringLiteral("sub"))).exists());
    // Equal records say nothing about the content, so the bytes are read back from the file
    // itself.
    QFile copy(path(QStringLiteral("demo-2.tarvobackup")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArrayLiteral("the second copy"));
}

TEST_F(BackupCopiesTest, ADraftDroppedBeforeItsCommitLeavesTheKeptCopy)
{
    const person::KeptBackup first = keep(QStringLiteral("demo-1.tarvobackup"), QByteArrayLiteral("first copy"));
    {
        // The inner block ends the draft's life without a commit; its destruction has to remove
        // the part file, as the listing below shows.
        std::unique_ptr<person::BackupCopyDraft> draft = store.begin(QStringLiteral("demo-2.tarvobackup"));
        draft->append(QByteArrayLiteral("half of it"));
        // Checked while the draft lives: appended bytes go to a part file beside the kept copy,
        // not under the final name.
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("demo-2.tarvobackup.part"))));
    }
    EXPECT_EQ(kept(), first);
    EXPECT_EQ(files(), (QStringList{QStringLiteral("demo-1.tarvobackup"), QStringLiteral("kept.json")}));
}

TEST_F(BackupCopiesTest, WhatARecordReadsAs)
{
    // A real copy is on disk throughout, so in the cases naming demo-1 the result comes from the
    // record's own damage and not from a missing file.
    keep(QStringLiteral("demo-1.tarvobackup"), QByteArrayLiteral("first copy"));
    struct Case {
        const char* what;
        QByteArray record;
        // False means the record reads as no copy, true that reading throws. Unparsable JSON, a
        // bad time or an absent copy count as nothing kept; well-formed JSON of the wrong shape is
        // an error.
        bool fails;
    };
    const Case cases[] = {
        {"broken JSON", "{\"name\": \"demo-1", false},
        {"a time that is no time", R"({"name":"demo-1.tarvobackup","made":"soon","size":10,"sha256":"ab"})", false},
        {"a copy that is not there", R"({"name":"demo-9.tarvobackup","made":"2025-01-05T07:03:00Z","size":10,"sha256":"ab"})", false},
        {"a key missing", R"({"name":"demo-1.tarvobackup","made":"2025-01-05T07:03:00Z","sha256":"ab"})", true},
        {"a size as text", R"({"name":"demo-1.tarvobackup","made":"2025-01-05T07:03:00Z","size":"10","sha256":"ab"})", true},
        {"JSON that is no object", "[1, 2]", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opening for writing truncates the file, so no tail of a longer earlier record remains.
        write(QStringLiteral("kept.json"), c.record);
        if (c.fails)
            EXPECT_THROW(kept(), Error);
        else
            EXPECT_EQ(kept(), std::nullopt);
    }
}

TEST_F(BackupCopiesTest, ACopyDeletedByHandIsNoCopy)
{
    keep(QStringLiteral("demo-1.tarvobackup"), QByteArrayLiteral("first copy"));
    // Deleted behind the store's back: the record survives, so kept() has to look for the copy as
    // well as read the record.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("demo-1.tarvobackup"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("kept.json"))));
    EXPECT_EQ(kept(), std::nullopt);
}

TEST_F(BackupCopiesTest, NamesThatAreNoPlainFileNameAreRefusedBeforeAnythingIsWritten)
{
    // Besides empty names and paths that would lead elsewhere, the list holds the record's own
    // file name, which a copy would overwrite.
    const QString names[] = {QString(),
                             QStringLiteral("."),
                             QStringLiteral(".."),
                             QStringLiteral("../outside"),
                             QStringLiteral("a/b"),
                             QStringLiteral("a\\b"),
                             QStringLiteral("c:backup"),
                             QStringLiteral("kept.json"),
                             QStringLiteral("kept.json.part"),
                             QStringLiteral("line\nbreak")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // The refusal comes from begin itself, before there is a draft to append to.
        EXPECT_THROW(store.begin(name), FormatError);
    }
    // The fixture does not create this folder, so its absence shows that the names were checked
    // before any directory was made.
    EXPECT_FALSE(QDir(store.folder()).exists());
    EXPECT_TRUE(AppBackupCopies::isPlainName(QStringLiteral("demo 2025-01-05.tarvobackup")));
}

TEST(BackupCopyNames, NamesThatStandForSomethingElseOnWindowsAreRefusedEverywhere)
{
    // A device name is matched on the part before the first dot, blanks trimmed: "com9.tar.gz"
    // gives "com9" and is refused, while "nul-2025.tarvobackup" gives "nul-2025" and passes. The
    // digits run from 1 to 9, so COM0 and COM10 are plain.
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        // Devices, in any case, with or without an extension, with blanks before the dot.
        {"NUL", false}, {"nul", false}, {"CON", false}, {"con.tarvobackup", false}, {"PRN", false}, {"AUX.x", false},
        {"COM1", false}, {"com9.tar.gz", false}, {"LPT1", false}, {"lpt9.tarvobackup", false}, {"NUL .tarvobackup", false},
        {"CONIN$", false}, {"conout$.txt", false}, {"COM\u00B9", false}, {"lpt\u00B3.x", false},
        // A final dot or blank is dropped by Windows.
        {"demo.", false}, {"demo ", false}, {"demo.tarvobackup.", false}, {"demo.tarvobackup ", false},
        // What no Windows file name holds.
        {"a<b", false}, {"a>b", false}, {"a\"b", false}, {"a|b", false}, {"a?b", false}, {"a*b", false},
        // Their neighbours are plain names.
        {"NULL", true}, {"console.tarvobackup", true}, {"COM10", true}, {"COM0", true}, {"LPT", true},
        {"nul-2025.tarvobackup", true}, {"my con.tarvobackup", true}, {" demo.tarvobackup", true},
        {"demo.tarvobackup", true}, {".hidden", true}, {"a.b.c", true},
    };
    // Decoded as UTF-8 because some names hold superscript digits, which Windows treats like
    // ordinary ones in device names.
    for (const auto& c : cases)
        EXPECT_EQ(AppBackupCopies::isPlainName(QString::fromUtf8(c.name)), c.plain) << c.name;
}

TEST_F(BackupCopiesTest, ClearingRemovesTheFolderAndNeverMakesOne)
{
    // Clearing before anything was kept has to succeed without creating the folder.
    runTask(store.clear());
    EXPECT_FALSE(QDir(store.folder()).exists());
    keep(QStringLiteral("demo-1.tarvobackup"), QByteArrayLiteral("first copy"));
    runTask(store.clear());
    EXPECT_FALSE(QDir(store.folder()).exists());
    EXPECT_EQ(kept(), std::nullopt);
    // Sharing without a copy does nothing.
    runTask(store.share(nullptr));
}

TEST(NetworkRule, EthernetAndWiFiAreUnmeteredEverythingElseIsNot)
{
    using Medium = QNetworkInformation::TransportMedium;
    // An unknown medium counts as metered, so a connection that cannot be identified is treated
    // like a cellular one.
    const std::pair<Medium, bool> cases[] = {
        {Medium::Ethernet, true}, {Medium::WiFi, true},       {Medium::Cellular, false},
        {Medium::Bluetooth, false}, {Medium::Unknown, false},
    };
    for (const auto& [medium, unmetered] : cases) {
        SCOPED_TRACE(int(medium));
        EXPECT_EQ(isUnmeteredMedium(medium), unmetered);
    }
}

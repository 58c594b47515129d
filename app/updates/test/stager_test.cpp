/*
 * Runs a download stager against a local HTTP server and checks what it leaves in the staging
 * folder. The fixture builds one fake installer, a record with its true size and digest, and a
 * stager over a temporary folder. A test tells the server what to answer, runs stage() to its end
 * through runTask, then compares the returned path, the files on disk and the requests seen.
 * Failures arrive as thrown errors, so those tests check both the error and the folder.
 */
#include "updates/files.h"
#include "updates/stager.h"

#include "testing/http/test_http_server.h"
#include "testing/run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo::updates {
namespace {

using tarvo::testing::runTask;
using tarvo::testing::TestHttpResponse;
using tarvo::testing::TestHttpServer;

// The pattern repeats after 251 bytes, not at a power of two, so a lost or doubled chunk of a
// usual buffer size shifts the content and fails a comparison.
QByteArray installerBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.append(char(i * 7 % 251));
    return bytes;
}

Artifact artifactOf(const QByteArray& bytes, const QUrl& url)
{
    Artifact artifact;
    artifact.platform = QStringLiteral("windows");
    artifact.arch = QStringLiteral("x64");
    artifact.kind = QStringLiteral("inno");
    artifact.url = url;
    artifact.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    artifact.size = bytes.size();
    return artifact;
}

// A file that can't be opened gives "(missing)", which no test expects, so the failure output
// shows the cause.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// A failed ASSERT_TRUE leaves this helper but not the calling test.
void putFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Members are initialised in declaration order and rely on it: artifact uses bytes and server,
// stager uses dir, target uses stager.
class StagerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TestHttpServer server;
    const QByteArray bytes = installerBytes();
    const Artifact artifact = artifactOf(bytes, server.url(QStringLiteral("/1.4.0/tarvo-setup.exe")));
    Stager stager{dir.filePath(QStringLiteral("staging/r14")), &TestHttpServer::directClient};
    const QString target = stager.fileFor(QStringLiteral("tarvo-setup.exe"));

    QStringList stagingFiles() const
    {
        // Hidden files count too, so a leftover part file is seen even if its name starts with a
        // dot.
        return QDir(stager.folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(StagerTest, DownloadsChecksAndNamesTheFile)
{
    server.serve(QStringLiteral("/1.4.0/tarvo-setup.exe"), {200, bytes});
    EXPECT_EQ(runTask(stager.stage(artifact, QStringLiteral("tarvo-setup.exe"))), target);
    EXPECT_EQ(contentOf(target), bytes);
    EXPECT_EQ(stagingFiles(), QStringList{QStringLiteral("tarvo-setup.exe")});
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].userAgent, QByteArray("tarvo-updates/1"));

    // Staged once: the second call touches no network.
    EXPECT_EQ(runTask(stager.stage(artifact, QStringLiteral("tarvo-setup.exe"))), target);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(StagerTest, FollowsARedirect)
{
    const QByteArray location = "Location: " + server.url(QStringLiteral("/mirror/tarvo-setup.exe")).toEncoded();
    // The 302 body is not the installer, so staging can succeed only by fetching the second
    // address.
    server.serve(QStringLiteral("/1.4.0/tarvo-setup.exe"), {302, "moved", std::nullopt, std::nullopt, false, {location}});
    server.serve(QStringLiteral("/mirror/tarvo-setup.exe"), {200, bytes});
    EXPECT_EQ(runTask(stager.stage(artifact, QStringLiteral("tarvo-setup.exe"))), target);
    EXPECT_EQ(contentOf(target), bytes);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(StagerTest, AStaleFileIsDownloadedAgainAndReplaced)
{
    putFile(target, "an older installer");
    server.serve(QStringLiteral("/1.4.0/tarvo-setup.exe"), {200, bytes});
    EXPECT_EQ(runTask(stager.stage(artifact, QStringLiteral("tarvo-setup.exe"))), target);
    EXPECT_EQ(contentOf(target), bytes);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(StagerTest, FailedDownloadsLeaveNoPartFileAndTheOlderFileInPlace)
{
    QByteArray changed = bytes;
    changed[1000] = char(changed[1000] ^ 1);
    struct Case {
        const char* name;
        TestHttpResponse response;
        QString type;
        QString message; // empty: any message
    };
    // The size limit and the final check give different messages: 200001 bytes are already larger
    // than the stated 200000, while 199999 bytes, or 200000 with one bit flipped, are found wrong
    // by the comparison with the record.
    const Case cases[] = {
        {"one byte short", {200, bytes.left(bytes.size() - 1)}, QStringLiteral("ArtifactMismatch"),
         QStringLiteral("Not the file the release names")},
        {"one byte long", {200, bytes + "x"}, QStringLiteral("ArtifactMismatch"),
         QStringLiteral("Larger than the release says")},
        {"far too long", {200, bytes + QByteArray(4 << 20, 'x')}, QStringLiteral("ArtifactMismatch"),
         QStringLiteral("Larger than the release says")},
        {"one byte changed", {200, changed}, QStringLiteral("ArtifactMismatch"),
         QStringLiteral("Not the file the release names")},
        {"not found", {404, "gone"}, QStringLiteral("DownloadFailed"), QStringLiteral("The download answered 404")},
        {"server error", {500, {}}, QStringLiteral("DownloadFailed"), QStringLiteral("The download answered 500")},
        {"server stops mid-body", {200, bytes, std::nullopt, bytes.size() / 2}, QStringLiteral("DownloadFailed"), {}},
    };
    const QByteArray older = "an older installer";
    for (const Case& c : cases) {
        // Put back for each case, so a case that wrongly replaced the file can't affect the next
        // one.
        putFile(target, older);
        server.serve(QStringLiteral("/1.4.0/tarvo-setup.exe"), c.response);
        try {
            runTask(stager.stage(artifact, QStringLiteral("tarvo-setup.exe")));
            ADD_FAILURE() << c.name << ": staged";
        } catch (const Error& e) {
            EXPECT_EQ(e.typeName(), c.type) << c.name << ": " << e.toString().toStdString();
            if (!c.message.isEmpty()) {
                EXPECT_EQ(e.message(), c.message) << c.name;
            }
        }
        EXPECT_EQ(stagingFiles(), QStringList{QStringLiteral("tarvo-setup.exe")}) << c.name;
        EXPECT_EQ(contentOf(target), older) << c.name;
    }
}

TEST_F(StagerTest, ADownloadThatStallsFails)
{
    // Shares the fixture's folder, so stagingFiles() would see a part file this stager left
    // behind.
    Stager impatient(stager.folder(), &TestHttpServer::directClient, StagerSettings{std::chrono::milliseconds(200)});
    server.serve(QStringLiteral("/1.4.0/tarvo-setup.exe"), {200, bytes, std::nullopt, 1000, true});
    EXPECT_THROW(runTask(impatient.stage(artifact, QStringLiteral("tarvo-setup.exe"))), DownloadFailed);
    EXPECT_TRUE(stagingFiles().isEmpty());
}

TEST_F(StagerTest, AnUnreachableServerFails)
{
    Artifact nowhere = artifact;
    nowhere.url = QUrl(QStringLiteral("http://127.0.0.1:1/x.exe"));
    EXPECT_THROW(runTask(stager.stage(nowhere, QStringLiteral("x.exe"))), DownloadFailed);
    EXPECT_TRUE(stagingFiles().isEmpty());
}

TEST_F(StagerTest, MatchesComparesSizeAndDigestAndFailsOnAMissingFile)
{
    putFile(target, bytes);
    EXPECT_TRUE(runTask(Stager::matches(target, artifact)));
    // Digests compare without regard to case: the record normally holds lower-case hex, and the
    // upper-case form must match as well.
    Artifact upper = artifact;
    upper.sha256 = upper.sha256.toUpper();
    EXPECT_TRUE(runTask(Stager::matches(target, upper)));
    Artifact larger = artifact;
    larger.size += 1;
    EXPECT_FALSE(runTask(Stager::matches(target, larger)));
    // A missing file is an error rather than a plain mismatch, so callers can tell the two apart.
    EXPECT_THROW(runTask(Stager::matches(target + QStringLiteral(".gone"), artifact)), FileError);
}

TEST_F(StagerTest, FileForRefusesNamesThatLeaveTheFolder)
{
    // The backslash is refused on every platform, even where it is an ordinary character in file
    // names.
    for (const char* name : {"../x", "a/b", "a\\b", "..", ""})
        EXPECT_THROW(stager.fileFor(QLatin1String(name)), ArgumentError) << name;
    EXPECT_EQ(stager.fileFor(QStringLiteral("tarvo-1.4.0-setup.exe")),
              QDir(stager.folder()).filePath(QStringLiteral("tarvo-1.4.0-setup.exe")));
}

} // namespace
} // namespace tarvo::updates

#include "app_updater/till_updates.h"
#include "app_updater/test/fake_installers.h"

#include "core/base64.h"
#include "sync/crypto/signing.h"
#include "testing/http/test_http_server.h"
#include "testing/run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo::app_updater {
namespace {

using tarvo::testing::runTask;
using tarvo::testing::TestHttpResponse;
using tarvo::testing::TestHttpServer;
using app_updater::testing::FakeInstaller;
using updates::UpdatePhase;
using updates::UpdateState;

// The till's terminal row and shifts as the updater sees them.
class FakeTillSource final : public TillUpdateSource {
public:
    std::optional<sync::SyncValue> release; // none: no terminal row
    bool shiftIsOpen = false;
    QList<updates::DeviceVersion> reported;

    // A copy: co_return moves from what it names.
    QCoro::Task<std::optional<sync::SyncValue>> terminalRelease() override
    {
        co_return std::optional<sync::SyncValue>(release);
    }
    QCoro::Task<bool> shiftOpen() override { co_return bool(shiftIsOpen); }
    QCoro::Task<void> reportVersion(updates::DeviceVersion version) override
    {
        reported.append(version);
        co_return;
    }
};

QDateTime utc(int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 6, 2), QTime(hour, minute), Qt::UTC);
}

QString sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

void putFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class TillUpdatesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TestHttpServer server;
    FakeClock clock{utc(3)}; // inside the default quiet hours
    FakeTillSource source;
    FakeInstaller installer;
    bool idle = true;
    const sync::P256SoftwareKey key = sync::P256SoftwareKey::generate(QStringLiteral("release"));
    const QByteArray newBytes = "the installer of 1.4.0";
    const QByteArray oldBytes = "the installer of 1.3.0";
    const QString staging = dir.filePath(QStringLiteral("staging"));
    const updates::UpdateStateFile stateFile{dir.filePath(QStringLiteral("updates/state.json"))};

    void SetUp() override
    {
        server.serve(QStringLiteral("/r14/tarvo-1.4.0-setup.exe"), {200, newBytes});
        server.serve(QStringLiteral("/r13/tarvo-1.3.0-setup.exe"), {200, oldBytes});
    }

    std::unique_ptr<TillUpdates> updaterRunning(const QString& version, TillUpdatesSettings settings = {})
    {
        return std::make_unique<TillUpdates>(
            &source, updates::DeviceVersion::running(version, QStringLiteral("7")),
            updates::ReleaseKeys{{QStringLiteral("k1"), key.publicKey()}}, staging, stateFile, &installer,
            [this] { return idle; }, &clock, &TestHttpServer::directClient, settings);
    }

    Json artifactJson(const QString& path, const QByteArray& bytes, const QString& platform = updates::hostPlatform())
    {
        return Json{{"platform", platform}, {"arch", "x64"}, {"kind", "inno"},
                    {"url", server.url(path).toString()}, {"sha256", sha256Of(bytes)},
                    {"size", bytes.size()}};
    }

    Json envelope(const QString& id, const QString& version, const Json& artifact,
                  const sync::P256SoftwareKey* signer = nullptr)
    {
        const Json body{{"v", 1},
                        {"id", id},
                        {"published", 1748822400000},
                        {"apps", {{"tarvo", {{"version", version}, {"artifacts", Json::array({artifact})}}}}},
                        {"compat", {{"protocol", 1}, {"data", Json::object()}, {"oldest", Json::object()}}}};
        const QByteArray sig = (signer ? *signer : key).signNow(updates::releaseSigningBytes(body));
        return Json{{"kid", "k1"}, {"release", body}, {"sig", base64::encodeUrl(sig)}};
    }

    Json newRelease() { return envelope(QStringLiteral("r14"), QStringLiteral("1.4.0"), artifactJson(QStringLiteral("/r14/tarvo-1.4.0-setup.exe"), newBytes)); }
    Json oldRelease() { return envelope(QStringLiteral("r13"), QStringLiteral("1.3.0"), artifactJson(QStringLiteral("/r13/tarvo-1.3.0-setup.exe"), oldBytes)); }

    void offer(const Json& release, const Json& extra = Json::object())
    {
        Json row = extra;
        row["release"] = release;
        source.release = QString::fromUtf8(json::dump(row));
    }

    QString stagedNew() const { return QDir(staging).filePath(QStringLiteral("r14/tarvo-1.4.0-setup.exe")); }
    QString stagedOld() const { return QDir(staging).filePath(QStringLiteral("previous/tarvo-1.3.0-setup.exe")); }

    UpdateState installingState(bool withPrevious)
    {
        UpdateState state;
        state.phase = UpdatePhase::Installing;
        state.release = QStringLiteral("r14");
        state.version = QStringLiteral("1.4.0");
        state.from = QStringLiteral("1.3.0");
        state.at = utc(3);
        if (withPrevious) {
            putFile(stagedOld(), oldBytes);
            state.previous = stagedOld();
            state.previousArtifact = updates::Artifact::fromJson(artifactJson(QStringLiteral("/r13/tarvo-1.3.0-setup.exe"), oldBytes));
        }
        return state;
    }
};

TEST_F(TillUpdatesTest, InstallsANewerReleaseInsideTheQuietHoursKeepingThePreviousInstaller)
{
    offer(newRelease(), Json{{"previous", Json::array({oldRelease()})}});
    auto updater = updaterRunning(QStringLiteral("1.3.0"));
    EXPECT_EQ(runTask(updater->check()), InstallOutcome::Started);

    ASSERT_EQ(installer.installs.size(), 1);
    const auto& install = installer.installs[0];
    EXPECT_EQ(install.file, stagedNew());
    EXPECT_EQ(install.release, QStringLiteral("r14"));
    EXPECT_FALSE(install.acceptTerms);
    ASSERT_TRUE(install.previous);
    EXPECT_EQ(install.previous->file, stagedOld());
    EXPECT_EQ(install.previous->artifact.sha256, sha256Of(oldBytes));

    const auto state = stateFile.read();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->phase, UpdatePhase::Installing);
    EXPECT_EQ(state->release, QStringLiteral("r14"));
    EXPECT_EQ(state->version, QStringLiteral("1.4.0"));
    EXPECT_EQ(state->from, QStringLiteral("1.3.0"));
    EXPECT_EQ(state->at, utc(3));
    EXPECT_EQ(state->starts, 0);
    EXPECT_EQ(state->previous, stagedOld());
    EXPECT_TRUE(updater->lastProblem().isEmpty());
}

TEST_F(TillUpdatesTest, OffersThatInstallNothing)
{
    const auto stranger = sync::P256SoftwareKey::generate(QStringLiteral("stranger"));
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"no terminal row", [&] { source.release.reset(); }},
        {"no offer in the row", [&] { source.release = sync::SyncValue(nullptr); }},
        {"an offer that is not JSON", [&] { source.release = QStringLiteral("{release"); }},
        {"an offer signed by an unknown key",
         [&] { offer(envelope(QStringLiteral("r14"), QStringLiteral("1.4.0"), artifactJson(QStringLiteral("/r14/tarvo-1.4.0-setup.exe"), newBytes), &stranger)); }},
        {"the running version",
         [&] { offer(envelope(QStringLiteral("r13"), QStringLiteral("1.3.0"), artifactJson(QStringLiteral("/r13/tarvo-1.3.0-setup.exe"), oldBytes))); }},
        {"an older version",
         [&] { offer(envelope(QStringLiteral("r12"), QStringLiteral("1.2.9"), artifactJson(QStringLiteral("/r12/x.exe"), oldBytes))); }},
        {"a skipped version",
         [&] {
             offer(newRelease());
             SkippedVersions(stateFile.path() + QStringLiteral(".skipped")).add(QStringLiteral("1.4.0"));
         }},
        {"nothing for this platform",
         [&] { offer(envelope(QStringLiteral("r14"), QStringLiteral("1.4.0"), artifactJson(QStringLiteral("/r14/tarvo-1.4.0-setup.exe"), newBytes, QStringLiteral("macos")))); }},
        {"quiet hours with an offset of the wrong type", [&] { offer(newRelease(), Json{{"quiet", {{"offset", "7h"}}}}); }},
    };
    for (const Case& c : cases) {
        QFile::remove(stateFile.path() + QStringLiteral(".skipped"));
        c.arrange();
        auto updater = updaterRunning(QStringLiteral("1.3.0"));
        EXPECT_EQ(runTask(updater->check()), std::nullopt) << c.name;
        EXPECT_TRUE(installer.installs.isEmpty()) << c.name;
        EXPECT_TRUE(server.requests().isEmpty()) << c.name;
        EXPECT_FALSE(stateFile.read()) << c.name;
    }
}

TEST_F(TillUpdatesTest, DownloadsAtOnceButInstallsOnlyInQuietHoursOnAnIdleTillWithoutAnOpenShift)
{
    offer(newRelease(), Json{{"quiet", {{"from", 22 * 60}, {"to", 6 * 60}, {"offset", 7 * 60}}}});
    struct Case {
        const char* name;
        QDateTime now;
        bool idle;
        bool shiftOpen;
    };
    const Case cases[] = {
        {"outside the quiet hours", utc(23, 0), true, false}, // 06:00 local
        {"a cashier is signed in", utc(16, 0), false, false},
        {"a shift is open", utc(16, 0), true, true},
    };
    auto updater = updaterRunning(QStringLiteral("1.3.0"));
    for (const Case& c : cases) {
        clock.set(c.now);
        idle = c.idle;
        source.shiftIsOpen = c.shiftOpen;
        EXPECT_EQ(runTask(updater->check()), std::nullopt) << c.name;
        EXPECT_TRUE(installer.installs.isEmpty()) << c.name;
        EXPECT_TRUE(QFile::exists(stagedNew())) << c.name;
    }
    EXPECT_EQ(server.requests().size(), 1);

    clock.set(utc(22, 59)); // 05:59 local
    idle = true;
    source.shiftIsOpen = false;
    EXPECT_EQ(runTask(updater->check()), InstallOutcome::Started);
    EXPECT_EQ(installer.installs.size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TillUpdatesTest, AnInstallationUnderWayIsNotStartedAgainWithinTheHour)
{
    offer(newRelease());
    auto updater = updaterRunning(QStringLiteral("1.3.0"));
    EXPECT_EQ(runTask(updater->check()), InstallOutcome::Started);
    clock.set(utc(3, 59));
    EXPECT_EQ(runTask(updater->check()), std::nullopt);
    EXPECT_EQ(installer.installs.size(), 1);
    clock.set(utc(4, 0));
    EXPECT_EQ(runTask(updater->check()), InstallOutcome::Started);
    EXPECT_EQ(installer.installs.size(), 2);
}

TEST_F(TillUpdatesTest, ChecksRunOneAtATime)
{
    offer(newRelease());
    auto updater = updaterRunning(QStringLiteral("1.3.0"));
    auto first = updater->check();
    auto second = updater->check();
    EXPECT_EQ(runTask(std::move(first)), InstallOutcome::Started);
    EXPECT_EQ(runTask(std::move(second)), InstallOutcome::Started);
    EXPECT_EQ(installer.installs.size(), 1);
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(TillUpdatesTest, AnInstallerThatDoesNotStartClearsTheStateAndIsRecorded)
{
    struct Case {
        const char* name;
        InstallOutcome outcome;
        std::exception_ptr failure;
        InstallOutcome answer;
        QString problem;
    };
    const Case cases[] = {
        {"failed", InstallOutcome::Failed, nullptr, InstallOutcome::Failed, QStringLiteral("the installer was failed")},
        {"declined", InstallOutcome::Declined, nullptr, InstallOutcome::Declined, QStringLiteral("the installer was declined")},
        {"refused by the platform", InstallOutcome::Started,
         std::make_exception_ptr(InstallUnsupported(QStringLiteral("Installing is not supported on this platform"))),
         InstallOutcome::Failed, QStringLiteral("InstallUnsupported: Installing is not supported on this platform")},
    };
    offer(newRelease());
    for (const Case& c : cases) {
        installer.outcome = c.outcome;
        installer.failure = c.failure;
        auto updater = updaterRunning(QStringLiteral("1.3.0"));
        EXPECT_EQ(runTask(updater->check()), c.answer) << c.name;
        EXPECT_FALSE(stateFile.read()) << c.name;
        EXPECT_TRUE(updater->lastProblem().endsWith(c.problem)) << c.name << ": " << updater->lastProblem().toStdString();
    }
}

TEST_F(TillUpdatesTest, AFailedDownloadAnswersFailedWithoutInstalling)
{
    server.serve(QStringLiteral("/r14/tarvo-1.4.0-setup.exe"), {404, "gone"});
    offer(newRelease());
    auto updater = updaterRunning(QStringLiteral("1.3.0"));
    EXPECT_EQ(runTask(updater->check()), InstallOutcome::Failed);
    EXPECT_TRUE(installer.installs.isEmpty());
    EXPECT_FALSE(stateFile.read());
    EXPECT_TRUE(updater->lastProblem().contains(QLatin1String("The download answered 404")));
}

#ifndef _WIN32
TEST_F(TillUpdatesTest, ThisPlatformsInstallerRefusesAndTheRefusalIsRecorded)
{
    offer(newRelease());
    WindowsInstaller real(dir.filePath(QStringLiteral("logs")), QStringLiteral("x64"));
    TillUpdates updater(&source, updates::DeviceVersion::running(QStringLiteral("1.3.0")),
                        updates::ReleaseKeys{{QStringLiteral("k1"), key.publicKey()}}, staging, stateFile, &real,
                        [] { return true; }, &clock, &TestHttpServer::directClient);
    EXPECT_EQ(runTask(updater.check()), InstallOutcome::Failed);
    EXPECT_TRUE(updater.lastProblem().contains(QLatin1String("Installing is not supported on this platform")));
    EXPECT_FALSE(stateFile.read());
}
#endif

TEST_F(TillUpdatesTest, ANewVersionThatStartsTwiceWithoutRunningIsRolledBackAndThenSkipped)
{
    stateFile.write(installingState(true));
    EXPECT_FALSE(runTask(TillUpdates::goBackIfFailed(&installer, stateFile, QStringLiteral("1.4.0"), &clock)));
    EXPECT_EQ(stateFile.read()->starts, 1);
    clock.set(utc(3, 5));
    EXPECT_TRUE(runTask(TillUpdates::goBackIfFailed(&installer, stateFile, QStringLiteral("1.4.0"), &clock)));
    ASSERT_EQ(installer.goBacks.size(), 1);
    EXPECT_EQ(installer.goBacks[0].file, stagedOld());
    EXPECT_EQ(stateFile.read()->phase, UpdatePhase::RolledBack);
    EXPECT_EQ(stateFile.read()->at, utc(3, 5));

    // The old version runs again: after a minute it reports the roll-back and skips 1.4.0.
    auto updater = updaterRunning(QStringLiteral("1.3.0"));
    runTask(updater->served());
    EXPECT_EQ(updater->skippedVersions().read(), QStringList{QStringLiteral("1.4.0")});
    ASSERT_EQ(source.reported.size(), 1);
    EXPECT_EQ(source.reported[0].version, QStringLiteral("1.3.0"));
    EXPECT_EQ(source.reported[0].wentBackFrom, QStringLiteral("1.4.0"));
    EXPECT_EQ(source.reported[0].build, QStringLiteral("7"));
    EXPECT_FALSE(stateFile.read());

    offer(newRelease());
    EXPECT_EQ(runTask(updater->check()), std::nullopt);
    EXPECT_TRUE(installer.installs.isEmpty());
}

TEST_F(TillUpdatesTest, NoRollBackWithoutAnIntactPreviousInstallerOrAfterRunning)
{
    struct Case {
        const char* name;
        std::function<UpdateState()> state;
        int startsBefore; // starts already counted
        InstallOutcome goBackOutcome;
        int goBacks;
    };
    const std::vector<Case> cases = {
        {"the first start", [&] { return installingState(true); }, 0, InstallOutcome::Started, 0},
        {"no previous installer", [&] { return installingState(false); }, 1, InstallOutcome::Started, 0},
        {"the previous installer changed",
         [&] {
             UpdateState state = installingState(true);
             putFile(stagedOld(), "the installer of 1.3.1");
             return state;
         },
         1, InstallOutcome::Started, 0},
        {"already running", [&] { return installingState(true).copyWith(UpdatePhase::Running, utc(3), 1); }, 1,
         InstallOutcome::Started, 0},
        {"going back declined", [&] { return installingState(true); }, 1, InstallOutcome::Declined, 1},
    };
    for (const Case& c : cases) {
        installer.goBacks.clear();
        installer.outcome = c.goBackOutcome;
        UpdateState state = c.state();
        state.starts = c.startsBefore;
        if (state.phase == UpdatePhase::Installing && c.startsBefore > 0)
            state.phase = UpdatePhase::Started;
        stateFile.write(state);
        EXPECT_FALSE(runTask(TillUpdates::goBackIfFailed(&installer, stateFile, QStringLiteral("1.4.0"), &clock))) << c.name;
        EXPECT_EQ(installer.goBacks.size(), c.goBacks) << c.name;
        const auto after = stateFile.read();
        ASSERT_TRUE(after) << c.name;
        EXPECT_NE(after->phase, UpdatePhase::RolledBack) << c.name;
    }
}

TEST_F(TillUpdatesTest, AVersionThatRanForAMinuteIsNeverRolledBack)
{
    stateFile.write(installingState(true));
    EXPECT_FALSE(runTask(TillUpdates::goBackIfFailed(&installer, stateFile, QStringLiteral("1.4.0"), &clock)));
    auto updater = updaterRunning(QStringLiteral("1.4.0"));
    runTask(updater->served());
    EXPECT_EQ(stateFile.read()->phase, UpdatePhase::Running);
    for (int start = 0; start < 3; ++start)
        EXPECT_FALSE(runTask(TillUpdates::goBackIfFailed(&installer, stateFile, QStringLiteral("1.4.0"), &clock)));
    EXPECT_TRUE(installer.goBacks.isEmpty());
    EXPECT_TRUE(source.reported.isEmpty());
}

TEST_F(TillUpdatesTest, StartSkipsARolledBackVersionChecksAtOnceAndMarksServedLater)
{
    stateFile.write(installingState(true).copyWith(UpdatePhase::RolledBack, utc(3), 2));
    offer(newRelease());
    TillUpdatesSettings quick;
    quick.checkEvery = std::chrono::milliseconds(30);
    quick.servedAfter = std::chrono::milliseconds(60);
    auto updater = updaterRunning(QStringLiteral("1.3.0"), quick);
    updater->start();
    EXPECT_EQ(updater->skippedVersions().read(), QStringList{QStringLiteral("1.4.0")});

    QElapsedTimer waited;
    waited.start();
    while (source.reported.isEmpty() && waited.elapsed() < 5000)
        tarvo::testing::processEvents();
    ASSERT_EQ(source.reported.size(), 1);
    EXPECT_EQ(source.reported[0].wentBackFrom, QStringLiteral("1.4.0"));
    EXPECT_TRUE(installer.installs.isEmpty());

    // A later offer of a newer version is picked up by the periodic check.
    offer(envelope(QStringLiteral("r15"), QStringLiteral("1.5.0"), artifactJson(QStringLiteral("/r14/tarvo-1.4.0-setup.exe"), newBytes)));
    waited.restart();
    while (installer.installs.isEmpty() && waited.elapsed() < 5000)
        tarvo::testing::processEvents();
    updater->stop();
    runTask(updater->check()); // lets a check that was running end before the updater goes
    ASSERT_EQ(installer.installs.size(), 1);
    EXPECT_EQ(installer.installs[0].release, QStringLiteral("r15"));
}

// An updater that goes while its check waits for a download that hangs: the download is stopped
// and the check has ended by the time the updater is gone (nothing left suspended, nothing
// installed, no part file).
TEST_F(TillUpdatesTest, GoingMidCheckStopsTheDownloadAndLeavesNoWorkBehind)
{
    TestHttpResponse hanging{200, newBytes};
    hanging.closeAfter = 5;
    hanging.stall = true;
    server.serve(QStringLiteral("/r14/tarvo-1.4.0-setup.exe"), hanging);
    offer(newRelease());
    auto updater = updaterRunning(QStringLiteral("1.3.0"));
    updater->start();
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(stagedNew() + QStringLiteral(".part")) && waited.elapsed() < 5000)
        tarvo::testing::processEvents();
    ASSERT_TRUE(QFileInfo::exists(stagedNew() + QStringLiteral(".part"))) << "the download never began";
    EXPECT_EQ(updater->backgroundTasks(), 1);

    waited.restart();
    updater.reset();
    EXPECT_LT(waited.elapsed(), TillUpdates::kTeardownWait.count()) << "the updater waited out its safety net";
    EXPECT_FALSE(QFileInfo::exists(stagedNew() + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(stagedNew()));
    tarvo::testing::processEvents();
    EXPECT_TRUE(installer.installs.isEmpty());
    EXPECT_TRUE(source.reported.isEmpty());
}

} // namespace
} // namespace tarvo::app_updater

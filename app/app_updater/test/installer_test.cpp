#include "app_updater/installer.h"
#include "app_updater/test/fake_installers.h"

#include "updates/files.h"
#include "testing/run_task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo::app_updater {
namespace {

using tarvo::testing::runTask;
using app_updater::testing::FakeInstallerPlatform;

const QString updateSwitches = QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /UPDATE=yes");

updates::Artifact artifactOf(const QByteArray& bytes)
{
    updates::Artifact artifact;
    artifact.platform = QStringLiteral("windows");
    artifact.arch = QStringLiteral("x64");
    artifact.kind = QStringLiteral("inno");
    artifact.url = QUrl(QStringLiteral("https://dl.example.com/tarvo-setup.exe"));
    artifact.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    artifact.size = bytes.size();
    return artifact;
}

TEST(InstallerParameters, SwitchesForAnUpdateARollBackAndAPreviousInstaller)
{
    EXPECT_EQ(installerParameters(false, QStringLiteral("C:\\logs\\r14.log"), std::nullopt),
              updateSwitches + QStringLiteral(" /LOG=\"C:\\logs\\r14.log\""));
    EXPECT_EQ(installerParameters(true, QStringLiteral("C:\\logs\\previous.log"), std::nullopt),
              updateSwitches + QStringLiteral(" /LOG=\"C:\\logs\\previous.log\" /ACCEPTTERMS=yes"));

    const PreviousInstaller previous{QStringLiteral("/stage/previous/tarvo-1.3.0-setup.exe"),
                                     artifactOf("the installer of 1.3.0")};
    EXPECT_EQ(installerParameters(false, QStringLiteral("C:\\logs\\r14.log"), previous),
              updateSwitches + QStringLiteral(" /LOG=\"C:\\logs\\r14.log\"")
                  + QStringLiteral(" /PREVIOUS=\"\\stage\\previous\\tarvo-1.3.0-setup.exe\" /PREVIOUSSHA256=")
                  + previous.artifact.sha256);
}

class WindowsInstallerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    const QByteArray bytes = "MZ an installer of 1.4.0";
    const QString file = dir.filePath(QStringLiteral("staging/r14/tarvo-setup.exe"));
    const QString logs = dir.filePath(QStringLiteral("logs"));
    std::shared_ptr<FakeInstallerPlatform::State> platform = std::make_shared<FakeInstallerPlatform::State>();
    WindowsInstaller installer{logs, QStringLiteral("x64"), std::make_unique<FakeInstallerPlatform>(platform)};
    updates::Release release{QStringLiteral("r14"), {}};

    void SetUp() override
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    InstallOutcome install(const updates::Artifact& artifact)
    {
        return runTask(installer.install(file, release, artifact, false, std::nullopt));
    }
};

TEST_F(WindowsInstallerTest, StartsACheckedTrustedInstallerWhileHoldingIt)
{
    EXPECT_EQ(install(artifactOf(bytes)), InstallOutcome::Started);
    ASSERT_EQ(platform->launches.size(), 1);
    const auto& launch = platform->launches[0];
    EXPECT_EQ(launch.path, QFileInfo(file).absoluteFilePath());
    EXPECT_FALSE(launch.elevate);
    EXPECT_TRUE(launch.heldWhileRunning);
    EXPECT_TRUE(platform->heldWhileChecking);
    EXPECT_EQ(platform->holding, 0);
    const QString log = QDir::toNativeSeparators(QDir(logs).filePath(QStringLiteral("r14.log")));
    EXPECT_EQ(launch.switches, updateSwitches + QStringLiteral(" /LOG=\"%1\"").arg(log));
    EXPECT_TRUE(QFileInfo(logs).isDir());
}

TEST_F(WindowsInstallerTest, OutcomesOfChecksAndLaunches)
{
    QByteArray changed = bytes;
    changed[3] = 'X';
    struct Case {
        const char* name;
        bool canHold;
        bool trusted;
        int launchResult;
        QByteArray expectedBytes; // what the artifact names
        InstallOutcome outcome;
        bool launched;
    };
    const Case cases[] = {
        {"declined elevation", true, true, errorCancelled, bytes, InstallOutcome::Declined, true},
        {"access denied", true, true, 5, bytes, InstallOutcome::Failed, true},
        {"not trusted", true, false, 0, bytes, InstallOutcome::Failed, false},
        {"changed after staging", true, true, 0, changed, InstallOutcome::Failed, false},
        {"cannot be held", false, true, 0, bytes, InstallOutcome::Failed, false},
    };
    for (const Case& c : cases) {
        platform->canHold = c.canHold;
        platform->trusted = c.trusted;
        platform->launchResult = c.launchResult;
        platform->launches.clear();
        EXPECT_EQ(install(artifactOf(c.expectedBytes)), c.outcome) << c.name;
        EXPECT_EQ(platform->launches.size(), c.launched ? 1 : 0) << c.name;
        EXPECT_EQ(platform->holding, 0) << c.name;
    }
}

TEST_F(WindowsInstallerTest, AFileErrorOfTheChecksIsPassedOnAfterLettingGo)
{
    QFile::remove(file);
    EXPECT_THROW(install(artifactOf(bytes)), updates::FileError);
    EXPECT_EQ(platform->holding, 0);
    EXPECT_TRUE(platform->launches.isEmpty());
}

TEST_F(WindowsInstallerTest, GoingBackAcceptsTheTermsAndLogsAsPrevious)
{
    EXPECT_EQ(runTask(installer.goBack(file, artifactOf(bytes))), InstallOutcome::Started);
    ASSERT_EQ(platform->launches.size(), 1);
    const QString log = QDir::toNativeSeparators(QDir(logs).filePath(QStringLiteral("previous.log")));
    EXPECT_EQ(platform->launches[0].switches,
              updateSwitches + QStringLiteral(" /LOG=\"%1\" /ACCEPTTERMS=yes").arg(log));
}

#ifndef _WIN32
TEST(SystemInstallerPlatform, RefusesToInstallAndNeverRunsTheFile)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QByteArray script = "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\n";
    const QString file = dir.filePath(QStringLiteral("tarvo-setup.exe"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(script);
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner);
    }
    WindowsInstaller installer(dir.filePath(QStringLiteral("logs")), QStringLiteral("x64"));
    try {
        runTask(installer.install(file, updates::Release{QStringLiteral("r14"), {}}, artifactOf(script), false,
                                  std::nullopt));
        ADD_FAILURE() << "installed";
    } catch (const InstallUnsupported& e) {
        EXPECT_EQ(e.toString(), QStringLiteral("InstallUnsupported: Installing is not supported on this platform"));
    }
    EXPECT_THROW(runTask(installer.goBack(file, artifactOf(script))), InstallUnsupported);
    EXPECT_FALSE(QFile::exists(marker));
}
#endif

} // namespace
} // namespace tarvo::app_updater

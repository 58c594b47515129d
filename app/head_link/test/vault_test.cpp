/*
 * Checks a vault backed by the desktop's Secret Service, a vault held in memory, and where a local
 * till code is kept and how it is read. The Secret Service tests come in two halves, because the
 * bus address and the data folders reach a process through its environment. A parent test prepares
 * a private bus and starts this same program again with a filter for one child test. The child
 * does the real checks there, and the parent judges it by exit code and output. A mark in the
 * environment tells the halves apart, and each skips itself in the wrong kind of run.
 */
#include "core/base64.h"
#include "head_link/head_vault.h"
#include "head_link/local_till_code.h"
#include "head_link/shell_state.h"

#include "testing/dbus/secret_service.h"
#include "testing/enrol/enrol_head.h"
#include "testing/head_link/in_memory_vault.h"
#include "testing/run_task.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::head_link;
using namespace std::chrono_literals;
using tarvo::testing::runTask;

namespace {

// Set by the tests below for the runs of this program that they start.
const char* const kChildMark = "TARVO_VAULT_CHILD";

// Only a VaultError becomes text; an exception of another type passes through and fails the test.
// A task that succeeds gives "no failure", which matches none of the expected messages.
QString vaultFailure(QCoro::Task<void> task)
{
    try {
        runTask(std::move(task));
    } catch (const VaultError& e) {
        return e.message();
    }
    return QStringLiteral("no failure");
}

// Drops the value read, so that a read fits the void task vaultFailure takes.
QCoro::Task<void> readOnly(HeadVault* vault, QString key)
{
    auto reading = vault->read(std::move(key));
    co_await std::move(reading);
}

// Runs one test of this program in a process of its own with `env`; gives its exit code and output.
std::pair<int, QString> runChild(const QString& test, QProcessEnvironment env)
{
    // `env` is this function's own copy, so the mark reaches the child without changing the
    // caller's environment.
    env.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    // Error output is merged in, so a failed check in the parent can print everything the child
    // said.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    // The limit is two minutes. A child that overruns is killed and waited for, so it is gone
    // before QProcess is destroyed, and -1 cannot be mistaken for success.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        return {-1, QString::fromUtf8(child.readAll())};
    }
    return {child.exitCode(), QString::fromUtf8(child.readAll())};
}

// Only the presence of the variable counts, not its value.
bool isChild()
{
    return qEnvironmentVariableIsSet(kChildMark);
}

// Every file under `folder` whose bytes contain one of `needles`.
QStringList filesHolding(const QString& folder, const QList<QByteArray>& needles)
{
    QStringList found;
    // Hidden files are included because desktop data often lies in dot folders. Symbolic links to
    // folders are not followed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        // A file is listed once for each needle it holds, so its name can appear several times.
        for (const QByteArray& needle : needles) {
            if (bytes.contains(needle))
                found.append(file);
        }
    }
    return found;
}

} // namespace

// ---- in the processes started below ----------------------------------------------------------

TEST(SecureStorageVaultChild, RoundTripAndNoSecretInFiles)
{
    // Without the mark the test would work on the session bus of whoever runs the program, so it
    // skips itself.
    if (!isChild())
        GTEST_SKIP() << "runs inside SecureStorageVault.RoundTripsAgainstTheSecretService";
    SecureStorageVault vault;
    EXPECT_EQ(vault.service(), QStringLiteral("Tarvo Work"));
    // Neither reading nor removing a name that was never written is an error.
    EXPECT_EQ(runTask(vault.read(QStringLiteral("never.written"))), std::nullopt);
    runTask(vault.remove(QStringLiteral("never.written")));
    // The accented letter checks that text beyond ASCII comes back unchanged.
    runTask(vault.write(QStringLiteral("k"), QStringLiteral("first \u00e9")));
    EXPECT_EQ(runTask(vault.read(QStringLiteral("k"))), QStringLiteral("first \u00e9"));
    // Writing to the same name replaces the old value.
    runTask(vault.write(QStringLiteral("k"), QStringLiteral("second")));
    EXPECT_EQ(runTask(vault.read(QStringLiteral("k"))), QStringLiteral("second"));
    // Entries belong to a service name, so the same key under another service finds nothing.
    EXPECT_EQ(runTask(SecureStorageVault(QStringLiteral("Another service")).read(QStringLiteral("k"))), std::nullopt);
    runTask(vault.remove(QStringLiteral("k")));
    EXPECT_EQ(runTask(vault.read(QStringLiteral("k"))), std::nullopt);

    // A member phone enrols by code and keeps its state in the vault; no secret reaches a file.
    tarvo::testing::EnrolCompany company;
    tarvo::testing::TestEnrolHead head(&company);
    const auto code = head.issue(tarvo::testing::EnrolOffer{sync::DeviceRole::Member, std::nullopt,
                                                           QStringLiteral("person-1")});
    auto keys = std::make_shared<const device_keys::SoftwareDeviceKeys>();
    auto serving = head.serveNext();
    const ShellState state = runTask(enrolPhone(code.toString(), nullptr, keys, QStringLiteral("Phone")));
    // Lets the head finish its side before the state is stored and the files are searched.
    runTask(std::move(serving));
    runTask(state.save(&vault));
    const auto loaded = runTask(ShellState::load(&vault, keys));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->toJson(), state.toJson());

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // These two checks give the search below its meaning. If the keyring kept its store elsewhere,
    // finding no secret in this folder would prove nothing.
    ASSERT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    ASSERT_TRUE(QFile::exists(QDir(data).filePath(QStringLiteral("keyrings/login.keyring"))))
        << "the keyring keeps its store inside the folder searched";
    const QByteArray secret = company.secret().secret();
    ASSERT_TRUE(state.keyRef.getIf<device_keys::SoftwareKeyRef>());
    const QByteArray scalar = state.keyRef.getIf<device_keys::SoftwareKeyRef>()->scalar;
    // Looks for the company secret and the phone's private scalar as raw bytes and in both base64
    // alphabets. The state's JSON holds the scalar in standard base64, so a plain copy of it in a
    // file would be found.
    const QList<QByteArray> needles{secret, base64::encodeUrl(secret).toLatin1(), base64::encode(secret).toLatin1(),
                                    scalar, base64::encode(scalar).toLatin1(),
                                    base64::encodeUrl(scalar).toLatin1()};
    EXPECT_EQ(filesHolding(qEnvironmentVariable("HOME"), needles), QStringList());
    // The data folder is searched separately because XDG_DATA_HOME need not lie inside HOME.
    EXPECT_EQ(filesHolding(data, needles), QStringList());
}

TEST(SecureStorageVaultChild, NoSecretService)
{
    if (!isChild())
        GTEST_SKIP() << "runs inside SecureStorageVault.FailsClearlyWithoutASecretService";
    SecureStorageVault vault;
    // Reading, writing and removing must each fail with a VaultError.
    const QString read = vaultFailure(readOnly(&vault, QStringLiteral("k")));
    const QString written = vaultFailure(vault.write(QStringLiteral("k"), QStringLiteral("v")));
    const QString removed = vaultFailure(vault.remove(QStringLiteral("k")));
    for (const QString& message : {read, written, removed}) {
        EXPECT_TRUE(message.startsWith(QStringLiteral("No secret service is available to "))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Secret Service"))) << message.toStdString();
        // The parent passes the expected reason in a variable, so this one test serves both kinds
        // of missing service.
        EXPECT_TRUE(message.contains(qEnvironmentVariable("TARVO_VAULT_MISSING"))) << message.toStdString();
    }
}

// ---- the tests proper -------------------------------------------------------------------------

TEST(SecureStorageVault, RoundTripsAgainstTheSecretService)
{
    // Keeps a marked run from starting further processes.
    if (isChild())
        GTEST_SKIP();
    tarvo::testing::PrivateSecretService service(true);
    ASSERT_TRUE(service.isReady()) << "dbus-daemon and gnome-keyring-daemon must start (scripts/setup installs them): "
                                   << service.log().toStdString();
    const auto [code, output] = runChild(QStringLiteral("SecureStorageVaultChild.RoundTripAndNoSecretInFiles"),
                                         service.environment());
    EXPECT_EQ(code, 0) << output.toStdString();
    // Exit code 0 alone is not enough: GoogleTest also returns it when the test skipped itself or
    // the filter matched nothing. Only a test that really ran and passed gives this line.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

TEST(SecureStorageVault, FailsClearlyWithoutASecretService)
{
    if (isChild())
        GTEST_SKIP();
    // A session bus on which nobody offers the Secret Service.
    tarvo::testing::PrivateSecretService bare(false);
    ASSERT_TRUE(bare.isReady());
    QProcessEnvironment bus = bare.environment();
    bus.insert(QStringLiteral("TARVO_VAULT_MISSING"), QStringLiteral("nothing on the D-Bus session bus offers org.freedesktop.secrets"));
    const auto [code, output] = runChild(QStringLiteral("SecureStorageVaultChild.NoSecretService"), bus);
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();

    // No session bus at all.
    QProcessEnvironment none = bare.environment();
    // Replaces the private bus's address with a path named no-bus, so connecting itself fails. The
    // other settings stay as in the first run, and only the expected reason changes with it.
    none.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bare.path(QStringLiteral("no-bus")));
    none.insert(QStringLiteral("TARVO_VAULT_MISSING"), QStringLiteral("no D-Bus session bus"));
    const auto [code2, output2] = runChild(QStringLiteral("SecureStorageVaultChild.NoSecretService"), none);
    EXPECT_EQ(code2, 0) << output2.toStdString();
}

TEST(InMemoryVaultTest, KeepsAndFails)
{
    tarvo::testing::InMemoryVault vault;
    runTask(vault.write(QStringLiteral("a"), QStringLiteral("1")));
    EXPECT_EQ(runTask(vault.read(QStringLiteral("a"))), QStringLiteral("1"));
    runTask(vault.remove(QStringLiteral("a")));
    // Removing the same name a second time must pass quietly.
    runTask(vault.remove(QStringLiteral("a")));
    EXPECT_EQ(runTask(vault.read(QStringLiteral("a"))), std::nullopt);
    // The key is absent by now, yet the read throws with this text instead of returning nothing: a
    // set failure comes before the lookup.
    vault.failure = QStringLiteral("locked");
    EXPECT_EQ(vaultFailure(readOnly(&vault, QStringLiteral("a"))), QStringLiteral("locked"));
}

TEST(LocalTillCodeTest, Folder)
{
    // A given local folder gets "Tarvo" appended. If it is missing or empty, the second folder is
    // used as it stands.
    EXPECT_EQ(LocalTillCode::folderFor(QStringLiteral("/users/a/local"), QStringLiteral("/own")),
              QStringLiteral("/users/a/local/Tarvo"));
    EXPECT_EQ(LocalTillCode::folderFor(std::nullopt, QStringLiteral("/own")), QStringLiteral("/own"));
    EXPECT_EQ(LocalTillCode::folderFor(QString(), QStringLiteral("/own")), QStringLiteral("/own"));

    // Test mode points QStandardPaths away from the user's real folders. It is a global switch, so
    // it is turned off as soon as the path has been worked out.
    QStandardPaths::setTestModeEnabled(true);
    const LocalTillCode mine = LocalTillCode::forThisUser();
    QStandardPaths::setTestModeEnabled(false);
    const QFileInfo folder(QFileInfo(mine.path()).absolutePath());
    EXPECT_EQ(QFileInfo(mine.path()).fileName(), QStringLiteral("local-till.code"));
    EXPECT_FALSE(mine.path().startsWith(QDir::tempPath())) << "never a folder other users can write to";
    // No code has been written yet, so the folder must exist once forThisUser has returned.
    EXPECT_TRUE(folder.isDir());
    // None of these three bits may be set: no writing by group or others and no reading by others.
    // Reading by the group is not tested.
    EXPECT_EQ(folder.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ReadOther),
              QFileDevice::Permissions());
}

TEST(LocalTillCodeTest, Reading)
{
    QTemporaryDir dir;
    // Each call overwrites the same file, and closes it before reading so that the buffered bytes
    // are on disk.
    const auto codeIn = [&](const QByteArray& bytes) -> std::optional<QString> {
        const QString path = dir.filePath(QStringLiteral("local-till.code"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        return runTask(LocalTillCode(path).read());
    };
    // A missing file means there is no code and is not an error.
    EXPECT_EQ(runTask(LocalTillCode(dir.filePath(QStringLiteral("missing"))).read()), std::nullopt);
    EXPECT_EQ(codeIn("{\"t\":\"enrol\"}\n"), QStringLiteral("{\"t\":\"enrol\"}"));
    // Blanks, tabs and line ends are removed on both sides, which leaves the four letters of
    // "code".
    EXPECT_EQ(codeIn("\r\n  code \t\r\n"), QStringLiteral("code"));
    // A file that is empty or holds only white space counts the same as a missing one.
    EXPECT_EQ(codeIn(""), std::nullopt);
    EXPECT_EQ(codeIn(" \n\t "), std::nullopt);
    // The bytes FF and FE never occur in UTF-8, so reading must throw and not return text with
    // replacement characters.
    EXPECT_THROW(codeIn("\xff\xfe"), FormatError);
}

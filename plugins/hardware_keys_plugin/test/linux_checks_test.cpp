// The Linux checks against a private D-Bus session bus started here, a settings file and device
// paths chosen by the test.
#include "plugins/hardware_keys_plugin/hardware_keys_plugin.h"
#include "plugins/hardware_keys_plugin/linux/linux_platform_checks.h"

#include "embedding/in_process_messenger.h"
#include "testing/run_task.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using device_keys::SessionScreenLockerCheck;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;

namespace {

// A session bus of the test's own, stopped when the test ends.
class PrivateBus {
public:
    // Starts dbus-daemon in the foreground, so that it stays this object's child, and reads the
    // address it prints. A failed start leaves `address` empty, which the tests assert on before
    // they go further.
    PrivateBus()
    {
        m_daemon.setProgram(QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork"),
                               QStringLiteral("--nopidfile")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000))
            return;
        // Output may arrive in pieces, so this goes on until a whole line is there; 5 s without
        // new data, or the daemon's end, stops it too.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Qt keeps named connections for the whole process. Without this, the next PrivateBus
        // would get the old "test-owner" connection, which leads to a stopped daemon.
        if (m_owner)
            QDBusConnection::disconnectFromBus(QStringLiteral("test-owner"));
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }
    // Takes `service` on the bus from a connection of the test's own.
    bool own(const QString& service)
    {
        // A second call on the same bus gets the same connection back, so one disconnect in the
        // destructor is enough.
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("test-owner"));
        m_owner = true;
        return bus.isConnected() && bus.registerService(service);
    }

    QString address;

private:
    QProcess m_daemon;
    bool m_owner = false;
};

bool checkOnce(SessionScreenLockerCheck& check)
{
    return runTask(check.check());
}

// Waits for a worker that the check gave up on, so that no test leaves one behind.
void waitForWorker(const SessionScreenLockerCheck& check)
{
    QElapsedTimer clock;
    clock.start();
    while (check.isAsking() && clock.elapsed() < 10000)
        processEvents();
    // The future can be finished a moment before its pool thread is idle again; waiting for the
    // pool as well keeps the thread count exact for a test that reads it.
    QThreadPool::globalInstance()->waitForDone(10000);
}

} // namespace

TEST(SessionScreenLocker, ALockerNameOnTheBusCounts)
{
    for (const QString& service : device_keys::screenLockerServices()) {
        SCOPED_TRACE(service.toStdString());
        // A new bus for each name, so that a locker name taken in the previous round cannot make
        // this one pass.
        PrivateBus bus;
        ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
        SessionScreenLockerCheck check([&bus] { return bus.address; });
        EXPECT_FALSE(checkOnce(check));
        ASSERT_TRUE(bus.own(service));
        // The same check object is asked again: the first run has finished, so it puts a new
        // question to the bus and does not repeat the earlier false.
        EXPECT_TRUE(checkOnce(check));
    }
}

TEST(SessionScreenLocker, AnotherNameDoesNotCount)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    ASSERT_TRUE(bus.own(QStringLiteral("org.example.NotALocker")));
    SessionScreenLockerCheck check([&bus] { return bus.address; });
    EXPECT_FALSE(checkOnce(check));
}

TEST(SessionScreenLocker, NoSessionBusIsFalseWithoutWaiting)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        QString address;
    } cases[] = {
        {"no address", QString()},
        {"no socket at the address", QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("missing"))},
        {"not a bus address", QStringLiteral("nonsense")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is 2000 ms and the answer must come sooner, so a false that merely came from
        // the time-out would fail the test. With no address not even a worker starts; the other
        // two cases fail while connecting.
        SessionScreenLockerCheck check([&c] { return c.address; }, 2000ms);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(checkOnce(check));
        EXPECT_LT(clock.elapsed(), 2000);
        waitForWorker(check);
    }
}

TEST(SessionScreenLocker, ABusThatNeverAnswersIsFalseAfterTheTimeOutAndIsAskedOnce)
{
    QTemporaryDir dir;
    // A socket that listens but never speaks D-Bus: the worker reaches it and then hangs, unlike
    // with a missing socket, where it fails at once.
    auto silent = std::make_unique<QLocalServer>();
    const QString path = dir.filePath(QStringLiteral("bus"));
    ASSERT_TRUE(silent->listen(path));
    SessionScreenLockerCheck check([path] { return QStringLiteral("unix:path=") + path; }, 200ms);

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(checkOnce(check));
    // The lower bound lies under the 200 ms limit because Qt's default timers may fire a little
    // early; the upper one leaves room for a slow machine.
    EXPECT_GE(clock.elapsed(), 150);
    EXPECT_LT(clock.elapsed(), 1500);
    // The worker still waits on the silent bus; the next check waits for that one instead of
    // starting another.
    ASSERT_TRUE(check.isAsking());
    EXPECT_FALSE(checkOnce(check));
    // One busy thread after two checks shows that the second one joined the first one's worker. A
    // worker left behind by an earlier test would spoil this count.
    EXPECT_EQ(QThreadPool::globalInstance()->activeThreadCount(), 1);

    // Closing the server ends the silent connection, which lets the stuck worker fail and finish.
    silent.reset();
    waitForWorker(check);
    EXPECT_FALSE(check.isAsking());
}

TEST(ManagedScreenLock, TheMachineWideSettingDecides)
{
    QTemporaryDir dir;
    const struct {
        const char* name;
        const char* content; // null: no file
        bool managed;
    } cases[] = {
        {"set to true", "[screenLock]\nmanagedElsewhere=true\n", true},
        {"set to false", "[screenLock]\nmanagedElsewhere=false\n", false},
        {"another key", "[screenLock]\nother=true\n", false},
        {"no file", nullptr, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own path, settings-1.conf to settings-4.conf, so the "no file" case
        // really finds nothing and no case reads settings kept from another.
        const QString path = dir.filePath(QStringLiteral("settings-%1.conf").arg(++n));
        if (c.content) {
            // The file object ends with this block, which writes out and closes the file before
            // the check reads it.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.content);
        }
        EXPECT_EQ(device_keys::screenLockManagedElsewhere(path), c.managed);
    }
    // The organisation becomes the folder and the application the file name; only the end is
    // compared, as the system folder before it can differ.
    EXPECT_TRUE(device_keys::systemSettingsPath().endsWith(QStringLiteral("Tarvo/Tarvo Work.conf")));
}

TEST(TpmProbe, OnlyADeviceThatOpensCounts)
{
    QTemporaryDir dir;
    // A plain file with the real device's name: the kind of file decides, not what it is called.
    QFile plain(dir.filePath(QStringLiteral("tpmrm0")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Stands in for the TPM, since /dev/null can be opened for reading and writing without special
    // rights or hardware.
    EXPECT_TRUE(device_keys::tpmResourceManagerOpens(QStringLiteral("/dev/null"))); // a character device
    EXPECT_FALSE(device_keys::tpmResourceManagerOpens(plain.fileName()));
    EXPECT_FALSE(device_keys::tpmResourceManagerOpens(dir.path()));
    EXPECT_FALSE(device_keys::tpmResourceManagerOpens(dir.filePath(QStringLiteral("missing"))));
}

TEST(LinuxPlatformChecks, SupportOverTheChannel)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    QTemporaryDir dir;
    // Only the path is set here. The file does not exist until the second question, so the first
    // one finds neither a locker nor a setting.
    const QString settings = dir.filePath(QStringLiteral("Tarvo Work.conf"));

    tarvo::embedding::InProcessMessenger messenger;
    tarvo::embedding::PluginRegistry registry(messenger.plugins());
    device_keys::LinuxPlatformChecks::Settings s;
    s.busAddress = [&bus] { return bus.address; };
    s.settingsPath = settings;
    s.tpmPath = QStringLiteral("/dev/null");
    device_keys::HardwareKeysPlugin::registerWith(registry.registrarFor(QStringLiteral("HardwareKeysPluginCApi")),
                                                  std::make_unique<device_keys::LinuxPlatformChecks>(s));
    const tarvo::embedding::MethodChannel channel(messenger.application(), QStringLiteral("app.tarvo/device_keys"));
    const auto support = [&channel] {
        return runTask(channel.invoke(QStringLiteral("support"))).value();
    };
    using tarvo::embedding::EncodableMap;
    // "hardware" is true in all three answers because the device path is /dev/null; only
    // "available" follows the steps of this test.
    EXPECT_TRUE(support() == EncodableMap({{"available", false}, {"hardware", true}}));

    // The bus still has no locker, so "available" can turn true only through the second check, the
    // managed-lock setting.
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[screenLock]\nmanagedElsewhere=true\n");
    file.close();
    EXPECT_TRUE(support() == EncodableMap({{"available", true}, {"hardware", true}}));

    // With the setting gone again, a true answer has to come from the locker name on the bus.
    file.remove();
    ASSERT_TRUE(bus.own(QStringLiteral("org.freedesktop.ScreenSaver")));
    EXPECT_TRUE(support() == EncodableMap({{"available", true}, {"hardware", true}}));
}

TEST(SessionScreenLocker, TheSessionBusAddressComesFromTheEnvironment)
{
    // The environment belongs to the whole process, so both values are kept and put back at the
    // end for the tests that follow.
    const QByteArray savedAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir runtime;

    // An address from the variable is returned as it stands; nothing looks for a socket at that
    // path.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus");
    EXPECT_EQ(device_keys::sessionBusAddress(), QStringLiteral("unix:path=/run/user/1000/bus"));

    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(device_keys::sessionBusAddress(), QString()); // no per-user bus socket there
    // Listening creates the socket file, and its existence is what turns the empty result into an
    // address.
    QLocalServer socket;
    ASSERT_TRUE(socket.listen(runtime.filePath(QStringLiteral("bus"))));
    EXPECT_EQ(device_keys::sessionBusAddress(), QStringLiteral("unix:path=") + runtime.filePath(QStringLiteral("bus")));

    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(device_keys::sessionBusAddress(), QString());

    // qgetenv gives a null array for a variable that was not set and an empty one for a variable
    // set to nothing; testing for null restores each as it was.
    const auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("DBUS_SESSION_BUS_ADDRESS", savedAddress);
    restore("XDG_RUNTIME_DIR", savedRuntime);
}

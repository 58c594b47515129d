// The program's start as a person waits for it: the real program (runner/tarvo_app) started as a
// process until its first page has been painted, beside its floor started the same way in the
// same run: a bare Qt window over the same platform plus the opening of a SQLCipher database with
// its key (this program again, as a child that does only that). Each iteration starts the floor
// and then the program, so the two meet the same load of a shared machine (paired runs).
// - BM_TillStart: an enrolled till lying beside its head ("Tarvo Head/Tarvo Work") until the
//   cashier PIN page shows its roster; the till opens its database, waits for its one sync
//   attempt with the head and builds its container first.
// - BM_PersonStart: an owner's enrolled device until the person shell is painted.
// - BM_PersonMemory: the owner's device 8 s after the shell, resident memory of the program and
//   of every process it started (the embedded browser's helpers), beside the floor's at the
//   same time.
// Ratios are reported as counters (time: program over floor; memory the same).
//
// What the program needs of a desktop it gets from the set-up, once per run and not timed: a
// D-Bus session bus of its own with the GNOME keyring's Secret Service (unlocked) and a name
// owner for org.freedesktop.ScreenSaver (the screen-lock gate asks for one), and the test head
// program on loopback. The first start of each device joins (the till with the code the head
// left, the owner with a join link; the probe presses the buttons a person would), and every
// timed start finds the stored enrolment. The program learns nothing of the benchmark: a Qt
// generic plug-in (start_probe.cpp) loaded through QT_QPA_GENERIC_PLUGINS says when the page
// is painted and how much memory the process holds then. BM_PersonStart and BM_PersonMemory run
// with the back office offered by the head (argument 1: it is the owner's first page, so the
// browser engine starts at once) and without it (0). For a profile of the starts, set
// TARVO_START_WRAPPER to a command that runs the program (a profiler and its options).

#include "bench/program_start/resident_memory.h"
#include "testing/dbus/private_bus.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const char* const kFloorFlag = "--floor-child=";
const QByteArray kFloorKey = QByteArray(32, '\x5a');
constexpr std::chrono::milliseconds kGiveUp = 90s;
constexpr std::chrono::milliseconds kSettle = 8s;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Runs the event loop until `done` holds or `timeout` passes; false on the time-out.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    QTimer wake;
    wake.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// ---- processes -----------------------------------------------------------------------------

QList<qint64> childrenOf(qint64 pid)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 candidate = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(candidate));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // "pid (name) state ppid ...": the name may hold blanks, so read after its last ')'.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            children << candidate;
    }
    return children;
}

QList<qint64> treeOf(qint64 pid)
{
    QList<qint64> tree{pid};
    for (qsizetype i = 0; i < tree.size(); ++i)
        tree << childrenOf(tree[i]);
    return tree;
}

// What a start showed: when its page was painted (ms after the launch), the process's resident
// memory then, and (when asked to wait) the memory of the process and of its helpers later.
struct StartResult {
    QString failure;
    double ms = 0;
    double kibAtPage = 0;
    double kibLater = 0;
    double helpersKibLater = 0;
    int helpers = 0;
};

void stopTree(QProcess& child)
{
    const QList<qint64> tree = child.state() == QProcess::NotRunning ? QList<qint64>{} : treeOf(child.processId());
    if (child.state() != QProcess::NotRunning) {
        child.terminate();
        if (!child.waitForFinished(10000)) {
            child.kill();
            child.waitForFinished(5000);
        }
    }
    // Helpers that outlived their parent.
    for (qsizetype i = 1; i < tree.size(); ++i)
        ::kill(pid_t(tree[i]), SIGKILL);
}

// Starts `program` with `arguments` and `environment` and waits for the probe's line.
StartResult startOnce(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                      bool waitForMemory)
{
    StartResult result;
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray said;
    QByteArray errors;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] { said += child.readAllStandardOutput(); });
    QObject::connect(&child, &QProcess::readyReadStandardError, [&] { errors += child.readAllStandardError(); });
    // A profiler may wrap the program (TARVO_START_WRAPPER="perf record -g -o start.data --").
    QStringList command = QString::fromLocal8Bit(qgetenv("TARVO_START_WRAPPER")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << program << arguments;
    const qint64 launched = monotonicNs();
    child.start(command.takeFirst(), command);
    const auto ready = [&] {
        for (const QByteArray& line : said.split('\n')) {
            if (line.startsWith("ready "))
                return true;
        }
        return false;
    };
    pumpUntil([&] { return ready() || child.state() == QProcess::NotRunning; }, kGiveUp);
    QList<QByteArray> words;
    for (const QByteArray& line : said.split('\n')) {
        if (line.startsWith("ready "))
            words = line.split(' ');
    }
    if (words.size() != 3) {
        result.failure = QStringLiteral("no page from %1 (%2, exit %3): %4 %5")
                             .arg(program,
                                  child.state() == QProcess::NotRunning ? QStringLiteral("ended")
                                                                        : QStringLiteral("still running"))
                             .arg(child.exitCode())
                             .arg(QString::fromUtf8(said.right(400)), QString::fromUtf8(errors.right(1500)));
        stopTree(child);
        errors += child.readAllStandardError();
        // The whole of what the program said, for a look at why.
        QFile log(QDir::temp().filePath(QStringLiteral("program_start_failure.log")));
        if (log.open(QIODevice::WriteOnly))
            log.write(said + "\n---\n" + errors);
        return result;
    }
    result.ms = double(words[1].toLongLong() - launched) / 1e6;
    result.kibAtPage = double(words[2].toLongLong());
    if (waitForMemory) {
        pumpUntil([] { return false; }, kSettle);
        if (child.state() == QProcess::NotRunning) {
            errors += child.readAllStandardError();
            QFile log(QDir::temp().filePath(QStringLiteral("program_start_failure.log")));
            if (log.open(QIODevice::WriteOnly))
                log.write(said + "\n---\n" + errors);
            result.failure = QStringLiteral("%1 ended (exit %2) before its memory was read").arg(program).arg(child.exitCode());
            return result;
        }
        const QList<qint64> tree = treeOf(child.processId());
        result.kibLater = double(tarvo::bench::residentKib(QString::number(tree.value(0))));
        for (qsizetype i = 1; i < tree.size(); ++i)
            result.helpersKibLater += double(tarvo::bench::residentKib(QString::number(tree[i])));
        result.helpers = int(tree.size() - 1);
    }
    stopTree(child);
    return result;
}

// ---- the desktop the program runs on -------------------------------------------------------

QString freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return QString::number(probe.serverPort());
}

bool waitForName(const QString& address, const QString& name)
{
    QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("start-bench-probe"));
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 10000) {
        if (probe.isConnected() && probe.interface()->isServiceRegistered(name))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// One device's home: its folders, its own secret service name and the environment it runs in.
struct Profile {
    QString root;
    QString service;

    QString path(const QString& name) const { return QDir(root).filePath(name); }
    QString appData() const { return path(QStringLiteral("data/Tarvo/Tarvo Work")); }

    void make() const
    {
        for (const char* name : {"home", "data/Tarvo/Tarvo Work", "config/Tarvo", "cache"})
            QDir().mkpath(path(QString::fromLatin1(name)));
        QFile config(path(QStringLiteral("config/Tarvo/Tarvo Work.conf")));
        if (config.open(QIODevice::WriteOnly))
            config.write(QStringLiteral("[secrets]\nservice=%1\n").arg(service).toUtf8());
    }

    QProcessEnvironment environment(const QProcessEnvironment& base) const
    {
        QProcessEnvironment env = base;
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        return env;
    }
};

class Desktop {
public:
    Desktop()
    {
        m_till = Profile{m_dir.filePath(QStringLiteral("till")), QStringLiteral("Tarvo Work (bench till)")};
        m_person = Profile{m_dir.filePath(QStringLiteral("person")), QStringLiteral("Tarvo Work (bench person)")};
        m_till.make();
        m_person.make();
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!m_bus.isReady())
            throw std::runtime_error("no private D-Bus session bus: " + m_bus.log().toStdString());

        m_base = QProcessEnvironment::systemEnvironment();
        m_base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        m_base.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        m_base.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        m_base.remove(QStringLiteral("DISPLAY"));
        m_base.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_base.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The browser engine's sandbox refuses to run as root, as builders often do.
        if (::geteuid() == 0)
            m_base.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_base.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("tarvostartprobe"));
        m_base.insert(QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral(TARVO_PROBE_PLUGIN_PATH));

        QProcessEnvironment keyringEnv = m_till.environment(m_base);
        keyringEnv.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("keyring")));
        m_keyring.setProcessEnvironment(keyringEnv);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
                        {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        if (!m_keyring.waitForStarted(5000))
            throw std::runtime_error("gnome-keyring-daemon did not start");
        m_keyring.write("a keyring password\n");
        m_keyring.waitForBytesWritten(3000);
        m_keyring.closeWriteChannel();
        if (!waitForName(m_bus.address(), QStringLiteral("org.freedesktop.secrets")))
            throw std::runtime_error("no Secret Service on the private bus");

        // The screen locker the gate asks for: a name owner is all it looks for.
        m_locker = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("start-bench-locker")));
        if (!m_locker->isConnected() || !m_locker->registerService(QStringLiteral("org.freedesktop.ScreenSaver")))
            throw std::runtime_error("cannot own org.freedesktop.ScreenSaver on the private bus");

        startHead();
        makeFloorDatabase();

        // The till lies beside the head, so it starts as a till.
        const QString tillFolder = m_dir.filePath(QStringLiteral("Tarvo Head/Tarvo Work"));
        QDir().mkpath(tillFolder);
        m_tillProgram = QDir(tillFolder).filePath(QStringLiteral("tarvo_app"));
        if (!QFile::copy(QStringLiteral(TARVO_APP_PATH), m_tillProgram))
            throw std::runtime_error("cannot copy the program beside the head");

        // The first starts join: the till with the code the head left, the owner with the link.
        if (const StartResult first = till(); !first.failure.isEmpty())
            throw std::runtime_error("the till's first start: " + first.failure.toStdString());
        QFile ownerCode(m_dir.filePath(QStringLiteral("owner.code")));
        if (!ownerCode.open(QIODevice::ReadOnly))
            throw std::runtime_error("the head left no owner code");
        const QByteArray code = ownerCode.readAll().trimmed();
        const QString link = QStringLiteral("https://tarvo.work/join#")
            + QString::fromLatin1(code.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        const StartResult joined = startOnce(QStringLiteral(TARVO_APP_PATH), {link}, personEnvironment(), false);
        if (!joined.failure.isEmpty())
            throw std::runtime_error("the owner's first start: " + joined.failure.toStdString());
    }

    ~Desktop()
    {
        stopHead();
        m_locker.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("start-bench-locker"));
        QDBusConnection::disconnectFromBus(QStringLiteral("start-bench-probe"));
        m_keyring.terminate();
        if (!m_keyring.waitForFinished(3000))
            m_keyring.kill();
    }

    StartResult floor(bool waitForMemory = false)
    {
        QProcessEnvironment env = m_person.environment(m_base);
        env.insert(QStringLiteral("TARVO_PROBE_PAGE"), QStringLiteral("floor"));
        return startOnce(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFloorFlag) + m_floorDatabase},
                         env, waitForMemory);
    }

    StartResult till()
    {
        QProcessEnvironment env = m_till.environment(m_base);
        env.insert(QStringLiteral("TARVO_PROBE_PAGE"), QStringLiteral("till"));
        return startOnce(m_tillProgram, {}, env, false);
    }

    StartResult person(bool waitForMemory = false)
    {
        return startOnce(QStringLiteral(TARVO_APP_PATH), {}, personEnvironment(), waitForMemory);
    }

    // Whether the head offers the owner its back office (the owner's first page when it does).
    // The head starts again with the setting in its state; one untimed start lets the device
    // learn it.
    QString offerBackOffice(bool offer)
    {
        if (offer == m_backOffice)
            return {};
        stopHead();
        const QString path = m_dir.filePath(QStringLiteral("head/state/head.json"));
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the head's state");
        file.write(offer ? "{\"backOffice\": true}" : "{\"backOffice\": false}");
        file.close();
        startHead();
        m_backOffice = offer;
        // Long enough for the device to read the head's answer and keep it.
        return person(true).failure;
    }

private:
    QProcessEnvironment personEnvironment() const
    {
        QProcessEnvironment env = m_person.environment(m_base);
        env.insert(QStringLiteral("TARVO_PROBE_PAGE"), QStringLiteral("person"));
        return env;
    }

    void stopHead()
    {
        if (m_head.state() != QProcess::NotRunning) {
            m_head.terminate();
            if (!m_head.waitForFinished(10000))
                m_head.kill();
        }
    }

    void startHead()
    {
        if (m_port.isEmpty())
            m_port = freePort();
        const QString codeFile = QDir(m_till.appData()).filePath(QStringLiteral("local-till.code"));
        m_head.setProcessChannelMode(QProcess::MergedChannels);
        m_head.start(QStringLiteral(TARVO_TEST_HEAD_PATH),
                     {QStringLiteral("--port"), m_port, QStringLiteral("--data"), m_dir.filePath(QStringLiteral("head")),
                      QStringLiteral("--code-file"), codeFile, QStringLiteral("--person-code-file"),
                      m_dir.filePath(QStringLiteral("owner.code")), QStringLiteral("--person-role"), QStringLiteral("owner")});
        QByteArray said;
        QObject::connect(&m_head, &QProcess::readyRead, [&] { said += m_head.readAll(); });
        pumpUntil([&] { return said.contains("Ready.") || m_head.state() == QProcess::NotRunning; }, 60s);
        QObject::disconnect(&m_head, nullptr, nullptr, nullptr);
        if (!said.contains("Ready."))
            throw std::runtime_error("the test head did not start: " + said.toStdString());
    }

    void makeFloorDatabase()
    {
        m_floorDatabase = m_dir.filePath(QStringLiteral("floor.db"));
        sqlite3* db = nullptr;
        const QByteArray path = m_floorDatabase.toUtf8();
        const QByteArray keyPragma = "PRAGMA key = \"x'" + kFloorKey.toHex() + "'\"";
        if (sqlite3_open(path.constData(), &db) != SQLITE_OK
            || sqlite3_exec(db, keyPragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK
            || sqlite3_exec(db, "CREATE TABLE t (id TEXT PRIMARY KEY, v TEXT)", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            throw std::runtime_error("cannot make the floor's database");
        }
        sqlite3_close(db);
    }

    QTemporaryDir m_dir;
    tarvo::testing::PrivateBus m_bus;
    QProcess m_keyring;
    std::unique_ptr<QDBusConnection> m_locker;
    QProcess m_head;
    QProcessEnvironment m_base;
    Profile m_till;
    Profile m_person;
    QString m_tillProgram;
    QString m_floorDatabase;
    QString m_port;
    bool m_backOffice = true;
};

std::unique_ptr<Desktop> g_desktop;
std::string g_setUpFailure;

Desktop* desktop(benchmark::State& state)
{
    if (!g_desktop && g_setUpFailure.empty()) {
        try {
            g_desktop = std::make_unique<Desktop>();
        } catch (const std::exception& failure) {
            g_setUpFailure = failure.what();
        }
    }
    if (!g_desktop)
        state.SkipWithError(("the set-up failed: " + g_setUpFailure).c_str());
    return g_desktop.get();
}

// Paired starts: the floor, then the program; the program's time is the iteration's.
void pairedStarts(benchmark::State& state, const std::function<StartResult(Desktop&)>& program)
{
    Desktop* d = desktop(state);
    if (!d)
        return;
    double floorMs = 0;
    double programMs = 0;
    double floorKib = 0;
    double programKib = 0;
    for (auto _ : state) {
        const StartResult bare = d->floor();
        const StartResult ours = program(*d);
        for (const StartResult* r : {&bare, &ours}) {
            if (!r->failure.isEmpty()) {
                state.SkipWithError(r->failure.toStdString().c_str());
                return;
            }
        }
        floorMs += bare.ms;
        programMs += ours.ms;
        floorKib += bare.kibAtPage;
        programKib += ours.kibAtPage;
        state.SetIterationTime(ours.ms / 1e3);
    }
    const double n = double(state.iterations());
    state.counters["floor_ms"] = floorMs / n;
    state.counters["program_ms"] = programMs / n;
    state.counters["time_ratio"] = programMs / floorMs;
    state.counters["floor_MiB"] = floorKib / n / 1024;
    state.counters["program_MiB"] = programKib / n / 1024;
    state.counters["memory_ratio"] = programKib / floorKib;
}

void BM_TillStart(benchmark::State& state)
{
    pairedStarts(state, [](Desktop& d) { return d.till(); });
}

bool offerBackOffice(benchmark::State& state, Desktop& d)
{
    const bool offered = state.range(0) != 0;
    state.SetLabel(offered ? "back office offered" : "no back office");
    const QString failure = d.offerBackOffice(offered);
    if (!failure.isEmpty())
        state.SkipWithError(failure.toStdString().c_str());
    return failure.isEmpty();
}

// Arg 1: the head offers the back office (the owner's first page); 0: it does not.
void BM_PersonStart(benchmark::State& state)
{
    Desktop* d = desktop(state);
    if (!d || !offerBackOffice(state, *d))
        return;
    pairedStarts(state, [](Desktop& desktop) { return desktop.person(); });
}

void BM_PersonMemory(benchmark::State& state)
{
    Desktop* d = desktop(state);
    if (!d || !offerBackOffice(state, *d))
        return;
    for (auto _ : state) {
        const StartResult bare = d->floor(true);
        const StartResult ours = d->person(true);
        for (const StartResult* r : {&bare, &ours}) {
            if (!r->failure.isEmpty()) {
                state.SkipWithError(r->failure.toStdString().c_str());
                return;
            }
        }
        state.SetIterationTime(ours.ms / 1e3);
        state.counters["floor_MiB"] = bare.kibLater / 1024;
        state.counters["program_MiB"] = ours.kibLater / 1024;
        state.counters["helpers_MiB"] = ours.helpersKibLater / 1024;
        state.counters["helpers"] = ours.helpers;
        state.counters["memory_ratio"] = ours.kibLater / bare.kibLater;
    }
}

// The floor: a bare window on the same platform after opening a SQLCipher database with its key.
int runFloor(int argc, char** argv, const QString& database)
{
    QApplication application(argc, argv);
    sqlite3* db = nullptr;
    const QByteArray path = database.toUtf8();
    const QByteArray keyPragma = "PRAGMA key = \"x'" + kFloorKey.toHex() + "'\"";
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_exec(db, keyPragma.constData(), nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::printf("the floor's database did not open\n");
        return 1;
    }
    QMainWindow window;
    window.setObjectName(QStringLiteral("floor-window"));
    window.setWindowTitle(QStringLiteral("Tarvo Work"));
    window.resize(1280, 720);
    window.show();
    const int code = QApplication::exec();
    sqlite3_close(db);
    return code;
}

} // namespace

BENCHMARK(BM_TillStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PersonStart)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PersonMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith(kFloorFlag))
            return runFloor(argc, argv, QString::fromUtf8(argument.mid(qsizetype(qstrlen(kFloorFlag)))));
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_desktop.reset();
    return 0;
}

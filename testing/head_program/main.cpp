// The test head as a program, for trying the till by hand: serves one seeded company on
// loopback until SIGINT or SIGTERM.
#include "core/error.h"
#include "head_link/local_till_code.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/head_program/test_head_program.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler writes to end 1 and the notifier in main reads from end 0.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where very little may be called; write is allowed. It only passes the
// signal's number on as one byte, and the real work happens in the event loop.
void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void printLine(const QString& line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, because output to a pipe or file is otherwise held back until a buffer
    // fills.
    std::fflush(stdout);
}

// A failed start is reported on stderr and ends the event loop with status 1, which main returns.
// The program must outlive this task, which holds only a plain pointer.
QCoro::Task<void> run(tarvo::testing::HeadProgram* program)
{
    try {
        auto starting = program->start();
        co_await std::move(starting);
    } catch (const tarvo::Error& e) {
        std::fprintf(stderr, "tarvo_test_head: %s\n", qPrintable(e.toString()));
        QCoreApplication::exit(1);
        co_return;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvo_test_head: %s\n", e.what());
        QCoreApplication::exit(1);
        co_return;
    }
    // Reached only after start has finished, so whoever waits for the Ready line knows the summary
    // above it is complete.
    for (const QString& line : program->summary())
        printLine(line);
    printLine(QStringLiteral("Ready. Stop with Ctrl+C."));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Both names must be set before LocalTillCode::forThisUser is asked below, since the till's
    // own place depends on them.
    QCoreApplication::setOrganizationName(QStringLiteral("Tarvo"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvo Work"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A head for trying the till: one seeded company on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port of sessions (default 7474)."),
                                        QStringLiteral("port"), QStringLiteral("7474"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder that keeps the company (default: ./test-head-data)."),
                                        QStringLiteral("folder"), QStringLiteral("test-head-data"));
    // Has no default value, as the till's own place is worked out below only when the option is
    // not given.
    const QCommandLineOption codeOption(QStringLiteral("code-file"),
                                        QStringLiteral("Where to write the till code (default: the till's own place)."),
                                        QStringLiteral("path"));
    const QCommandLineOption personCodeOption(
        QStringLiteral("person-code-file"),
        QStringLiteral("Also write an enrolment code for a person device (phone mode) to this file."), QStringLiteral("path"));
    const QCommandLineOption personRoleOption(
        QStringLiteral("person-role"), QStringLiteral("Role of the person code and short code: owner, admin or member (default owner)."),
        QStringLiteral("role"), QStringLiteral("owner"));
    const QCommandLineOption relayOption(
        QStringLiteral("relay-port"),
        QStringLiteral("Also run a relay on 127.0.0.1 at this port and wait there for a device with a short code."),
        QStringLiteral("port"));
    const QCommandLineOption greetOption(
        QStringLiteral("greet-new-devices"),
        QStringLiteral("Send every device a notice shortly after its first look for notices. Any time, SIGUSR1 sends one."));
    const QCommandLineOption shopOption(
        QStringLiteral("shop"), QStringLiteral("Serve the larger shop of two branches, 240 products and five staff."));
    const QCommandLineOption codesOption(
        QStringLiteral("codes-folder"),
        QStringLiteral("With --shop: write a till code for each branch and a code for each person's device here."),
        QStringLiteral("folder"));
    parser.addOptions({portOption, dataOption, codeOption, personCodeOption, personRoleOption, relayOption, greetOption,
                       shopOption, codesOption});
    // Ends the process itself after --help or on an unknown option.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Text such as "abc" fails the conversion, while 65537 converts and is stopped by the range.
    // Without that check the cast to quint16 would turn it into port 1.
    if (!portOk || port == 0 || port > 65535) {
        std::fprintf(stderr, "tarvo_test_head: --port takes a number from 1 to 65535\n");
        return 2;
    }
    tarvo::testing::HeadProgramOptions options;
    options.port = quint16(port);
    // QDir only resolves the text against the working directory and needs nothing to exist there,
    // so the same call serves the options that name files.
    options.dataFolder = QDir(parser.value(dataOption)).absolutePath();
    // The same place the till reads on this machine (its organisation and application names).
    options.codeFile = parser.isSet(codeOption) ? QDir(parser.value(codeOption)).absolutePath()
                                                : tarvo::head_link::LocalTillCode::forThisUser().path();
    if (parser.isSet(personCodeOption))
        options.personCodeFile = QDir(parser.value(personCodeOption)).absolutePath();
    const auto role = tarvo::sync::deviceRoleFromName(parser.value(personRoleOption));
    // An unknown name and a role other than these three are refused alike, with status 2 as for a
    // bad port.
    if (!role || (*role != tarvo::sync::DeviceRole::Owner && *role != tarvo::sync::DeviceRole::Admin &&
                  *role != tarvo::sync::DeviceRole::Member)) {
        std::fprintf(stderr, "tarvo_test_head: --person-role takes owner, admin or member\n");
        return 2;
    }
    options.personRole = *role;
    // Without the option, relayPort keeps the default it has in HeadProgramOptions.
    if (parser.isSet(relayOption)) {
        bool relayOk = false;
        const uint relayPort = parser.value(relayOption).toUInt(&relayOk);
        if (!relayOk || relayPort == 0 || relayPort > 65535) {
            std::fprintf(stderr, "tarvo_test_head: --relay-port takes a number from 1 to 65535\n");
            return 2;
        }
        options.relayPort = quint16(relayPort);
    }
    options.greetNewDevices = parser.isSet(greetOption);
    options.shop = parser.isSet(shopOption);
    if (parser.isSet(codesOption))
        options.codesFolder = QDir(parser.value(codesOption)).absolutePath();

    // Made before the notifier and the signal handlers, as both need open descriptors.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        std::perror("tarvo_test_head: socketpair");
        return 1;
    }
    // Declared ahead of the notifier so that its lambda can capture the pointer by reference; it
    // is filled further down, before the event loop starts.
    std::unique_ptr<tarvo::testing::HeadProgram> program;
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&program] {
        // Stays 0 if the read fails, which counts as a request to stop.
        char byte = 0;
        // Takes one byte per activation. If more signals are waiting, the notifier fires again for
        // the next one.
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        if (byte != char(SIGUSR1)) {
            QCoreApplication::quit();
            return;
        }
        // A notice for every device, to try notifications by hand.
        const QString time = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
        // An exception must not leave the slot, as Qt does not carry it through the event loop. A
        // failed notice is printed and the head keeps running.
        try {
            const qint64 id = tarvo::testing::addNotice(program->services(), QStringLiteral("A notice from the head"),
                                                        QStringLiteral("Sent at %1.").arg(time), QStringLiteral("phone"));
            printLine(QStringLiteral("Notice %1 published.").arg(id));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tarvo_test_head: no notice: %s\n", e.what());
        }
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted carry on after a signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    // From here on these signals no longer end the process by themselves; each becomes a byte for
    // the notifier.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGUSR1, &action, nullptr);

    int status = 0;
    {
        program = std::make_unique<tarvo::testing::HeadProgram>(options);
        // Starts from inside the event loop, because QCoreApplication::exit does nothing before
        // exec runs. Called directly, a start that failed at once would leave the loop running
        // with no head.
        QTimer::singleShot(0, &app, [&program] { tarvo::fireAndForget(run(program.get()), QStringLiteral("Starting the test head")); });
        // Gives 0 after quit from a stop signal and 1 after a failed start.
        status = QCoreApplication::exec();
        // Destroyed while the application object still exists, so that the events its closing
        // leaves behind can be handled below.
        program.reset();
    }
    // Lets the serving tasks of the connections just closed come to their end.
    QCoreApplication::sendPostedEvents();
    // One more pass over what is pending by now; it does not wait for anything new.
    QCoreApplication::processEvents();
    printLine(status == 0 ? QStringLiteral("Stopped.") : QStringLiteral("Failed."));
    return status;
}

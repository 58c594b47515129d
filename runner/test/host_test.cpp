// The host's run: exit code 1 and nothing registered when the main window cannot be made or
// another copy runs; otherwise the window named as the host view, the plug-ins registered once
// each in order before the application starts, and exit code 0 once the window closes.
#include "runner/host.h"
#include "runner/window_scaling.h"

#include "embedding/host_view.h"
#include "tarvo_app/link_hand_off.h"
#include "tarvo_app/single_instance.h"

#include <QLocalSocket>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarvo::runner;

namespace {

// One log for the windows, plug-ins, application and messages, so a test can compare their order
// across all of them. It is reached through a function because the registration functions are
// plain function pointers and can't carry a log of their own.
std::vector<QString>& events()
{
    static std::vector<QString> log;
    return log;
}

void registerKeys(TarvoPluginRegistrarRef registrar)
{
    // Logs the name read back from the registrar, not a fixed text, so the log shows that the
    // entry's function was given the registrar of its own name.
    events().push_back(QStringLiteral("register ") + tarvo::embedding::PluginRegistrar::fromRef(registrar)->name());
}

void registerBrowser(TarvoPluginRegistrarRef registrar)
{
    events().push_back(QStringLiteral("register ") + tarvo::embedding::PluginRegistrar::fromRef(registrar)->name());
}

// Stands in for the real window maker and logs what it was asked for. The request is logged before
// the chosen failure, so a failed opening still leaves its line.
class RecordingWindows final : public MainWindowMaker {
public:
    explicit RecordingWindows(bool fails) : m_fails(fails) {}
    std::unique_ptr<QWidget> open(const QString& title, QPoint origin, QSize size) override
    {
        events().push_back(QStringLiteral("window %1 %2,%3 %4x%5")
                               .arg(title)
                               .arg(origin.x())
                               .arg(origin.y())
                               .arg(size.width())
                               .arg(size.height()));
        if (m_fails)
            return nullptr;
        auto window = std::make_unique<QMainWindow>();
        window->resize(size);
        return window;
    }

private:
    bool m_fails;
};

class HostTest : public ::testing::Test {
protected:
    // The log is static and outlives each test, so it has to start empty.
    HostTest() { events().clear(); }

    // Builds a host whose outside effects all end up in the log. The lock lies in the test's own
    // temporary folder, so it can't collide with a running copy of the program or with another
    // test.
    HostParts parts(MainWindowMaker* windows)
    {
        HostParts p;
        p.windows = windows;
        p.plugins = {{QStringLiteral("HardwareKeysPluginCApi"), &registerKeys},
                     {QStringLiteral("BrowserPluginCApi"), &registerBrowser}};
        p.instanceFolder = folder.path();
        p.startApplication = [](QStringList arguments, tarvo::app::LinkHandOff*) -> std::shared_ptr<QObject> {
            // Looks the window up through the host view, as the application would, so the log line
            // also proves that the view was set before the start.
            auto* window = qobject_cast<QWidget*>(tarvo::embedding::hostView());
            events().push_back(QStringLiteral("start ") + arguments.join(QLatin1Char(' ')) +
                               (window ? QStringLiteral(" in the host view") : QString()));
            if (window) {
                window->show();
                // The timer can fire only once the event loop runs. Closing the last visible
                // window then ends the loop, which is why the window is shown first; without this
                // the run would never return.
                QTimer::singleShot(0, window, &QWidget::close);
            }
            return std::make_shared<QObject>();
        };
        // Only the title is logged, and the tests compare just the "told " prefix, because the
        // wording depends on the device's language.
        p.tellUser = [](const QString& title, const QString&) { events().push_back(QStringLiteral("told ") + title); };
        return p;
    }

    QTemporaryDir folder;
};

TEST_F(HostTest, RunsUntilTheWindowClosesWithPlugInsRegisteredFirst)
{
    RecordingWindows windows(false);
    EXPECT_EQ(runHost(parts(&windows), {QStringLiteral("https://tarvo.work/join#x")}), 0);
    // Comparing the whole log checks the order and also that nothing was registered or started
    // twice.
    const std::vector<QString> expected = {
        QStringLiteral("window Tarvo Work 10,10 1280x720"),
        QStringLiteral("register HardwareKeysPluginCApi"),
        QStringLiteral("register BrowserPluginCApi"),
        QStringLiteral("start https://tarvo.work/join#x in the host view"),
    };
    EXPECT_EQ(events(), expected);
    // The host view does not outlive the window.
    EXPECT_EQ(tarvo::embedding::hostView(), nullptr);
}

TEST_F(HostTest, WindowThatCannotBeMadeEndsWithExitCodeOne)
{
    RecordingWindows windows(true);
    EXPECT_EQ(runHost(parts(&windows), {}), 1);
    // The window request is the only line: no plug-in was registered and no application started.
    EXPECT_EQ(events(), std::vector<QString>{QStringLiteral("window Tarvo Work 10,10 1280x720")});
}

TEST_F(HostTest, SecondCopyForTheSameUserIsRefused)
{
    // The test holds the lock itself and so plays the running copy.
    auto running = tarvo::app::SingleInstance::acquire(folder.path());
    ASSERT_NE(running, nullptr);
    RecordingWindows windows(false);
    EXPECT_EQ(runHost(parts(&windows), {}), 1);
    // Refused before any window is made; the user is told why.
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(events().front().startsWith(QStringLiteral("told ")));
    running.reset();
    // With the lock released, the same folder lets a new copy run normally, so the refusal came
    // from the lock alone.
    EXPECT_EQ(runHost(parts(&windows), {}), 0);
}

TEST_F(HostTest, ASecondCopyOpenedWithALinkHandsItToTheRunningCopy)
{
    auto running = tarvo::app::SingleInstance::acquire(folder.path());
    ASSERT_NE(running, nullptr);
    // Holding the lock is not enough to receive links; the running copy must also listen in the
    // same folder.
    auto listening = tarvo::app::LinkHandOff::listen(folder.path());
    ASSERT_NE(listening, nullptr);
    QList<QUrl> received;
    QObject::connect(listening.get(), &tarvo::app::LinkHandOff::linkReceived, [&received](const QUrl& link) { received.append(link); });

    RecordingWindows windows(false);
    const QString link = QStringLiteral("https://tarvo.work/join#abc_DEF-123");
    EXPECT_EQ(runHost(parts(&windows), {link}), 0);
    // Nothing of its own: no window, no word to the user.
    EXPECT_TRUE(events().empty());
    // The link arrives through the event loop, which `runHost` never entered here, so the test has
    // to turn the loop itself, for up to 5 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    EXPECT_EQ(received, QList<QUrl>{QUrl(link)});

    // Without a link the second copy is refused as before; with nobody listening too.
    EXPECT_EQ(runHost(parts(&windows), {}), 1);
    // The lock is still held but nobody listens, so the hand-over fails and the copy is refused
    // despite its link. The log is cleared because the run just before has already left a "told"
    // line.
    listening.reset();
    events().clear();
    EXPECT_EQ(runHost(parts(&windows), {link}), 1);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_TRUE(events().front().startsWith(QStringLiteral("told ")));
}

// Sends three connections to one listener: an overlong line, an empty line and a proper link. Only
// the last may come out as a link.
TEST_F(HostTest, TheHandOffTakesOneLineOfBoundedLengthPerConnection)
{
    auto listening = tarvo::app::LinkHandOff::listen(folder.path());
    ASSERT_NE(listening, nullptr);
    QList<QUrl> received;
    QObject::connect(listening.get(), &tarvo::app::LinkHandOff::linkReceived, [&received](const QUrl& link) { received.append(link); });
    // Too long a line is dropped, and so is an empty one.
    QLocalSocket flood;
    flood.connectToServer(tarvo::app::LinkHandOff::address(folder.path()));
    ASSERT_TRUE(flood.waitForConnected(3000));
    // Ten bytes over the limit and without a line end, so the listener can't wait for the line to
    // finish before it decides.
    flood.write(QByteArray(tarvo::app::LinkHandOff::kMaxBytes + 10, 'a'));
    flood.waitForBytesWritten(3000);
    QLocalSocket empty;
    empty.connectToServer(tarvo::app::LinkHandOff::address(folder.path()));
    ASSERT_TRUE(empty.waitForConnected(3000));
    empty.write("\n");
    empty.waitForBytesWritten(3000);
    // Sent last, so its arrival also shows that the two bad connections did not stop the listener.
    EXPECT_TRUE(tarvo::app::handLinkOver(folder.path(), QUrl(QStringLiteral("https://tarvo.work/join#x"))));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, 5000));
    // Gives a wrongly accepted line a further 50 ms to turn up before the list is compared
    // exactly.
    QTest::qWait(50);
    EXPECT_EQ(received, QList<QUrl>{QUrl(QStringLiteral("https://tarvo.work/join#x"))});
}

TEST_F(HostTest, ThePlugInSetIsTheHardwareKeysThenTheBrowser)
{
    // Reads the program's real set without calling its functions, so no plug-in is registered
    // here.
    std::vector<QString> names;
    for (const PluginEntry& plugin : pluginSet()) {
        names.push_back(plugin.name);
        EXPECT_NE(plugin.registerWith, nullptr);
    }
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("HardwareKeysPluginCApi"), QStringLiteral("BrowserPluginCApi")}));
}

// A monitor's DPI and where the window from (10, 10), 1280 x 720, must land on it.
struct ScaleCase {
    int dpi;
    PhysicalPlacement expected;
};

TEST(WindowBase, LogicalPlacementScaledForTheMonitor)
{
    // The factor is the DPI divided by 96. At 168 it is 1.75: the origin 17.5 is cut to 17, and
    // the size becomes 2240 x 1260. A DPI below 96 shrinks the window in the same way.
    const std::vector<ScaleCase> cases = {
        {96, {QPoint(10, 10), QSize(1280, 720)}},
        {120, {QPoint(12, 12), QSize(1600, 900)}}, // 12.5 truncated
        {144, {QPoint(15, 15), QSize(1920, 1080)}},
        {168, {QPoint(17, 17), QSize(2240, 1260)}},
        {192, {QPoint(20, 20), QSize(2560, 1440)}},
        {72, {QPoint(7, 7), QSize(960, 540)}}, // 7.5 truncated
    };
    for (const ScaleCase& c : cases)
        EXPECT_EQ(scaleForMonitor(QPoint(10, 10), QSize(1280, 720), c.dpi), c.expected) << c.dpi;
    // Truncation is towards zero on both sides of the origin.
    EXPECT_EQ(scaleForMonitor(QPoint(-10, -10), QSize(1, 1), 120).origin, QPoint(-12, -12));
}

TEST(WindowBase, TitleBarFollowsAppsUseLightTheme)
{
    // Zero means that apps do not use the light theme, so the bar is dark; any other number tested
    // counts as light. Without a value there is no decision, which is kept apart from "not dark".
    EXPECT_EQ(darkTitleBarFor(0u), true);
    EXPECT_EQ(darkTitleBarFor(1u), false);
    EXPECT_EQ(darkTitleBarFor(2u), false);
    EXPECT_EQ(darkTitleBarFor(std::nullopt), std::nullopt);
}

} // namespace

// Desktop notifications against a notification server of the test's own on a private session
// bus: what is shown, which taps count, taps that come while nobody listens, and the notifier
// made on first need.
#include "desktop/desktop_notifier.h"
#include "desktop/desktop_strings.h"

#include "fake_notification_server.h"
#include "testing/dbus/private_bus.h"
#include "core/texts.h"
#include "testing/run_task.h"

#include <QDBusConnection>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::desktop;
using tarvo::desktop::test::FakeNotificationServer;
using tarvo::testing::runTask;
using tarvo::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

// Runs the notifiers against a fake server over a private session bus, with separate connections
// for the two sides, so calls and signals really cross the bus. A test publishes the server, shows
// notices, then has the server choose or close them by the ids it recorded. Showing is awaited to
// its end, but choices come back as signals, so tests turn the event loop until the expected taps
// have arrived. A small log connected to the notifier records the payloads in the order heard.
person::NoticeRecord notice(qint64 id, const QString& title, const QString& body, std::optional<QString> page,
                            std::optional<QString> section)
{
    // The record's fields go body, id, page, section, title, unlike this helper's parameters; both
    // texts are strings, so a swap would still compile.
    return person::NoticeRecord{body, id, std::move(page), std::move(section), title};
}

class DesktopNotifierTest : public ::testing::Test {
protected:
    DesktopNotifierTest()
    {
        // The language is global and decides the action's label: "Open" here, "Buka" in
        // Indonesian.
        setLanguage(Language::English);
        // The server is connected but not yet published, so a test can also run with no
        // notification service on the bus.
        server = std::make_unique<FakeNotificationServer>(QDBusConnection::connectToBus(bus.address(), QStringLiteral("desktop")));
    }
    ~DesktopNotifierTest() override
    {
        // The server goes before the connection it uses, and both connections close while the bus,
        // a member, is still alive. The language is put back for tests that follow.
        server.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("app"));
        setLanguage(Language::Indonesian);
    }

    // Repeated calls give the same connection, since Qt looks it up by name.
    QDBusConnection appBus() { return QDBusConnection::connectToBus(bus.address(), QStringLiteral("app")); }

    tarvo::testing::PrivateBus bus;
    std::unique_ptr<FakeNotificationServer> server;
};

// Keeps every tap it hears.
struct TapLog {
    QList<std::optional<QString>> taps;
    void listen(person::TarvoNotifier* notifier)
    {
        // The lambda points at this log and stays connected as long as the notifier lives, so no
        // tap may arrive after the log is gone.
        QObject::connect(notifier, &person::TarvoNotifier::tapped, [this](const std::optional<QString>& payload) {
            taps.append(payload);
        });
    }
};

} // namespace

TEST_F(DesktopNotifierTest, NoticesAreShownInOrderAndAChosenOneHandsOverItsPageOrSection)
{
    ASSERT_TRUE(bus.isReady()) << bus.log().toStdString();
    ASSERT_TRUE(server->publish());
    DesktopNotifier notifier(appBus());
    int raised = 0;
    notifier.setOnTap([&raised] { ++raised; });
    TapLog log;
    log.listen(&notifier);

    runTask(notifier.show({notice(41, QStringLiteral("Leave approved"), QStringLiteral("From 3 to 5 March"), std::nullopt,
                                  QStringLiteral("leave")),
                           notice(42, QStringLiteral("A request waits"), QString(), QStringLiteral("/head/requests/7"),
                                  QStringLiteral("approval")),
                           notice(43, QStringLiteral("Something"), QString(), std::nullopt, std::nullopt)}));
    // No wait is needed: show finishes after the server has taken the notices.
    ASSERT_EQ(server->shown.size(), 3);
    EXPECT_EQ(server->shown[0].appName, QStringLiteral("Tarvo Work"));
    EXPECT_EQ(server->shown[0].summary, QStringLiteral("Leave approved"));
    EXPECT_EQ(server->shown[0].body, QStringLiteral("From 3 to 5 March"));
    // Actions travel as pairs of key and label: "default" is what comes back when chosen, "Open"
    // is what the user reads.
    EXPECT_EQ(server->shown[0].actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    EXPECT_EQ(server->shown[1].summary, QStringLiteral("A request waits"));
    EXPECT_EQ(server->shown[1].body, QString()); // the title alone

    // Chosen in another order than shown, so the payloads below prove matching by id rather than
    // by position.
    server->choose(server->shown[1].id);
    server->choose(server->shown[0].id);
    server->choose(server->shown[2].id);
    ASSERT_TRUE(waitUntil([&] { return log.taps.size() == 3; }, 5s));
    // The page before the section; a notice with neither taps with nothing.
    EXPECT_EQ(log.taps, (QList<std::optional<QString>>{QStringLiteral("/head/requests/7"), QStringLiteral("leave"), std::nullopt}));
    EXPECT_EQ(raised, 3);

    // A notification chosen again, one closed, another action and another program's notification: nothing.
    server->shown.clear();
    // The server's list was emptied, so index 0 is notice 44 here and index 1 will be notice 45.
    runTask(notifier.show({notice(44, QStringLiteral("Later"), QString(), std::nullopt, QStringLiteral("me"))}));
    server->close(server->shown[0].id);
    server->choose(server->shown[0].id);
    server->choose(100);
    server->choose(77);
    runTask(notifier.show({notice(45, QStringLiteral("Last"), QString(), std::nullopt, QStringLiteral("me"))}));
    // Another action must neither tap nor use the notification up, because its default action
    // still has to work on the next line.
    server->choose(server->shown[1].id, QStringLiteral("snooze"));
    server->choose(server->shown[1].id);
    // Signals from one sender arrive in order, so by the time the last choice taps, the ignored
    // ones before it have been handled.
    ASSERT_TRUE(waitUntil([&] { return log.taps.size() == 4; }, 5s));
    EXPECT_EQ(log.taps.constLast(), QStringLiteral("me"));
    // Had an ignored choice tapped, the wait could have ended on that one as the fourth; turning
    // the loop further lets a fifth show up.
    tarvo::testing::processEvents(20);
    EXPECT_EQ(log.taps.size(), 4);
    EXPECT_EQ(runTask(notifier.pushToken()), std::nullopt);
}

TEST_F(DesktopNotifierTest, TapsWhileNobodyListensGoToTheFirstListenerOnly)
{
    ASSERT_TRUE(server->publish());
    DesktopNotifier notifier(appBus());
    runTask(notifier.show({notice(1, QStringLiteral("One"), QString(), std::nullopt, QStringLiteral("leave"))}));
    server->choose(server->shown[0].id);
    // Waiting on the queue makes sure the signal has arrived before a listener is connected;
    // otherwise the tap might go straight to it.
    ASSERT_TRUE(waitUntil([&] { return notifier.pendingTaps() == 1; }, 5s));

    TapLog first;
    first.listen(&notifier);
    // The listener has to be connected before this call. Delivery is direct, so the result is
    // checked without turning the event loop.
    notifier.deliverPendingTaps();
    EXPECT_EQ(first.taps, (QList<std::optional<QString>>{QStringLiteral("leave")}));

    TapLog second;
    second.listen(&notifier);
    // The queue is empty by now, so the second listener hears nothing and the first, still
    // connected, does not hear its tap twice.
    notifier.deliverPendingTaps();
    EXPECT_TRUE(second.taps.isEmpty());
    EXPECT_EQ(first.taps.size(), 1);
}

TEST_F(DesktopNotifierTest, WithoutAServerShowingFails)
{
    DesktopNotifier notifier(appBus());
    // The bus itself is connected, so construction succeeds and the failure appears when showing.
    EXPECT_THROW(runTask(notifier.show({notice(1, QStringLiteral("One"), QString(), std::nullopt, std::nullopt)})), NotifierError);
    ASSERT_TRUE(server->publish());
    server->refuses = true;
    EXPECT_THROW(runTask(notifier.show({notice(1, QStringLiteral("One"), QString(), std::nullopt, std::nullopt)})), NotifierError);
    // No connection was opened under this name, so the constructor itself throws.
    EXPECT_THROW(DesktopNotifier(QDBusConnection(QStringLiteral("not connected"))), NotifierError);
}

TEST_F(DesktopNotifierTest, TheLazyNotifierStartsTheRealOneOnFirstNeedAndOnlyOnce)
{
    ASSERT_TRUE(server->publish());
    int made = 0;
    LazyNotifier lazy([&]() -> std::shared_ptr<person::TarvoNotifier> {
        ++made;
        return std::make_shared<DesktopNotifier>(appBus());
    });
    // Gives a start that was merely postponed the chance to run, so the next check shows that
    // construction alone triggers none.
    tarvo::testing::processEvents(5);
    EXPECT_FALSE(lazy.isStarted());

    // Listening starts it; the taps reach the listener through it.
    TapLog log;
    log.listen(&lazy);
    // Connecting to the signal is the trigger, and waiting allows the start to happen on a later
    // turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return lazy.isStarted(); }, 5s));
    runTask(lazy.show({notice(1, QStringLiteral("One"), QString(), std::nullopt, QStringLiteral("leave"))}));
    EXPECT_EQ(runTask(lazy.pushToken()), std::nullopt);
    // Listening, showing and asking for the token have each needed the real notifier by now, and
    // they shared one.
    EXPECT_EQ(made, 1);
    server->choose(server->shown[0].id);
    ASSERT_TRUE(waitUntil([&] { return log.taps.size() == 1; }, 5s));
    EXPECT_EQ(log.taps[0], QStringLiteral("leave"));

    // A notifier that cannot be made fails everything that needs it, the same way every time.
    int attempts = 0;
    LazyNotifier broken([&]() -> std::shared_ptr<person::TarvoNotifier> {
        ++attempts;
        throw NotifierError(QStringLiteral("No session bus"));
    });
    // Even an empty list needs the real notifier, so it fails too.
    EXPECT_THROW(runTask(broken.show({})), NotifierError);
    EXPECT_THROW(runTask(broken.pushToken()), NotifierError);
    // Stands outside any expectation of a throw: an exception escaping here would fail the test,
    // so the failure must stay inside.
    broken.deliverPendingTaps();
    // Three calls needed the notifier but it was tried once; the stored exception served the later
    // ones.
    EXPECT_EQ(attempts, 1);
}

TEST(DesktopStrings, EveryTextHasBothLanguages)
{
    EXPECT_TRUE(DesktopStrings::instance().problems().isEmpty())
        << DesktopStrings::instance().problems().join(QLatin1Char('\n')).toStdString();
}

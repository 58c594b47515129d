// The back-office page over a browser plug-in played by the test: how it opens, what it lets the
// view load, how it follows asks to open pages, the back action, failures, a new link, and the
// bridge's wiring to the view.
#include "back_office/screens/back_office_page.h"

#include "back_office/back_office_strings.h"
#include "core/json.h"
#include "embedding/in_process_messenger.h"
#include "sync/transport/call_client.h"
#include "testing/back_office/event_wait.h"
#include "testing/back_office/linked_head.h"
#include "testing/qt_printers.h"
#include "testing/run_task.h"
#include "testing/screens/screenshot.h"
#include "testing/webview2/fake_browser_plugin.h"
#include "ui/app_text.h"
#include "webview2/webview2_platform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;
using embedding::EncodableMap;
using embedding::EncodableValue;
using tarvo::testing::waitUntil;
using webview2::testing::FakeBrowserPlugin;

namespace {

// Gives an empty string when the argument is missing or holds another type, so a wrong call fails
// the comparison instead of crashing the test.
QString text(const FakeBrowserPlugin::Call& call, const char* key)
{
    const EncodableValue* value = call.arguments.find(QLatin1String(key));
    return value && value->getIf<QString>() ? *value->getIf<QString>() : QString();
}

// Tries a real connection to the loopback port and blocks for up to two seconds. The tests use it
// to see whether a proxy is still open after its page let go of it.
bool listens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    return socket.waitForConnected(2000);
}

// Approvals without a key until a test sets holdsKey. Each pending approval gives the same reason,
// and signing throws, because showSheet dismisses every sheet and no test gets as far as a
// signature.
class NoKeyApprovals final : public BridgeApprovals {
public:
    bool holdsApprovalKey() const override { return holdsKey; }
    QCoro::Task<std::shared_ptr<PendingApproval>> pending(QString) override { co_return std::make_shared<Pending>(); }
    QCoro::Task<Json> sign(std::shared_ptr<PendingApproval>, BridgeChoice, QDateTime) override
    {
        // The co_return below is not reached, but it makes this function a coroutine: the error is
        // then carried by the task and raised where it is awaited, not at the call.
        throw StateError(QStringLiteral("not here"));
        co_return Json();
    }
    QCoro::Task<Json> call(QString, Json) override { co_return Json(); }

    struct Pending final : PendingApproval {
        QString reason(BridgeAction) const override { return QStringLiteral("Approve: Leave"); }
    };
    bool holdsKey = false;
};

// Joins a page to a linked head and to a fake browser plug-in over an in-process messenger. Tests
// steer the plug-in through the fields at the end and read back what the page did from
// plugin.calls and sheets. No page is built by the constructor, so a test can set createError or
// holdCreates first.
class BackOfficePageTest : public ::testing::Test {
protected:
    BackOfficePageTest()
    {
        // Reads the fixture's fields at the moment of each call, so a test can change an answer
        // between two calls. The error is given only to "create", and only while createError is
        // set.
        plugin.answer = [this](const FakeBrowserPlugin::Call& call, embedding::MethodResult& result) {
            if (call.method == QLatin1String("create") && !createError.isEmpty())
                result.error(createError, createMessage);
            else if (call.method == QLatin1String("currentUrl"))
                result.success(currentUrl);
            else if (call.method == QLatin1String("canGoBack"))
                result.success(canGoBack);
        };
        options.platform = &platform;
    }
    ~BackOfficePageTest() override
    {
        // The page goes first, while the link, the plug-in and the platform it was given still
        // exist. Events are then processed so that work queued by its closing can finish before
        // the members go. Tests that delete the page themselves set the pointer to null, which
        // makes this delete harmless.
        delete page;
        tarvo::testing::processEvents(20);
    }

    // Overwrites the page pointer without deleting the old page, so a test that builds a second
    // one must delete the first.
    BackOfficePage* makePage()
    {
        page = new BackOfficePage(linked.sharedLink(), approvals, sheet(), options);
        page->resize(800, 600);
        page->show();
        return page;
    }

    DecisionSheet sheet()
    {
        return [this](QWidget*, std::shared_ptr<PendingApproval> pending, BridgeChoice initial) {
            return showSheet(this, std::move(pending), initial);
        };
    }
    // The test is passed as a parameter because a coroutine keeps its parameters in its own frame,
    // while the captures of a lambda live only as long as the lambda. Notes the reason and the
    // initial choice, then answers with no choice, which stands for a dismissed sheet.
    static QCoro::Task<std::optional<BridgeChoice>> showSheet(BackOfficePageTest* test, std::shared_ptr<PendingApproval> pending,
                                                              BridgeChoice initial)
    {
        test->sheets.append({pending->reason(initial.action), initial});
        co_return std::nullopt;
    }

    bool shown() { return waitUntil([this] { return page->state() == BackOfficePage::State::shown; }); }

    // The addresses loaded so far, in order and with repeats kept, so that loading the same page
    // twice shows up as two entries.
    QStringList loads() const
    {
        QStringList urls;
        for (const auto& call : plugin.calls) {
            if (call.method == QLatin1String("load"))
                urls << text(call, "url");
        }
        return urls;
    }

    // Sends an event of the view and gives the plug-in's answer.
    EncodableValue event(const QString& method, EncodableMap arguments)
    {
        // The id directs the event at the page's current view, so the controller must exist: call
        // this only once the view is there.
        arguments.insert(QStringLiteral("id"), page->controller()->id());
        // Runs the event loop until the page has answered; an error answer is thrown and fails the
        // test.
        const embedding::MethodResponse response = tarvo::testing::runTask(plugin.send(method, std::move(arguments)));
        return response.valueOrThrow(QStringLiteral("test"), method);
    }

    tarvo::testing::LinkedHead linked;
    std::shared_ptr<NoKeyApprovals> approvals = std::make_shared<NoKeyApprovals>();
    // Declared before the plug-in and the platform, which are both built on it. Members are
    // destroyed in reverse order, so it outlasts them.
    embedding::InProcessMessenger messenger;
    FakeBrowserPlugin plugin{messenger};
    webview2::WebView2Platform platform{messenger.application()};
    BackOfficePageOptions options;
    // While this is empty, creating a view is not refused.
    QString createError;
    QString createMessage = QStringLiteral("0x80070002");
    QString currentUrl;
    bool canGoBack = false;
    QList<std::pair<QString, BridgeChoice>> sheets;
    // Owned by the fixture, as the page has no parent; null before it is built and after a test
    // has deleted it.
    BackOfficePage* page = nullptr;
};

} // namespace

TEST_F(BackOfficePageTest, OpensTheStartPageThroughItsProxyWithTheCookie)
{
    makePage();
    EXPECT_EQ(page->state(), BackOfficePage::State::opening);
    ASSERT_TRUE(shown());
    ShellProxy* proxy = page->proxy();
    ASSERT_NE(proxy, nullptr);

    // The cookie comes before the view and the load comes last, so the very first request already
    // carries the secret. Only the first six calls are compared; what follows the load is left
    // open.
    EXPECT_EQ(plugin.methods().mid(0, 6), (QStringList{"cookies.set", "create", "settings", "navigationOptions",
                                                      "addScript", "load"}));
    const auto* cookie = plugin.last(QStringLiteral("cookies.set"));
    EXPECT_EQ(text(*cookie, "name"), QStringLiteral("tarvo_shell"));
    EXPECT_EQ(text(*cookie, "value"), proxy->secret());
    EXPECT_EQ(text(*cookie, "domain"), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(text(*cookie, "path"), QStringLiteral("/"));
    EXPECT_TRUE(text(*plugin.last(QStringLiteral("addScript")), "script").contains(QStringLiteral("\"TarvoShell\"")));
    EXPECT_EQ(loads(), QStringList{proxy->origin() + QStringLiteral("/head/")});
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("back-office-view"))->isVisible());
}

TEST_F(BackOfficePageTest, KeepsTheViewOnTheProxysOrigin)
{
    makePage();
    ASSERT_TRUE(shown());
    const QString origin = page->proxy()->origin();
    const struct {
        QString url;
        bool mainFrame;
        bool navigate;
    } cases[] = {
        {origin + QStringLiteral("/head/items"), true, true},
        {QStringLiteral("https://example.com/"), true, false},
        {QStringLiteral("about:blank"), true, false},
        {QStringLiteral("about:blank"), false, true},
        {QStringLiteral("http://127.0.0.1:1/head/"), true, false},
    };
    for (const auto& c : cases) {
        const EncodableValue answer = event(QStringLiteral("navigationRequest"),
                                            EncodableMap{{QStringLiteral("url"), c.url}, {QStringLiteral("isMainFrame"), c.mainFrame}});
        EXPECT_TRUE(answer == EncodableValue(c.navigate)) << c.url.toStdString();
    }
}

TEST_F(BackOfficePageTest, OpensWhatItIsAskedForInTheSameView)
{
    page = new BackOfficePage(linked.sharedLink(), approvals, sheet(), options);
    // Asked before the view exists: the view opens that page first.
    page->open(QStringLiteral("/head/requests?id=1"));
    page->show();
    ASSERT_TRUE(shown());
    const QString origin = page->proxy()->origin();
    // Five asks in all give three loads: id=1 from before the view, then id=2 twice, because a
    // repeated ask loads again. The path with a fragment and the address on another host are
    // dropped.
    page->open(QStringLiteral("/head/requests?id=2"));
    page->open(QStringLiteral("/head/requests?id=2"));
    page->open(QStringLiteral("/head/x#part"));
    page->open(QStringLiteral("https://example.com/head/"));
    ASSERT_TRUE(waitUntil([this] { return loads().size() == 3; }));
    // Gives an unwanted fourth load the chance to arrive before the list is compared.
    tarvo::testing::processEvents(10);
    EXPECT_EQ(loads(), (QStringList{origin + QStringLiteral("/head/requests?id=1"), origin + QStringLiteral("/head/requests?id=2"),
                                    origin + QStringLiteral("/head/requests?id=2")}));
    // One view and one cookie served all the asks.
    EXPECT_EQ(plugin.count(QStringLiteral("create")), 1);
    EXPECT_EQ(plugin.count(QStringLiteral("cookies.set")), 1);
}

// The page can answer goBack at once because it remembers whether the view has history. It asks
// the plug-in again when the address changes, so each half of the test changes the flag, sends
// urlChanged and waits for the new value to arrive.
TEST_F(BackOfficePageTest, TheViewsHistoryTakesTheBackAction)
{
    makePage();
    ASSERT_TRUE(shown());
    EXPECT_FALSE(page->goBack());

    canGoBack = true;
    event(QStringLiteral("urlChanged"), EncodableMap{{QStringLiteral("url"), page->proxy()->origin() + QStringLiteral("/head/items")}});
    ASSERT_TRUE(waitUntil([this] { return page->canGoBack(); }));
    EXPECT_TRUE(page->goBack());
    ASSERT_TRUE(waitUntil([this] { return plugin.count(QStringLiteral("goBack")) == 1; }));

    canGoBack = false;
    event(QStringLiteral("urlChanged"), EncodableMap{{QStringLiteral("url"), page->proxy()->origin() + QStringLiteral("/head/")}});
    ASSERT_TRUE(waitUntil([this] { return !page->canGoBack(); }));
    EXPECT_FALSE(page->goBack());
}

TEST_F(BackOfficePageTest, AFailureBeforeTheViewShowsTryAgainWhichKeepsTheProxy)
{
    createError = QStringLiteral("runtime_missing");
    makePage();
    ASSERT_TRUE(waitUntil([this] { return page->state() == BackOfficePage::State::failed; }));
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("back-office-failed"))->isVisible());
    // The proxy was already running when the view failed; the port is kept to show that trying
    // again reuses it.
    const quint16 port = page->proxy()->port();

    createError.clear();
    auto* retry = page->findChild<QWidget*>(QStringLiteral("back-office-retry"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    // The click itself must leave the failed state, before any further events are processed.
    EXPECT_NE(page->state(), BackOfficePage::State::failed);
    ASSERT_TRUE(shown());
    EXPECT_EQ(page->proxy()->port(), port);
    // One creation that failed and one from the retry.
    EXPECT_EQ(plugin.count(QStringLiteral("create")), 2);
}

// A browser that cannot start fails this page alone: it says why, the program goes on.
TEST_F(BackOfficePageTest, ABrowserThatCannotStartSaysWhyOnTheFailedScreen)
{
    // The expected sentences below are the English ones.
    setLanguage(Language::English);
    // The first and last cases share the code "failed" and differ only in the message, so the page
    // has to look at both to choose its words. A pair it has no sentence for is shown as the
    // error's own text.
    const struct {
        const char* code;
        const char* message;
        const char* reason;
    } cases[] = {
        {"failed", "0xA0050001",
         "The built-in browser doesn't run while Tarvo Work runs as root (the system administrator): its sandbox "
         "can't run there. Open Tarvo Work as a normal user."},
        {"runtime_missing", "0x80070002", "The built-in browser isn't installed on this PC."},
        {"failed", "0x80004005", "PlatformError(failed): 0x80004005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        createError = QString::fromLatin1(c.code);
        createMessage = QString::fromLatin1(c.message);
        // Does nothing in the first round, when there is no page yet; later it removes the page of
        // the round before, since makePage would only overwrite the pointer.
        delete page;
        makePage();
        ASSERT_TRUE(waitUntil([this] { return page->state() == BackOfficePage::State::failed; }));
        EXPECT_TRUE(page->failureReason()->isVisible());
        // Looks for the sentence within the text, so the page may put more around it.
        EXPECT_TRUE(page->failureReason()->text().contains(QString::fromUtf8(c.reason))) << page->failureReason()->text().toStdString();
        EXPECT_EQ(page->findChild<ui::AppText*>(QStringLiteral("back-office-failed-text"))->text(),
                  QStringLiteral("The back office can't open on this PC."));
    }
}

TEST_F(BackOfficePageTest, ANewLinkStartsANewProxyAndView)
{
    makePage();
    ASSERT_TRUE(shown());
    // Copied before the link changes, because afterwards proxy() and controller() give the new
    // ones.
    const quint16 oldPort = page->proxy()->port();
    const QString oldSecret = page->proxy()->secret();
    const qint64 oldView = page->controller()->id();

    tarvo::testing::LinkedHead other;
    page->setLink(other.sharedLink());
    ASSERT_TRUE(shown());
    EXPECT_NE(page->proxy()->port(), oldPort);
    EXPECT_NE(page->proxy()->secret(), oldSecret);
    EXPECT_NE(page->controller()->id(), oldView);
    EXPECT_EQ(text(*plugin.last(QStringLiteral("cookies.set")), "value"), page->proxy()->secret());
    EXPECT_EQ(loads().back(), page->proxy()->origin() + QStringLiteral("/head/"));
    // The old proxy may take a moment to stop listening, so this waits instead of checking once.
    ASSERT_TRUE(waitUntil([&] { return !listens(oldPort); }));
    // Only the old view was disposed of; the new one is still in use.
    EXPECT_EQ(plugin.count(QStringLiteral("dispose")), 1);
    // The second head is local to this test and goes when the test ends, before the fixture's
    // destructor runs. The page uses its link, so it has to be deleted here.
    delete page;
    page = nullptr;
    tarvo::testing::processEvents(20);
}

TEST_F(BackOfficePageTest, APageClosedWhileOpeningClosesItsProxy)
{
    // The plug-in keeps the creation unanswered, which holds the page in its opening state for as
    // long as the test needs.
    plugin.holdCreates = true;
    makePage();
    ASSERT_TRUE(waitUntil([this] { return !plugin.heldCreates.empty(); }));
    const quint16 port = page->proxy()->port();
    // Shows that the port was open first, so that finding it closed later means something.
    EXPECT_TRUE(listens(port));
    delete page;
    page = nullptr;
    ASSERT_TRUE(waitUntil([&] { return !listens(port); }));
    // The view's creation is answered after the page went: nothing more happens.
    for (auto& held : plugin.heldCreates)
        held->success();
    tarvo::testing::processEvents(20);
    EXPECT_EQ(plugin.count(QStringLiteral("load")), 0);
    // The view that came too late is still disposed of once, and nothing was loaded into it.
    EXPECT_EQ(plugin.count(QStringLiteral("dispose")), 1);
}

TEST_F(BackOfficePageTest, ThePagesAsksReachTheBridgeAndItsAnswersTheView)
{
    makePage();
    ASSERT_TRUE(shown());
    const QString page1 = page->proxy()->origin() + QStringLiteral("/head/");
    // The page answers only while the view reports an address on the proxy's origin; the last part
    // of this test changes this field to show it.
    currentUrl = page1;
    const QString ask = QStringLiteral(R"({"id":"a1","type":"decide","request":"r1","input":{"action":"rejected","comments":"No"}})");
    // Sends the ask as the page's script would: the ask is itself JSON text, carried as a string
    // inside the channel's message.
    const auto post = [&] {
        event(QStringLiteral("message"),
              EncodableMap{{QStringLiteral("url"), page1},
                           {QStringLiteral("json"), QString::fromUtf8(json::dump(Json{{"channel", "TarvoShell"}, {"message", ask}}))}});
    };

    // Without an approval key: refused at once.
    post();
    ASSERT_TRUE(waitUntil([this] { return plugin.count(QStringLiteral("run")) == 1; }));
    EXPECT_EQ(text(*plugin.last(QStringLiteral("run")), "script"),
              replyScript(QStringLiteral("a1"), bridgeRefused(QStringLiteral("forbidden"), QStringLiteral("This phone holds no approval key"))));

    // With one: the sheet opens filled in from the ask; dismissing it cancels.
    approvals->holdsKey = true;
    post();
    ASSERT_TRUE(waitUntil([this] { return plugin.count(QStringLiteral("run")) == 2; }));
    // One sheet after two asks: the first was refused before any sheet could open.
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0].second, (BridgeChoice{BridgeAction::rejected, QStringLiteral("No")}));
    EXPECT_EQ(text(*plugin.last(QStringLiteral("run")), "script"), replyScript(QStringLiteral("a1"), bridgeRefused(QStringLiteral("cancelled"))));

    // A page that is not on the screen opens no sheet: the ask is cancelled.
    page->hide();
    post();
    // The third run is the answer to the hidden page's ask, while the count of sheets stays at
    // one.
    ASSERT_TRUE(waitUntil([this] { return plugin.count(QStringLiteral("run")) == 3; }));
    EXPECT_EQ(sheets.size(), 1);

    // The view left the proxy's origin: no answer.
    page->show();
    currentUrl = QStringLiteral("about:blank");
    post();
    // There is no event to wait for when nothing should happen, so events are processed for a
    // while and the count must still be three.
    tarvo::testing::processEvents(20);
    EXPECT_EQ(plugin.count(QStringLiteral("run")), 3);
}

// The opening and failed screens at the person window's sizes, in both themes and languages.
TEST_F(BackOfficePageTest, OpeningAndFailedScreensLookRight)
{
    const struct {
        const char* name;
        QSize size;
    } sizes[] = {{"1280x800", QSize(1280, 800)}, {"720x560", QSize(720, 560)}};
    // The language is shared by the whole program, so it is put back at the end for the tests that
    // follow.
    const Language before = currentLanguage();
    for (const auto& look : tarvo::testing::kTillLooks) {
        setLanguage(look.language);
        for (const auto& size : sizes) {
            for (const bool failing : {false, true}) {
                SCOPED_TRACE(std::string(size.name) + look.suffix + (failing ? " failed" : " opening"));
                // Each round starts with empty records, so a creation held in the round before
                // cannot satisfy the wait below.
                plugin.calls.clear();
                plugin.heldCreates.clear();
                // The opening screen lasts only until the creation is answered, so it is held for
                // that picture; for the failed one it is refused at once.
                plugin.holdCreates = !failing;
                createError = failing ? QStringLiteral("failed") : QString();
                createMessage = QStringLiteral("0xA0050001");
                auto* shownPage = new BackOfficePage(linked.sharedLink(), approvals, sheet(), options);
                tarvo::testing::OffscreenPage offscreen(shownPage, size.size, look.brightness);
                // The opening case also waits for the held creation: from then on the screen stays
                // as it is until the test answers.
                ASSERT_TRUE(waitUntil([&] {
                    return shownPage->state() == (failing ? BackOfficePage::State::failed : BackOfficePage::State::opening) &&
                        (failing || !plugin.heldCreates.empty());
                }));
                offscreen.settle();
                EXPECT_EQ(tarvo::testing::layoutProblems(offscreen.window()), QStringList());
                EXPECT_EQ(tarvo::testing::contrastProblems(offscreen.window(), offscreen.render()), QStringList());
                offscreen.saveIfAsked(QStringLiteral("back-office-%1-%2%3")
                                          .arg(QLatin1String(failing ? "failed" : "opening"), QLatin1String(size.name),
                                               QLatin1String(look.suffix)));
                // Answers the held creation with an error, so that no round leaves the plug-in
                // with an open call.
                for (auto& held : plugin.heldCreates)
                    held->error(QStringLiteral("closed"), QStringLiteral("The web view was closed"));
            }
        }
    }
    setLanguage(before);
}

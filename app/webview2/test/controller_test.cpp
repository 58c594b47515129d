// The application's side of the browser channel against a plug-in played by the test.
#include "webview2/webview2_controller.h"

#include "testing/webview2/fake_browser_plugin.h"
#include "embedding/channel_errors.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::webview2;
using embedding::EncodableMap;
using embedding::EncodableValue;
using embedding::MethodResponse;
using embedding::PlatformError;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;
using webview2::testing::FakeBrowserPlugin;

namespace {

// Puts the application side and a fake plug-in on the two ends of one in-process messenger. Calls
// made through `platform` or a controller end up in `plugin.calls`, and `event()` sends in the
// opposite direction and gives the application's answer. Delivery needs the event loop, so a test
// runs `processEvents()` or `runTask()` before it looks at what the plug-in recorded.
class ControllerTest : public ::testing::Test {
protected:
    // Declared first because the plug-in and the platform are both built from it. Members are
    // destroyed in reverse order, so the messenger also outlives them.
    embedding::InProcessMessenger messenger;
    FakeBrowserPlugin plugin{messenger};
    WebView2Platform platform{messenger.application()};

    // Runs the event loop so that the view's "create" has reached the plug-in on return. With
    // `plugin.holdCreates` set, the call has arrived but is still unanswered. The pointer lets a
    // test end the controller's life before the fixture's.
    std::unique_ptr<WebView2Controller> created()
    {
        auto controller = std::make_unique<WebView2Controller>(platform);
        processEvents();
        return controller;
    }

    // Sends an event as the plug-in would and waits for the answer, so whatever the application's
    // handler did is visible on return. An error comes back as a response of kind `error`, not as
    // an exception.
    MethodResponse event(const QString& method, EncodableMap arguments)
    {
        return runTask(plugin.send(method, std::move(arguments)));
    }

    // Adds the view id that per-view events carry. `more` is taken by value, so a caller can use
    // the same map for several events.
    static EncodableMap args(qint64 id, EncodableMap more = {})
    {
        more.insert(QStringLiteral("id"), id);
        return more;
    }
};

// A free coroutine instead of a coroutine lambda: its parameters are copied into the coroutine's
// frame, while a lambda's captures would be gone once the lambda is. `decision` is fixed at the
// moment of the call, and `asked` must outlive the task.
QCoro::Task<NavigationDecision> decide(NavigationDecision decision, std::vector<NavigationRequest>* asked,
                                       NavigationRequest request)
{
    asked->push_back(request);
    co_return decision;
}

// Two views share one channel, so "reset" is sent once and ahead of both creates. `methods()`
// lists the two creates alone, while `calls` also holds the reset. That puts the creates at index
// 1 and 2.
TEST_F(ControllerTest, OpensTheChannelOnceAndGivesViewsConsecutiveIds)
{
    auto first = created();
    // Set after the first "create" has gone out, so the folder can show up in the second one only.
    platform.setUserDataFolder(QStringLiteral("/data/browser"));
    auto second = created();

    EXPECT_EQ(second->id(), first->id() + 1);
    ASSERT_EQ(plugin.count(QStringLiteral("reset")), 1);
    EXPECT_EQ(plugin.calls.front().method, QStringLiteral("reset"));
    EXPECT_EQ((QStringList{QStringLiteral("create"), QStringLiteral("create")}), plugin.methods());
    // The key is sent even when no folder is set, with null as its value; `find` would otherwise
    // give nothing to dereference.
    EXPECT_TRUE(plugin.calls[1].arguments.find(QStringLiteral("userDataFolder"))->isNull());
    EXPECT_EQ(*plugin.calls[2].arguments.find(QStringLiteral("userDataFolder")), EncodableValue("/data/browser"));
    EXPECT_EQ(*plugin.calls[2].arguments.find(QStringLiteral("id")), EncodableValue(second->id()));
}

// Shows the queue in front of an unanswered "create": two awaited calls and one placement are made
// while it is held, and they leave in the order they were made.
TEST_F(ControllerTest, CallsWaitForCreateAndLeaveInTheOrderTheyWereMade)
{
    // Has to come before `created()`, which runs the event loop and would let the plug-in answer
    // at once.
    plugin.holdCreates = true;
    auto controller = created();
    // The tasks start running when they are made and are kept for later. Waiting for one here
    // would not end, since its call is held until "create" is answered.
    auto load = controller->loadRequest({QUrl(QStringLiteral("http://127.0.0.1:8080/console"))});
    auto run = controller->runJavaScript(QStringLiteral("1 + 1"));
    controller->place(true, QRectF(0, 0, 10, 10));
    processEvents();
    // The event loop has just run, so calls that were not held back would be in this list by now.
    EXPECT_EQ(QStringList{QStringLiteral("create")}, plugin.methods());

    // The answer to "create" is what releases the held calls.
    plugin.heldCreates.front()->success();
    runTask(std::move(load));
    runTask(std::move(run));
    // `place()` hands back no task to wait for, so its call needs another turn of the event loop.
    processEvents();
    EXPECT_EQ((QStringList{QStringLiteral("create"), QStringLiteral("load"), QStringLiteral("run"),
                           QStringLiteral("placement")}),
              plugin.methods());
    const auto* sent = plugin.last(QStringLiteral("load"));
    // The encoded map keeps its order, and the id goes in front of a method's own arguments.
    EXPECT_EQ(sent->arguments.keyAt(0), QStringLiteral("id"));
    EXPECT_EQ(*sent->arguments.find(QStringLiteral("url")), EncodableValue("http://127.0.0.1:8080/console"));
}

// Covers both ways a call can meet a failed "create": three calls are already held when the error
// arrives, and `goBack()` is made afterwards. The four get the same code and message, and none is
// sent to the plug-in.
TEST_F(ControllerTest, AFailedCreateFailsEveryCallOfTheViewWithItsError)
{
    plugin.holdCreates = true;
    auto controller = created();
    auto load = controller->loadRequest({QUrl(QStringLiteral("http://127.0.0.1/"))});
    auto current = controller->currentUrl();
    auto back = controller->canGoBack();
    processEvents();
    plugin.heldCreates.front()->error(QStringLiteral("runtime_missing"), QStringLiteral("0x80070002"));

    // Generic because the tasks have different result types. `ADD_FAILURE` records the failure
    // without throwing, so a call that wrongly succeeds does not end up in the handler below.
    // Another type of exception leaves the lambda and fails the test.
    const auto expectMissing = [](auto&& task) {
        try {
            runTask(std::move(task));
            ADD_FAILURE() << "the call succeeded";
        } catch (const PlatformError& e) {
            EXPECT_EQ(e.code(), QStringLiteral("runtime_missing"));
            EXPECT_EQ(e.platformMessage(), QStringLiteral("0x80070002"));
        }
    };
    expectMissing(std::move(load));
    expectMissing(std::move(current));
    expectMissing(std::move(back));
    // Made after the failure is known, so it is refused from the stored error and not from the
    // queue.
    expectMissing(controller->goBack());
    // "create" is still the one call the plug-in has seen, so the held calls were dropped and not
    // sent late.
    EXPECT_EQ(QStringList{QStringLiteral("create")}, plugin.methods());
}

// A name is checked before anything is sent, so the number of "addScript" calls tells accepted
// names from refused ones: one after the first channel, two at the end, with four refusals in
// between.
TEST_F(ControllerTest, JavaScriptChannelNamesFollowTheRules)
{
    auto controller = created();
    runTask(controller->addJavaScriptChannel(QStringLiteral("TarvoShell"), [](const QString&) {}));
    ASSERT_EQ(plugin.count(QStringLiteral("addScript")), 1);
    EXPECT_EQ(*plugin.last(QStringLiteral("addScript"))->arguments.find(QStringLiteral("script")),
              EncodableValue(WebView2Controller::channelScript(QStringLiteral("TarvoShell"))));

    struct Case {
        QString name;
        QString message;
    };
    // In order: a name already in use on this view, a digit in first place, a character that
    // identifiers do not allow, and an empty name. The first message contains the name, the others
    // are fixed text.
    const std::vector<Case> refused{
        {QStringLiteral("TarvoShell"), QStringLiteral("A JavaScript channel named TarvoShell exists already")},
        {QStringLiteral("1shell"), QStringLiteral("is not a JavaScript name")},
        {QStringLiteral("tarvo-shell"), QStringLiteral("is not a JavaScript name")},
        {QString(), QStringLiteral("is not a JavaScript name")},
    };
    for (const Case& c : refused) {
        try {
            runTask(controller->addJavaScriptChannel(c.name, [](const QString&) {}));
            ADD_FAILURE() << c.name.toStdString() << " was accepted";
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.message(), c.message) << c.name.toStdString();
        }
    }
    // `$`, an underscore and a digit after the first character are all allowed. A count of 2 below
    // also proves that the refused names sent no script.
    runTask(controller->addJavaScriptChannel(QStringLiteral("$second_1"), [](const QString&) {}));
    EXPECT_EQ(plugin.count(QStringLiteral("addScript")), 2);
}

// Compares the script's exact text, so a change of spacing fails too. The script returns early on
// a page without `window.chrome.webview`. `configurable: true` lets a later run define the same
// name again without a TypeError, and `String(message)` turns whatever the page posts into text.
TEST_F(ControllerTest, TheChannelScriptDefinesTheChannelOnlyWhereThePageCanPost)
{
    EXPECT_EQ(WebView2Controller::channelScript(QStringLiteral("TarvoShell")),
              QStringLiteral("(() => {const name = \"TarvoShell\";const host = window.chrome && window.chrome.webview;"
                             "if (!host) return;Object.defineProperty(window, name, {configurable: true, value: "
                             "Object.freeze({postMessage: (message) => host.postMessage({channel: name, message: "
                             "String(message)})})});})();"));
}

// A message is routed first by view id and then by the channel named in its JSON. Both views have
// a "TarvoShell" channel, so a mix-up of views would show in `toFirst` or `toSecond`.
TEST_F(ControllerTest, MessagesReachTheChannelTheyNameOnTheViewTheyCameFrom)
{
    auto first = created();
    auto second = created();
    QStringList toFirst, toSecond, toOther;
    runTask(first->addJavaScriptChannel(QStringLiteral("TarvoShell"), [&](const QString& m) { toFirst << m; }));
    runTask(first->addJavaScriptChannel(QStringLiteral("Other"), [&](const QString& m) { toOther << m; }));
    runTask(second->addJavaScriptChannel(QStringLiteral("TarvoShell"), [&](const QString& m) { toSecond << m; }));
    // Messages are taken only from the origin a view was last asked to load, so both views need a
    // load before the events below.
    runTask(first->loadRequest({QUrl(QStringLiteral("http://127.0.0.1:8080/console/"))}));
    runTask(second->loadRequest({QUrl(QStringLiteral("http://127.0.0.1:9090/"))}));

    // Differs from the loaded address in path and query but has the same scheme, host and port,
    // which is what counts.
    const QString page = QStringLiteral("http://127.0.0.1:8080/console/orders?x=1");
    // The page's message travels as JSON text inside the event, and the application parses it.
    // That is why the malformed cases below can be sent at all.
    const auto message = [&](qint64 id, const QString& json, const QString& url) {
        return event(QStringLiteral("message"),
                     args(id, EncodableMap{{QStringLiteral("json"), json}, {QStringLiteral("url"), url}}));
    };
    EXPECT_TRUE(message(first->id(), QStringLiteral(R"({"channel":"TarvoShell","message":"sign"})"), page).isSuccess());
    // A message that is not a string is handed over as its JSON text: 42 arrives as "42", and the
    // missing message in the next event as "null".
    message(first->id(), QStringLiteral(R"({"channel":"TarvoShell","message":42})"), page);
    message(first->id(), QStringLiteral(R"({"channel":"TarvoShell"})"), page);
    message(first->id(), QStringLiteral(R"({"channel":"Other","message":"o"})"), page);
    message(second->id(), QStringLiteral(R"({"channel":"TarvoShell","message":"2"})"), QStringLiteral("http://127.0.0.1:9090/a"));
    // Dropped: no such channel, not a map, and not JSON at all (which fails the event).
    message(first->id(), QStringLiteral(R"({"channel":"Nobody","message":"x"})"), page);
    message(first->id(), QStringLiteral(R"(["TarvoShell","x"])"), page);
    const MethodResponse broken = message(first->id(), QStringLiteral("{not json"), page);

    // Six events named the first view and "TarvoShell" or something unroutable; just these three
    // texts came through, in the order they were sent.
    EXPECT_EQ((QStringList{QStringLiteral("sign"), QStringLiteral("42"), QStringLiteral("null")}), toFirst);
    EXPECT_EQ(QStringList{QStringLiteral("o")}, toOther);
    EXPECT_EQ(QStringList{QStringLiteral("2")}, toSecond);
    EXPECT_EQ(broken.kind(), MethodResponse::Kind::error);
}

// A foreign message is dropped quietly: the plug-in still gets a success, and the channel's
// callback does not run. The last message, from the right origin, shows that the callback was in
// place all along.
TEST_F(ControllerTest, MessagesFromPagesOfAnotherOriginAreDropped)
{
    auto controller = created();
    QStringList received;
    runTask(controller->addJavaScriptChannel(QStringLiteral("TarvoShell"), [&](const QString& m) { received << m; }));
    const QString json = QStringLiteral(R"({"channel":"TarvoShell","message":"sign"})");
    // Without a `url` the key is left out of the event entirely, which is a different case from an
    // empty address. Both are tried below.
    const auto post = [&](const std::optional<QString>& url) {
        EncodableMap map{{QStringLiteral("json"), json}};
        if (url)
            map.insert(QStringLiteral("url"), *url);
        return event(QStringLiteral("message"), args(controller->id(), map));
    };

    // Before anything was loaded no page is trusted.
    post(QStringLiteral("http://127.0.0.1:8080/"));
    runTask(controller->loadRequest({QUrl(QStringLiteral("http://127.0.0.1:8080/console"))}));
    // The first three differ in one part each: port, scheme and host. "localhost" counts as
    // another host, since names are compared and not resolved. The others are an unrelated host,
    // an address with no host, and an empty one.
    for (const QString& foreign : {QStringLiteral("http://127.0.0.1:8081/console"), QStringLiteral("https://127.0.0.1:8080/console"),
                                   QStringLiteral("http://localhost:8080/console"), QStringLiteral("http://evil.example/"),
                                   QStringLiteral("data:text/html,hi"), QString()})
        EXPECT_TRUE(post(foreign).isSuccess());
    post(std::nullopt);
    // Also covers the message posted before the load, which was not checked at that point.
    EXPECT_TRUE(received.isEmpty());

    post(QStringLiteral("http://127.0.0.1:8080/other/page#top"));
    EXPECT_EQ(QStringList{QStringLiteral("sign")}, received);
}

// The answer is a boolean, true meaning that the navigation may go on. A question for an unknown
// id is answered false, while a known view with no callback to ask lets it pass.
TEST_F(ControllerTest, NavigationRequestsGoToTheViewsDelegate)
{
    auto controller = created();
    const auto ask = [&](qint64 id, EncodableMap more) {
        return event(QStringLiteral("navigationRequest"), args(id, std::move(more))).value();
    };
    const EncodableMap link{{QStringLiteral("url"), "http://127.0.0.1/next"}};
    EXPECT_EQ(ask(controller->id() + 100, link), EncodableValue(false)) << "an id no view holds";
    EXPECT_EQ(ask(controller->id(), link), EncodableValue(true)) << "a view without a delegate";

    auto delegate = std::make_shared<WebView2NavigationDelegate>();
    std::vector<NavigationRequest> asked;
    // The callback below captures this by reference, so changing it later changes the answer to
    // the next question.
    NavigationDecision decision = NavigationDecision::prevent;
    runTask(delegate->setOnNavigationRequest(
        [&](NavigationRequest request) { return decide(decision, &asked, std::move(request)); }));
    EXPECT_EQ(plugin.count(QStringLiteral("navigationOptions")), 0) << "not attached yet";

    // Attaching is what sends the options: "asks" is true because the delegate already has a
    // request callback.
    runTask(controller->setNavigationDelegate(delegate));
    ASSERT_EQ(plugin.count(QStringLiteral("navigationOptions")), 1);
    EXPECT_EQ(*plugin.last(QStringLiteral("navigationOptions"))->arguments.find(QStringLiteral("asks")), EncodableValue(true));

    EXPECT_EQ(ask(controller->id(), link), EncodableValue(false));
    decision = NavigationDecision::navigate;
    EXPECT_EQ(ask(controller->id(), EncodableMap{{QStringLiteral("url"), "http://127.0.0.1/x"},
                                                 {QStringLiteral("isMainFrame"), false}}),
              EncodableValue(true));
    // Stops the test here if a question is missing, since the checks below index into the vector.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].url, QStringLiteral("http://127.0.0.1/next"));
    // The first request carried no "isMainFrame", and a missing flag reads as true.
    EXPECT_TRUE(asked[0].isMainFrame);
    EXPECT_FALSE(asked[1].isMainFrame);

    // Dropping the callback tells the plug-in to stop asking.
    runTask(delegate->setOnNavigationRequest({}));
    EXPECT_EQ(*plugin.last(QStringLiteral("navigationOptions"))->arguments.find(QStringLiteral("asks")), EncodableValue(false));
    // The delegate is still attached, but with no callback the view behaves as it did without one.
    EXPECT_EQ(ask(controller->id(), link), EncodableValue(true));
}

// A delegate that only listens for address changes does not make the plug-in ask about
// navigations. The event is answered with null.
TEST_F(ControllerTest, UrlChangesReachTheDelegate)
{
    auto controller = created();
    auto delegate = std::make_shared<WebView2NavigationDelegate>();
    int changes = 0;
    delegate->setOnUrlChange([&](const QString&) { ++changes; });
    runTask(controller->setNavigationDelegate(delegate));
    EXPECT_EQ(*plugin.last(QStringLiteral("navigationOptions"))->arguments.find(QStringLiteral("asks")), EncodableValue(false));
    EXPECT_TRUE(event(QStringLiteral("urlChanged"), args(controller->id(), {{QStringLiteral("url"), "http://a/"}})).value().isNull());
    // A finished page carries an address too but is not a change of address, so the count stays at
    // 1.
    event(QStringLiteral("pageFinished"), args(controller->id(), {{QStringLiteral("url"), "http://a/"}}));
    EXPECT_EQ(changes, 1);
}

// The controller's destruction sends "dispose" without a task to wait for, so the event loop has
// to run before the call can be seen. The id is copied beforehand because the controller is gone
// by then.
TEST_F(ControllerTest, ADestroyedControllerDisposesItsViewOnce)
{
    auto controller = created();
    const qint64 id = controller->id();
    controller.reset();
    processEvents();
    ASSERT_EQ(plugin.count(QStringLiteral("dispose")), 1);
    EXPECT_EQ(*plugin.last(QStringLiteral("dispose"))->arguments.find(QStringLiteral("id")), EncodableValue(id));
    // Its events now get the answers of an unknown view.
    EXPECT_EQ(event(QStringLiteral("navigationRequest"), args(id, {{QStringLiteral("url"), "http://a/"}})).value(),
              EncodableValue(false));
    // Gives a second "dispose" the chance to arrive, so the count below means something.
    processEvents();
    EXPECT_EQ(plugin.count(QStringLiteral("dispose")), 1);
}

// Covers three kinds of answer: none given by the hook, which `canGoBack()` reads as false, a
// value, and an error, which reaches the caller as a `PlatformError`.
TEST_F(ControllerTest, AnswersAreReadAsTheChannelSays)
{
    auto controller = created();
    // Installed after `created()`, so the hook does not see this view's "create".
    plugin.answer = [](const FakeBrowserPlugin::Call& call, embedding::MethodResult& result) {
        if (call.method == QLatin1String("currentUrl"))
            result.success(EncodableValue("http://127.0.0.1/now"));
        if (call.method == QLatin1String("goBack"))
            result.error(QStringLiteral("closed"), QStringLiteral("No such web view"));
    };
    EXPECT_FALSE(runTask(controller->canGoBack())) << "null reads as false";
    EXPECT_EQ(runTask(controller->currentUrl()), QStringLiteral("http://127.0.0.1/now"));
    EXPECT_THROW(runTask(controller->goBack()), PlatformError);
    runTask(controller->setJavaScriptMode(JavaScriptMode::unrestricted));
    EXPECT_EQ(*plugin.last(QStringLiteral("settings"))->arguments.find(QStringLiteral("javaScript")), EncodableValue(true));
}

// Each of the three requests breaks one condition: the method, the headers or the body. They are
// refused on the application's side, so no "load" reaches the plug-in.
TEST_F(ControllerTest, OnlyPlainGetRequestsAreLoaded)
{
    auto controller = created();
    LoadRequest post{QUrl(QStringLiteral("http://127.0.0.1/")), LoadRequest::Method::post};
    LoadRequest headers{QUrl(QStringLiteral("http://127.0.0.1/"))};
    headers.headers.insert(QStringLiteral("X-Key"), QStringLiteral("1"));
    LoadRequest body{QUrl(QStringLiteral("http://127.0.0.1/"))};
    body.body = "x";
    for (auto& request : {post, headers, body})
        EXPECT_THROW(runTask(controller->loadRequest(request)), UnsupportedError);
    EXPECT_EQ(plugin.count(QStringLiteral("load")), 0);
}

// Each edge is rounded by itself: 10.5 becomes 11, 100.4 becomes 100 and 80.5 becomes 81. Rounding
// the width instead would give 90 for 89.9 and put the right edge at 101.
TEST_F(ControllerTest, PlacementsAreRoundedAndSentOnlyWhenTheyChange)
{
    auto controller = created();
    controller->place(true, QRectF(QPointF(10.5, 20), QPointF(100.4, 80.5)));
    // The same placement again; the count of 1 below shows that it was not sent.
    controller->place(true, QRectF(QPointF(10.5, 20), QPointF(100.4, 80.5)));
    processEvents();
    ASSERT_EQ(plugin.count(QStringLiteral("placement")), 1);
    const auto& sent = plugin.last(QStringLiteral("placement"))->arguments;
    EXPECT_EQ(*sent.find(QStringLiteral("visible")), EncodableValue(true));
    EXPECT_EQ(*sent.find(QStringLiteral("left")), EncodableValue(qint32(11)));
    EXPECT_EQ(*sent.find(QStringLiteral("top")), EncodableValue(qint32(20)));
    EXPECT_EQ(*sent.find(QStringLiteral("right")), EncodableValue(qint32(100)));
    EXPECT_EQ(*sent.find(QStringLiteral("bottom")), EncodableValue(qint32(81)));

    // A hidden view is sent with all edges at 0, whatever rectangle came with it. The next call,
    // without a rectangle, is therefore the same placement and adds nothing to the count.
    controller->place(false, QRectF(0, 0, 5, 5));
    controller->place(false);
    processEvents();
    ASSERT_EQ(plugin.count(QStringLiteral("placement")), 2);
    const auto& hidden = plugin.last(QStringLiteral("placement"))->arguments;
    EXPECT_EQ(*hidden.find(QStringLiteral("visible")), EncodableValue(false));
    for (const char* edge : {"left", "top", "right", "bottom"})
        EXPECT_EQ(*hidden.find(QLatin1String(edge)), EncodableValue(qint32(0)));
}

// No controller is made, and the list of calls has no "create" in it. The channel is still reset
// once, so the first use of the platform opens it and not the first view.
TEST_F(ControllerTest, CookiesAndTheRuntimeVersionNeedNoView)
{
    plugin.answer = [](const FakeBrowserPlugin::Call& call, embedding::MethodResult& result) {
        if (call.method == QLatin1String("runtimeVersion"))
            result.success(EncodableValue("102.0.5005.177"));
    };
    EXPECT_EQ(runTask(platform.runtimeVersion()), QStringLiteral("102.0.5005.177"));
    WebView2CookieManager cookies(platform);
    runTask(cookies.setCookie({QStringLiteral("tarvo_shell"), QStringLiteral("s3cret"), QStringLiteral("127.0.0.1"), QStringLiteral("/")}));
    EXPECT_EQ((QStringList{QStringLiteral("runtimeVersion"), QStringLiteral("cookies.set")}), plugin.methods());
    EXPECT_EQ(plugin.count(QStringLiteral("reset")), 1);
    const auto& cookie = plugin.last(QStringLiteral("cookies.set"))->arguments;
    EXPECT_EQ(*cookie.find(QStringLiteral("name")), EncodableValue("tarvo_shell"));
    EXPECT_EQ(*cookie.find(QStringLiteral("value")), EncodableValue("s3cret"));
    EXPECT_EQ(*cookie.find(QStringLiteral("domain")), EncodableValue("127.0.0.1"));
    EXPECT_EQ(*cookie.find(QStringLiteral("path")), EncodableValue("/"));
}

} // namespace

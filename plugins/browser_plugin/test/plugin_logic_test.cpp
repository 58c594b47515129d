// The browser plug-in's table, environment, cookies, gate and events over a runtime played by the
// test, so that each step of the runtime comes when the test says.
#include "plugins/browser_plugin/browser_plugin.h"

#include "embedding/channel_errors.h"
#include "embedding/in_process_messenger.h"
#include "testing/run_task.h"

#include <gtest/gtest.h>

using namespace webview2;
using tarvo::embedding::EncodableMap;
using tarvo::embedding::EncodableValue;
using tarvo::embedding::MethodCall;
using tarvo::embedding::MethodChannel;
using tarvo::embedding::MethodResponse;
using tarvo::embedding::MethodResult;
using tarvo::testing::processEvents;
using tarvo::testing::runTask;

namespace {

// Declared ahead because FakeController keeps a pointer to the world while the world builds and
// lists FakeControllers. Code that looks inside the world, such as the destructor below, has to
// come after the full definition.
struct FakeWorld;

// Records what the plug-in asks of a browser and lets the test raise browser events. The plug-in
// owns the object through a unique_ptr and the test only holds raw pointers, so a pointer may be
// followed only while it is still listed in FakeWorld::live.
class FakeController final : public BrowserController {
public:
    explicit FakeController(FakeWorld* world) : m_world(world) {}
    ~FakeController() override;

    bool hasBrowser() const override { return true; }
    void applyFixedSettings() override { scriptEnabled = false; }
    // Tests raise events by calling through this pointer, so it is usable only between subscribe
    // and unsubscribe and is null outside that span.
    void subscribe(BrowserEvents* e) override { events = e; }
    void unsubscribe() override { events = nullptr; }
    void setVisible(bool v) override { visible = v; }
    void setBounds(const QRect& b) override { bounds = b; }
    void notifyParentMoved() override {}
    void returnFocus() override {}
    void close() override { closed = true; }
    HResult navigate(const QString& url) override
    {
        navigated << url;
        return kOk;
    }
    HResult navigateToString(const QString&) override { return kOk; }
    // Completes inside the call, before kOk is returned, so the plug-in has to cope with a result
    // that arrives before executeScript comes back. The script text is ignored and the result is
    // the same JSON each time.
    HResult executeScript(const QString&, ScriptCompletion done) override
    {
        done(kOk, QStringLiteral("{\"a\":1}"));
        return kOk;
    }
    // Fails through the return code alone and leaves the completion uncalled, so the plug-in must
    // answer from the code or the caller would wait for good.
    HResult addScriptOnDocumentCreated(const QString&, ScriptCompletion) override { return kFail; }
    void removeScript(const QString&) override {}
    std::optional<QString> source() const override { return currentSource; }
    std::optional<QString> title() const override { return std::nullopt; }
    // An empty optional plays a runtime that cannot tell. The plug-in is expected to turn it into
    // false here and into a null value for the title.
    std::optional<bool> canGoBack() const override { return std::nullopt; }
    std::optional<bool> canGoForward() const override { return true; }
    void goBack() override {}
    void goForward() override {}
    void reload() override { ++reloads; }
    void setScriptEnabled(bool enabled) override { scriptEnabled = enabled; }
    void setZoomControlEnabled(bool) override {}
    void setBackgroundColor(std::uint32_t) override {}
    void addCookie(const BrowserCookie& cookie) override { cookies.push_back(cookie); }
    void deleteAllCookies() override { ++cookieWipes; }
    // Runs the completion at once, so whatever waits for the barrier goes on within the same call
    // and needs no step from the test.
    HResult cookieBarrier(const BrowserCookie&, std::function<void()> done) override
    {
        done();
        return kOk;
    }

    BrowserEvents* events = nullptr;
    // Starts true, as scriptEnabled does, so that finding false after a create shows the plug-in
    // really switched it off.
    bool visible = true;
    bool closed = false;
    bool scriptEnabled = true;
    QRect bounds;
    QStringList navigated;
    QString currentSource = QStringLiteral("http://127.0.0.1/now");
    std::vector<BrowserCookie> cookies;
    int cookieWipes = 0;
    int reloads = 0;

private:
    FakeWorld* m_world;
};

// What the runtime was asked, and the completions the test hands out.
struct FakeWorld {
    // Holds one entry for each attempt, including those that fail at the start, so it can be
    // longer than environments.
    QStringList environmentFolders;
    // Completions stay in the list after they are called, so an index keeps meaning the same
    // request for the whole test. The same holds for controllers.
    std::vector<EnvironmentCompletion> environments;
    std::vector<ControllerCompletion> controllers;
    // The browsers that still exist: makeController adds to it and the destructor takes out. An
    // empty list proves that nothing kept a browser.
    std::vector<FakeController*> live;
    HResult environmentStart = kOk;

    // Plays the runtime finishing the browser request at this index and hands ownership to the
    // plug-in. The completion may destroy the browser at once, so the returned pointer can already
    // be dangling; look it up in live before using it when the view may have gone. An index
    // without a request throws.
    FakeController* makeController(std::size_t index, HResult code = kOk)
    {
        auto controller = std::make_unique<FakeController>(this);
        FakeController* raw = controller.get();
        // Listed before the completion runs. If it were added afterwards, a browser dropped inside
        // the completion would find nothing to erase and its dead pointer would then stay in live.
        live.push_back(raw);
        controllers.at(index)(code, std::move(controller));
        return raw;
    }
};

FakeController::~FakeController()
{
    // Compares addresses only. The world must outlive its browsers, which is why tests declare it
    // before the plug-in.
    std::erase(m_world->live, this);
}

class FakeEnvironment final : public BrowserEnvironment {
public:
    explicit FakeEnvironment(FakeWorld* world) : m_world(world) {}
    // Parks the completion instead of making a browser, so a create stays unanswered until the
    // test calls makeController.
    HResult createController(QObject*, ControllerCompletion done) override
    {
        m_world->controllers.push_back(std::move(done));
        return kOk;
    }

private:
    FakeWorld* m_world;
};

class FakeRuntime final : public BrowserRuntime {
public:
    explicit FakeRuntime(FakeWorld* world) : m_world(world) {}
    std::optional<QString> browserVersion() override { return std::nullopt; }
    HResult createEnvironment(const QString& folder, EnvironmentCompletion done) override
    {
        // Recorded before the failure check, so that a refused start still counts as an attempt.
        m_world->environmentFolders << folder;
        // A failed start keeps no completion: the plug-in learns of it from the return code and
        // nothing comes later.
        if (failed(m_world->environmentStart))
            return m_world->environmentStart;
        m_world->environments.push_back(std::move(done));
        return kOk;
    }

private:
    FakeWorld* m_world;
};

// Joins a plug-in and an application channel through one in-process messenger. Calls and events
// travel as real messages, and processEvents has to run before their effects can be checked.
class PluginLogicTest : public ::testing::Test {
protected:
    PluginLogicTest()
        : plugin(messenger.plugins(), std::make_unique<FakeRuntime>(&world), nullptr, [this] { return now; })
    {
        // Logs each event in order of arrival, with an empty map when the arguments are not a map.
        // A navigationRequest is left unanswered so that the test can choose when and how to
        // answer it; other events are answered at once.
        app.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            const auto* map = call.arguments.getIf<EncodableMap>();
            events.push_back({call.method, map ? *map : EncodableMap()});
            if (call.method == QLatin1String("navigationRequest"))
                pendingAnswers.push_back(std::move(result));
            else
                result->success();
        });
    }
    // The handler writes to events and pendingAnswers, which are destroyed before the channel and
    // the plug-in because they are declared after them. Removing it first keeps a late event from
    // reaching dead members.
    ~PluginLogicTest() override { app.setMethodCallHandler({}); }

    // Sends a call and gives its answer, once it has one.
    std::shared_ptr<std::optional<MethodResponse>> call(const QString& method, EncodableMap arguments)
    {
        // Shared with the callback, because an answer may come long after this function returns.
        // An empty optional means that no answer has come yet, which tests of waiting creates rely
        // on.
        auto answer = std::make_shared<std::optional<MethodResponse>>();
        app.invokeMethod(method, arguments, [answer](std::optional<MethodResponse> response) { *answer = response; });
        processEvents();
        return answer;
    }
    MethodResponse answered(const QString& method, EncodableMap arguments)
    {
        auto answer = call(method, std::move(arguments));
        EXPECT_TRUE(answer->has_value()) << method.toStdString() << " got no answer";
        // The fallback keeps a test running after the failed expectation instead of reading an
        // empty optional.
        return answer->value_or(MethodResponse::notImplemented());
    }
    static EncodableMap id(qint64 value, EncodableMap more = {})
    {
        more.insert(QStringLiteral("id"), value);
        return more;
    }
    // Makes a ready view of `viewId` with an environment already there or made now.
    FakeController* ready(qint64 viewId)
    {
        // The create is answered only when both the environment and the browser exist, so its
        // answer is checked at the end.
        auto created = call(QStringLiteral("create"), id(viewId));
        // Only the first view of a plug-in has an environment to wait for; later ones ask for
        // their browser straight away.
        if (!plugin.hasEnvironment()) {
            world.environments.back()(kOk, std::make_shared<FakeEnvironment>(&world));
            processEvents();
        }
        // Takes the newest browser request, so creates that were already waiting keep waiting.
        FakeController* controller = world.makeController(world.controllers.size() - 1);
        processEvents();
        EXPECT_TRUE(created->has_value() && (*created)->isSuccess());
        return controller;
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const auto& [method, args] : events)
            names << method;
        return names;
    }
    static void expectError(const MethodResponse& response, const char* code, const char* message)
    {
        EXPECT_EQ(response.kind(), MethodResponse::Kind::error);
        EXPECT_EQ(response.errorCode(), QLatin1String(code));
        EXPECT_EQ(response.errorMessage(), QString::fromLatin1(message));
    }

    // The order of these members matters: browsers owned by the plug-in write to the world when
    // they are destroyed, and the plug-in reads the clock through the fixture, so world, messenger
    // and now come before plugin.
    FakeWorld world;
    tarvo::embedding::InProcessMessenger messenger;
    // The plug-in's clock in milliseconds. The lambda given to the constructor reads it at each
    // call, so a test moves time by adding to it.
    std::uint64_t now = 50000;
    BrowserPlugin plugin;
    MethodChannel app{messenger.application(), QString::fromLatin1(kBrowserChannel)};
    std::vector<std::pair<QString, EncodableMap>> events;
    // In order of the requests, so an index here matches the count of navigationRequest events
    // since the test began, even after events is cleared.
    std::vector<std::unique_ptr<MethodResult>> pendingAnswers;
};

TEST_F(PluginLogicTest, CreatesWaitingForTheEnvironmentShareOneCreation)
{
    auto first = call(QStringLiteral("create"), id(1, {{QStringLiteral("userDataFolder"), "/data/a"}}));
    auto second = call(QStringLiteral("create"), id(2, {{QStringLiteral("userDataFolder"), "/data/b"}}));
    // The first create decides the folder. The second one joins the creation under way, so its
    // /data/b is never asked for.
    EXPECT_EQ(world.environmentFolders, QStringList{QStringLiteral("/data/a")});
    // A view whose browser is still to come cannot be addressed and answers just like an unknown
    // id.
    expectError(answered(QStringLiteral("load"), id(1, {{QStringLiteral("url"), "http://a/"}})), "closed", "No such web view");

    world.environments.front()(kOk, std::make_shared<FakeEnvironment>(&world));
    processEvents();
    // Each waiting create asks for its own browser once the shared environment arrives.
    ASSERT_EQ(world.controllers.size(), 2u);
    FakeController* one = world.makeController(0);
    world.makeController(1);
    processEvents();
    ASSERT_TRUE(first->has_value() && second->has_value());
    EXPECT_TRUE((*first)->isSuccess());
    EXPECT_TRUE((*second)->isSuccess());
    EXPECT_FALSE(one->visible);
    EXPECT_FALSE(one->scriptEnabled);

    // A later create uses the environment there is.
    ready(3);
    EXPECT_EQ(world.environmentFolders.size(), 1);
    EXPECT_EQ(plugin.viewCount(), 3u);
}

TEST_F(PluginLogicTest, AFailedEnvironmentFailsEveryWaitingCreateAndTheNextOneTriesAgain)
{
    auto first = call(QStringLiteral("create"), id(1));
    auto second = call(QStringLiteral("create"), id(2));
    // A failure that comes later, through the completion and without an environment. Both creates
    // must be answered from this single call.
    world.environments.front()(kRuntimeMissing, nullptr);
    processEvents();
    expectError(**first, "runtime_missing", "0x80070002");
    expectError(**second, "runtime_missing", "0x80070002");
    // The failed creates leave no view behind.
    expectError(answered(QStringLiteral("currentUrl"), id(1)), "closed", "No such web view");

    // Now the start itself fails, so the create is answered from the return code with no
    // completion to wait for. This code maps to the general "failed", with the code in hex as the
    // message.
    world.environmentStart = static_cast<HResult>(0x80070005u);
    expectError(answered(QStringLiteral("create"), id(3)), "failed", "0x80070005");
    world.environmentStart = kOk;
    call(QStringLiteral("create"), id(4));
    // Views 1 and 2 shared one attempt, and views 3 and 4 made one each, which gives three
    // folders. The attempt for view 3 kept no completion, which leaves two.
    EXPECT_EQ(world.environmentFolders.size(), 3);
    EXPECT_EQ(world.environments.size(), 2u);
}

TEST_F(PluginLogicTest, AViewThatLeavesWhileItsBrowserIsMadeIsAnsweredClosed)
{
    // Uses up browser request 0, so the creates for views 2 and 3 below wait on requests 1 and 2.
    ready(1);
    auto replaced = call(QStringLiteral("create"), id(2));
    auto disposed = call(QStringLiteral("create"), id(3));
    EXPECT_TRUE(answered(QStringLiteral("dispose"), id(3)).isSuccess());
    // Creating an id again replaces the view that is still waiting under it. This new create waits
    // on request 3, which the test never completes.
    call(QStringLiteral("create"), id(2));
    FakeController* late = world.makeController(1);
    FakeController* lateToo = world.makeController(2);
    processEvents();
    expectError(**replaced, "closed", "The web view was closed");
    expectError(**disposed, "closed", "The web view was closed");
    // A late browser may be destroyed or merely closed. The lookup comes first so that closed is
    // read only from a browser that still exists.
    EXPECT_TRUE(std::find(world.live.begin(), world.live.end(), late) == world.live.end() || late->closed);
    EXPECT_TRUE(std::find(world.live.begin(), world.live.end(), lateToo) == world.live.end() || lateToo->closed);
    // Disposing of an unknown id succeeds, unlike other calls for one view, which answer "closed".
    EXPECT_TRUE(answered(QStringLiteral("dispose"), id(99)).isSuccess());
}

TEST_F(PluginLogicTest, CookiesAreRememberedOncePerNameDomainAndPath)
{
    FakeController* live = ready(1);
    const auto set = [&](const char* value, const char* path) {
        answered(QStringLiteral("cookies.set"), EncodableMap{{QStringLiteral("name"), "tarvo_shell"},
                                                             {QStringLiteral("value"), value},
                                                             {QStringLiteral("domain"), "127.0.0.1"},
                                                             {QStringLiteral("path"), path}});
    };
    set("one", "/");
    set("two", "/");
    set("three", "/other");
    // Each set reaches the open browser, even one that only replaces a remembered value.
    EXPECT_EQ(live->cookies.size(), 3u);

    FakeController* later = ready(2);
    // The new browser gets what is remembered: "two" took the place of "one" under the same name,
    // domain and path, while /other is an entry of its own.
    ASSERT_EQ(later->cookies.size(), 2u);
    EXPECT_EQ(later->cookies[0].value, QStringLiteral("two"));
    EXPECT_EQ(later->cookies[1].path, QStringLiteral("/other"));

    // The answer tells whether cookies were remembered: true with two entries, then false with
    // none. The browser is told to wipe both times, hence the two wipes.
    EXPECT_EQ(answered(QStringLiteral("cookies.clear"), {}).value(), EncodableValue(true));
    EXPECT_EQ(answered(QStringLiteral("cookies.clear"), {}).value(), EncodableValue(false));
    EXPECT_EQ(later->cookieWipes, 2);

    set("four", "/");
    // A reset drops the views and the remembered "four" but keeps the environment, so the next
    // view starts without cookies and needs no new environment.
    EXPECT_TRUE(answered(QStringLiteral("reset"), {}).isSuccess());
    EXPECT_EQ(plugin.viewCount(), 0u);
    EXPECT_TRUE(plugin.hasEnvironment());
    EXPECT_TRUE(ready(3)->cookies.empty());
}

TEST_F(PluginLogicTest, TheGateAsksOncePerUrlWithinASecondAndLetsApprovedNavigationsThrough)
{
    FakeController* browser = ready(7);
    answered(QStringLiteral("navigationOptions"), id(7, {{QStringLiteral("asks"), true}}));
    // Plays one main-frame navigation and gives true when the plug-in let it pass. The events are
    // processed before returning, so the log can be checked right after.
    const auto start = [&](const QString& url, std::optional<NavigationKind> kind = NavigationKind::newDocument) {
        NavigationStarting navigation{url, kind};
        browser->events->navigationStarting(navigation);
        processEvents();
        return !navigation.cancel;
    };

    // A load asked for by the application leaves a single pass for its URL, which the first
    // navigation below uses up.
    answered(QStringLiteral("load"), id(7, {{QStringLiteral("url"), "http://127.0.0.1/app"}}));
    EXPECT_TRUE(start(QStringLiteral("http://127.0.0.1/app"))) << "the application's load passes";
    EXPECT_FALSE(start(QStringLiteral("http://127.0.0.1/app"))) << "only once";
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("pageStarted"), QStringLiteral("navigationRequest")}));

    events.clear();
    // The first request went out at 50000 and the clock now reads 50999. The repeat is still
    // cancelled, but no second question is sent. The other URL, /b, has not been asked yet and
    // gets its own.
    now += 999;
    EXPECT_FALSE(start(QStringLiteral("http://127.0.0.1/app")));
    EXPECT_TRUE(events.empty()) << "asked less than a second ago";
    EXPECT_FALSE(start(QStringLiteral("http://127.0.0.1/b")));
    // At 51000 a full second has passed since the first question about /app, so it is asked again.
    now += 1;
    EXPECT_FALSE(start(QStringLiteral("http://127.0.0.1/app")));
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("navigationRequest"), QStringLiteral("navigationRequest")}));
    EXPECT_EQ(*events[0].second.find(QStringLiteral("isMainFrame")), EncodableValue(true));
    EXPECT_EQ(*events[0].second.find(QStringLiteral("id")), EncodableValue(qint64(7)));

    // Refused, then approved: the approved URL is navigated to and passes once, unasked.
    ASSERT_EQ(pendingAnswers.size(), 3u);
    // The answers match the requests in order: 0 is /app at 50000, 1 is /b at 50999 and 2 is /app
    // at 51000.
    pendingAnswers[0]->success(EncodableValue(false));
    pendingAnswers[1]->success(EncodableValue(true));
    processEvents();
    // The first entry comes from the load and the second from the approval. The refused URL adds
    // nothing.
    EXPECT_EQ(browser->navigated, (QStringList{QStringLiteral("http://127.0.0.1/app"), QStringLiteral("http://127.0.0.1/b")}));
    events.clear();
    EXPECT_TRUE(start(QStringLiteral("http://127.0.0.1/b")));
    // The pass is spent, and although /b was last asked only 1 ms ago by the clock, a new question
    // is expected rather than silence.
    EXPECT_FALSE(start(QStringLiteral("http://127.0.0.1/b")));
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("pageStarted"), QStringLiteral("navigationRequest")}));

    // History moves and reloads pass; a kind the runtime cannot tell is asked.
    events.clear();
    EXPECT_TRUE(start(QStringLiteral("http://127.0.0.1/c"), NavigationKind::reload));
    EXPECT_TRUE(start(QStringLiteral("http://127.0.0.1/d"), NavigationKind::backOrForward));
    EXPECT_FALSE(start(QStringLiteral("http://127.0.0.1/e"), std::nullopt));

    // A form sent to the origin the view is on passes unasked (asked, it would be sent again
    // without its fields); one sent elsewhere is asked like any new document.
    events.clear();
    EXPECT_TRUE(start(QStringLiteral("http://127.0.0.1/notes"), NavigationKind::formSubmission));
    // The same host on another port is another origin, so the form is asked about.
    EXPECT_FALSE(start(QStringLiteral("http://127.0.0.1:8080/notes"), NavigationKind::formSubmission));
    EXPECT_FALSE(start(QStringLiteral("https://elsewhere.example/notes"), NavigationKind::formSubmission));
    EXPECT_EQ(eventNames(), (QStringList{QStringLiteral("pageStarted"), QStringLiteral("navigationRequest"),
                                         QStringLiteral("navigationRequest")}));

    // An approval that comes after the view is gone does nothing.
    pendingAnswers[2]->success(EncodableValue(true));
    answered(QStringLiteral("dispose"), id(7));
    processEvents();
}

TEST_F(PluginLogicTest, FramesMayOnlyShowBlankDocumentsWhileTheGateAsks)
{
    FakeController* browser = ready(1);
    // The decision is read straight after the event, so the plug-in has to set cancel within the
    // call.
    const auto frame = [&](const char* url) {
        NavigationStarting navigation{QString::fromLatin1(url), NavigationKind::newDocument};
        browser->events->frameNavigationStarting(navigation);
        return !navigation.cancel;
    };
    // The gate is off until navigationOptions turns it on, and until then frames may go anywhere.
    EXPECT_TRUE(frame("http://elsewhere.example/"));
    answered(QStringLiteral("navigationOptions"), id(1, {{QStringLiteral("asks"), true}}));
    EXPECT_FALSE(frame("http://elsewhere.example/"));
    EXPECT_TRUE(frame("about:blank"));
    EXPECT_TRUE(frame("about:srcdoc"));
    // The blank addresses are matched whole, so even a fragment makes one refused.
    EXPECT_FALSE(frame("about:blank#x"));
    processEvents();
    // Frames are refused silently: the application is neither asked nor told.
    EXPECT_TRUE(events.empty());
}

TEST_F(PluginLogicTest, PageEventsCarryTheCurrentSource)
{
    FakeController* browser = ready(1);
    struct Case {
        NavigationCompleted completed;
        QStringList events;
    };
    // Each case gives the success flag, the web error status and the HTTP status where there is
    // one. A cancelled navigation gives no event at all, while other failures report the error
    // before pageFinished. Status 404 counts as an error even with the success flag set; 399 does
    // not.
    const std::vector<Case> cases{
        {{true, 0, std::nullopt}, {QStringLiteral("pageFinished")}},
        {{false, kWebErrorOperationCanceled, std::nullopt}, {}},
        {{false, 7, std::nullopt}, {QStringLiteral("webResourceError"), QStringLiteral("pageFinished")}},
        {{true, 0, 404}, {QStringLiteral("httpError"), QStringLiteral("pageFinished")}},
        {{true, 0, 399}, {QStringLiteral("pageFinished")}},
    };
    for (const Case& c : cases) {
        events.clear();
        browser->events->navigationCompleted(c.completed);
        processEvents();
        EXPECT_EQ(eventNames(), c.events);
        for (const auto& [method, args] : events)
            EXPECT_EQ(*args.find(QStringLiteral("url")), EncodableValue("http://127.0.0.1/now"));
    }
    events.clear();
    browser->events->navigationCompleted({false, 7, std::nullopt});
    processEvents();
    EXPECT_EQ(*events[0].second.find(QStringLiteral("code")), EncodableValue(qint32(7)));
    EXPECT_EQ(*events[0].second.find(QStringLiteral("description")), EncodableValue("WebView2 web error status 7"));
    EXPECT_EQ(*events[0].second.find(QStringLiteral("isMainFrame")), EncodableValue(true));

    events.clear();
    // A message carries the source that came with it, not the browser's current one. The next
    // message has no JSON and is dropped.
    browser->events->webMessage(QStringLiteral("{\"channel\":\"TarvoShell\"}"), QStringLiteral("http://127.0.0.1/page"));
    browser->events->webMessage(std::nullopt, QStringLiteral("http://127.0.0.1/page"));
    // A lost render process is mended by a reload and not reported. A lost browser process is
    // reported and not reloaded, which is why a single reload is expected.
    browser->events->processFailed(ProcessFailedKind::renderProcessExited);
    browser->events->processFailed(ProcessFailedKind::browserProcessExited);
    browser->events->sourceChanged();
    processEvents();
    EXPECT_EQ(browser->reloads, 1);
    ASSERT_EQ(eventNames(), (QStringList{QStringLiteral("message"), QStringLiteral("processFailed"), QStringLiteral("urlChanged")}));
    EXPECT_EQ(*events[0].second.find(QStringLiteral("json")), EncodableValue("{\"channel\":\"TarvoShell\"}"));
    EXPECT_EQ(*events[0].second.find(QStringLiteral("url")), EncodableValue("http://127.0.0.1/page"));
    EXPECT_EQ(*events[1].second.find(QStringLiteral("kind")), EncodableValue("browser"));
}

TEST_F(PluginLogicTest, PerViewMethodsReadTheirArgumentsByTheChannelsRules)
{
    FakeController* browser = ready(1);
    // The view is looked up before the method name is judged, so without an id even an unknown
    // method answers "closed".
    expectError(answered(QStringLiteral("somethingElse"), {}), "closed", "No such web view");
    EXPECT_EQ(answered(QStringLiteral("somethingElse"), id(1)).kind(), MethodResponse::Kind::notImplemented);
    EXPECT_EQ(answered(QStringLiteral("run"), id(1, {{QStringLiteral("script"), "1"}})).value(), EncodableValue("{\"a\":1}"));
    // The message is the kFail that the fake returned, in hex.
    expectError(answered(QStringLiteral("addScript"), id(1, {{QStringLiteral("script"), "1"}})), "script", "0x80004005");
    EXPECT_EQ(answered(QStringLiteral("canGoBack"), id(1)).value(), EncodableValue(false)) << "the runtime cannot tell";
    EXPECT_EQ(answered(QStringLiteral("canGoForward"), id(1)).value(), EncodableValue(true));
    EXPECT_TRUE(answered(QStringLiteral("title"), id(1)).value().isNull());

    // The left edge is sent wider than 32 bits: only its low 32 bits count, which leaves 5. Right
    // and bottom are edges, so the width is 105 - 5 = 100 and the height is 56 - 6 = 50.
    answered(QStringLiteral("placement"), id(1, {{QStringLiteral("visible"), true},
                                                 {QStringLiteral("left"), qint64(0x100000000LL) + 5},
                                                 {QStringLiteral("top"), qint32(6)},
                                                 {QStringLiteral("right"), qint32(105)},
                                                 {QStringLiteral("bottom"), qint32(56)}}));
    EXPECT_TRUE(browser->visible);
    EXPECT_EQ(browser->bounds, QRect(5, 6, 100, 50));
    // A value that is not a boolean reads as false, so "yes" hides the view. No edges are sent,
    // and the old bounds must survive.
    answered(QStringLiteral("placement"), id(1, {{QStringLiteral("visible"), "yes"}}));
    EXPECT_FALSE(browser->visible);
    EXPECT_EQ(browser->bounds, QRect(5, 6, 100, 50)) << "a hidden view keeps its bounds";

    answered(QStringLiteral("settings"), id(1, {{QStringLiteral("javaScript"), true}}));
    EXPECT_TRUE(browser->scriptEnabled);
    answered(QStringLiteral("settings"), id(1, {{QStringLiteral("background"), qint32(0)}}));
    EXPECT_TRUE(browser->scriptEnabled) << "only the keys given change";
    // A key that is present with the wrong type still counts as given and reads as false, whereas
    // the missing key above changed nothing.
    answered(QStringLiteral("settings"), id(1, {{QStringLiteral("javaScript"), "true"}}));
    EXPECT_FALSE(browser->scriptEnabled);
}

// The runtime may complete what a plug-in started after the plug-in has gone (the host shuts down
// while an environment or a browser is being made): such a completion touches nothing of the
// plug-in, and a browser made for it is not kept.
TEST(BrowserPluginLifetime, CompletionsAfterThePluginWentDoNothingAndKeepNoBrowser)
{
    // Outlives both plug-ins, because the completions they leave behind are kept here and called
    // after they are gone.
    FakeWorld world;
    tarvo::embedding::InProcessMessenger messenger;
    MethodChannel app{messenger.application(), QString::fromLatin1(kBrowserChannel)};
    const auto create = [&](qint64 viewId) {
        app.invokeMethod(QStringLiteral("create"), EncodableMap{{QStringLiteral("id"), viewId}});
        processEvents();
    };

    auto waitingForEnvironment = std::make_unique<BrowserPlugin>(messenger.plugins(), std::make_unique<FakeRuntime>(&world), nullptr);
    create(1);
    ASSERT_EQ(world.environments.size(), 1u);
    waitingForEnvironment.reset();
    // The completion must notice that its plug-in has gone and ask this environment for nothing.
    world.environments.front()(kOk, std::make_shared<FakeEnvironment>(&world));
    processEvents();
    EXPECT_TRUE(world.controllers.empty()) << "no browser is asked for a plug-in that went";

    auto waitingForBrowser = std::make_unique<BrowserPlugin>(messenger.plugins(), std::make_unique<FakeRuntime>(&world), nullptr);
    create(2);
    // The second plug-in shares nothing with the first and starts an environment of its own.
    ASSERT_EQ(world.environments.size(), 2u);
    world.environments.back()(kOk, std::make_shared<FakeEnvironment>(&world));
    processEvents();
    ASSERT_EQ(world.controllers.size(), 1u);
    waitingForBrowser.reset();
    // Index 0, because the first plug-in never got as far as asking for a browser. The returned
    // pointer is ignored, since the browser is expected to be destroyed during the call.
    world.makeController(0);
    processEvents();
    EXPECT_TRUE(world.live.empty()) << "the browser made too late is closed and dropped";
}

} // namespace

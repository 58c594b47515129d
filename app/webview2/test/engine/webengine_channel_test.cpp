// The browser plug-in on Qt WebEngine, driven by the application's side over the channel, with
// pages served by a loopback HTTP server. Runs offscreen.
#include "plugins/browser_plugin/browser_plugin_c_api.h"

#include "embedding/host_view.h"
#include "embedding/in_process_messenger.h"
#include "embedding/plugin_registrar.h"
#include "embedding/standard_codec.h"
#include "core/json.h"
#include "testing/http/test_http_server.h"
#include "testing/run_task.h"
#include "webview2/webview2_controller.h"

#include <QTest>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::webview2;
using embedding::EncodableMap;
using embedding::EncodableValue;
using tarvo::testing::TestHttpResponse;
using tarvo::testing::TestHttpServer;
using tarvo::testing::runTask;

namespace {

// Upper limit for one wait, in milliseconds. A wait ends as soon as its condition holds, so the
// full time is spent only on failure.
constexpr int kWaitMs = 20000;

// The application's end of the messenger, recording every event the plug-in sends.
class SpyMessenger final : public embedding::BinaryMessenger {
public:
    // One event as it came over the channel, kept with its decoded arguments.
    struct Event {
        QString method;
        EncodableMap arguments;
        // A missing key and a value that is not a string both give an empty string, so an event
        // without an address simply does not match the one a test looks for.
        QString text(const char* key) const
        {
            const EncodableValue* value = arguments.find(QLatin1String(key));
            return value && value->getIf<QString>() ? *value->getIf<QString>() : QString();
        }
    };

    // `inner` is not owned and must outlive the spy.
    explicit SpyMessenger(const embedding::BinaryMessenger* inner) : m_inner(inner) {}

    // Calls from the application pass through unchanged and are not recorded; only the plug-in's
    // events are.
    void send(const QString& channel, const QByteArray& message, embedding::BinaryReply reply) const override
    {
        m_inner->send(channel, message, std::move(reply));
    }
    void setMessageHandler(const QString& channel, embedding::BinaryMessageHandler handler) const override
    {
        // Removing a handler has to reach the inner messenger as an empty handler. Wrapped in the
        // lambda below it would count as a real one, and the next event would call an empty
        // function.
        if (!handler) {
            m_inner->setMessageHandler(channel, {});
            return;
        }
        // The lambda keeps `this`, so the spy must stay alive for as long as the handler is
        // installed.
        m_inner->setMessageHandler(channel, [this, handler](const QByteArray& message, embedding::BinaryReply reply) {
            const auto call = embedding::StandardMethodCodec::decodeMethodCall(message);
            const auto* map = call.arguments.getIf<EncodableMap>();
            // Recorded before the application's handler runs. A wait on the spy therefore tells
            // that the event came, not that the application has finished with it. Arguments that
            // are not a map are recorded as an empty one.
            events.push_back({call.method, map ? *map : EncodableMap()});
            handler(message, std::move(reply));
        });
    }

    bool saw(const QString& method, const QString& url) const
    {
        return count(method, url) > 0;
    }
    // Addresses are compared as plain text, so a test must pass the same spelling that the engine
    // reports.
    int count(const QString& method, const QString& url) const
    {
        return int(std::count_if(events.begin(), events.end(),
                                 [&](const Event& e) { return e.method == method && e.text("url") == url; }));
    }

    // Mutable because the messenger interface makes `setMessageHandler` const, and events are
    // added from inside it.
    mutable std::vector<Event> events;

private:
    const embedding::BinaryMessenger* m_inner;
};

// Decides by path alone, so the server's host and port do not matter: "/approved" may go on and
// every other path is stopped. `request` is taken by value and lives in the coroutine's frame;
// `asked` must outlive the task.
QCoro::Task<NavigationDecision> decideByPath(QStringList* asked, NavigationRequest request)
{
    asked->append(request.url);
    co_return QUrl(request.url).path() == QLatin1String("/approved") ? NavigationDecision::navigate
                                                                      : NavigationDecision::prevent;
}

// Wraps a fragment in a complete page. The fixed title "Page" is what the script test reads back,
// and the declared charset has to match the `toUtf8()` encoding.
TestHttpResponse html(const QString& body)
{
    TestHttpResponse response;
    response.body = QStringLiteral("<!doctype html><html><head><title>Page</title></head><body>%1</body></html>").arg(body).toUtf8();
    response.contentType = "text/html; charset=utf-8";
    return response;
}

// Registers the real plug-in on one end of an in-process messenger and puts the application's
// platform on the other, with the spy in between. Tests load pages from `server` and then wait for
// events recorded in `spy`, because the engine works in its own time.
class WebEnginePluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Offscreen, as root and without a network: no sandbox and no GPU. Set before the first
        // page makes the engine start.
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // A value already in the environment wins, so a run can bring its own engine flags.
        if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-dev-shm-usage "
                                                  "--disable-background-networking --no-proxy-server");
    }

    // The host widget is shown and made known before the plug-in registers, so the plug-in finds a
    // host view from its first call on.
    WebEnginePluginTest()
    {
        host.resize(800, 600);
        host.show();
        embedding::setHostView(&host);
        BrowserPluginCApiRegisterWithRegistrar(registry.registrarFor(QStringLiteral("BrowserPluginCApi"))->ref());
    }
    // The host view is set for the whole process, while the widget belongs to this fixture. The
    // destructor's body runs before the members are destroyed, so the pointer is cleared while the
    // widget still exists.
    ~WebEnginePluginTest() override { embedding::setHostView(nullptr); }

    // A view with scripts on, ready for calls.
    std::unique_ptr<WebView2Controller> makeView()
    {
        // The settings call is held until "create" is answered, so waiting for it also means that
        // the view exists in the plug-in.
        auto controller = std::make_unique<WebView2Controller>(platform);
        runTask(controller->setJavaScriptMode(JavaScriptMode::unrestricted));
        return controller;
    }

    // Events recorded earlier count as well, so a second wait for the same method and address
    // returns at once. A failed assertion leaves only this function, and the calling test goes on.
    void waitFor(const QString& method, const QString& url)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return spy.saw(method, url); }, kWaitMs))
            << method.toStdString() << " of " << url.toStdString() << " never came";
    }

    // The answer to "load" does not mean that the page is there, hence the second wait. Use a new
    // address for each load in a test, since an old "pageFinished" would satisfy that wait.
    void loadAndWait(WebView2Controller& controller, const QUrl& url)
    {
        runTask(controller.loadRequest({url}));
        waitFor(QStringLiteral("pageFinished"), url.toString());
    }

    // Runs a script over the channel and gives its JSON answer.
    Json run(const WebView2Controller& controller, const QString& script)
    {
        // Goes straight to the channel to get the raw answer. This bypasses the controller's queue
        // for calls made before "create" is answered, so the view must come from `makeView()`.
        auto running = platform.channel().invoke(
            QStringLiteral("run"), EncodableMap{{QStringLiteral("id"), controller.id()}, {QStringLiteral("script"), script}});
        const auto answer = runTask(std::move(running));
        // A failed call throws here with the channel and method named. What is left must be a
        // string, as the next line dereferences it without a check.
        const EncodableValue value = answer.valueOrThrow(platform.channel().name(), QStringLiteral("run"));
        return json::parse(value.getIf<QString>()->toUtf8());
    }

    // The order matters: each member is built from those above it and destroyed before them. The
    // platform goes before the spy it points to, and the widget goes last.
    QWidget host;
    embedding::InProcessMessenger messenger;
    embedding::PluginRegistry registry{messenger.plugins()};
    SpyMessenger spy{messenger.application()};
    WebView2Platform platform{&spy};
    TestHttpServer server;
};

// Follows a page from load to script result. The script's object comes back as JSON text and is
// compared after parsing, so strings, numbers, booleans, null and lists are covered in one answer.
TEST_F(WebEnginePluginTest, LoadsAPageAndAnswersAScriptWithJson)
{
    // The engine's Chromium version.
    const std::optional<QString> version = runTask(platform.runtimeVersion());
    ASSERT_TRUE(version.has_value());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$")).match(*version).hasMatch()) << version->toStdString();

    server.serve(QStringLiteral("/page"), html(QStringLiteral("<p id='p'>hello</p>")));
    auto view = makeView();
    const QUrl page = server.url(QStringLiteral("/page"));
    loadAndWait(*view, page);
    EXPECT_TRUE(spy.saw(QStringLiteral("pageStarted"), page.toString()));

    // The outer parentheses make this an object expression; a script that starts with a brace
    // would be read as a block.
    const Json answer = run(*view, QStringLiteral("({text: document.getElementById('p').textContent, sum: 1 + 2, "
                                                  "list: [true, null], title: document.title})"));
    EXPECT_EQ(answer, Json::parse(R"({"list":[true,null],"sum":3,"text":"hello","title":"Page"})"));
    // `undefined` has no JSON form of its own, but the answer must still be text that parses, and
    // it gives an empty `Json`.
    EXPECT_EQ(run(*view, QStringLiteral("undefined")), Json());
    EXPECT_EQ(runTask(view->currentUrl()), page.toString());
}

// Runs the origin rule with real pages: both post to the same channel name in the same view, and
// only the page from the loaded origin is heard.
TEST_F(WebEnginePluginTest, APagesMessageReachesItsChannelWithThePagesUrl)
{
    // A second server gives a second origin to navigate to.
    TestHttpServer other;
    const QUrl foreign = other.url(QStringLiteral("/foreign"));
    other.serve(QStringLiteral("/foreign"), html(QStringLiteral("<script>window.TarvoShell.postMessage('from elsewhere');</script>")));
    server.serve(QStringLiteral("/console"), html(QStringLiteral("<script>window.TarvoShell.postMessage('sign me');</script>")));

    auto view = makeView();
    QStringList received;
    // The channel is added before the load because the page posts from an inline script while it
    // is still being parsed.
    runTask(view->addJavaScriptChannel(QStringLiteral("TarvoShell"), [&](const QString& message) { received << message; }));
    const QUrl console = server.url(QStringLiteral("/console"));
    runTask(view->loadRequest({console}));

    ASSERT_TRUE(QTest::qWaitFor([&] { return !received.isEmpty(); }, kWaitMs));
    EXPECT_EQ(received, QStringList{QStringLiteral("sign me")});
    EXPECT_TRUE(spy.saw(QStringLiteral("message"), console.toString()));

    // The page moves on to another origin, whose message the application does not take.
    run(*view, QStringLiteral("location.href = '%1'; true").arg(foreign.toString()));
    // The spy sees the foreign message even though the application drops it. Without this wait the
    // last check could pass just because the message had not come yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.saw(QStringLiteral("message"), foreign.toString()); }, kWaitMs));
    // The spy records an event ahead of the handler, so the event loop runs once more before
    // checking that nothing was delivered.
    tarvo::testing::processEvents();
    EXPECT_EQ(received, QStringList{QStringLiteral("sign me")});
}

// Checks a decision from all sides: the questions the application was asked, the events the
// plug-in sent, and the requests that reached the server.
TEST_F(WebEnginePluginTest, TheGateRefusesANavigationAndLetsAnApprovedOneThroughOnce)
{
    server.serve(QStringLiteral("/start"), html(QStringLiteral("start")));
    server.serve(QStringLiteral("/refused"), html(QStringLiteral("refused")));
    server.serve(QStringLiteral("/approved"), html(QStringLiteral("approved")));
    auto view = makeView();
    auto delegate = std::make_shared<WebView2NavigationDelegate>();
    QStringList asked;
    runTask(delegate->setOnNavigationRequest([&](NavigationRequest request) { return decideByPath(&asked, request); }));
    runTask(view->setNavigationDelegate(delegate));

    // The application's own load passes without a question.
    const QUrl start = server.url(QStringLiteral("/start"));
    loadAndWait(*view, start);
    EXPECT_TRUE(asked.isEmpty());

    const QUrl refused = server.url(QStringLiteral("/refused"));
    // A navigation started by the page, unlike the load above, so the gate asks. The closing
    // `true` gives the script a plain result to answer with.
    run(*view, QStringLiteral("location.href = '/refused'; true"));
    // A refused navigation has no "pageFinished" to wait for, so the question itself is the
    // signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.contains(refused.toString()); }, kWaitMs));

    const QUrl approved = server.url(QStringLiteral("/approved"));
    run(*view, QStringLiteral("location.href = '/approved'; true"));
    waitFor(QStringLiteral("pageFinished"), approved.toString());

    // One question per navigation: the approved one is not asked about again when it goes on, and
    // the application's own load is missing from the list.
    EXPECT_EQ(asked, (QStringList{refused.toString(), approved.toString()}));
    EXPECT_EQ(spy.count(QStringLiteral("pageStarted"), approved.toString()), 1);
    EXPECT_FALSE(spy.saw(QStringLiteral("pageStarted"), refused.toString()));
    EXPECT_EQ(runTask(view->currentUrl()), approved.toString());
    // The server's own record shows that the refused page was never requested and that the
    // approved one was fetched once, not once before the decision and again after it.
    QStringList paths;
    for (const auto& request : server.requests())
        paths << request.path;
    EXPECT_FALSE(paths.contains(QStringLiteral("/refused")));
    EXPECT_EQ(paths.count(QStringLiteral("/approved")), 1);
    EXPECT_TRUE(runTask(view->canGoBack()));

    // A document given as text passes once too, and the gate asks again after it.
    const auto count = [&](const char* method) {
        return std::count_if(spy.events.begin(), spy.events.end(),
                             [&](const SpyMessenger::Event& e) { return e.method == QLatin1String(method); });
    };
    // Earlier pages have left events of both kinds, so the checks below compare against these
    // counts and not against zero.
    const auto started = count("pageStarted");
    const auto finished = count("pageFinished");
    auto loading = platform.channel().invoke(
        QStringLiteral("loadHtml"), EncodableMap{{QStringLiteral("id"), view->id()}, {QStringLiteral("html"), "<p>text</p>"}});
    EXPECT_TRUE(runTask(std::move(loading)).isSuccess());
    ASSERT_TRUE(QTest::qWaitFor([&] { return count("pageFinished") > finished; }, kWaitMs));
    EXPECT_EQ(count("pageStarted"), started + 1);
    // The full address is used because "/refused" alone would be resolved against the address of a
    // document that did not come from the server.
    const QUrl again = server.url(QStringLiteral("/refused"));
    // The refused address is still in the list from the first part, and the wait below would end
    // at once without this.
    asked.clear();
    run(*view, QStringLiteral("location.href = '%1'; true").arg(again.toString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.contains(again.toString()); }, kWaitMs));
}

// Checks cookies by the header that the server receives, both for one set before any view exists
// and for one replaced while a view is open.
TEST_F(WebEnginePluginTest, CookiesSetByTheApplicationGoWithThePagesRequests)
{
    server.serve(QStringLiteral("/first"), html(QStringLiteral("first")));
    server.serve(QStringLiteral("/second"), html(QStringLiteral("second")));
    WebView2CookieManager cookies(platform);
    runTask(cookies.setCookie({QStringLiteral("tarvo_shell"), QStringLiteral("s3cret"), QStringLiteral("127.0.0.1"), QStringLiteral("/")}));

    // Remembered before the view exists, and in it before "create" is answered.
    auto view = makeView();
    loadAndWait(*view, server.url(QStringLiteral("/first")));
    // `back()` on an empty list is undefined, so the test stops here if no request came.
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().back().cookie, QByteArray("tarvo_shell=s3cret"));

    // Set again on the live view: the next request carries the new value.
    runTask(cookies.setCookie({QStringLiteral("tarvo_shell"), QStringLiteral("v2"), QStringLiteral("127.0.0.1"), QStringLiteral("/")}));
    // A different page than before, because the recorded "pageFinished" of the first one would end
    // the wait too early.
    loadAndWait(*view, server.url(QStringLiteral("/second")));
    EXPECT_EQ(server.requests().back().path, QStringLiteral("/second"));
    // The whole header is compared: a cookie with the same name, domain and path replaces the old
    // one and is not sent beside it.
    EXPECT_EQ(server.requests().back().cookie, QByteArray("tarvo_shell=v2"));
    // The page's scripts cannot read it.
    EXPECT_EQ(run(*view, QStringLiteral("document.cookie")), Json(""));
}

} // namespace

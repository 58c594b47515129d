// The back office in the real embedded browser (Qt WebEngine, offscreen): the back-office page runs
// its proxy over a shell link to the test head's console, and the browser loads pages, follows
// links, posts a form, follows the change stream and asks the signing bridge for decisions.
#include "back_office/screens/back_office_page.h"

#include "core/base64.h"
#include "core/json.h"
#include "core/texts.h"
#include "embedding/host_view.h"
#include "embedding/in_process_messenger.h"
#include "embedding/plugin_registrar.h"
#include "plugins/browser_plugin/browser_plugin_c_api.h"
#include "testing/back_office/linked_head.h"
#include "testing/head_program/head_services.h"
#include "testing/head_program/services/services.h"
#include "testing/http/test_http_server.h"
#include "testing/run_task.h"
#include "webview2/webview2_platform.h"

#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tarvo;
using namespace tarvo::back_office;
using embedding::EncodableMap;
using embedding::EncodableValue;
using tarvo::testing::runTask;

namespace {

constexpr int kWaitMs = 30000;

// The approvals of a device holding an approval key; the decision is "signed" and sent as the test
// sees fit (the signing itself is the bridge tests' and the approvals' business).
class KeyedApprovals final : public BridgeApprovals {
public:
    bool holdsApprovalKey() const override { return true; }
    QCoro::Task<std::shared_ptr<PendingApproval>> pending(QString requestId) override
    {
        asked.append(requestId);
        co_return std::make_shared<Pending>();
    }
    QCoro::Task<Json> sign(std::shared_ptr<PendingApproval>, BridgeChoice choice, QDateTime) override
    {
        co_return Json{{"decision", Json{{"action", bridgeActionName(choice.action)}}}, {"key", "phone-1"}, {"sig", "c2ln"}};
    }
    QCoro::Task<Json> call(QString method, Json arguments) override
    {
        calls.append({method, arguments});
        co_return Json::object();
    }

    struct Pending final : PendingApproval {
        QString reason(BridgeAction) const override { return QStringLiteral("Approve: Leave"); }
    };
    QStringList asked;
    QList<std::pair<QString, Json>> calls;
};

QCoro::Task<std::optional<BridgeChoice>> holdSheet(AsyncEvent closed, int* opened, std::optional<BridgeChoice>* choice)
{
    ++*opened;
    co_await closed.wait();
    co_return *choice;
}

// Qt WebEngine runs offscreen here, as root and without a network: its environment (no sandbox, no
// GPU, the sanitizer's allowances for the engine) is the browser plug-in tests' own, set by the
// test's entry in CTest.
class BackOfficeBrowserTest : public ::testing::Test {
protected:
    BackOfficeBrowserTest()
    {
        setLanguage(Language::English);
        host.resize(1000, 700);
        new QVBoxLayout(&host);
        host.layout()->setContentsMargins(0, 0, 0, 0);
        host.show();
        embedding::setHostView(&host);
        BrowserPluginCApiRegisterWithRegistrar(registry.registrarFor(QStringLiteral("BrowserPluginCApi"))->ref());

        addConsoleServices(services);
        linked.head().setHandler([this](const tarvo::testing::ReceivedCall& call) {
            if (call.method == QLatin1String("console.fetch")) {
                const QString path = json::getString(call.arguments, "path");
                fetched.append(path);
                if (pages.contains(path))
                    return pages.value(path);
            }
            tarvo::testing::HeadRequest request;
            request.call = call;
            request.services = &services;
            // The console's answers are made at once: the task is finished when it returns.
            return runTask(services.answer(std::move(request)));
        });

        BackOfficePageOptions options;
        options.platform = &platform;
        page = new BackOfficePage(linked.sharedLink(), approvals,
                                  [this](QWidget*, std::shared_ptr<PendingApproval>, BridgeChoice) {
                                      return holdSheet(sheetClosed, &sheetsOpened, &sheetChoice);
                                  },
                                  options);
        host.layout()->addWidget(page);
        page->setRouteCurrent(true);
    }

    ~BackOfficeBrowserTest() override
    {
        delete page;
        embedding::setHostView(nullptr);
        tarvo::testing::processEvents(20);
    }

    // Runs a script in the view and gives its JSON answer (null when the view cannot run it yet).
    Json eval(const QString& script)
    {
        auto running = platform.channel().invoke(
            QStringLiteral("run"), EncodableMap{{QStringLiteral("id"), page->controller()->id()}, {QStringLiteral("script"), script}});
        const auto answer = runTask(std::move(running));
        if (!answer.isSuccess())
            return nullptr;
        const EncodableValue value = answer.valueOrThrow(platform.channel().name(), QStringLiteral("run"));
        const QString* text = value.getIf<QString>();
        return text ? json::parse(text->toUtf8()) : Json();
    }
    bool waitForScript(const QString& script, const Json& expected)
    {
        Json last;
        const bool met = QTest::qWaitFor([&] {
            last = eval(script);
            return last == expected;
        }, kWaitMs);
        EXPECT_TRUE(met) << script.toStdString() << " stayed " << json::dump(last).toStdString();
        return met;
    }
    QString location() { return QString::fromUtf8(json::dump(eval(QStringLiteral("location.href")))); }

    // Every console path the head was asked for, and pages the test serves in place of the
    // console's own (console.fetch answers by path).
    QStringList fetched;
    QHash<QString, Json> pages;

    QTemporaryDir headData;
    tarvo::testing::HeadServices services{headData.path(), nullptr, nullptr, nullptr};
    tarvo::testing::LinkedHead linked;
    std::shared_ptr<KeyedApprovals> approvals = std::make_shared<KeyedApprovals>();
    AsyncEvent sheetClosed;
    int sheetsOpened = 0;
    std::optional<BridgeChoice> sheetChoice = BridgeChoice{BridgeAction::approved, std::nullopt};

    QWidget host;
    embedding::InProcessMessenger messenger;
    embedding::PluginRegistry registry{messenger.plugins()};
    webview2::WebView2Platform platform{messenger.application()};
    BackOfficePage* page = nullptr;
};

} // namespace

TEST_F(BackOfficeBrowserTest, BrowsesTheHeadsConsoleThroughTheProxy)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == BackOfficePage::State::shown; }, kWaitMs));
    const QString origin = page->proxy()->origin();
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Back office"));
    EXPECT_EQ(eval(QStringLiteral("location.href")), Json(origin + QStringLiteral("/head/")));
    // The proxy's cookie went with the request, out of the page's scripts' reach.
    EXPECT_EQ(eval(QStringLiteral("document.cookie")), Json(""));

    // A link of the back office.
    eval(QStringLiteral("document.getElementById('items').click(); true"));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Items"));
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('item-list').children.length")), Json(3));
    // The view's history takes the back action.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->canGoBack(); }, kWaitMs));
    EXPECT_TRUE(page->goBack());
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Back office"));

    // A form posted through the proxy: the head keeps the note and sends the browser back.
    eval(QStringLiteral("document.getElementById('note').value = 'Stock count <Friday>'; "
                        "document.getElementById('note-form').submit(); true"));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.getElementById('notes').textContent"), "Stock count <Friday>"));
    EXPECT_EQ(services.state(QStringLiteral("console"))["notes"], Json::array({"Stock count <Friday>"}));

    // A redirect to the head's absolute address lands on the proxy.
    eval(QStringLiteral("document.getElementById('redirect').click(); true"));
    ASSERT_TRUE(waitForScript(QStringLiteral("location.href"), origin + QStringLiteral("/head/items?from=redirect")));

    // Another site is never loaded.
    eval(QStringLiteral("location.href = 'https://example.com/'; true"));
    QTest::qWait(500);
    EXPECT_EQ(eval(QStringLiteral("location.href")), Json(origin + QStringLiteral("/head/items?from=redirect")));

    // A page asked for by the app, in the same view.
    page->open(QStringLiteral("/head/missing"));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Not found"));
}

TEST_F(BackOfficeBrowserTest, ThePageFollowsTheHeadsChanges)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == BackOfficePage::State::shown; }, kWaitMs));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Back office"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->proxy()->openStreams() == 1; }, kWaitMs));
    linked.head().pushChanged({QStringLiteral("notices"), QStringLiteral("console")});
    ASSERT_TRUE(waitForScript(QStringLiteral("document.getElementById('events').textContent"),
                              R"(changed {"topics":["console","notices"]})"));
}

TEST_F(BackOfficeBrowserTest, ThePageAsksTheBridgeForDecisions)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == BackOfficePage::State::shown; }, kWaitMs));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Back office"));

    // Two asks: the first opens the sheet, the second is answered "busy" while it is open.
    eval(QStringLiteral("document.getElementById('approved').click(); document.getElementById('rejected').click(); true"));
    ASSERT_TRUE(waitForScript(QStringLiteral("JSON.stringify(window.tarvoShellAnswers)"),
                              R"([{"id":"ask-2","answer":{"ok":false,"code":"busy","message":"Another decision is open"}}])"));
    EXPECT_EQ(sheetsOpened, 1);
    EXPECT_EQ(approvals->asked, QStringList{QStringLiteral("request-1")});

    // The person approves in the sheet: the decision goes to the head and the page hears "ok".
    sheetClosed.set();
    ASSERT_TRUE(waitForScript(QStringLiteral("JSON.stringify(window.tarvoShellAnswers[1])"),
                              R"({"id":"ask-1","answer":{"ok":true}})"));
    ASSERT_EQ(approvals->calls.size(), 1);
    EXPECT_EQ(approvals->calls[0].first, QStringLiteral("approval.decide"));
}

TEST_F(BackOfficeBrowserTest, AsksFromAnotherOriginAreNotAnswered)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == BackOfficePage::State::shown; }, kWaitMs));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Back office"));

    // A page of another origin in the same view (loaded by the app itself, past the gate), whose
    // script asks as soon as it loads and records any answer.
    tarvo::testing::TestHttpServer other;
    tarvo::testing::TestHttpResponse foreign;
    foreign.contentType = "text/html; charset=utf-8";
    foreign.body = "<!doctype html><html><head><title>Elsewhere</title></head><body><script>"
                   "window.answers = [];"
                   "window.tarvoShellReply = (id, answer) => window.answers.push(answer);"
                   "window.TarvoShell.postMessage(JSON.stringify({id: 'x1', type: 'decide', request: 'request-1', "
                   "input: {action: 'approved'}}));"
                   "</script></body></html>";
    other.serve(QStringLiteral("/elsewhere"), foreign);
    runTask(page->controller()->loadRequest({other.url(QStringLiteral("/elsewhere"))}));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Elsewhere"));
    QTest::qWait(1000);
    EXPECT_EQ(eval(QStringLiteral("window.answers.length")), Json(0));
    EXPECT_EQ(sheetsOpened, 0);
    EXPECT_TRUE(approvals->asked.isEmpty());
}

namespace {

Json htmlAnswer(const QString& html, int status = 200)
{
    return Json{{"status", status},
                {"headers", Json{{"content-type", "text/html; charset=utf-8"}}},
                {"body", base64::encode(html.toUtf8())}};
}

} // namespace

TEST_F(BackOfficeBrowserTest, APageOfTheBackOfficeSendsNothingToAnotherLocalPort)
{
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->state() == BackOfficePage::State::shown; }, kWaitMs));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Back office"));
    const QString origin = page->proxy()->origin();

    // Another local server, which records every request that reaches it.
    tarvo::testing::TestHttpServer other;
    tarvo::testing::TestHttpResponse picture;
    picture.contentType = "image/svg+xml";
    picture.body = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>";
    other.serve(QStringLiteral("/picture.svg"), picture);
    const QString elsewhere = QStringLiteral("http://127.0.0.1:%1").arg(other.url(QStringLiteral("/")).port());

    // A back-office page that loads a picture, a style sheet, a frame and a fetch from the other
    // port (and by the name localhost), one picture from its own origin, and one through a
    // redirect of the head's to the other port.
    pages.insert(QStringLiteral("/head/pictures"),
                 htmlAnswer(QStringLiteral(
                                "<!doctype html><html><head><title>Pictures</title>"
                                "<link rel=\"stylesheet\" href=\"%1/style.css\"></head><body>"
                                "<img src=\"%1/picture.svg\"><img src=\"http://localhost:%2/picture.svg\">"
                                "<img src=\"/head/own.svg\"><img src=\"/head/hop\">"
                                "<iframe src=\"%1/frame\"></iframe><script>"
                                "fetch('%1/fetched', {mode: 'no-cors', credentials: 'include'})"
                                ".catch(() => {}).finally(() => { window.fetched = true; });"
                                "</script></body></html>")
                                .arg(elsewhere)
                                .arg(other.url(QStringLiteral("/")).port())));
    Json hop{{"status", 302}, {"headers", Json{{"location", (elsewhere + QStringLiteral("/hopped.svg")).toStdString()}}}};
    pages.insert(QStringLiteral("/head/hop"), hop);
    pages.insert(QStringLiteral("/head/own.svg"),
                 Json{{"status", 200}, {"headers", Json{{"content-type", "image/svg+xml"}}},
                      {"body", base64::encode(picture.body)}});

    page->open(QStringLiteral("/head/pictures"));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title"), "Pictures"));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.readyState === 'complete' && window.fetched === true"), true));
    // Its own picture came through the proxy; nothing at all reached the other port.
    EXPECT_TRUE(fetched.contains(QStringLiteral("/head/own.svg")));
    EXPECT_TRUE(fetched.contains(QStringLiteral("/head/hop")));
    EXPECT_EQ(eval(QStringLiteral("document.images[2].naturalWidth")), Json(1));
    QStringList reached;
    for (const auto& request : other.requests())
        reached << request.path + QStringLiteral(" cookie: ") + QString::fromLatin1(request.cookie);
    EXPECT_TRUE(reached.isEmpty()) << reached.join(QStringLiteral("; ")).toStdString();

    // The same holds the other way round: a page of the other server (loaded by the app itself,
    // past the gate) reaches its own origin, and not the proxy's.
    tarvo::testing::TestHttpResponse foreign;
    foreign.contentType = "text/html; charset=utf-8";
    foreign.body = QStringLiteral("<!doctype html><html><head><title>Elsewhere</title></head><body>"
                                  "<img src=\"/picture.svg\"><img src=\"%1/head/from-elsewhere.svg\"></body></html>")
                       .arg(origin)
                       .toUtf8();
    other.serve(QStringLiteral("/elsewhere"), foreign);
    runTask(page->controller()->loadRequest({other.url(QStringLiteral("/elsewhere"))}));
    ASSERT_TRUE(waitForScript(QStringLiteral("document.title + ' ' + document.readyState"), "Elsewhere complete"));
    QStringList paths;
    for (const auto& request : other.requests())
        paths << request.path;
    EXPECT_TRUE(paths.contains(QStringLiteral("/picture.svg"))) << paths.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(fetched.contains(QStringLiteral("/head/from-elsewhere.svg")));
}

// The plug-in loads Qt WebEngine the first time a browser is needed, not when it is registered:
// calls that need no browser (the runtime's version among them) leave the engine unloaded, the
// first "create" loads the module and with it the engine (without the toolkit's warning about a
// late start), and the browser it makes works. A module that cannot be loaded answers "create" as
// a missing runtime does, and as root with the engine's sandbox on the engine is not started at
// all. A program of its own, so that
// nothing before it has loaded the engine.
#include "plugins/browser_plugin/browser_plugin.h"
#include "plugins/browser_plugin/browser_plugin_c_api.h"
#include "plugins/browser_plugin/linux/lazy_webengine_runtime.h"

#include "embedding/host_view.h"
#include "embedding/in_process_messenger.h"
#include "embedding/plugin_registrar.h"
#include "testing/run_task.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace webview2;
using tarvo::embedding::EncodableMap;
using tarvo::embedding::EncodableValue;
using tarvo::embedding::MethodCall;
using tarvo::embedding::MethodChannel;
using tarvo::embedding::MethodResponse;
using tarvo::embedding::MethodResult;

namespace {

constexpr int kWaitMs = 20000;
const QString kEngineLibrary = QStringLiteral("/libQt6WebEngineCore.so");

// Whether a file whose path contains `name` is mapped into this process.
bool isMapped(const QString& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    return QString::fromUtf8(maps.readAll()).contains(name);
}

// The toolkit's warnings and worse, while a test listens.
struct Warnings {
    static QStringList& heard()
    {
        static QStringList messages;
        return messages;
    }
    static void listen(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            heard() << message;
        previous(type, context, message);
    }
    static inline QtMessageHandler previous = nullptr;

    Warnings()
    {
        heard().clear();
        previous = qInstallMessageHandler(listen);
    }
    ~Warnings() { qInstallMessageHandler(previous); }
};

EncodableMap id(qint64 value, EncodableMap more = {})
{
    more.insert(QStringLiteral("id"), value);
    return more;
}

class EngineLoadingTest : public ::testing::Test {
protected:
    EngineLoadingTest()
    {
        host.resize(800, 600);
        host.show();
        tarvo::embedding::setHostView(&host);
        app.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            events << call.method;
            result->success();
        });
    }
    ~EngineLoadingTest() override
    {
        app.setMethodCallHandler({});
        tarvo::embedding::setHostView(nullptr);
    }

    // Sends a call and waits for its answer.
    MethodResponse answered(const QString& method, EncodableMap arguments = {})
    {
        auto answer = std::make_shared<std::optional<MethodResponse>>();
        app.invokeMethod(method, arguments, [answer](std::optional<MethodResponse> response) { *answer = response; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer->has_value(); }, kWaitMs))
            << method.toStdString() << " got no answer";
        return answer->value_or(MethodResponse::notImplemented());
    }

    QWidget host;
    tarvo::embedding::InProcessMessenger messenger;
    MethodChannel app{messenger.application(), QString::fromLatin1(kBrowserChannel)};
    QStringList events;
};

// First, while nothing has loaded the engine yet.
TEST_F(EngineLoadingTest, AsRootWithTheSandboxOnABrowserFailsAndTheEngineIsNotStarted)
{
    const QString module = QStringLiteral("/") + QFileInfo(webEngineModulePath()).fileName();
    // The engine's start would end the process here; the plug-in does not get that far.
    const auto asRoot = [] { return SandboxFacts{true, false, std::nullopt, {}}; };
    BrowserPlugin plugin(messenger.plugins(), std::make_unique<LazyWebEngineRuntime>(webEngineModulePath(), asRoot), &host);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const MethodResponse created = answered(QStringLiteral("create"), id(1));
        EXPECT_EQ(created.kind(), MethodResponse::Kind::error);
        EXPECT_EQ(created.errorCode(), QStringLiteral("failed"));
        EXPECT_EQ(created.errorMessage(), QStringLiteral("0xA0050001"));
    }
    EXPECT_FALSE(isMapped(kEngineLibrary));
    EXPECT_FALSE(isMapped(module));
    // The process goes on: the plug-in still answers.
    EXPECT_TRUE(answered(QStringLiteral("dispose"), id(1)).isSuccess());
}

TEST_F(EngineLoadingTest, TheEngineLoadsWithTheFirstBrowserAndNotBefore)
{
    const QString module = QStringLiteral("/") + QFileInfo(webEngineModulePath()).fileName();
    tarvo::embedding::PluginRegistry registry(messenger.plugins());
    // Registered as the host registers it.
    BrowserPluginCApiRegisterWithRegistrar(registry.registrarFor(QStringLiteral("BrowserPluginCApi"))->ref());
    EXPECT_FALSE(isMapped(kEngineLibrary));
    EXPECT_FALSE(isMapped(module));

    // What needs no browser is answered without the engine.
    const EncodableMap cookie{{QStringLiteral("name"), "n"}, {QStringLiteral("value"), "v"},
                              {QStringLiteral("domain"), "127.0.0.1"}, {QStringLiteral("path"), "/"}};
    EXPECT_TRUE(answered(QStringLiteral("cookies.set"), cookie).isSuccess());
    EXPECT_EQ(answered(QStringLiteral("title"), id(1)).errorCode(), QStringLiteral("closed"));
    EXPECT_TRUE(answered(QStringLiteral("dispose"), id(1)).isSuccess());
    EXPECT_TRUE(answered(QStringLiteral("reset")).isSuccess());
    const MethodResponse versionBefore = answered(QStringLiteral("runtimeVersion"));
    ASSERT_TRUE(versionBefore.value().getIf<QString>());
    EXPECT_FALSE(versionBefore.value().getIf<QString>()->isEmpty());
    EXPECT_FALSE(isMapped(kEngineLibrary));
    EXPECT_FALSE(isMapped(module));

    {
        Warnings warnings;
        const MethodResponse created = answered(QStringLiteral("create"), id(1));
        EXPECT_TRUE(created.isSuccess()) << created.errorCode().toStdString();
        EXPECT_TRUE(isMapped(module));
        EXPECT_TRUE(isMapped(kEngineLibrary));
        for (const QString& message : std::as_const(Warnings::heard()))
            EXPECT_FALSE(message.contains(QLatin1String("AA_ShareOpenGLContexts"))) << message.toStdString();
    }

    // The engine, once loaded, names the version that was answered without it.
    const MethodResponse version = answered(QStringLiteral("runtimeVersion"));
    ASSERT_TRUE(version.value().getIf<QString>());
    EXPECT_EQ(*version.value().getIf<QString>(), *versionBefore.value().getIf<QString>());
    // The browser of the late engine works.
    EXPECT_TRUE(answered(QStringLiteral("loadHtml"), id(1, {{QStringLiteral("html"), "<title>Loaded late</title>"}})).isSuccess());
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("pageFinished")); }, kWaitMs));
    const MethodResponse title = answered(QStringLiteral("title"), id(1));
    ASSERT_TRUE(title.value().getIf<QString>());
    EXPECT_EQ(*title.value().getIf<QString>(), QStringLiteral("Loaded late"));
}

TEST_F(EngineLoadingTest, AModuleThatCannotBeLoadedAnswersAsAMissingRuntime)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString notALibrary = folder.filePath(QStringLiteral("not-a-library.so"));
    QFile text(notALibrary);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a shared library\n");
    text.close();

    // Whether the runtime question, answered from the module's file alone, already finds it
    // missing; a library without the entry point shows only when a browser is made.
    const struct {
        const char* what;
        QString path;
        bool versionMissing;
    } cases[] = {
        {"no file", folder.filePath(QStringLiteral("libbrowser_webengine.so")), true},
        {"not a library", notALibrary, true},
        // A real library without the module's entry point: the plug-in's own.
        {"no entry point", QStringLiteral(PLUGIN_LIBRARY), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Warnings warnings;
        BrowserPlugin plugin(messenger.plugins(), std::make_unique<LazyWebEngineRuntime>(c.path), &host);

        for (int attempt = 0; attempt < 2; ++attempt) {
            const MethodResponse created = answered(QStringLiteral("create"), id(1));
            EXPECT_EQ(created.kind(), MethodResponse::Kind::error);
            EXPECT_EQ(created.errorCode(), QStringLiteral("runtime_missing"));
            EXPECT_EQ(created.errorMessage(), QStringLiteral("0x80070002"));
        }
        EXPECT_EQ(answered(QStringLiteral("runtimeVersion")).value().isNull(), c.versionMissing);
        // The view stays without a browser until it is disposed.
        EXPECT_EQ(answered(QStringLiteral("currentUrl"), id(1)).errorCode(), QStringLiteral("closed"));
        EXPECT_EQ(plugin.viewCount(), 1u);

        // Every attempt that found no engine says why, naming the module.
        ASSERT_EQ(Warnings::heard().size(), c.versionMissing ? 3 : 2);
        for (const QString& message : std::as_const(Warnings::heard()))
            EXPECT_TRUE(message.contains(c.path)) << message.toStdString();
    }
}

TEST(EngineSandbox, TheEngineWouldEndTheProcessAsRootUnlessItsSandboxIsTurnedOff)
{
    const struct {
        const char* what;
        SandboxFacts facts;
        bool refused;
    } cases[] = {
        {"a normal user", {false, false, std::nullopt, {}}, false},
        {"root", {true, false, std::nullopt, {}}, true},
        {"root, QTWEBENGINE_DISABLE_SANDBOX", {true, true, std::nullopt, {}}, false},
        {"root, --no-sandbox in the engine's flags",
         {true, false, QStringLiteral("--disable-gpu  --no-sandbox"), {}}, false},
        {"root, other engine flags", {true, false, QStringLiteral("--disable-gpu"), {}}, true},
        {"root, --no-sandbox among the arguments", {true, false, std::nullopt, {QStringLiteral("--no-sandbox")}}, false},
        // With the variable set the engine does not read the arguments.
        {"root, --no-sandbox among the arguments but flags set",
         {true, false, QStringLiteral("--disable-gpu"), {QStringLiteral("--no-sandbox")}}, true},
        {"root, a similar argument", {true, false, std::nullopt, {QStringLiteral("--no-sandboxes")}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engineWouldRefuse(c.facts), c.refused) << c.what;
}

} // namespace

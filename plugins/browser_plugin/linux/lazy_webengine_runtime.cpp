#include "plugins/browser_plugin/linux/lazy_webengine_runtime.h"

#include "plugins/browser_plugin/linux/webengine_module.h"

// Written while building (CMakeLists.txt): the version of the engine the module is built with.
#include <browser_engine_version.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <dlfcn.h>
#include <unistd.h>

namespace webview2 {

namespace {

// An object of this library, to ask the loader which file the library came from.
const char kInThisLibrary = 0;

// Whether `path` is a file that begins as a shared library does (ELF's magic bytes): the most
// that can be known of the module without loading it.
bool looksLikeLibrary(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(4) == QByteArrayLiteral("\x7f" "ELF");
}

} // namespace

QString webEngineModulePath()
{
    Dl_info info{};
    QString folder;
    if (dladdr(&kInThisLibrary, &info) != 0 && info.dli_fname && *info.dli_fname)
        folder = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QDir(folder).filePath(QStringLiteral(BROWSER_WEBENGINE_MODULE));
}

SandboxFacts SandboxFacts::ofProcess()
{
    SandboxFacts facts;
    facts.root = getuid() == 0 || geteuid() == 0;
    facts.disableSandboxSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        facts.chromiumFlags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    if (QCoreApplication::instance())
        facts.arguments = QCoreApplication::arguments().mid(1);
    return facts;
}

bool engineWouldRefuse(const SandboxFacts& facts)
{
    if (!facts.root || facts.disableSandboxSet)
        return false;
    // The engine takes its switches from the variable when it is set, else from the arguments.
    const QStringList switches = facts.chromiumFlags
        ? facts.chromiumFlags->split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        : facts.arguments;
    return !switches.contains(QStringLiteral("--no-sandbox"));
}

LazyWebEngineRuntime::LazyWebEngineRuntime(QString modulePath, std::function<SandboxFacts()> sandbox)
    : m_modulePath(std::move(modulePath)), m_sandbox(std::move(sandbox))
{
}

// The module is never unloaded: the engine and the objects it made live on in the process.
LazyWebEngineRuntime::~LazyWebEngineRuntime() = default;

BrowserRuntime* LazyWebEngineRuntime::engine()
{
    if (m_engine)
        return m_engine.get();
    // Local: the engine's symbols stay out of the program's, where they could stand in for its own.
    void* module = dlopen(QFile::encodeName(m_modulePath).constData(), RTLD_LAZY | RTLD_LOCAL);
    void* factory = module ? dlsym(module, kWebEngineRuntimeFactory) : nullptr;
    if (!factory) {
        // The loader's message names the file and what is wrong with it.
        const char* reason = dlerror();
        qWarning().noquote() << QStringLiteral("The browser engine could not be loaded:")
                             << (reason ? QString::fromLocal8Bit(reason) : m_modulePath);
        if (module)
            dlclose(module);
        return nullptr;
    }
    m_engine.reset(reinterpret_cast<WebEngineRuntimeFactory>(factory)());
    return m_engine.get();
}

std::optional<QString> LazyWebEngineRuntime::browserVersion()
{
    if (m_engine)
        return m_engine->browserVersion();
    // Not loaded only to answer this: the module on the disk stands for the engine, which is the
    // one the module was built with. A module that is there but does not load fails its first
    // browser instead, as a missing runtime.
    if (!looksLikeLibrary(m_modulePath)) {
        qWarning().noquote() << QStringLiteral("The browser engine is not installed:") << m_modulePath
                             << QStringLiteral("is missing or not a library");
        return std::nullopt;
    }
    return QStringLiteral(BROWSER_ENGINE_VERSION);
}

HResult LazyWebEngineRuntime::createEnvironment(const QString& userDataFolder, EnvironmentCompletion done)
{
    // The engine checks this only as it starts, and then ends the process: ask first.
    if (m_sandbox && engineWouldRefuse(m_sandbox()))
        return kSandboxRefused;
    BrowserRuntime* runtime = engine();
    if (!runtime)
        return kRuntimeMissing;
    return runtime->createEnvironment(userDataFolder, std::move(done));
}

std::unique_ptr<BrowserRuntime> makeBrowserRuntime()
{
    return std::make_unique<LazyWebEngineRuntime>(webEngineModulePath());
}

} // namespace webview2
